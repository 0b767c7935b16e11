#include "corpus.h"

namespace {

// The letters outside А-Я that have both cases in the code page, small and capital.
constexpr std::string_view kOtherLetters =
    "\x90\x83\x9A\x9C\x9D\x9E\x9F\xA2\xBC\xB4\xB8\xBA\xBF\xB3\xBE"
    "\x80\x81\x8A\x8C\x8D\x8E\x8F\xA1\xA3\xA5\xA8\xAA\xAF\xB2\xBD";
constexpr std::string_view kPunctuation = ",.!?:;-\xAB\xBB\x97";  // with « » —

}  // namespace

// xorshift64*: fixed, fast, and the same everywhere.
std::uint32_t Corpus::Below(std::uint32_t bound) {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<std::uint32_t>(((state_ * 0x2545F4914F6CDD1DULL) >> 32) % bound);
}

char Corpus::Letter(bool cyrillic, bool capital) {
    if (cyrillic && Below(100) < 3) return kOtherLetters[Below(kOtherLetters.size())];
    const unsigned first = cyrillic ? (capital ? 0xC0 : 0xE0) : (capital ? 'A' : 'a');
    return static_cast<char>(first + Below(cyrillic ? 32 : 26));
}

void Corpus::AppendWord() {
    const std::uint32_t kind = Below(100);
    const std::uint32_t length = 1 + Below(9);
    if (kind < 5) {
        for (std::uint32_t i = 0; i < length; ++i) line_ += static_cast<char>('0' + Below(10));
    } else {
        const bool cyrillic = kind >= 15;
        const bool capitalized = kind % 5 == 0;
        for (std::uint32_t i = 0; i < length; ++i) line_ += Letter(cyrillic, capitalized && i == 0);
    }
    if (Below(6) == 0) line_ += kPunctuation[Below(kPunctuation.size())];
}

const std::string& Corpus::NextLine() {
    line_.clear();
    const std::uint32_t target = 20 + Below(21);
    while (line_.size() < target) {
        if (!line_.empty()) line_ += ' ';
        AppendWord();
    }
    return line_;
}

std::size_t Corpus::AppendLine(std::string& text, std::string_view lineEnd) {
    const std::string& line = NextLine();
    text += line;
    text += lineEnd.empty() ? std::string_view(" ") : lineEnd;
    return line.size() + 2;
}

std::string MakeCorpus(std::string_view lineEnd, std::size_t crLfSize) {
    Corpus corpus;
    std::string text;
    for (std::size_t made = 0; made < crLfSize;) made += corpus.AppendLine(text, lineEnd);
    return text;
}
