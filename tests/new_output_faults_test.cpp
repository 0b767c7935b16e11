#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cp1251_literal.h"
#include "same_bytes.h"
#include "tool_runner.h"

// A run whose output does not exist yet, with the Nth of its calls on files
// and descriptors failing with EIO, for every N the run reaches: the new
// file is linked in under the output's name (O_TMPFILE) or renamed to it
// (simulated without), and a failure there must leave no output at all,
// with the diagnostic, and no temporary name.
namespace {

const std::vector<std::string> kArguments = {"in.txt", "out.txt", "-H"};

struct Case {
    const char* name;
    bool tmpfile;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class NewOutputFaults : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        std::string input;
        for (int line = 0; line < 200; ++line) input += std::string(cp1251<"строка ">) + std::to_string(line) + "\n";
        dir_.Write("in.txt", input);
        const ToolRun clean = RunTool(dir_, kArguments, {}, {"LC_ALL=C"});
        ASSERT_EQ(clean.exitStatus, 0);
        cleanOutput_ = dir_.Read("out.txt");
    }

    // Whether the fault was reached at call `n`.
    bool RunWithFaultAt(long n) {
        std::filesystem::remove(dir_.At("out.txt"));
        std::filesystem::remove(dir_.At("faults.log"));
        std::vector<std::string> environment = PreloadFaultInjection(dir_);
        environment.insert(environment.end(), {"LC_ALL=C", "TOVRUN_FAULT=EIO", "TOVRUN_FAULT_AT=" + std::to_string(n),
                                               "TOVRUN_FAULT_REPORT=" + dir_.At("faults.log").string()});
        if (!GetParam().tmpfile) environment.push_back("TOVRUN_NO_TMPFILE=1");
        const ToolRun run = RunTool(dir_, kArguments, {}, environment);
        const std::string injected = dir_.Has("faults.log") ? dir_.Read("faults.log") : "";
        SCOPED_TRACE(testing::Message() << "call " << n << ": " << injected);
        EXPECT_EQ(run.err, "");
        for (const std::string& name : dir_.List()) EXPECT_FALSE(name.starts_with(".tovrun-")) << name;
        if (run.exitStatus == 0 || injected.find("(1)") != std::string::npos) {
            // Nothing failed, another way was found, or only standard
            // output failed: the file is whole.
            EXPECT_TRUE(SameBytes(dir_.Read("out.txt"), cleanOutput_));
            EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 12) << run.exitStatus;
        } else {
            ExpectNoOutputAndTheMessageOf(run);
        }
        return !injected.empty();
    }

    void ExpectNoOutputAndTheMessageOf(const ToolRun& run) {
        EXPECT_FALSE(dir_.Has("out.txt"));
        switch (run.exitStatus) {
            case 1: EXPECT_EQ(run.out, std::string(cp1251<"Файл не найден!\n">)); break;
            case 11: EXPECT_TRUE(run.out.ends_with(cp1251<"Ошибка чтения входного файла!\n">)) << run.out; break;
            case 12: EXPECT_TRUE(run.out.ends_with(cp1251<"Ошибка записи выходного файла!\n">)) << run.out; break;
            default: ADD_FAILURE() << "exit status " << run.exitStatus << ", shown: " << run.out;
        }
    }

    TempDir dir_;
    std::string cleanOutput_;
};

TEST_P(NewOutputFaults, LeaveNoOutputOrTheWholeOne) {
    long n = 1;
    while (RunWithFaultAt(n) && !HasFailure()) ++n;
    EXPECT_GT(n, 5) << "the walk reached too few calls to have tried the output";
}

INSTANTIATE_TEST_SUITE_P(, NewOutputFaults,
                         testing::Values(Case{"WithTmpfile", true}, Case{"WithoutTmpfile", false}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
