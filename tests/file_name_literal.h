#pragma once

#include "platform/file_name.h"

// A file name literal in the system's characters for names: "a.txt" as
// bytes on POSIX systems, as UTF-16 on Windows.
#ifdef _WIN32
#define FILE_NAME(text) L"" text
#else
#define FILE_NAME(text) "" text
#endif
