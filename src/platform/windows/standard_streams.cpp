#include "platform/standard_streams.h"

#include <windows.h>

StandardStreams SecureStandardStreams() {
    // A process started without a standard output has none (null, or
    // INVALID_HANDLE_VALUE); no handle the tool opens is taken for it.
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return {.secured = true, .outputWasClosed = true, .output = FileHandle()};
    }
    return {.secured = true, .outputWasClosed = false, .output = FileHandle(output)};
}
