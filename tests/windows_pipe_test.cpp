// Pipes both ways on Windows: a named pipe that this test serves as the
// tool's input, and a standard output on a pipe in PIPE_NOWAIT mode.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cmdline/cp1251_literal.h"
#include "same_bytes.h"
#include "tool_runner.h"

namespace {

// A fresh name ending in .txt, as an input's name must.
std::wstring PipeName() {
    std::random_device random;
    return L"\\\\.\\pipe\\tovrun-test-" + std::to_wstring(random()) + L".txt";
}

std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

enum class ServerEnd { Disconnects, Closes };

// The server writes all of the text, waits until the tool has read it, and
// then goes away as it says: DisconnectNamedPipe leaves the tool's reads
// failing with ERROR_PIPE_NOT_CONNECTED, a close with ERROR_BROKEN_PIPE.
class PipeInput : public testing::TestWithParam<ServerEnd> {};

TEST_P(PipeInput, EndsCleanlyWhenTheServerGoesAwayAfterWriting) {
    TempDir dir;
    const std::wstring name = PipeName();
    const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16,
                                         1 << 16, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
    const std::string text = NumberedLines("text", 20'000);
    std::thread server([&] {
        if (!ConnectNamedPipe(pipe, nullptr)) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
        }
        DWORD put = 0;
        EXPECT_TRUE(WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &put, nullptr));
        EXPECT_EQ(put, text.size());
        EXPECT_TRUE(FlushFileBuffers(pipe));  // returns once the tool has read it all
        if (GetParam() == ServerEnd::Disconnects) {
            EXPECT_TRUE(DisconnectNamedPipe(pipe));
        }
        EXPECT_TRUE(CloseHandle(pipe));
    });
    const ToolRun run = RunTool(dir, {Narrow(name), "out.txt", "-H"});
    server.join();
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(WithoutTimingLine(run.out), "\n");
    EXPECT_TRUE(EndsWithTimingLine(run.out)) << run.out;
    EXPECT_TRUE(SameBytes(dir.Read("out.txt"), ToUpper(text)));
}

INSTANTIATE_TEST_SUITE_P(Windows, PipeInput, testing::Values(ServerEnd::Disconnects, ServerEnd::Closes),
                         [](const testing::TestParamInfo<ServerEnd>& info) {
                             return info.param == ServerEnd::Disconnects ? "Disconnects" : "Closes";
                         });

// An output that names a stream is refused before the input is opened: a
// pipe's server sees no client come and go, and its connection waits on.
TEST(PipeInput, IsNotOpenedWhenTheOutputNamesAStream) {
    TempDir dir;
    const std::wstring name = PipeName();
    const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();

    const ToolRun run = RunTool(dir, {Narrow(name), "x.txt:s.txt", "-H"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, cp1251<"Файл не найден!\n">);
    EXPECT_EQ(dir.List(), std::vector<std::string>{});
    // A client that has come and gone would make this ERROR_NO_DATA.
    OVERLAPPED connection{};
    connection.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(connection.hEvent, nullptr) << GetLastError();
    const BOOL connected = ConnectNamedPipe(pipe, &connection);
    const DWORD error = GetLastError();
    EXPECT_FALSE(connected);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_IO_PENDING));
    if (!connected && error == ERROR_IO_PENDING) {
        EXPECT_TRUE(CancelIo(pipe));
        EXPECT_EQ(WaitForSingleObject(connection.hEvent, 10'000), WAIT_OBJECT_0);
    }
    EXPECT_TRUE(CloseHandle(connection.hEvent));
    EXPECT_TRUE(CloseHandle(pipe));
}

// The tool, with `out` for its standard output and nothing else inherited.
HANDLE StartToolWithOutput(const TempDir& dir, std::wstring commandLine, HANDLE out) {
    const std::wstring tool = ToolPath().native();
    commandLine = L"\"" + tool + L"\" " + commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(tool.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.path().c_str(),
                        &startup, &started)) {
        ADD_FAILURE() << "CreateProcessW: " << GetLastError();
        return nullptr;
    }
    EXPECT_TRUE(CloseHandle(started.hThread));
    return started.hProcess;
}

// A pipe in PIPE_NOWAIT mode takes nothing while it is full, which a write
// that took nothing must wait out: here the echo of -verbose is read only
// once it has filled the pipe again and again.
TEST(NoWaitPipe, TakesTheWholeEchoAsItsReaderComesBack) {
    TempDir dir;
    const std::string text = NumberedLines("line", 40'000);
    dir.Write("in.txt", text);
    const std::wstring name = PipeName();
    const HANDLE reader = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16,
                                           1 << 16, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE writer = CreateFileW(name.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, &inherited,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    ASSERT_TRUE(SetNamedPipeHandleState(writer, &mode, nullptr, nullptr)) << GetLastError();

    const HANDLE tool = StartToolWithOutput(dir, L"in.txt out.txt -H -verbose", writer);
    EXPECT_TRUE(CloseHandle(writer));
    ASSERT_NE(tool, nullptr);
    std::string shown;
    char buffer[4096];
    DWORD got = 0;
    // Slower than the tool writes: each read finds the pipe full.
    while (ReadFile(reader, buffer, sizeof buffer, &got, nullptr)) {
        shown.append(buffer, got);
        if (shown.size() % (64 * 1024) < sizeof buffer) Sleep(20);
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_EQ(WaitForSingleObject(tool, 60'000), WAIT_OBJECT_0);
    DWORD status = 1;
    EXPECT_TRUE(GetExitCodeProcess(tool, &status));
    EXPECT_TRUE(CloseHandle(tool));
    EXPECT_TRUE(CloseHandle(reader));
    EXPECT_EQ(status, 0u);
    // The echo is the converted text, its CR LF line ends shown as LF.
    std::string echo = ToUpper(text);
    std::erase(echo, '\r');
    EXPECT_TRUE(SameBytes(WithoutTimingLine(shown), echo + "\n"));
    EXPECT_TRUE(EndsWithTimingLine(shown));
    EXPECT_TRUE(SameBytes(dir.Read("out.txt"), ToUpper(text)));
}

}  // namespace
