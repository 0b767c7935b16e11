#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <functional>
#include <string>

#include "platform/console.h"

// What `print` writes to a Console on a pipe, read once the Console is
// closed; `closed` tells whether Close reported everything written.
struct PrintedOnPipe {
    std::string text;
    bool closed = false;
};

inline PrintedOnPipe PrintOnPipe(const std::function<void(Console&)>& print) {
    PrintedOnPipe printed;
#ifdef _WIN32
    // Room for all that the tests print, as a Linux pipe has, so that
    // nothing waits for a reader.
    constexpr DWORD kPipeSize = 64 * 1024;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, nullptr, kPipeSize)) return printed;
    const FileHandle reader(readEnd);
    Console console{FileHandle(writeEnd)};
    print(console);
    printed.closed = console.Close();
    char buffer[256];
    for (DWORD got = 0; ::ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0;) {
        printed.text.append(buffer, got);
    }
#else
    int ends[2];
    if (::pipe(ends) != 0) return printed;
    const FileHandle reader(ends[0]);
    Console console{FileHandle(ends[1])};
    print(console);
    printed.closed = console.Close();
    char buffer[256];
    for (ssize_t got; (got = ::read(reader.get(), buffer, sizeof buffer)) > 0;) {
        printed.text.append(buffer, static_cast<std::size_t>(got));
    }
#endif
    return printed;
}
