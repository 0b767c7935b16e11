/*
 * Makes a uniquely named directory under the system's temporary one and deletes it on destruction;
 * an empty path marks failure, so test the object as a bool before using names in it.
 */
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_name.h"

// A fresh directory of the test's own, removed with all it holds.
class ScratchDirectory {
public:
    ScratchDirectory() {
#ifdef _WIN32
        static int made = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("tovrun-unit-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++made));
        // False means the directory already existed: with the path cleared, the destructor won't
        // delete it.
        if (!std::filesystem::create_directory(path_)) path_.clear();
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "tovrun-unit-test-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so the pattern holds the real name only afterwards.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
#endif
    }
    ~ScratchDirectory() {
        // With an error code, a failed removal doesn't throw out of the destructor.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    // Two owners would each delete the same directory.
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    explicit operator bool() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    // A name in it as the tool is given one.
    FileName operator/(std::string_view name) const { return (path_ / name).native(); }

private:
    std::filesystem::path path_;
};
