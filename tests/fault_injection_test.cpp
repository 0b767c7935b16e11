#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "cmdline/cp1251_literal.h"
#include "tool_runner.h"

namespace {

// Some blocks' worth of text, so that every read and write happens more than
// once, and reading and converting overlap with writing.
std::string Input() {
    std::string text;
    for (int line = 0; text.size() < 2'300'000; ++line) {
        text += std::string(cp1251<"Строка номер ">) + std::to_string(line) + (line % 3 == 0 ? "\n" : " text\r\n");
    }
    return text;
}

constexpr std::string_view kOldOutput = "what the output held before\r\n";
const std::vector<std::string> kArguments = {"in.txt", "out.txt", "-H", "-stat", "-verbose"};

// Runs the tool with the Nth of its calls on files and descriptors made to
// fail as the fault says, over an existing output, on a file system with
// O_TMPFILE or (simulated) without it, and checks the outcome against a
// clean run.
class FaultInjection : public testing::TestWithParam<std::tuple<std::string, bool>> {
protected:
    void SetUp() override {
        dir_.Write("in.txt", input_);
        const ToolRun clean = RunTool(dir_, kArguments, {}, {"LC_ALL=C"});
        ASSERT_EQ(clean.exitStatus, 0);
        cleanOutput_ = dir_.Read("out.txt");
        cleanShown_ = WithoutTimingLine(clean.out);
    }

    const std::string& Fault() const { return std::get<0>(GetParam()); }

    // Whether the fault was reached at call `n`.
    bool RunWithFaultAt(long n) {
        const std::filesystem::path report = dir_.path() / "faults.log";
        std::filesystem::remove(report);
        dir_.Write("out.txt", kOldOutput);
        std::vector<std::string> environment = PreloadFaultInjection(dir_);
        environment.insert(environment.end(), {"LC_ALL=C", "TOVRUN_FAULT=" + Fault(), "TOVRUN_FAULT_AT=" + std::to_string(n),
                                               "TOVRUN_FAULT_REPORT=" + report.string()});
        if (!std::get<1>(GetParam())) environment.push_back("TOVRUN_NO_TMPFILE=1");
        const ToolRun run = RunTool(dir_, kArguments, {}, environment);

        const std::string injected = dir_.Has("faults.log") ? dir_.Read("faults.log") : "";
        if (injected.empty()) {
            EXPECT_EQ(run.exitStatus, 0);
            return false;
        }
        SCOPED_TRACE(testing::Message() << Fault() << " at " << injected);
        EXPECT_EQ(dir_.Read("in.txt"), input_);
        EXPECT_EQ(run.err, "");
        for (const std::string& name : dir_.List()) EXPECT_FALSE(name.starts_with(".tovrun-")) << name;
        Check(run, injected);
        return true;
    }

    void Check(const ToolRun& run, std::string_view injected) {
        const std::string output = dir_.Read("out.txt");
        const std::string_view fault = Fault();
        if (fault == "EINTR" || fault == "SHORT" || run.exitStatus == 0) {
            // Both only ask for the call to be made again; other calls may
            // fail with no harm done (a new file is then made another way).
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(output, cleanOutput_);
            EXPECT_EQ(WithoutTimingLine(run.out), cleanShown_);
            return;
        }
        switch (run.exitStatus) {
            case 1:
                EXPECT_EQ(run.out, std::string(cp1251<"Файл не найден!\n">));
                EXPECT_EQ(output, kOldOutput);
                break;
            case 11:
                ExpectStoppedWith(run, output, cp1251<"Ошибка чтения входного файла!\n">);
                break;
            case 12:
                if (injected.find("(1)") != std::string_view::npos) {
                    // Standard output failed: what it lost is lost, the file is whole.
                    EXPECT_EQ(output, cleanOutput_);
                    EXPECT_TRUE(cleanShown_.starts_with(WithoutTimingLine(run.out)));
                } else {
                    ExpectStoppedWith(run, output, cp1251<"Ошибка записи выходного файла!\n">);
                }
                break;
            default:
                ADD_FAILURE() << "exit status " << run.exitStatus;
        }
    }

    // The run stopped at the failure: the lines echoed until then, then the
    // message; the old output is as it was.
    void ExpectStoppedWith(const ToolRun& run, std::string_view output, std::string_view message) {
        ASSERT_TRUE(run.out.ends_with(message)) << "shown: ..." << run.out.substr(run.out.size() - std::min<std::size_t>(run.out.size(), 80));
        EXPECT_TRUE(cleanShown_.starts_with(std::string_view(run.out).substr(0, run.out.size() - message.size())));
        EXPECT_EQ(output, kOldOutput);
    }

    TempDir dir_;
    const std::string input_ = Input();
    std::string cleanOutput_;
    std::string cleanShown_;
};

TEST_P(FaultInjection, EveryCallThatFailsIsHandled) {
    long n = 1;
    while (RunWithFaultAt(n) && !HasFailure()) ++n;
    // Opens, reads, writes, closes and the renaming: far more than a handful of calls.
    EXPECT_GT(n, 10);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultInjection,
                         testing::Combine(testing::Values(std::string("EIO"), std::string("ENOSPC"), std::string("EINTR"), std::string("SHORT")), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<std::string, bool>>& info) {
                             return std::get<0>(info.param) +
                                    (std::get<1>(info.param) ? "_WithTmpfile" : "_WithoutTmpfile");
                         });

// Memory that runs out at any one allocation of the run, the C++ library's
// included (which then throws), ends it cleanly or with one of the tool's
// own codes, never with std::terminate: 13 for what reaches the tool as an
// exception, which it reports as no more than "Unknow error!". No file is
// changed, and no new file is left behind.
TEST(Allocations, AnyAllocationThatFailsEndsWithTheToolsOwnCode) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer runtime's operator new allocates past the preloaded malloc";
#endif
    TempDir dir;
    const std::string input = Input();
    dir.Write("in.txt", input);
    const ToolRun clean = RunTool(dir, kArguments, {}, {"LC_ALL=C"});
    ASSERT_EQ(clean.exitStatus, 0);
    const std::string cleanOutput = dir.Read("out.txt");
    const std::filesystem::path report = dir.path() / "faults.log";
    // LD_PRELOAD splits its value at blanks, and the build may sit in a path with them.
    const std::filesystem::path library = dir.path() / "fail_allocation.so";
    std::filesystem::copy_file(ALLOCATION_FAULT_LIBRARY, library);
    int unknown = 0;
    long n = 1;
    for (;; ++n) {
        std::filesystem::remove(report);
        dir.Write("out.txt", kOldOutput);
        const std::vector<std::string> environment = {"LD_PRELOAD=" + library.string(), "LC_ALL=C",
                                                      "TOVRUN_FAIL_ALLOCATION=" + std::to_string(n),
                                                      "TOVRUN_FAULT_REPORT=" + report.string()};
        const ToolRun run = RunTool(dir, kArguments, {}, environment);
        SCOPED_TRACE(testing::Message() << "allocation " << n << ", exit status " << run.exitStatus);
        const std::string output = dir.Read("out.txt");
        if (!dir.Has("faults.log")) {
            EXPECT_EQ(run.exitStatus, 0);
            break;
        }
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.Read("in.txt"), input);
        for (const std::string& name : dir.List()) EXPECT_FALSE(name.starts_with(".tovrun-")) << name;
        if (run.exitStatus == 0) {
            EXPECT_TRUE(output == cleanOutput);
        } else {
            EXPECT_GE(run.exitStatus, 1);
            EXPECT_LE(run.exitStatus, 13);
            EXPECT_EQ(output, kOldOutput);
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
TEST(ThreadStarts, ARefusedThreadOnlyMakesTheRunSlower) {
    TempDir dir;
    const std::string input = Input();
    dir.Write("in.txt", input);
    const ToolRun clean = RunTool(dir, kArguments, {}, {"LC_ALL=C"});
    ASSERT_EQ(clean.exitStatus, 0);
    const std::string cleanOutput = dir.Read("out.txt");
    const std::filesystem::path report = dir.path() / "faults.log";
    // The first thread the run starts, the second, and every one.
    for (const std::string refused : {"1", "2", "0"}) {
        SCOPED_TRACE("refused: " + refused);
        std::filesystem::remove(dir.path() / "out.txt");
        std::filesystem::remove(report);
        std::vector<std::string> environment = PreloadFaultInjection(dir);
        environment.insert(environment.end(),
                           {"LC_ALL=C", "TOVRUN_REFUSE_THREAD=" + refused, "TOVRUN_FAULT_REPORT=" + report.string()});
        const ToolRun run = RunTool(dir, kArguments, {}, environment);
        EXPECT_TRUE(dir.Has("faults.log") && dir.Read("faults.log").find("pthread_create") != std::string::npos);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_TRUE(dir.Read("out.txt") == cleanOutput);
        // Megabytes: too long to print.
        EXPECT_TRUE(WithoutTimingLine(run.out) == WithoutTimingLine(clean.out));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.Read("in.txt"), input);
    }
}

}  // namespace
