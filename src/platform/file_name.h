#pragma once

#include <string>
#include <string_view>

#include "file_name_private.h"  // this platform's, by the include path of its build

// A file name as the system takes it, from the command line to the calls
// that open the file: bytes on POSIX systems, UTF-16 on Windows. It is never
// converted on the way, so that any name the system can hold arrives as it
// was typed, one that no other encoding could hold included.
using NameChar = platform_detail::NameChar;
using FileName = std::basic_string<NameChar>;
using FileNameView = std::basic_string_view<NameChar>;
