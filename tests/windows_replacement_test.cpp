// How the output is replaced on Windows, where another program can hold a
// file so that it cannot be replaced, and a run can be ended from outside
// with no chance to clean up.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "cmdline/cp1251_literal.h"
#include "same_bytes.h"
#include "tool_runner.h"

namespace {

constexpr std::string_view kOldOutput = "the old output\r\n";

// The output held by the test as another program would hold it, without
// letting it be written, or written but not deleted and part of it locked,
// or marked read-only: the new text can neither take its place nor be
// written into it, and the run stops before anything is made.
TEST(WindowsReplacement, AnOutputThatCannotBeReplacedIsLeftAsItWasWithNoNewFile) {
    const struct {
        std::string description;
        DWORD sharing;        // of the test's handle to the output, if it holds one
        bool holdsTheOutput;
        bool locked;          // its first bytes, by that handle
        bool readOnly;
    } cases[] = {
        {"held open, shared with no one", 0, true, false, false},
        {"held open, shared for reading", FILE_SHARE_READ, true, false, false},
        {"held open, shared for writing but not deletion, locked", FILE_SHARE_READ | FILE_SHARE_WRITE, true, true,
         false},
        {"read-only", 0, false, false, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.Write("in.txt", NumberedLines("Some", 1000));
        dir.Write("out.txt", kOldOutput);
        const std::wstring output = dir.At("out.txt").native();
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.holdsTheOutput) {
            held = CreateFileW(output.c_str(), GENERIC_READ | GENERIC_WRITE, c.sharing, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
        }
        OVERLAPPED start{};
        if (c.locked) {
            ASSERT_TRUE(LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 65536, 0, &start));
        }
        if (c.readOnly) {
            ASSERT_TRUE(SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_READONLY));
        }

        const ToolRun run = RunTool(dir, {"in.txt", "out.txt", "-H", "-stat"});
        if (c.locked) {
            ASSERT_TRUE(UnlockFileEx(held, 0, 65536, 0, &start));
        }
        if (held != INVALID_HANDLE_VALUE) {
            ASSERT_TRUE(CloseHandle(held));
        }
        if (c.readOnly) {
            ASSERT_TRUE(SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_NORMAL));
        }
        SCOPED_TRACE(c.description);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, cp1251<"Файл не найден!\n">);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.Read("out.txt"), kOldOutput);
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "out.txt"}));
    }
}

// Another program that holds the old output open, as indexers, virus
// scanners, editors and backup tools do, does not fail the run as long as
// it lets others write the file: the output gets the whole new text, by a
// POSIX rename where the system has them and the holder lets the file be
// deleted, written in place, as cmd's > writes it, where not.
TEST(WindowsReplacement, AnOutputAnotherProgramHoldsOpenGetsTheWholeNewText) {
    const struct {
        std::wstring access;
        std::wstring sharing;
    } cases[] = {
        {L"read", L"rwd"},
        {L"read", L"rw"},  // not letting it be deleted, as cmd's redirects do
        {L"attributes", L"-"},
        {L"read+write", L"rwd"},
        {L"read+write", L"rw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "held for " << std::string(c.access.begin(), c.access.end()) << ", sharing "
                                        << std::string(c.sharing.begin(), c.sharing.end()));
        TempDir dir;
        const std::string input = NumberedLines("Some", 1000);
        dir.Write("in.txt", input);
        dir.Write("out.txt", kOldOutput);
        TestHelper holder({L"hold", dir.At("out.txt").native(), c.access, c.sharing});
        ASSERT_TRUE(holder.WaitUntilReady());

        const ToolRun run = RunTool(dir, {"in.txt", "out.txt", "-H", "-stat"});
        EXPECT_EQ(holder.Finish().exitStatus, 0);
        EXPECT_EQ(run.exitStatus, 0) << run.out;
        EXPECT_EQ(WithoutTimingLine(run.out), EmptyLineAndSummary("out.txt", 1000, static_cast<long long>(input.size())));
        EXPECT_EQ(dir.Read("out.txt"), ToUpper(input));
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "out.txt"}));
    }
}

// A program that has locked part of the old output keeps the tool from
// writing it in place. Windows 10 1709 and later replace it all the same,
// with a POSIX rename; a file system without those (Wine's, and FAT32 or a
// network share on Windows) could only have it written in place, and the
// run is refused before anything is made.
TEST(WindowsReplacement, AnOutputAnotherProgramHasLockedIsReplacedOnlyByAPosixRename) {
    TempDir dir;
    const std::string input = NumberedLines("Some", 1000);
    dir.Write("in.txt", input);
    dir.Write("out.txt", kOldOutput);
    TestHelper holder({L"hold", dir.At("out.txt").native(), L"read+write", L"rwd", L"lock"});
    ASSERT_TRUE(holder.WaitUntilReady());

    const ToolRun run = RunTool(dir, {"in.txt", "out.txt", "-H"});
    EXPECT_EQ(holder.Finish().exitStatus, 0);
    if (RunsUnderWine()) {
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, cp1251<"Файл не найден!\n">);
        EXPECT_EQ(dir.Read("out.txt"), kOldOutput);
    } else {
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(dir.Read("out.txt"), ToUpper(input));
    }
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "out.txt"}));
}

// A program that reads the old output through a mapped view keeps it from
// being replaced by a plain rename, and from being cut shorter: the copy in
// place is refused before it writes a byte, and the old text stays whole.
// (Whether a POSIX rename replaces a mapped file the documentation does
// not say; on Windows either whole text is let through.)
TEST(WindowsReplacement, AnOutputAnotherProgramHasMappedIsNeverTorn) {
    TempDir dir;
    const std::string input = NumberedLines("Some", 1000);
    const std::string oldOutput = NumberedLines("old", 100'000);
    dir.Write("in.txt", input);
    dir.Write("out.txt", oldOutput);
    TestHelper holder({L"map", dir.At("out.txt").native()});
    ASSERT_TRUE(holder.WaitUntilReady());

    const ToolRun run = RunTool(dir, {"in.txt", "out.txt", "-H"});
    EXPECT_EQ(holder.Finish().exitStatus, 0);
    const std::string output = dir.Read("out.txt");
    if (RunsUnderWine() || run.exitStatus != 0) {
        EXPECT_EQ(run.exitStatus, 12);
        EXPECT_EQ(run.out, cp1251<"Ошибка записи выходного файла!\n">);
        EXPECT_TRUE(SameBytes(output, oldOutput));
    } else {
        EXPECT_TRUE(SameBytes(output, ToUpper(input)));
    }
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "out.txt"}));
}

// An old output with another name (a hard link) is written over, as a
// redirect writes it: a new file in its place would leave the other name
// with the old text.
TEST(WindowsReplacement, AnOutputWithAnotherNameGivesBothNamesTheNewText) {
    TempDir dir;
    const std::string input = NumberedLines("Some", 1000);
    dir.Write("in.txt", input);
    dir.Write("out.txt", NumberedLines("old", 5000));
    ASSERT_TRUE(CreateHardLinkW(dir.At("other.txt").c_str(), dir.At("out.txt").c_str(), nullptr)) << GetLastError();

    const ToolRun run = RunTool(dir, {"in.txt", "out.txt", "-H"});
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(dir.Read("out.txt"), ToUpper(input));
    EXPECT_EQ(dir.Read("other.txt"), ToUpper(input));
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "other.txt", "out.txt"}));
}

// Twenty runs at once onto one output all succeed, as on Linux: where one
// cannot replace the output that the others hold for a moment, it writes
// it in place, after the one that is doing so. The output is then one of
// the texts, whole.
TEST(WindowsReplacement, TwentyRunsAtOnceOntoOneOutputAllSucceedAndLeaveOneWholeText) {
    TempDir dir;
    constexpr int kRuns = 20;
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> converted;
    std::vector<std::string> names;
    for (int run = 0; run < kRuns; ++run) {
        const std::string input = "in" + std::to_string(run) + ".txt";
        dir.Write(input, NumberedLines("Run " + std::to_string(run), 3000 + run));
        converted.push_back(ToUpper(NumberedLines("Run " + std::to_string(run), 3000 + run)));
        runs.push_back({input, "out.txt", "-H"});
        names.push_back(input);
    }
    dir.Write("out.txt", kOldOutput);
    names.push_back("out.txt");
    std::sort(names.begin(), names.end());

    const std::vector<int> statuses = RunToolsAtOnce(dir, runs);
    EXPECT_EQ(statuses, std::vector<int>(kRuns, 0));
    const std::string output = dir.Read("out.txt");
    EXPECT_EQ(std::count(converted.begin(), converted.end(), output), 1) << output.size() << " bytes";
    EXPECT_EQ(dir.List(), names);
}

// cmd opens its redirects without FILE_SHARE_DELETE. Standard output that
// is the output, or the input, is refused, as it is on Linux, before
// anything else is looked at that could fail: nothing goes into it.
TEST(WindowsReplacement, StandardOutputThatIsTheInputOrTheOutputIsRefusedWithNothingWritten) {
    const struct {
        std::string description;
        std::function<ToolRun(const TempDir&)> run;
    } cases[] = {
        {"cmd's >>", [](const TempDir& dir) { return RunToolThroughCmd(dir, "in.txt out.txt -H -stat >> out.txt"); }},
        {"opened without FILE_SHARE_DELETE",
         [](const TempDir& dir) {
             return RunToolAppendingTo(dir, {"in.txt", "out.txt", "-H", "-stat"}, "out.txt",
                                       FILE_SHARE_READ | FILE_SHARE_WRITE);
         }},
        // The input then cannot be read at all, and is still not written.
        {"the input, opened without FILE_SHARE_READ",
         [](const TempDir& dir) {
             return RunToolAppendingTo(dir, {"in.txt", "out.txt", "-H", "-stat"}, "in.txt", FILE_SHARE_WRITE);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        TempDir dir;
        dir.Write("in.txt", NumberedLines("Some", 1000));
        dir.Write("out.txt", kOldOutput);
        const ToolRun run = c.run(dir);
        EXPECT_EQ(run.exitStatus, 8);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.Read("in.txt"), NumberedLines("Some", 1000));
        EXPECT_EQ(dir.Read("out.txt"), kOldOutput);
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "out.txt"}));
    }
}

// A named pipe as the output is opened once: its only instance is the
// tool's, and the server gets the text.
TEST(WindowsReplacement, ANamedPipeAsTheOutputGetsTheText) {
    TempDir dir;
    const std::string input = NumberedLines("Some", 20'000);
    dir.Write("in.txt", input);
    const std::string pipe = "tovrun-test-" + std::to_string(GetCurrentProcessId()) + ".txt";
    TestHelper server({L"serve-pipe", std::wstring(pipe.begin(), pipe.end())});
    ASSERT_TRUE(server.WaitUntilReady());

    const ToolRun run = RunTool(dir, {"in.txt", "\\\\.\\pipe\\" + pipe, "-H"});
    const ToolRun served = server.Finish();
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(served.exitStatus, 0);
    EXPECT_TRUE(SameBytes(served.out, ToUpper(input)));
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt"}));
}

// A colon past the drive letter names an NTFS stream: "x.txt:s.txt" is the
// stream s.txt of x.txt, which is made when it is missing. Such an output,
// given or made from a drive-relative input's name, is refused, and nothing
// is made (under Wine, where the colon is an ordinary character, no file of
// that name either).
TEST(WindowsReplacement, AnOutputThatNamesAStreamIsRefusedWithNothingMade) {
    TempDir dir;
    dir.Write("in.txt", NumberedLines("Some", 10));
    const std::string drive = dir.path().u8string().substr(0, 2) == u8"\\\\" ? "" :
        std::string(1, static_cast<char>(dir.path().native()[0])) + ":";
    ASSERT_FALSE(drive.empty()) << "the test directory is on no drive";
    const std::vector<std::vector<std::string>> cases = {
        {"in.txt", "x.txt:s.txt", "-H"},
        {"in.txt", "in.txt:s.txt", "-H"},
        {drive + "in.txt", "-H"},  // out_C:in.txt
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments[1]);
        const ToolRun run = RunTool(dir, arguments);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, cp1251<"Файл не найден!\n">);
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt"}));
        EXPECT_EQ(dir.Read("in.txt"), NumberedLines("Some", 10));
    }
}

// A directory whose path passes MAX_PATH: the output is named with \\?\,
// and replaced by a rename relative to its directory's handle, with no
// full path looked up.
TEST(WindowsReplacement, AnOutputPastMaxPathIsMadeAndReplaced) {
    TempDir dir;
    std::wstring deep = L"\\\\?\\" + dir.path().native();
    std::vector<std::wstring> made;
    while (deep.size() < 330) {
        deep += L"\\" + std::wstring(60, L'd');
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
        made.push_back(deep);
    }
    const std::wstring output = deep + L"\\out.txt";
    const std::string input = NumberedLines("Some", 1000);
    dir.Write("in.txt", input);
    const std::filesystem::path named(output.substr(4));  // as the user types it
    const std::u8string utf8 = named.u8string();
    for (const char* step : {"made", "replaced"}) {
        SCOPED_TRACE(step);
        const ToolRun run = RunTool(dir, {"in.txt", std::string(utf8.begin(), utf8.end()), "-H"});
        EXPECT_EQ(run.exitStatus, 0) << run.out;
        EXPECT_EQ(FileBytes(std::filesystem::path(output)), ToUpper(input));
    }
    // std::filesystem's removal takes no names this long.
    EXPECT_TRUE(DeleteFileW(output.c_str())) << GetLastError();
    for (auto directory = made.rbegin(); directory != made.rend(); ++directory) {
        EXPECT_TRUE(RemoveDirectoryW(directory->c_str())) << GetLastError();
    }
}

// The new text is one for backup tools to take, as any new file is: marked
// with the archive attribute, whether the old output had it or not; the
// attributes that the user gave it (hidden, here) stay.
TEST(WindowsReplacement, TheNewTextIsMarkedForBackupAndKeepsTheUsersAttributes) {
    TempDir dir;
    const std::string input = NumberedLines("Some", 100);
    dir.Write("in.txt", input);
    dir.Write("out.txt", kOldOutput);
    const std::wstring output = dir.At("out.txt").native();
    ASSERT_TRUE(SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_HIDDEN));
    // Wine keeps no archive attribute: it shows every file with it.
    if ((GetFileAttributesW(output.c_str()) & FILE_ATTRIBUTE_ARCHIVE) != 0) {
        std::cout << "The archive attribute is not kept here: only the hidden one is shown.\n";
    }

    const ToolRun run = RunTool(dir, {"in.txt", "out.txt", "-H"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.Read("out.txt"), ToUpper(input));
    const DWORD attributes = GetFileAttributesW(output.c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_ARCHIVE, 0u) << attributes;
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << attributes;

    // The new file is hidden only while it has no name of the user's.
    EXPECT_EQ(RunTool(dir, {"in.txt", "new.txt", "-H"}).exitStatus, 0);
    EXPECT_EQ(GetFileAttributesW(dir.At("new.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// A symbolic link that leads to no file, as the output, is refused: its
// target could be anywhere. Wine's CreateSymbolicLinkW makes no link.
TEST(WindowsReplacement, ADanglingSymbolicLinkAsTheOutputIsRefused) {
    TempDir dir;
    dir.Write("in.txt", NumberedLines("Some", 10));
    const std::wstring link = dir.At("out.txt").native();
    if (!CreateSymbolicLinkW(link.c_str(), L"missing.txt", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "no symbolic link could be made here";
    }
    const ToolRun run = RunTool(dir, {"in.txt", "out.txt", "-H"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, cp1251<"Файл не найден!\n">);
    EXPECT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "out.txt"}));
}

// TerminateProcess, as Task Manager ends a program or as a closed console
// window ends it at last, gives the run no chance to clean up: at any
// moment it leaves the old output or the whole new one. The new file is
// marked for deletion until the last step, so it goes with the process;
// only between clearing the mark and the move, two calls that Windows
// cannot make one, can it stay: then whole, under the tool's temporary
// name, beside the old output. Where the system cannot clear a mark given
// as the file is made (Wine), the file is marked a call after it is made,
// and a run ended between the two leaves it empty: under a heavy load that
// was seen, once in some thousand runs, with no handle left on the file.
TEST(WindowsReplacement, TerminateProcessLeavesTheOldOutputOrTheWholeNewOne) {
    TempDir dir;
    const std::string input = NumberedLines("Some", 400'000);  // several megabytes
    const std::string converted = ToUpper(input);
    dir.Write("in.txt", input);
    const std::vector<std::string> arguments = {"in.txt", "out.txt", "-H"};

    // The quickest of a few runs, so that a slow one on a busy machine does
    // not put most of the moments past the end.
    auto runTime = std::chrono::microseconds::max();
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(RunTool(dir, arguments).exitStatus, 0);
        runTime = std::min(runTime, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
    }

    int stoppedBeforeTheEnd = 0;
    constexpr int kMoments = 12;
    for (int moment = 0; moment <= kMoments; ++moment) {
        dir.Write("out.txt", kOldOutput);
        const auto after = runTime * moment / kMoments;
        const int status = RunToolAndTerminate(dir, arguments, after);
        SCOPED_TRACE(testing::Message() << "ended after " << after.count() << " us");
        const std::string output = dir.Read("out.txt");
        EXPECT_TRUE(SameBytesAsOneOf(output, {kOldOutput, converted}));
        EXPECT_TRUE(status == 0 || status == kTerminatedStatus) << status;
        std::vector<std::string> left = dir.List();
        std::erase_if(left, [](const std::string& name) { return name == "in.txt" || name == "out.txt"; });
        EXPECT_LE(left.size(), 1u);
        for (const std::string& name : left) {
            EXPECT_TRUE(name.starts_with(".tovrun-") && name.ends_with(".tmp")) << name;
            EXPECT_EQ(output, kOldOutput) << name;
            const std::string leftText = dir.Read(name);
            EXPECT_TRUE(leftText == converted || (RunsUnderWine() && leftText.empty()))
                << name << " holds " << leftText.size() << " bytes";
            // What one moment left must not fail the next ones too.
            std::filesystem::remove(dir.At(name));
        }
        if (status != 0 && output == kOldOutput) ++stoppedBeforeTheEnd;
    }
    // The moments must reach into the conversion, or nothing was shown.
    EXPECT_GT(stoppedBeforeTheEnd, 4);
}

}  // namespace
