#include "cmdline/parse_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    std::vector<const char*> arguments;  // after the program name
    ErrorCode code;
    std::string inputName;
    std::string outputName;
    std::int32_t caseMode;
    std::int32_t stat = UNSET;
    std::int32_t verbose = UNSET;
};

const Case kCases[] = {
    {{"a.txt", "-h"}, ERR_NONE, "a.txt", "out_a.txt", 1},
    {{".txt", "-L"}, ERR_NONE, ".txt", "out_.txt", 0},
    {{"dir/a.txt", "-L"}, ERR_NONE, "dir/a.txt", "out_dir/a.txt", 0},
    {{"a.txt", "B.txt", "-verbose", "-l", "-Stat"}, ERR_NONE, "a.txt", "B.txt", 0, 1, 1},
    {{"a.txt", "b.txt", "c.txt", "-H"}, ERR_NONE, "a.txt", "c.txt", 1},
    // Letter case matters in the suffix, and a name needs all four bytes of it.
    {{"a.TXT", "-H"}, ERR_INPUT_FORMAT, "", "out_", 1},
    {{"txt", "-H"}, ERR_INPUT_FORMAT, "", "out_", 1},
    {{"a.txt", "b.doc", "-H"}, ERR_BAD_PARAMETER, "a.txt", "out_a.txt", 1},
    {{"a.txt", "", "-H"}, ERR_BAD_PARAMETER, "a.txt", "out_a.txt", 1},
    // A switch must match whole: these are output names without the suffix.
    {{"a.txt", "-st", "-H"}, ERR_BAD_PARAMETER, "a.txt", "out_a.txt", 1},
    {{"a.txt", "-Verbose", "-Hx", "-H"}, ERR_BAD_PARAMETER, "a.txt", "out_a.txt", 1, UNSET, 1},
    {{"a.txt", "-H", "-L"}, ERR_REPEATED, "a.txt", "out_a.txt", 1},
    {{"a.txt", "-L", "-l"}, ERR_REPEATED, "a.txt", "out_a.txt", 0},
    {{"a.txt", "-stat", "-STAT", "-H"}, ERR_REPEATED, "a.txt", "out_a.txt", 1, 1},
    {{"a.txt", "out_a.txt", "-H"}, ERR_REPEATED, "a.txt", "out_a.txt", 1},
    {{"a.txt", "b.txt", "b.txt", "-H"}, ERR_REPEATED, "a.txt", "b.txt", 1},
    {{"a.txt", "a.txt", "-H"}, ERR_SAME_FILE, "a.txt", "a.txt", 1},
    {{"a.txt", "b.txt", "a.txt", "-H"}, ERR_SAME_FILE, "a.txt", "a.txt", 1},
    // The last check that fires wins.
    {{"a.TXT", "b.doc", "-H"}, ERR_BAD_PARAMETER, "", "out_", 1},
    {{"a.txt", "-H", "-H", "b.doc"}, ERR_BAD_PARAMETER, "a.txt", "out_a.txt", 1},
    {{"a.txt", "b.doc", "-H", "-H"}, ERR_REPEATED, "a.txt", "out_a.txt", 1},
    // No case switch: parsing itself finds nothing wrong here.
    {{"a.txt", "-stat", "-verbose"}, ERR_NONE, "a.txt", "out_a.txt", UNSET, 1, 1},
    {{"-H", "a.txt"}, ERR_INPUT_FORMAT, "", "a.txt", UNSET},
};

std::string Describe(const Case& c) {
    std::string line = "tovrun";
    for (const char* argument : c.arguments) line += std::string(" '") + argument + "'";
    return line;
}

TEST(ParseArguments, FillsSettingsAndCodeAsTheCommandLineSays) {
    for (const Case& c : kCases) {
        std::vector<const char*> argv = {"tovrun"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ErrorCode code = ERR_NONE;

        const Settings settings = ParseArguments(static_cast<int>(argv.size()), argv.data(), code);

        SCOPED_TRACE(Describe(c));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(settings.inputName, c.inputName);
        EXPECT_EQ(settings.outputName, c.outputName);
        EXPECT_EQ(settings.caseMode, c.caseMode);
        EXPECT_EQ(settings.stat, c.stat);
        EXPECT_EQ(settings.verbose, c.verbose);
    }
}

}  // namespace
