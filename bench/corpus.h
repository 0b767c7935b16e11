#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// xorshift64*: numbers that are fixed, fast, and the same everywhere.
class Xorshift {
public:
    explicit Xorshift(std::uint64_t seed) : state_(seed) {}
    // The next number, below `bound`.
    std::uint32_t Below(std::uint32_t bound);

private:
    std::uint64_t state_;
};

// Benchmark text in code page 1251, the same bytes on every run and machine:
// words of mostly Cyrillic letters with some Latin, digits, punctuation and
// the less common Cyrillic letters, in lines of about 30 bytes.
class Corpus {
public:
    // Appends the next line to `text`, ended with `lineEnd` (or, when that is
    // empty, a space, so that lines run on as one). Returns the size the
    // line has with CR LF, which the forms of a corpus are measured by.
    std::size_t AppendLine(std::string& text, std::string_view lineEnd);

private:
    const std::string& NextLine();
    char Letter(bool cyrillic, bool capital);
    void AppendWord();

    std::string line_;
    Xorshift random_{0x1251'1251'1251'1251ULL};
};

// The first lines of the text, as many as fill `crLfSize` bytes with CR LF:
// so every form of a corpus holds the same text.
std::string MakeCorpus(std::string_view lineEnd, std::size_t crLfSize);

// Benchmark text in UTF-8 of many scripts, the same bytes on every run:
// words of Cyrillic, Greek and Latin letters of both cases (Latin-1's
// among them), CJK ideographs and emoji, which have no case, and now and
// then a sequence that is not UTF-8 (a stray continuation byte, a sequence
// cut short, an overlong form, a byte UTF-8 never has), in CR LF lines of
// about 40 bytes.
class MixedCorpus {
public:
    // Appends the next line to `text`, with its CR LF; returns its size.
    std::size_t AppendLine(std::string& text);

private:
    void AppendCodePoint(std::uint32_t codePoint);
    void AppendWord();

    std::string line_;
    Xorshift random_{0x7F8'0000'1251'0001ULL};
};
