#include "platform/console.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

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

}  // namespace

Console::Console(FileHandle out) : out_(std::move(out)), buffer_(Buffer::Allocate(kBufferSize).value_or(Buffer())) {
    DWORD mode = 0;
    isConsole_ = out_ && ::GetConsoleMode(out_.get(), &mode) != 0;
    // Without a buffer, no text can be turned into UTF-16 for the console.
    if (buffer_.bytes().empty()) failed_ = true;
}

Console::~Console() = default;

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
    if (isConsole_) {
        AppendUtf16(text, kCodePage1251);
    } else {
        AppendBytes(text);
    }
}

void Console::WriteBytes(std::string_view bytes) {
    if (isConsole_) {
        AppendUtf16(bytes, CP_UTF8);
        return;
    }
    // The rest of what goes into a file or a pipe is code page 1251: the name
    // goes in it too, '?' standing for what the code page lacks.
    const std::optional<std::wstring> wide = Utf16FromUtf8(bytes);
    if (!wide) {
        failed_ = true;
        return;
    }
    if (wide->empty()) return;
    // One byte for each UTF-16 unit is room enough: a pair of them that the
    // code page lacks may come out as one '?'.
    std::string cp1251(wide->size(), '?');
    const int made = ::WideCharToMultiByte(kCodePage1251, 0, wide->data(), static_cast<int>(wide->size()),
                                           cp1251.data(), static_cast<int>(cp1251.size()), "?", nullptr);
    if (made <= 0) {
        failed_ = true;
        return;
    }
    cp1251.resize(static_cast<std::size_t>(made));
    AppendBytes(cp1251);
}

void Console::AppendUtf16(std::string_view text, unsigned codePage) {
    auto* const units = reinterpret_cast<wchar_t*>(buffer_.bytes().data());
    while (!text.empty() && !failed_) {
        // UTF-8 is taken whole (a name as typed always fits the buffer);
        // code page 1251 in as many pieces as the buffer needs.
        std::size_t piece = codePage == kCodePage1251 ? std::min(text.size(), kBufferUnits) : text.size();
        const int needed = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(piece), nullptr, 0);
        if (needed <= 0 || static_cast<std::size_t>(needed) > kBufferUnits) {
            failed_ = true;
            return;
        }
        if (buffered_ + static_cast<std::size_t>(needed) > kBufferUnits) {
            Flush();
            if (failed_) return;
            if (codePage == kCodePage1251) piece = std::min(text.size(), kBufferUnits);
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
    Flush();
    if (!out_) return false;
    return out_.Close() && !failed_;
}
