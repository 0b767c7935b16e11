/*
 * Generates pseudo-random benchmark text from fixed seeds, in a single-byte code page or in UTF-8.
 * Both generators build a line in line_ word by word until it reaches a random target size, then
 * append it to the caller's string. Every choice draws from the object's own generator, so an
 * added or reordered draw changes the text that follows. A new object starts the same text again,
 * while one that is kept carries on.
 */
#include "corpus.h"

namespace {

// The letters outside А-Я that have both cases in the code page, small and capital.
constexpr std::string_view kOtherLetters =
    "\x90\x83\x9A\x9C\x9D\x9E\x9F\xA2\xBC\xB4\xB8\xBA\xBF\xB3\xBE"
    "\x80\x81\x8A\x8C\x8D\x8E\x8F\xA1\xA3\xA5\xA8\xAA\xAF\xB2\xBD";
constexpr std::string_view kPunctuation = ",.!?:;-\xAB\xBB\x97";  // with « » —

}  // namespace

// `bound` is a divisor and must not be 0. A state of 0 would stay 0 for good, so seeds must be
// nonzero. The product's upper half is used, as its low bits are weaker.
std::uint32_t Xorshift::Below(std::uint32_t bound) {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<std::uint32_t>(((state_ * 0x2545F4914F6CDD1DULL) >> 32) % bound);
}

char Corpus::Letter(bool cyrillic, bool capital) {
    // Latin letters skip this draw. The letter picked here ignores `capital`, so a capital can
    // turn up inside a word.
    if (cyrillic && random_.Below(100) < 3) return kOtherLetters[random_.Below(kOtherLetters.size())];
    const unsigned first = cyrillic ? (capital ? 0xC0 : 0xE0) : (capital ? 'A' : 'a');
    return static_cast<char>(first + random_.Below(cyrillic ? 32 : 26));
}

void Corpus::AppendWord() {
    // Kinds 0 to 4 give digits, 5 to 14 Latin, 15 to 99 Cyrillic. Multiples of 5 are capitalized:
    // 2 of the 10 Latin kinds and 17 of the 85 Cyrillic ones, a fifth of each.
    const std::uint32_t kind = random_.Below(100);
    const std::uint32_t length = 1 + random_.Below(9);
    if (kind < 5) {
        for (std::uint32_t i = 0; i < length; ++i) line_ += static_cast<char>('0' + random_.Below(10));
    } else {
        const bool cyrillic = kind >= 15;
        const bool capitalized = kind % 5 == 0;
        for (std::uint32_t i = 0; i < length; ++i) line_ += Letter(cyrillic, capitalized && i == 0);
    }
    if (random_.Below(6) == 0) line_ += kPunctuation[random_.Below(kPunctuation.size())];
}

const std::string& Corpus::NextLine() {
    line_.clear();
    // The target, 20 to 40 bytes, is a minimum: a line of 39 can still take a space, nine letters
    // and a punctuation mark, and end at 50.
    const std::uint32_t target = 20 + random_.Below(21);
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
    // Counts two bytes for the line end whatever was appended, so MakeCorpus stops after the same
    // line in every form.
    return line.size() + 2;
}

std::string MakeCorpus(std::string_view lineEnd, std::size_t crLfSize) {
    Corpus corpus;
    std::string text;
    for (std::size_t made = 0; made < crLfSize;) made += corpus.AppendLine(text, lineEnd);
    return text;
}

namespace {

// A script's letters: `count` code points from `first`, a small letter
// `caseOffset` above its capital (0: the script has no case).
struct Script {
    std::uint32_t first;
    std::uint32_t count;
    std::uint32_t caseOffset;
    std::uint32_t weight;  // how often its words come, of kWeights
};
// The weights must add up to kWeights, or AppendWord would walk past the end of the table.
constexpr Script kScripts[] = {
    {0x0410, 32, 0x20, 40},  // Cyrillic А-Я, а-я
    {0x0391, 17, 0x20, 15},  // Greek Α-Ρ, α-ρ
    {0x0041, 26, 0x20, 20},  // Latin A-Z, a-z
    {0x00C0, 23, 0x20, 10},  // Latin-1 À-Ö, à-ö
    {0x4E00, 2000, 0, 10},   // CJK ideographs
    {0x1F600, 80, 0, 5},     // emoji
};
constexpr std::uint32_t kWeights = 100;
// Not UTF-8: a stray continuation byte, a three-byte sequence cut short, an
// overlong '/', and a byte no UTF-8 has.
constexpr std::string_view kIllFormed[] = {"\x80", "\xE2\x82", "\xC0\xAF", "\xFF"};

}  // namespace

void MixedCorpus::AppendCodePoint(std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        line_ += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        line_ += static_cast<char>(0xC0 | codePoint >> 6);
        line_ += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        line_ += static_cast<char>(0xE0 | codePoint >> 12);
        line_ += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        line_ += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        line_ += static_cast<char>(0xF0 | codePoint >> 18);
        line_ += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        line_ += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        line_ += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

void MixedCorpus::AppendWord() {
    // Walks down the weights: a pick of 60 loses 40 and then 15, and the 5 left is below Latin's
    // 20.
    std::uint32_t pick = random_.Below(kWeights);
    const Script* script = kScripts;
    while (pick >= script->weight) pick -= (script++)->weight;
    const std::uint32_t length = 1 + random_.Below(script->caseOffset == 0 ? 4 : 9);
    const bool capitalized = random_.Below(5) == 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t letter = script->first + random_.Below(script->count);
        const bool small = script->caseOffset != 0 && !(capitalized && i == 0);
        AppendCodePoint(small ? letter + script->caseOffset : letter);
    }
    // A space or CR comes next, so the following word cannot complete the cut sequence.
    if (random_.Below(200) == 0) line_ += kIllFormed[random_.Below(std::size(kIllFormed))];
}

std::size_t MixedCorpus::AppendLine(std::string& text) {
    line_.clear();
    const std::uint32_t target = 30 + random_.Below(21);
    while (line_.size() < target) {
        if (!line_.empty()) line_ += ' ';
        AppendWord();
    }
    line_ += "\r\n";
    text += line_;
    return line_.size();
}
