#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "cmdline/cp1251_literal.h"
#include "tool_runner.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInput = "precious text\r\n";

// Another name for the input, which passes the name check: the file itself
// must be compared.
struct Alias {
    std::string description;
    // Makes what the name needs in `dir`, if anything.
    void (*make)(const fs::path& dir, std::error_code& error);
    // The name, with "{dir}" standing for the directory's absolute path.
    std::string output;
};

// GoogleTest names a case by its description, not as the bytes of the row.
void PrintTo(const Alias& alias, std::ostream* os) { *os << alias.description; }

void MakeNothing(const fs::path&, std::error_code&) {}

const Alias kAliases[] = {
    // On Windows, by CreateHardLinkW.
    {"HardLink", [](const fs::path& dir, std::error_code& error) { fs::create_hard_link(dir / "a.txt", dir / "hard.txt", error); },
     "hard.txt"},
    {"SymbolicLink", [](const fs::path& dir, std::error_code& error) { fs::create_symlink("a.txt", dir / "soft.txt", error); },
     "soft.txt"},
    {"OtherPath", MakeNothing, "./a.txt"},
    {"PathThroughADirectory", [](const fs::path& dir, std::error_code& error) { fs::create_directory(dir / "d", error); },
     "d/../a.txt"},
    {"AbsolutePath", MakeNothing, "{dir}/a.txt"},
#ifdef _WIN32
    {"BackslashPath", MakeNothing, ".\\a.txt"},
    {"PathThroughADirectoryWithBackslashes",
     [](const fs::path& dir, std::error_code& error) { fs::create_directory(dir / "d", error); }, "d\\..\\a.txt"},
    // The file system ignores the letter case of names.
    {"OtherLetterCase", MakeNothing, "A.txt"},
    // Taken as it is, with no normalising of the path.
    {"ExtendedLengthPath", MakeNothing, "\\\\?\\{dir}\\a.txt"},
#endif
};

std::string WithDirectory(std::string name, const fs::path& dir) {
    const std::size_t at = name.find("{dir}");
    if (at == std::string::npos) return name;
    const std::u8string path = dir.u8string();
    return name.replace(at, 5, std::string(path.begin(), path.end()));
}

class SameFile : public testing::TestWithParam<Alias> {};

TEST_P(SameFile, RefusesAnOutputThatIsTheInputUnderAnotherName) {
    TempDir dir;
    dir.Write("a.txt", kInput);
    std::error_code error;
    GetParam().make(dir.path(), error);
#ifdef _WIN32
    // Windows lets only a privileged user, or any in Developer Mode, make a
    // symbolic link; Wine 8 makes none at all.
    if (error && GetParam().description == "SymbolicLink") {
        GTEST_SKIP() << (RunsUnderWine() ? "Wine cannot make symbolic links: " : "no right to make symbolic links: ")
                     << error.message();
    }
#endif
    ASSERT_FALSE(error) << error.message();
    const std::vector<std::string> before = dir.List();

    const ToolRun run = RunTool(dir, {"a.txt", WithDirectory(GetParam().output, dir.path()), "-H", "-stat"});
    EXPECT_EQ(run.exitStatus, 8);
    EXPECT_EQ(run.out, cp1251<"Имя выходного файла соответствует имени входного файла!\n">);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.Read("a.txt"), kInput);
    EXPECT_EQ(dir.List(), before);
}

INSTANTIATE_TEST_SUITE_P(FileSafety, SameFile, testing::ValuesIn(kAliases),
                         [](const testing::TestParamInfo<Alias>& info) { return info.param.description; });

}  // namespace
