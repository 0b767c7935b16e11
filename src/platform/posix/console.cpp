#include "platform/console.h"

#include <langinfo.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <utility>

#include "platform/file_io.h"
#include "platform/posix/file_stat.h"

namespace {

// Small writes are gathered up to this size; larger ones go out directly.
constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

Console::Console(FileHandle out) : out_(std::move(out)), buffer_(Buffer::Allocate(kBufferSize).value_or(Buffer())) {
    if (isatty(out_.get()) != 1) return;
    // Only the terminal's character set is taken from the user's locale (the
    // case table and the number format do not depend on it), and only for a
    // terminal: loading the locale took 5 to 9% of a small file's run.
    std::setlocale(LC_CTYPE, "");
    const char* charset = nl_langinfo(CODESET);
    if (std::strcmp(charset, "CP1251") == 0) return;
    // When iconv knows no such character set the bytes go out unchanged,
    // which is all that can be done for that terminal.
    toTerminal_ = iconv_open(charset, "CP1251");
}

Console::~Console() {
    if (toTerminal_ != NoConversion()) iconv_close(toTerminal_);
}

std::optional<bool> Console::WritesInto(const FileStatus& file) const {
    const std::optional<struct stat> out = StatusOf(out_.get());
    if (!out) return std::nullopt;
    return S_ISREG(out->st_mode) && IsSameFile(FileStatusOf(*out), file);
}

void Console::WriteText(std::string_view text) {
    if (toTerminal_ == NoConversion()) {
        WriteBytes(text);
        return;
    }
    // iconv's interface is not const-correct; it only reads the input.
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    std::array<char, 4096> shown;
    while (inLeft > 0) {
        char* out = shown.data();
        std::size_t outLeft = shown.size();
        // Taken at once: the write below may set errno too (EAGAIN, EINTR).
        const int stoppedBy = iconv(toTerminal_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ? errno : 0;
        WriteBytes({shown.data(), static_cast<std::size_t>(out - shown.data())});
        // E2BIG only means the buffer is full; anything else is a byte that
        // this terminal cannot show (or 0x98, which code page 1251 leaves empty).
        if (stoppedBy != 0 && stoppedBy != E2BIG) {
            WriteBytes("?");
            ++in;
            --inLeft;
        }
    }
}

void Console::WriteBytes(std::string_view bytes) { AppendBytes(bytes); }

void Console::Flush() {
    if (!failed_) failed_ = !WriteAll(out_, buffer_.bytes().first(buffered_));
    buffered_ = 0;
}

bool Console::Close() {
    Flush();
    // The close can fail after every write succeeded (a full disk, NFS).
    return out_.Close() && !failed_;
}
