#include "platform/process_setup.h"

#include <windows.h>

#include "platform/windows/console_control.h"

// A drive that is not ready (an empty card reader, say) fails the open
// instead of putting up a dialog box that a script would wait on. A reader
// that goes away fails the write; the console takes UTF-16, whatever its
// code page.
void SetUpProcess() {
    ::SetErrorMode(SEM_FAILCRITICALERRORS);
    EndOnConsoleControl();
}
