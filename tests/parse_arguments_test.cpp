#include "cmdline/parse_arguments.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "file_name_literal.h"

namespace {

struct Case {
    std::vector<const char*> arguments;  // after the program name
    ErrorCode code;
    std::string inputName;
    std::string outputName;
    std::int32_t caseMode;
    std::int32_t stat = UNSET;
    std::int32_t verbose = UNSET;
    std::int32_t utf8 = UNSET;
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
    // -utf8 is a switch like the others: any letter case, in any place, once.
    {{"a.txt", "-utf8", "-H"}, ERR_NONE, "a.txt", "out_a.txt", 1, UNSET, UNSET, 1},
    {{"a.txt", "b.txt", "-L", "-UTF8", "-stat"}, ERR_NONE, "a.txt", "b.txt", 0, 1, UNSET, 1},
    {{"a.txt", "-Utf8", "-verbose", "-stat", "-H"}, ERR_NONE, "a.txt", "out_a.txt", 1, 1, 1, 1},
    {{"a.txt", "-utf8", "-H", "-uTF8"}, ERR_REPEATED, "a.txt", "out_a.txt", 1, UNSET, UNSET, 1},
    {{"a.txt", "-utf", "-H"}, ERR_BAD_PARAMETER, "a.txt", "out_a.txt", 1},
    {{"a.txt", "-utf-8", "-H"}, ERR_BAD_PARAMETER, "a.txt", "out_a.txt", 1},
    {{"a.txt", "-utf8", "-stat"}, ERR_NONE, "a.txt", "out_a.txt", UNSET, 1, UNSET, 1},
};

// An ASCII text in the system's characters for names, unit for unit.
FileName Native(std::string_view ascii) { return FileName(ascii.begin(), ascii.end()); }

std::string Describe(const Case& c) {
    std::string line = "tovrun";
    for (const char* argument : c.arguments) line += std::string(" '") + argument + "'";
    return line;
}

TEST(ParseArguments, FillsSettingsAndCodeAsTheCommandLineSays) {
    for (const Case& c : kCases) {
        std::vector<FileName> arguments = {Native("tovrun")};
        for (const char* argument : c.arguments) arguments.push_back(Native(argument));
        std::vector<const NameChar*> argv;
        for (const FileName& argument : arguments) argv.push_back(argument.c_str());
        ErrorCode code = ERR_NONE;

        const Settings settings = ParseArguments(static_cast<int>(argv.size()), argv.data(), code);

        SCOPED_TRACE(Describe(c));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(settings.inputName, Native(c.inputName));
        EXPECT_EQ(settings.outputName, Native(c.outputName));
        EXPECT_EQ(settings.caseMode, c.caseMode);
        EXPECT_EQ(settings.stat, c.stat);
        EXPECT_EQ(settings.verbose, c.verbose);
        EXPECT_EQ(settings.utf8, c.utf8);
    }
}

struct NameCase {
    std::vector<const NameChar*> arguments;  // after the program name
    ErrorCode code;
    FileName inputName;
    FileName outputName;
};

// Names are kept unit for unit, whatever they hold; a switch, ".txt" and
// "out_" are ASCII and match only ASCII: a letter that looks like one, or
// (on Windows) a unit whose low byte is one, does not.
const NameCase kNameCases[] = {
    {{FILE_NAME("документ.txt"), FILE_NAME("-H")}, ERR_NONE, FILE_NAME("документ.txt"), FILE_NAME("out_документ.txt")},
    {{FILE_NAME("a.txt"), FILE_NAME("-Н"), FILE_NAME("-H")}, ERR_BAD_PARAMETER, FILE_NAME("a.txt"),
     FILE_NAME("out_a.txt")},  // a Cyrillic Н
    {{FILE_NAME("a.txt"), FILE_NAME("-ѕtat"), FILE_NAME("-H")}, ERR_BAD_PARAMETER, FILE_NAME("a.txt"),
     FILE_NAME("out_a.txt")},  // a Cyrillic ѕ
    {{FILE_NAME("a.тxt"), FILE_NAME("-H")}, ERR_INPUT_FORMAT, FILE_NAME(""), FILE_NAME("out_")},
#ifdef _WIN32
    // U+0148 and U+0174: their low bytes are 'H' and 't'.
    {{L"a.txt", L"-\u0148", L"-H"}, ERR_BAD_PARAMETER, L"a.txt", L"out_a.txt"},
    {{L"a.\u0174xt", L"-H"}, ERR_INPUT_FORMAT, L"", L"out_"},
    // A lone surrogate, which UTF-8 cannot hold: a name all the same.
    {{L"x\xD800.txt", L"-H"}, ERR_NONE, L"x\xD800.txt", L"out_x\xD800.txt"},
    {{L"a.txt", L"\xDC00.txt", L"-H"}, ERR_NONE, L"a.txt", L"\xDC00.txt"},
#else
    // Bytes that are no UTF-8: a name all the same.
    {{"x\xFF.txt", "-H"}, ERR_NONE, "x\xFF.txt", "out_x\xFF.txt"},
    {{"a.txt", "\xC8.txt", "-H"}, ERR_NONE, "a.txt", "\xC8.txt"},
#endif
};

TEST(ParseArguments, KeepsNamesUnitForUnitAndTakesOnlyAsciiSwitches) {
    for (std::size_t i = 0; i < std::size(kNameCases); ++i) {
        const NameCase& c = kNameCases[i];
        std::vector<const NameChar*> argv = {FILE_NAME("tovrun")};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ErrorCode code = ERR_NONE;

        const Settings settings = ParseArguments(static_cast<int>(argv.size()), argv.data(), code);

        SCOPED_TRACE(testing::Message() << "case " << i);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(settings.inputName, c.inputName);
        EXPECT_EQ(settings.outputName, c.outputName);
        EXPECT_EQ(settings.caseMode, 1);
    }
}

}  // namespace
