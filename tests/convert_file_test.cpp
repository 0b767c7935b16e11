#include "run/convert_file.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "cmdline/cp1251_literal.h"
#include "console_on_pipe.h"
#include "same_bytes.h"
#include "scratch_directory.h"
#include "system_failure_printer.h"

// A run of the conversion in this process, over files in a directory of the
// test's own: what went wrong reaches its result as the step that stopped it,
// beside the code the user is told. (Every call's failure, one at a time, is
// the fault walk's: fault_injection_test.cpp.)
namespace {

// Three lines that end in CRLF, LF and nothing; each ends in CRLF once converted.
constexpr std::string_view kInput = cp1251<"Первая\r\n\r\nвторая\nlast">;
constexpr std::string_view kUpperCase = cp1251<"ПЕРВАЯ\r\n\r\nВТОРАЯ\r\nLAST\r\n">;

struct Case {
    const char* name;
    const char* input;   // in the scratch directory, which holds in.txt
    const char* output;  // likewise
    ErrorCode code;
    std::optional<SystemFailure> failure;
    std::int64_t lines = 0;
    std::int64_t size = 0;
};

#ifdef _WIN32
// CreateFileW tells a missing directory on the way from a missing file.
constexpr SystemFailure kNoInput{"CreateFileW", ERROR_FILE_NOT_FOUND};
constexpr SystemFailure kNoOutputDirectory{"CreateFileW", ERROR_PATH_NOT_FOUND};
#else
// A missing directory shows as the place of a new output is looked for.
constexpr SystemFailure kNoInput{"open", ENOENT};
constexpr SystemFailure kNoOutputDirectory{"openat", ENOENT};
#endif

const Case kCases[] = {
    {"a clean run", "in.txt", "out.txt", ERR_NONE, std::nullopt, 4, static_cast<std::int64_t>(kUpperCase.size())},
    {"an input that is not there", "none.txt", "out.txt", ERR_FILE_NOT_FOUND, kNoInput},
    {"an output in a directory that is not there", "in.txt", "none/out.txt", ERR_FILE_NOT_FOUND, kNoOutputDirectory},
    {"an output that is the input", "in.txt", "in.txt", ERR_SAME_FILE, SystemFailure{"IsSameFile", 0}},
};

bool MakeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary);
    return static_cast<bool>(file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
}

std::string ContentsOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::set<std::string> NamesIn(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(ConvertFile, TellsTheCodeAndTheStepThatStoppedTheRun) {
    for (const Case& run : kCases) {
        SCOPED_TRACE(run.name);
        const ScratchDirectory scratch;
        ASSERT_TRUE(scratch);
        ASSERT_TRUE(MakeFile(scratch.path() / "in.txt", kInput));
        Settings settings;
        settings.inputName = scratch / run.input;
        settings.outputName = scratch / run.output;
        settings.caseMode = 1;
        ConversionResult result;
        const PrintedOnPipe printed = PrintOnPipe([&](Console& console) { result = ConvertFile(settings, console); });

        EXPECT_EQ(result.code, run.code);
        EXPECT_EQ(result.failure, run.failure);
        EXPECT_EQ(result.processedLines, run.lines);
        EXPECT_EQ(result.outputSize, run.size);
        // The messages are the caller's to show.
        EXPECT_EQ(printed.text, "");
        EXPECT_TRUE(printed.closed);
        EXPECT_TRUE(SameBytes(ContentsOf(scratch.path() / "in.txt"), kInput));
        if (run.code == ERR_NONE) {
            EXPECT_EQ(NamesIn(scratch.path()), (std::set<std::string>{"in.txt", "out.txt"}));
            EXPECT_TRUE(SameBytes(ContentsOf(scratch.path() / "out.txt"), kUpperCase));
        } else {
            // A run that does not finish leaves no file behind.
            EXPECT_EQ(NamesIn(scratch.path()), std::set<std::string>{"in.txt"});
        }
    }
}

}  // namespace
