#include "platform/console.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "convert/utf8_sequence.h"
#include "platform/file_io.h"
#include "platform/windows/file_identity.h"
#include "platform/windows/text_encoding.h"

namespace {

// Small writes are gathered up to this size; larger ones go out directly.
// As UTF-16 it holds 32 Ki units, more than any command line, so a file
// name as typed always fits.
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::size_t kBufferUnits = kBufferSize / sizeof(wchar_t);

// Code page 1251 is a single-byte code page: each byte is one UTF-16 unit.
// In UTF-8 no byte makes more than one unit either: a sequence of four
// makes two, and a byte of an ill-formed one at most one U+FFFD.
constexpr UINT kCodePage1251 = 1251;

// Older consoles fail a WriteConsoleW of much more than this at once.
constexpr std::size_t kMostUnitsPerConsoleWrite = 8192;

bool WriteToConsole(HANDLE console, const wchar_t* units, std::size_t count) {
    while (count > 0) {
        std::size_t piece = std::min(count, kMostUnitsPerConsoleWrite);
        // A surrogate pair is not split between two writes.
        if (piece < count && IS_HIGH_SURROGATE(units[piece - 1])) --piece;
        DWORD written = 0;
        if (!::WriteConsoleW(console, units, static_cast<DWORD>(piece), &written, nullptr) || written == 0) {
            return false;
        }
        units += written;
        count -= written;
    }
    return true;
}

// "\033" for ESC: the escape of one byte.
void AppendOctalEscape(unsigned byte, std::wstring& to) {
    to += {L'\\', static_cast<wchar_t>(L'0' + ((byte >> 6) & 3)), static_cast<wchar_t>(L'0' + ((byte >> 3) & 7)),
           static_cast<wchar_t>(L'0' + (byte & 7))};
}

// A name as the console may be given it: its control characters (C0, DEL
// and C1) escaped, so that a name cannot retitle or clear a console that
// takes escape sequences. C1 is escaped as its two UTF-8 bytes, as a
// terminal on a POSIX system shows it: U+009B is "\302\233".
std::wstring WithControlsEscaped(std::wstring_view name) {
    constexpr unsigned kC1Lead = 0xC2;  // UTF-8's first byte of U+0080 to U+00BF
    std::wstring shown;
    for (const wchar_t unit : name) {
        if (unit < 0x20 || unit == 0x7F) {
            AppendOctalEscape(unit, shown);
        } else if (unit >= 0x80 && unit <= 0x9F) {
            AppendOctalEscape(kC1Lead, shown);
            AppendOctalEscape(unit, shown);  // the second byte is the unit itself
        } else {
            shown += unit;
        }
    }
    return shown;
}

}  // namespace

Console::Console(FileHandle out) : out_(std::move(out)), buffer_(Buffer::Allocate(kBufferSize).value_or(Buffer())) {
    DWORD mode = 0;
    isConsole_ = out_ && ::GetConsoleMode(out_.get(), &mode) != 0;
    // Without a buffer, no text can be turned into UTF-16 for the console.
    if (buffer_.bytes().empty()) failed_ = true;
}

Console::~Console() = default;

void Console::UseUtf8() { utf8_ = true; }

std::optional<bool> Console::WritesInto(const FileStatus& file) const {
    if (!out_) return std::nullopt;
    std::optional<FileStatus> out = StatusOf(out_.get());
    if (!out) return std::nullopt;
    // A volume serial number of 0 is none at all: Wine gives it to the
    // standard streams it hands on from the Unix side. The file ID then
    // decides, which at worst takes a file on another volume for this one
    // and refuses a run that could have gone on.
    if (out->identity.volume == 0) out->identity.volume = file.identity.volume;
    return out->regular && IsSameFile(*out, file);
}

void Console::WriteText(std::string_view text) {
    ShowHeldBack();
    if (isConsole_) {
        AppendUtf16(text, kCodePage1251);
    } else if (utf8_) {
        AppendCp1251AsUtf8(text);
    } else {
        AppendBytes(text);
    }
}

void Console::WriteFileText(std::string_view text) {
    if (!isConsole_) {
        AppendBytes(text);
    } else if (utf8_) {
        ShowUtf8InPieces(text);
    } else {
        AppendUtf16(text, kCodePage1251);
    }
}

void Console::ShowUtf8(std::string_view text) { AppendUtf16(text, CP_UTF8); }

void Console::WriteName(FileNameView name) {
    ShowHeldBack();
    if (isConsole_) {
        AppendUnits(WithControlsEscaped(name));
        return;
    }
    // The name goes into a file or a pipe in the encoding of the rest of
    // what goes there; in code page 1251, '?' stands for what it lacks.
    const std::optional<std::string> bytes = utf8_ ? Utf8FromUtf16(name) : Cp1251FromUtf16(name);
    if (!bytes) {
        failed_ = true;
        return;
    }
    AppendBytes(*bytes);
}

void Console::AppendUnits(std::wstring_view units) {
    if (failed_ || units.empty()) return;
    // Taken whole: a name as typed always fits the buffer.
    if (units.size() > kBufferUnits) {
        failed_ = true;
        return;
    }
    if (buffered_ + units.size() > kBufferUnits) {
        Flush();
        if (failed_) return;
    }
    std::copy(units.begin(), units.end(), reinterpret_cast<wchar_t*>(buffer_.bytes().data()) + buffered_);
    buffered_ += units.size();
}

void Console::AppendUtf16(std::string_view text, unsigned codePage) {
    auto* const units = reinterpret_cast<wchar_t*>(buffer_.bytes().data());
    while (!text.empty() && !failed_) {
        // In as many pieces as the buffer needs, none of them ending in the
        // middle of a UTF-8 sequence, which would show as U+FFFD.
        std::size_t piece = std::min(text.size(), kBufferUnits);
        if (codePage == CP_UTF8 && piece < text.size()) piece -= OpenSequenceAtEnd(text.substr(0, piece));
        const int needed = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(piece), nullptr, 0);
        if (needed <= 0 || static_cast<std::size_t>(needed) > kBufferUnits) {
            failed_ = true;
            return;
        }
        if (buffered_ + static_cast<std::size_t>(needed) > kBufferUnits) {
            Flush();
            if (failed_) return;
        }
        const int made = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(piece), units + buffered_,
                                               static_cast<int>(kBufferUnits - buffered_));
        if (made != needed) {
            failed_ = true;
            return;
        }
        buffered_ += static_cast<std::size_t>(made);
        text.remove_prefix(piece);
    }
}

void Console::Flush() {
    if (!failed_ && buffered_ > 0) {
        if (isConsole_) {
            failed_ = !WriteToConsole(out_.get(), reinterpret_cast<const wchar_t*>(buffer_.bytes().data()), buffered_);
        } else {
            failed_ = !WriteAll(out_, buffer_.bytes().first(buffered_));
        }
    }
    buffered_ = 0;
}

bool Console::Close() {
    ShowHeldBack();
    Flush();
    if (!out_) return false;
    return out_.Close() && !failed_;
}
