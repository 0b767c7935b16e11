// How the output is replaced on Windows, where another program can hold a
// file so that it cannot be replaced, and a run can be ended from outside
// with no chance to clean up.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cmdline/cp1251_literal.h"
#include "tool_runner.h"

namespace {

constexpr std::string_view kOldOutput = "the old output\r\n";

// The output held by the test as another program would hold it, or marked
// read-only: the new text cannot take its place, and nothing may change.
TEST(WindowsReplacement, AnOutputThatCannotBeReplacedIsLeftAsItWasWithNoNewFile) {
    const struct {
        std::string description;
        DWORD sharing;        // of the test's handle to the output, if it holds one
        bool holdsTheOutput;
        bool readOnly;
    } cases[] = {
        {"held open, shared with no one", 0, true, false},
        {"held open, shared for reading", FILE_SHARE_READ, true, false},
        {"read-only", 0, false, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.Write("in.txt", NumberedLines("Some", 1000));
        dir.Write("out.txt", kOldOutput);
        const std::wstring output = dir.At("out.txt").native();
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.holdsTheOutput) {
            held = CreateFileW(output.c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
        }
        if (c.readOnly) {
            ASSERT_TRUE(SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_READONLY));
        }

        const ToolRun run = RunTool(dir, {"in.txt", "out.txt", "-H", "-stat"});
        if (held != INVALID_HANDLE_VALUE) {
            ASSERT_TRUE(CloseHandle(held));
        }
        if (c.readOnly) {
            ASSERT_TRUE(SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_NORMAL));
        }
        SCOPED_TRACE(c.description);
        EXPECT_TRUE(run.exitStatus == 1 || run.exitStatus == 12) << run.exitStatus;
        EXPECT_EQ(run.out, run.exitStatus == 1 ? cp1251<"Файл не найден!\n"> : cp1251<"Ошибка записи выходного файла!\n">);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.Read("out.txt"), kOldOutput);
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "out.txt"}));
    }
}

// TerminateProcess, as Task Manager ends a program or as a closed console
// window ends it at last, gives the run no chance to clean up: at any
// moment it leaves the old output or the whole new one. The new file is
// marked for deletion until the last step, so it goes with the process;
// only between clearing the mark and the move, two calls that Windows
// cannot make one, can it stay: then whole, under the tool's temporary
// name, beside the old output.
TEST(WindowsReplacement, TerminateProcessLeavesTheOldOutputOrTheWholeNewOne) {
    TempDir dir;
    const std::string input = NumberedLines("Some", 400'000);  // several megabytes
    const std::string converted = ToUpper(input);
    dir.Write("in.txt", input);
    const std::vector<std::string> arguments = {"in.txt", "out.txt", "-H"};

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunTool(dir, arguments).exitStatus, 0);
    const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    int stoppedBeforeTheEnd = 0;
    constexpr int kMoments = 12;
    for (int moment = 0; moment <= kMoments; ++moment) {
        dir.Write("out.txt", kOldOutput);
        const auto after = runTime * moment / kMoments;
        const int status = RunToolAndTerminate(dir, arguments, after);
        SCOPED_TRACE(testing::Message() << "ended after " << after.count() << " us");
        const std::string output = dir.Read("out.txt");
        EXPECT_TRUE(output == kOldOutput || output == converted) << output.size() << " bytes";
        EXPECT_TRUE(status == 0 || status == kTerminatedStatus) << status;
        std::vector<std::string> left = dir.List();
        std::erase_if(left, [](const std::string& name) { return name == "in.txt" || name == "out.txt"; });
        EXPECT_LE(left.size(), 1u);
        for (const std::string& name : left) {
            EXPECT_TRUE(name.starts_with(".tovrun-") && name.ends_with(".tmp")) << name;
            EXPECT_EQ(output, kOldOutput) << name;
            EXPECT_TRUE(dir.Read(name) == converted) << name << " is not the whole new text";
            // What one moment left must not fail the next ones too.
            std::filesystem::remove(dir.At(name));
        }
        if (status != 0 && output == kOldOutput) ++stoppedBeforeTheEnd;
    }
    // The moments must reach into the conversion, or nothing was shown.
    EXPECT_GT(stoppedBeforeTheEnd, 4);
}

}  // namespace
