// What the consoles of both platforms share: bytes for a file or a pipe
// (or, on POSIX systems, a terminal that takes them as they are) gathered
// in the buffer.
#include <cstring>
#include <span>

#include "platform/console.h"
#include "platform/file_io.h"

void Console::AppendBytes(std::string_view bytes) {
    if (failed_) return;
    const std::span<char> room = buffer_.bytes();
    if (buffered_ + bytes.size() > room.size()) {
        Flush();
        // What failed to go out is lost: nothing after it may follow.
        if (failed_) return;
    }
    if (bytes.size() >= room.size()) {
        failed_ = !WriteAll(out_, bytes);
    } else {
        std::memcpy(room.data() + buffered_, bytes.data(), bytes.size());
        buffered_ += bytes.size();
    }
}
