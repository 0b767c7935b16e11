#include <gtest/gtest.h>

#include <sched.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "cmdline/cp1251_literal.h"
#include "diagnostic.h"
#include "same_bytes.h"
#include "tool_runner.h"

namespace {

// Three blocks of -verbose's 384 KiB and a short fourth, so that every read
// and write happens more than once, and reading and converting overlap with
// writing (as they do from two blocks on); every call is failed in turn in
// a run of its own, so no more than that. It starts with a few short lines
// and a block of empty ones, which show nothing: the short lines' echo then
// waits in standard output's buffer until a block's long echo flushes it,
// and a failure of that flush must not be forgotten.
std::string Input() {
    std::string text;
    for (int line = 0; line < 100; ++line) text += "abc\n";
    text += std::string(384 * 1024, '\n');
    for (int line = 0; text.size() < 1'200'000; ++line) {
        text += std::string(cp1251<"Строка номер ">) + std::to_string(line) + (line % 3 == 0 ? "\n" : " text\r\n");
    }
    return text;
}

constexpr std::string_view kOldOutput = "what the output held before\r\n";
// Not the mode a new file is made with (0600), so that a replaced output
// shows whether it was given the old one's.
constexpr std::filesystem::perms kOldOutputMode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read;
const std::vector<std::string> kArguments = {"in.txt", "out.txt", "-H", "-stat", "-verbose"};

long AllowedProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    return CPU_COUNT(&allowed);
}

// The threads a -verbose run has: one for each of its three stages, but no
// more than the processors it may use, as the tool shares them out.
long VerboseThreads() {
    const long processors = AllowedProcessors();
    return processors == 0 ? 3 : std::min(3L, processors);
}

// The threads a -utf8 run has: the writing one, and up to three that read,
// one fewer than the processors.
long Utf8Threads() {
    const long processors = AllowedProcessors();
    if (processors == 0) return 2;
    return processors < 3 ? processors : 1 + std::min(3L, processors - 1);
}

// A test's directory with the input, and what a clean run made of it.
class AfterACleanRun {
protected:
    void MakeCleanRun() {
        dir_.Write("in.txt", input_);
        clean_ = RunTool(dir_, kArguments, {}, {"LC_ALL=C"});
        ASSERT_EQ(clean_.exitStatus, 0);
        cleanOutput_ = dir_.Read("out.txt");
        cleanShown_ = WithoutTimingLine(clean_.out);
    }

    TempDir dir_;
    const std::string input_ = Input();
    ToolRun clean_;
    std::string cleanOutput_;
    std::string cleanShown_;
};

// How the old output is written: replaced by a new file, or (as a file with
// another hard link is) in place, its text first made whole in $TMPDIR.
enum class Writing { Replaced, InPlace };

// Runs the tool with the Nth of its calls on files and descriptors made to
// fail as the fault says, over an existing output, on a file system with
// O_TMPFILE or (simulated) without it, and checks the outcome against a
// clean run.
class FaultInjection : public testing::TestWithParam<std::tuple<std::string, bool, Writing>>, protected AfterACleanRun {
protected:
    void SetUp() override {
        MakeCleanRun();
        std::filesystem::create_directory(dir_.At("staging"));
    }

    const std::string& Fault() const { return std::get<0>(GetParam()); }
    bool InPlace() const { return std::get<2>(GetParam()) == Writing::InPlace; }

    // Whether the fault was reached at call `n` of thread `thread`.
    bool RunWithFaultAt(long thread, long n) {
        const std::filesystem::path report = dir_.path() / "faults.log";
        std::filesystem::remove(report);
        std::filesystem::remove(dir_.At("out.txt"));
        std::filesystem::remove(dir_.At("other-name.txt"));
        dir_.Write("out.txt", kOldOutput);
        std::filesystem::permissions(dir_.At("out.txt"), kOldOutputMode);
        if (InPlace()) std::filesystem::create_hard_link(dir_.At("out.txt"), dir_.At("other-name.txt"));
        std::vector<std::string> environment = PreloadFaultInjection(dir_);
        environment.insert(environment.end(), {"LC_ALL=C", "TOVRUN_FAULT=" + Fault(), "TOVRUN_FAULT_AT=" + std::to_string(n),
                                               "TOVRUN_FAULT_THREAD=" + std::to_string(thread),
                                               "TOVRUN_FAULT_REPORT=" + report.string(),
                                               "TMPDIR=" + dir_.At("staging").string()});
        if (!std::get<1>(GetParam())) environment.push_back("TOVRUN_NO_TMPFILE=1");
        const ToolRun run = RunTool(dir_, kArguments, {}, environment);

        const std::string injected = dir_.Has("faults.log") ? dir_.Read("faults.log") : "";
        if (injected.empty()) {
            EXPECT_EQ(run.exitStatus, 0);
            return false;
        }
        SCOPED_TRACE(testing::Message() << Fault() << " at " << injected);
        EXPECT_TRUE(SameBytes(dir_.Read("in.txt"), input_));
        EXPECT_EQ(run.err, "");
        for (const std::string& name : dir_.List()) EXPECT_FALSE(name.starts_with(".tovrun-")) << name;
        EXPECT_TRUE(std::filesystem::is_empty(dir_.At("staging")));
        // Whatever the output holds, old text or new, it has the old one's mode.
        EXPECT_EQ(std::filesystem::status(dir_.At("out.txt")).permissions(), kOldOutputMode);
        const std::string output = dir_.Read("out.txt");
        if (InPlace()) {
            EXPECT_TRUE(SameBytes(dir_.Read("other-name.txt"), output));
        }
        Check(run, output, injected);
        if (injected.find(": close(") != std::string::npos) closeFailureStatuses_.insert(run.exitStatus);
        return true;
    }

    void Check(const ToolRun& run, std::string_view output, std::string_view injected) {
        const std::string_view fault = Fault();
        if (fault == "SIGTERM") {
            // Stopped, wherever that was: the old text or the whole new one,
            // never a mix, even in place.
            EXPECT_EQ(run.exitStatus, 128 + SIGTERM);
            EXPECT_TRUE(SameBytesAsOneOf(output, {kOldOutput, cleanOutput_}));
            EXPECT_TRUE(cleanShown_.starts_with(WithoutTimingLine(run.out)));
            return;
        }
        if (fault == "EINTR" || fault == "SHORT" || run.exitStatus == 0) {
            // Both only ask for the call to be made again; other calls may
            // fail with no harm done (a new file is then made another way).
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_TRUE(SameBytes(output, cleanOutput_));
            EXPECT_TRUE(SameBytes(WithoutTimingLine(run.out), cleanShown_));
            return;
        }
        switch (run.exitStatus) {
            case 1:
                EXPECT_EQ(run.out, std::string(cp1251<"Файл не найден!\n">));
                EXPECT_EQ(output, kOldOutput);
                break;
            case 11:
                ExpectStoppedWith(run, output, cp1251<"Ошибка чтения входного файла!\n">, injected);
                break;
            case 12:
                if (injected.find("(1)") != std::string_view::npos) {
                    // Standard output failed: what it lost is lost, the file is whole.
                    EXPECT_TRUE(SameBytes(output, cleanOutput_));
                    EXPECT_TRUE(cleanShown_.starts_with(WithoutTimingLine(run.out)));
                } else {
                    ExpectStoppedWith(run, output, cp1251<"Ошибка записи выходного файла!\n">, injected);
                }
                break;
            default:
                ADD_FAILURE() << "exit status " << run.exitStatus;
        }
    }

    // The run stopped at the failure: the lines echoed until then, then the
    // message; the old output is as it was. In place, a call that fails
    // while the complete text is copied over the old one (the one step that
    // cannot be undone) leaves the new text up to there.
    void ExpectStoppedWith(const ToolRun& run, std::string_view output, std::string_view message,
                           std::string_view injected) {
        ASSERT_TRUE(run.out.ends_with(message)) << "shown: ..." << run.out.substr(run.out.size() - std::min<std::size_t>(run.out.size(), 80));
        EXPECT_TRUE(cleanShown_.starts_with(std::string_view(run.out).substr(0, run.out.size() - message.size())));
        const bool inTheCopy = InPlace() && output.size() > kOldOutput.size() && std::string_view(cleanOutput_).starts_with(output);
        if (inTheCopy) {
            constexpr std::string_view kCopyCalls[] = {": read(", ": write(", ": fstat(", ": ftruncate(", ": close("};
            EXPECT_TRUE(std::any_of(std::begin(kCopyCalls), std::end(kCopyCalls),
                                    [&](std::string_view call) { return injected.find(call) != std::string_view::npos; }));
        } else {
            EXPECT_EQ(output, kOldOutput);
        }
    }

    // The exit statuses of the runs whose failed call was a close. A run
    // that ends well after one can be right (a handle only looked through),
    // so Check cannot tell a close that was checked from one that was not.
    std::set<int> closeFailureStatuses_;
};

// Each thread's calls in turn, counted in that thread alone: its Nth call is
// the same one in every run, however the threads interleave.
TEST_P(FaultInjection, EveryCallThatFailsIsHandled) {
    long threads = 0;
    long calls = 0;
    for (long thread = 0;; ++thread) {
        long n = 1;
        while (RunWithFaultAt(thread, n) && !HasFailure()) ++n;
        if (HasFailure() || n == 1) break;
        ++threads;
        calls += n - 1;
    }
    // The writing thread, and those that read and show beside it.
    EXPECT_EQ(threads, VerboseThreads());
    // Opens, reads, writes, closes and the renaming: far more than a handful of calls.
    EXPECT_GT(calls, 10);
    // The input's close and the output's are checked: each failing ends the run.
    if (Fault() == "EIO" || Fault() == "ENOSPC") {
        EXPECT_TRUE(closeFailureStatuses_.contains(11)) << "no failed close ended the run as a failed read";
        EXPECT_TRUE(closeFailureStatuses_.contains(12)) << "no failed close ended the run as a failed write";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultInjection,
                         testing::Combine(testing::Values(std::string("EIO"), std::string("ENOSPC"), std::string("EINTR"),
                                                          std::string("SHORT"), std::string("SIGTERM")),
                                          testing::Bool(), testing::Values(Writing::Replaced, Writing::InPlace)),
                         [](const testing::TestParamInfo<std::tuple<std::string, bool, Writing>>& info) {
                             return std::get<0>(info.param) +
                                    (std::get<1>(info.param) ? "_WithTmpfile" : "_WithoutTmpfile") +
                                    (std::get<2>(info.param) == Writing::InPlace ? "_InPlace" : "");
                         });

// Memory that runs out at any one allocation of the run, the C++ library's
// included (which then throws), ends it cleanly or with one of the tool's
// own codes, never with std::terminate: 13 for what reaches the tool as an
// exception, which it reports as no more than "Unknow error!". No file is
// changed, and no new file is left behind.
class Allocations : public testing::Test, protected AfterACleanRun {
protected:
    void SetUp() override { MakeCleanRun(); }
};

TEST_F(Allocations, AnyAllocationThatFailsEndsWithTheToolsOwnCode) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer runtime's operator new allocates past the preloaded malloc";
#endif
    const std::filesystem::path report = dir_.path() / "faults.log";
    // LD_PRELOAD splits its value at blanks, and the build may sit in a path with them.
    const std::filesystem::path library = dir_.path() / "fail_allocation.so";
    std::filesystem::copy_file(ALLOCATION_FAULT_LIBRARY, library);
    int unknown = 0;
    long n = 1;
    for (;; ++n) {
        std::filesystem::remove(report);
        dir_.Write("out.txt", kOldOutput);
        const std::vector<std::string> environment = {"LD_PRELOAD=" + library.string(), "LC_ALL=C",
                                                      "TOVRUN_FAIL_ALLOCATION=" + std::to_string(n),
                                                      "TOVRUN_FAULT_REPORT=" + report.string()};
        const ToolRun run = RunTool(dir_, kArguments, {}, environment);
        SCOPED_TRACE(testing::Message() << "allocation " << n << ", exit status " << run.exitStatus);
        const std::string output = dir_.Read("out.txt");
        if (!dir_.Has("faults.log")) {
            EXPECT_EQ(run.exitStatus, 0);
            break;
        }
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(SameBytes(dir_.Read("in.txt"), input_));
        for (const std::string& name : dir_.List()) EXPECT_FALSE(name.starts_with(".tovrun-")) << name;
        if (run.exitStatus == 0) {
            EXPECT_TRUE(SameBytes(output, cleanOutput_));
        } else {
            EXPECT_GE(run.exitStatus, 1);
            EXPECT_LE(run.exitStatus, 13);
            EXPECT_EQ(output, kOldOutput);
        }
        if (const std::string_view shown = DiagnosticOf(run.exitStatus); !shown.empty()) {
            EXPECT_TRUE(run.out.ends_with(shown)) << run.out.substr(0, 200);
        }
        if (run.exitStatus == 13) {
            ++unknown;
            EXPECT_TRUE(run.out.ends_with("Unknow error!")) << run.out.substr(0, 200);
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(unknown, 0) << "no allocation made the run end with 13";
}

// A thread that cannot be started leaves its stage's work to the writing
// thread: the run is only slower, and does and shows all it would have.
class ThreadStarts : public testing::Test, protected AfterACleanRun {
protected:
    void SetUp() override { dir_.Write("in.txt", input_); }
};

TEST_F(ThreadStarts, ARefusedThreadOnlyMakesTheRunSlower) {
    const std::filesystem::path report = dir_.path() / "faults.log";
    struct Run {
        std::vector<std::string> arguments;
        long threads;
    };
    // The echo's stages, and UTF-8 text read in several threads.
    const Run kRuns[] = {
        {kArguments, VerboseThreads()},
        {{"in.txt", "out.txt", "-H", "-stat", "-utf8"}, Utf8Threads()},
    };
    for (const Run& clean : kRuns) {
        if (clean.threads == 1) GTEST_SKIP() << "on one processor the run starts no thread";
        const ToolRun cleanRun = RunTool(dir_, clean.arguments, {}, {"LC_ALL=C"});
        ASSERT_EQ(cleanRun.exitStatus, 0);
        const std::string cleanOutput = dir_.Read("out.txt");
        // Each thread the run starts in turn, and every one.
        for (long refused = clean.threads - 1; refused >= 0; --refused) {
            SCOPED_TRACE(testing::Message() << clean.arguments.back() << ", refused: " << refused);
            std::filesystem::remove(dir_.path() / "out.txt");
            std::filesystem::remove(report);
            std::vector<std::string> environment = PreloadFaultInjection(dir_);
            environment.insert(environment.end(),
                               {"LC_ALL=C", "TOVRUN_REFUSE_THREAD=" + std::to_string(refused),
                                "TOVRUN_FAULT_REPORT=" + report.string()});
            const ToolRun run = RunTool(dir_, clean.arguments, {}, environment);
            EXPECT_TRUE(dir_.Has("faults.log") && dir_.Read("faults.log").find("pthread_create") != std::string::npos);
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_TRUE(SameBytes(dir_.Read("out.txt"), cleanOutput));
            EXPECT_TRUE(SameBytes(WithoutTimingLine(run.out), WithoutTimingLine(cleanRun.out)));
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(SameBytes(dir_.Read("in.txt"), input_));
        }
    }
}

}  // namespace
