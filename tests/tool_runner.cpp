// The parts of the tool runner that every platform shares.
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>
#include <utility>

#include "cmdline/cp1251_literal.h"
#include "convert/kernel_sets.h"

namespace fs = std::filesystem;

namespace {

// General notation: no leading or trailing zeros (PrintSummary's test pins the digits).
const std::regex kTimingLine(R"((0|[1-9]\d*)(\.\d*[1-9])? seconds\.)");

// Where the last line starts. Only that line is matched: a regex over the
// megabytes that a test's -verbose run shows takes seconds in a sanitizer
// build.
std::size_t LastLineStart(std::string_view out) {
    const std::size_t lineEnd = out.rfind('\n');
    return lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
}

// The status by which a run tells ctest that it tested nothing (the tests'
// SKIP_RETURN_CODE): GoogleTest reports no test skipped when its whole
// environment skips, and ctest would count them as passed.
constexpr int kNothingTested = 77;

// The tests run the tool with the kernel set that TOVRUN_KERNEL names; on a
// processor without it there is nothing to test.
class KernelSetEnvironment : public testing::Environment {
public:
    void SetUp() override {
        const char* wanted = std::getenv("TOVRUN_KERNEL");
        if (wanted == nullptr) return;
        for (const KernelSet& set : UsableKernelSets()) {
            if (set.name == wanted) return;
        }
        std::printf("this processor cannot run the kernel set %s: nothing to test\n", wanted);
        std::exit(kNothingTested);
    }
};
// GoogleTest takes the environment over.
testing::Environment* const kKernelSetEnvironment = testing::AddGlobalTestEnvironment(new KernelSetEnvironment);

}  // namespace

// Read in one piece where the file says its size, as the tests read
// megabytes after every run; what a file without one (in /proc) or one
// that grew holds after that comes through the stream.
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code unsized;
    const std::uintmax_t size = fs::file_size(path, unsized);
    std::string bytes(unsized ? 0 : static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (in) {
        std::ostringstream rest;
        rest << in.rdbuf();
        bytes += std::move(rest).str();
    }
    return bytes;
}

void TempDir::Write(const std::string& name, std::string_view bytes) const {
    std::ofstream out(At(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << name;
}

std::string TempDir::Read(const std::string& name) const { return FileBytes(At(name)); }

bool TempDir::Has(const std::string& name) const { return fs::exists(fs::symlink_status(At(name))); }

std::vector<std::string> TempDir::List() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string NumberedLines(std::string_view word, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(word) + " line " + std::to_string(i) + "\r\n";
    return text;
}

std::string ToUpper(std::string text) {
    for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
}

std::string ToLower(std::string text) {
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

std::string EmptyLineAndSummary(std::string_view outputName, long long lines, long long size) {
    std::string shown = "\n";
    shown += cp1251<"    Выходной файл: ">;
    shown += outputName;
    shown += "\n";
    shown += cp1251<" Обработано строк: ">;
    shown += std::to_string(lines);
    shown += "\n";
    shown += cp1251<"     Размер файла: ">;
    shown += std::to_string(size);
    shown += cp1251<"Б\n">;
    return shown;
}

bool EndsWithTimingLine(std::string_view out) {
    const std::string_view last = out.substr(LastLineStart(out));
    return std::regex_match(last.begin(), last.end(), kTimingLine);
}

std::string_view WithoutTimingLine(std::string_view out) {
    return EndsWithTimingLine(out) ? out.substr(0, LastLineStart(out)) : out;
}
