#pragma once

#include "platform/file_handle.h"

// What the tool found of its standard input, output and error.
struct StandardStreams {
    bool secured;          // no file the tool opens can take a standard stream's place
    bool outputWasClosed;  // the tool was started without a standard output
    FileHandle output;     // standard output, for the Console
};

// On POSIX systems, opens /dev/null in place of any of the three that the
// tool was started without: otherwise the input or the output file would
// take its number, and the -verbose echo would go into the output file.
// Windows hands out no handle in a standard stream's place.
StandardStreams SecureStandardStreams();
