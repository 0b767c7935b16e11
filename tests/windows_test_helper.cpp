// What the Windows tests need another program for, since the tool meets
// such programs on every Windows machine:
//
//   hold FILE ACCESS SHARING [lock]
//       holds FILE open, ACCESS "read", "write", "read+write" or
//       "attributes", SHARING letters of "rwd" (or "-" for none), and with
//       "lock" an exclusive lock on its first 64 KiB; says "ready" once it
//       does, and lets go when its standard input ends.
//   map FILE
//       maps FILE for reading and closes its handles, keeping only the
//       view, as a program that reads a file through memory does; says
//       "ready", and unmaps it when its standard input ends.
//   serve-pipe NAME
//       makes the named pipe \\.\pipe\NAME, with one instance, for a
//       client to write into; says "ready", then copies what one client
//       writes, until it disconnects, to standard output.
//
// The exit status is 0, or 1 with the failed step and its error on
// standard error.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

int Failed(const char* step) {
    std::fprintf(stderr, "%s: error %lu\n", step, GetLastError());
    return 1;
}

bool WriteOut(const void* bytes, DWORD size) {
    DWORD put = 0;
    return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, size, &put, nullptr) && put == size;
}

bool SayReady() { return WriteOut("ready\n", 6); }

void WaitForTheEndOfInput() {
    char byte;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got != 0) {
    }
}

DWORD AccessOf(std::wstring_view name) {
    if (name == L"read") return GENERIC_READ;
    if (name == L"write") return GENERIC_WRITE;
    if (name == L"read+write") return GENERIC_READ | GENERIC_WRITE;
    if (name == L"attributes") return FILE_READ_ATTRIBUTES;
    return 0;
}

DWORD SharingOf(std::wstring_view letters) {
    DWORD sharing = 0;
    for (const wchar_t letter : letters) {
        if (letter == L'r') sharing |= FILE_SHARE_READ;
        if (letter == L'w') sharing |= FILE_SHARE_WRITE;
        if (letter == L'd') sharing |= FILE_SHARE_DELETE;
    }
    return sharing;
}

int Hold(const wchar_t* file, std::wstring_view access, std::wstring_view sharing, bool lock) {
    const HANDLE held = CreateFileW(file, AccessOf(access), SharingOf(sharing), nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return Failed("CreateFileW");
    OVERLAPPED start{};
    if (lock && !LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 65536, 0, &start)) {
        return Failed("LockFileEx");
    }
    if (!SayReady()) return Failed("WriteFile");
    WaitForTheEndOfInput();
    return CloseHandle(held) ? 0 : Failed("CloseHandle");
}

int Map(const wchar_t* file) {
    const HANDLE opened = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return Failed("CreateFileW");
    const HANDLE mapping = CreateFileMappingW(opened, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return Failed("CreateFileMappingW");
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) return Failed("MapViewOfFile");
    if (!CloseHandle(mapping) || !CloseHandle(opened)) return Failed("CloseHandle");
    if (!SayReady()) return Failed("WriteFile");
    WaitForTheEndOfInput();
    return UnmapViewOfFile(view) ? 0 : Failed("UnmapViewOfFile");
}

int ServePipe(const wchar_t* name) {
    const std::wstring path = std::wstring(L"\\\\.\\pipe\\") + name;
    const HANDLE pipe = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536,
                                         65536, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return Failed("CreateNamedPipeW");
    if (!SayReady()) return Failed("WriteFile");
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return Failed("ConnectNamedPipe");
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr)) {
        if (!WriteOut(buffer, got)) return Failed("WriteFile");
    }
    if (GetLastError() != ERROR_BROKEN_PIPE && GetLastError() != ERROR_PIPE_NOT_CONNECTED) return Failed("ReadFile");
    return CloseHandle(pipe) ? 0 : Failed("CloseHandle");
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    const std::wstring_view command = argc > 1 ? argv[1] : L"";
    if (command == L"hold" && (argc == 5 || argc == 6)) {
        return Hold(argv[2], argv[3], argv[4], argc == 6 && std::wstring_view(argv[5]) == L"lock");
    }
    if (command == L"map" && argc == 3) return Map(argv[2]);
    if (command == L"serve-pipe" && argc == 3) return ServePipe(argv[2]);
    std::fprintf(stderr, "usage: hold FILE ACCESS SHARING [lock] | map FILE | serve-pipe NAME\n");
    return 2;
}
