#include "platform/windows/console_control.h"

#include <windows.h>

namespace {

// Shared by the steps that hold the end back, taken alone by the handler.
SRWLOCK endHeld = SRWLOCK_INIT;

// Called on a thread of its own while the run's threads go on. Once no step
// holds the end back, the process ends there: TerminateProcess, not
// ExitProcess, whose DLL notifications could wait for good on a lock that
// one of the threads it ends was holding. The kernel then closes every
// handle, and the new file, marked, goes with them.
BOOL WINAPI EndTheRun(DWORD /*event*/) {
    ::AcquireSRWLockExclusive(&endHeld);
    ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    // Not reached; should it be, Windows' own handler ends the process.
    ::ReleaseSRWLockExclusive(&endHeld);
    return FALSE;
}

}  // namespace

void EndOnConsoleControl() {
    // Should the handler not be taken, Windows' own ends the process, and
    // the marked file goes the same way; only the exit status differs.
    static_cast<void>(::SetConsoleCtrlHandler(EndTheRun, TRUE));
}

ConsoleControlHeld::ConsoleControlHeld() { ::AcquireSRWLockShared(&endHeld); }

ConsoleControlHeld::~ConsoleControlHeld() { ::ReleaseSRWLockShared(&endHeld); }
