#include "platform/process_setup.h"

#include <windows.h>

// A drive that is not ready (an empty card reader, say) fails the open
// instead of putting up a dialog box that a script would wait on. Nothing
// else needs setting: the console takes UTF-16, whatever its code page, and
// a reader that goes away fails the write.
void SetUpProcess() { ::SetErrorMode(SEM_FAILCRITICALERRORS); }
