#include "run/summary.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "cmdline/cp1251_literal.h"

namespace {

// Holds any 64-bit integer, and any double in general notation with six digits.
using NumberText = std::array<char, 32>;

std::string_view Decimal(std::int64_t value, NumberText& text) {
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return {text.data(), static_cast<std::size_t>(end - text.data())};
}

// Six significant digits, trailing zeros dropped, '.' whatever the locale.
std::string_view Seconds(std::chrono::milliseconds elapsed, NumberText& text) {
    const double seconds = static_cast<double>(elapsed.count()) / 1000.0;
    const auto end = std::to_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::general, 6).ptr;
    return {text.data(), static_cast<std::size_t>(end - text.data())};
}

}  // namespace

void PrintSummary(const Settings& settings, const ConversionResult& result, std::chrono::milliseconds elapsed,
                  Console& console) {
    NumberText number;
    console.WriteText("\n");
    if (IsOn(settings.stat)) {
        // The labels are of one length, so that their colons line up.
        console.WriteText(cp1251<"    Выходной файл: ">);
        console.WriteBytes(settings.outputName);
        console.WriteText("\n");
        console.WriteText(cp1251<" Обработано строк: ">);
        console.WriteBytes(Decimal(result.processedLines, number));
        console.WriteText("\n");
        console.WriteText(cp1251<"     Размер файла: ">);
        console.WriteBytes(Decimal(result.outputSize, number));
        console.WriteText(cp1251<"Б\n">);
    }
    console.WriteBytes(Seconds(elapsed, number));
    console.WriteText(" seconds.");
}
