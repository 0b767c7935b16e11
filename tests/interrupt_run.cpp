// Runs the tool on a console, its input a named pipe that this program
// serves, and presses Ctrl+C (GenerateConsoleCtrlEvent) once the tool has
// made its new file and waits for more input. The console is shared: this
// program's own handler lets the event by.
//   interrupt_run TOOL interrupted|ignoring
// interrupted: the tool is started as a command line starts it.
// ignoring: in a process group of its own, which starts with Ctrl+C
// ignored; the pipe then brings the rest of the text and is closed.
// Writes "status N" into the file "status" of the current directory, where
// the tool's output is "out.txt"; anything else is a failure of the test
// itself (exit status 2).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>

namespace {

BOOL WINAPI LetBy(DWORD) { return TRUE; }

int Fail(const char* what) {
    std::fprintf(stderr, "interrupt_run: %s failed: %lu\n", what, GetLastError());
    return 2;
}

bool NewFileIsThere() {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(L".tovrun-*", &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 3) return 2;
    const bool ignoring = std::wcscmp(argv[2], L"ignoring") == 0;
    if (!SetConsoleCtrlHandler(LetBy, TRUE)) return Fail("SetConsoleCtrlHandler");
    const std::wstring pipeName = L"\\\\.\\pipe\\tovrun-interrupt-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    const HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return Fail("CreateNamedPipeW");

    std::wstring command = L"\"" + std::wstring(argv[1]) + L"\" " + pipeName + L" out.txt -H";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(argv[1], command.data(), nullptr, nullptr, FALSE, ignoring ? CREATE_NEW_PROCESS_GROUP : 0,
                        nullptr, nullptr, &startup, &process)) {
        return Fail("CreateProcessW");
    }
    // Connected, or the tool ended without opening its input.
    OVERLAPPED connecting{};
    connecting.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ConnectNamedPipe(pipe, &connecting) && GetLastError() != ERROR_PIPE_CONNECTED) {
        if (GetLastError() != ERROR_IO_PENDING) return Fail("ConnectNamedPipe");
        const HANDLE either[] = {connecting.hEvent, process.hProcess};
        if (WaitForMultipleObjects(2, either, FALSE, 10'000) != WAIT_OBJECT_0) return Fail("the tool's connection");
    }
    OVERLAPPED writing{};
    writing.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const auto send = [&](std::string_view text) {
        DWORD put = 0;
        if (!WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), nullptr, &writing) &&
            GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        return GetOverlappedResult(pipe, &writing, &put, TRUE) && put == text.size();
    };
    if (!send("first line\r\n")) return Fail("the first write");
    for (int waited = 0; !NewFileIsThere(); ++waited) {
        if (waited == 10'000 || WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) {
            return Fail("waiting for the new file");
        }
    }
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return Fail("GenerateConsoleCtrlEvent");
    if (ignoring) {
        // Time for the event to have come, and been let by.
        Sleep(500);
        if (!send("second line\r\n")) return Fail("the second write");
        CloseHandle(pipe);
    }
    if (WaitForSingleObject(process.hProcess, 10'000) != WAIT_OBJECT_0) return Fail("waiting for the tool");
    DWORD status = 0;
    if (!GetExitCodeProcess(process.hProcess, &status)) return Fail("GetExitCodeProcess");
    FILE* file = _wfopen(L"status", L"wb");
    if (file == nullptr) return Fail("_wfopen");
    std::fprintf(file, "status %lu\n", status);
    return std::fclose(file) == 0 ? 0 : 2;
}
