#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cp1251_literal.h"
#include "tool_runner.h"

namespace {

// Names in any script, some with letters that code page 1251 lacks, reach
// the files as typed, and the default output's name is made from them.
TEST(FileNames, TakesNamesInAnyScript) {
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        std::string output;
    } cases[] = {
        {{"документ.txt", "-H"}, "документ.txt", "out_документ.txt"},
        {{"文档.txt", "-H"}, "文档.txt", "out_文档.txt"},
        {{"naïve ✓.txt", "-H"}, "naïve ✓.txt", "out_naïve ✓.txt"},
        {{"письмо.txt", "ПИСЬМО ✓.txt", "-H"}, "письмо.txt", "ПИСЬМО ✓.txt"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.Write(c.input, cp1251<"Привет, Ёжик!\r\n">);
        const ToolRun run = RunTool(dir, c.arguments);
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(WithoutTimingLine(run.out), "\n");
        EXPECT_EQ(dir.Read(c.output), cp1251<"ПРИВЕТ, ЁЖИК!\r\n">);
        std::vector<std::string> expected = {c.input, c.output};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.List(), expected);
    }
}

#ifdef _WIN32
// Writes `bytes` into a new file `name` of `dir`, a name as Windows takes
// it; false when the system makes no such file.
bool CreateWithUnits(const TempDir& dir, const std::wstring& name, std::string_view bytes) {
    const HANDLE file = ::CreateFileW((dir.path() / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool wrote = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size();
    return ::CloseHandle(file) && wrote;
}

// The names in `dir` as the system holds them, sorted.
std::vector<std::wstring> UnitsOfNames(const TempDir& dir) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((dir.path() / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// A Windows argument may hold a lone surrogate, which UTF-8 cannot. It
// reaches the system as typed: made U+FFFD it would name another file,
// which could exist. Win32 forbids in a name only NUL, the characters 1 to
// 31 and <>:"/\|?* ("Naming Files, Paths, and Namespaces"), and NTFS keeps
// a name as the 16-bit units it is given, well-formed UTF-16 or not: there
// the file is converted as any other. Wine keeps its files under UTF-8
// names on the Unix side and makes no such file: there the input is not
// found, the new output cannot take its name, and nothing changes.
TEST(FileNames, GivesTheSystemANameWithALoneSurrogateAsTyped) {
    const std::wstring input = L"x\xD800.txt";
    const std::wstring output = L"y\xDC00.txt";
    const std::wstring planted = L"x\xFFFD.txt";
    TempDir dir;
    ASSERT_TRUE(CreateWithUnits(dir, planted, "someone else's file\r\n"));
    ASSERT_TRUE(CreateWithUnits(dir, L"a.txt", "abc\n"));
    const bool systemTakesIt = CreateWithUnits(dir, input, "abc\n");

    const ToolRun in = RunToolWithUtf16Arguments(dir, {input, L"-H"});
    const ToolRun out = RunToolWithUtf16Arguments(dir, {L"a.txt", output, L"-H", L"-stat"});

    std::vector<std::wstring> expected = {L"a.txt", planted};
    if (systemTakesIt) {
        EXPECT_EQ(in.exitStatus, 0);
        EXPECT_EQ(WithoutTimingLine(in.out), "\n");
        EXPECT_EQ(FileBytes(dir.path() / (L"out_" + input)), "ABC\r\n");
        EXPECT_EQ(out.exitStatus, 0);
        EXPECT_EQ(WithoutTimingLine(out.out), EmptyLineAndSummary("y?.txt", 1, 5));
        EXPECT_EQ(FileBytes(dir.path() / output), "ABC\r\n");
        expected.insert(expected.end(), {input, L"out_" + input, output});
    } else {
        EXPECT_EQ(in.exitStatus, 1);
        EXPECT_EQ(in.out, cp1251<"Файл не найден!\n">);
        EXPECT_EQ(out.exitStatus, 12);
        EXPECT_EQ(out.out, cp1251<"Ошибка записи выходного файла!\n">);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(UnitsOfNames(dir), expected);
    EXPECT_EQ(FileBytes(dir.path() / planted), "someone else's file\r\n");
}

// Into a file or a pipe a name goes in code page 1251 with '?' for each
// character that the code page lacks, never a look-alike: best fit would
// show "überłé∞ŝ" as "uberle8s".
TEST(FileNames, ShowsWhatCodePage1251LacksAsQuestionMarks) {
    TempDir dir;
    dir.Write("a.txt", "abc\n");
    const ToolRun run = RunTool(dir, {"a.txt", "überłé∞ŝ.txt", "-H", "-stat"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(WithoutTimingLine(run.out), EmptyLineAndSummary("?ber????.txt", 1, 5));
}
#endif

}  // namespace
