#include "platform/console.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <utility>

#include "platform/file_io.h"
#include "platform/posix/file_stat.h"

namespace {

// Small writes are gathered up to this size; larger ones go out directly.
constexpr std::size_t kBufferSize = 64 * 1024;

// "\033" for ESC.
void AppendOctalEscapes(std::string_view bytes, std::string& to) {
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        to += {'\\', static_cast<char>('0' + (value >> 6)), static_cast<char>('0' + ((value >> 3) & 7)),
               static_cast<char>('0' + (value & 7))};
    }
}

struct Character {
    std::size_t length = 1;
    bool control = false;
};

// The length of the well-formed UTF-8 sequence that `bytes` starts with; 0
// where it starts with none.
std::size_t Utf8SequenceLength(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = at(0);
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 0;
    if (length == 0 || first > 0xF4 || bytes.size() < length) return 0;
    // The second byte's range is narrower after E0, ED, F0 and F4.
    const unsigned char low = first == 0xE0 ? 0xA0 : first == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = first == 0xED ? 0x9F : first == 0xF4 ? 0x8F : 0xBF;
    if (at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// The character at the start of `bytes`, as the terminal's character set
// (the locale's) decodes it, `state` being mbrtowc's. Where it does not
// take the bytes, they are read as UTF-8, which a terminal may be set to
// whatever the locale says (C1 is a control there too); and failing that,
// a byte is one of its own, a control where it is one in the 8-bit sets:
// C0, DEL and C1 (0x9B is CSI).
Character NextCharacter(std::string_view bytes, std::mbstate_t& state) {
    wchar_t decoded = 0;
    const std::size_t length = std::mbrtowc(&decoded, bytes.data(), bytes.size(), &state);
    if (length != static_cast<std::size_t>(-1) && length != static_cast<std::size_t>(-2)) {
        return {.length = std::max<std::size_t>(length, 1), .control = std::iswcntrl(static_cast<wint_t>(decoded)) != 0};
    }
    state = {};
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (const std::size_t sequence = Utf8SequenceLength(bytes); sequence > 0) {
        return {.length = sequence, .control = first == 0xC2 && static_cast<unsigned char>(bytes[1]) <= 0x9F};
    }
    return {.length = 1, .control = first < 0x20 || (first >= 0x7F && first <= 0x9F)};
}

// A name as a terminal may be given it: its control characters escaped,
// so that a name cannot retitle or clear the terminal.
std::string WithControlsEscaped(std::string_view bytes) {
    std::string shown;
    std::mbstate_t state{};
    while (!bytes.empty()) {
        const Character next = NextCharacter(bytes, state);
        if (next.control) {
            AppendOctalEscapes(bytes.substr(0, next.length), shown);
        } else {
            shown.append(bytes.substr(0, next.length));
        }
        bytes.remove_prefix(next.length);
    }
    return shown;
}

}  // namespace

Console::Console(FileHandle out) : out_(std::move(out)), buffer_(Buffer::Allocate(kBufferSize).value_or(Buffer())) {
    isTerminal_ = isatty(out_.get()) == 1;
    if (!isTerminal_) return;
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
    if (utf8ToTerminal_ != NoConversion()) iconv_close(utf8ToTerminal_);
}

void Console::UseUtf8() {
    if (utf8_) return;
    utf8_ = true;
    // Into a terminal the file's text goes in its character set, as the
    // tool's own texts do; UTF-8 is made valid UTF-8 there too.
    if (isTerminal_) utf8ToTerminal_ = iconv_open(nl_langinfo(CODESET), "UTF-8");
}

std::optional<bool> Console::WritesInto(const FileStatus& file) const {
    const std::optional<struct stat> out = StatusOf(out_.get());
    if (!out) return std::nullopt;
    return S_ISREG(out->st_mode) && IsSameFile(FileStatusOf(*out), file);
}

void Console::WriteText(std::string_view text) {
    ShowHeldBack();
    if (toTerminal_ != NoConversion()) {
        AppendConverted(toTerminal_, text, false);
    } else if (utf8_ && !isTerminal_) {
        AppendCp1251AsUtf8(text);
    } else {
        AppendBytes(text);
    }
}

void Console::WriteFileText(std::string_view text) {
    if (!isTerminal_) {
        AppendBytes(text);
    } else if (utf8_) {
        ShowUtf8InPieces(text);
    } else {
        WriteText(text);
    }
}

void Console::ShowUtf8(std::string_view text) {
    if (utf8ToTerminal_ == NoConversion()) {
        AppendBytes(text);
    } else {
        AppendConverted(utf8ToTerminal_, text, true);
    }
}

void Console::AppendConverted(iconv_t conversion, std::string_view text, bool fromUtf8) {
    // iconv's interface is not const-correct; it only reads the input.
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    std::array<char, 4096> shown;
    while (inLeft > 0) {
        char* out = shown.data();
        std::size_t outLeft = shown.size();
        // Taken at once: the write below may set errno too (EAGAIN, EINTR).
        const int stoppedBy = iconv(conversion, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ? errno : 0;
        AppendBytes({shown.data(), static_cast<std::size_t>(out - shown.data())});
        // E2BIG only means the buffer is full; anything else is a byte that
        // this terminal cannot show (or 0x98, which code page 1251 leaves
        // empty), or the start of a UTF-8 sequence that nothing completes.
        if (stoppedBy != 0 && stoppedBy != E2BIG) {
            AppendBytes("?");
            const std::size_t skipped = fromUtf8 ? std::max<std::size_t>(Utf8SequenceLength({in, inLeft}), 1) : 1;
            in += skipped;
            inLeft -= skipped;
        }
    }
}

void Console::WriteName(FileNameView name) {
    ShowHeldBack();
    if (isTerminal_) {
        AppendBytes(WithControlsEscaped(name));
    } else {
        AppendBytes(name);
    }
}

void Console::Flush() {
    if (!failed_) failed_ = !WriteAll(out_, buffer_.bytes().first(buffered_));
    buffered_ = 0;
}

bool Console::Close() {
    ShowHeldBack();
    Flush();
    // The close can fail after every write succeeded (a full disk, NFS).
    return out_.Close() && !failed_;
}
