#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/posix/system_call.h"

StandardStreams SecureStandardStreams() {
    StandardStreams streams{.secured = true, .outputWasClosed = false, .output = FileHandle(STDOUT_FILENO)};
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        if (stream == STDOUT_FILENO) streams.outputWasClosed = true;
        // open takes the lowest free number, which is this one. It stays
        // open for the life of the process, as a standard stream does.
        const int placeholder = RetryInterrupted([] { return ::open("/dev/null", O_RDWR); });
        if (placeholder != stream) streams.secured = false;
    }
    return streams;
}
