#include "run/summary.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "cmdline/cp1251_literal.h"

namespace {

// Holds any 64-bit integer, and any double in general notation with six digits.
using NumberText = std::array<char, 32>;

std::string_view Decimal(std::int64_t value, NumberText& text) {
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return {text.data(), static_cast<std::size_t>(end - text.data())};
}

// Six significant digits, trailing zeros dropped, '.' whatever the locale
// (LC_NUMERIC is never set). snprintf rather than std::to_chars, which
// made the tool load libm at every start: 3 to 7% of the processor time of
// a small file's run.
std::string_view Seconds(std::chrono::milliseconds elapsed, NumberText& text) {
    const double seconds = static_cast<double>(elapsed.count()) / 1000.0;
    const int length = std::snprintf(text.data(), text.size(), "%.6g", seconds);
    return {text.data(), length > 0 ? static_cast<std::size_t>(length) : 0};
}

}  // namespace

void PrintSummary(const Settings& settings, const ConversionResult& result, std::chrono::milliseconds elapsed,
                  Console& console) {
    NumberText number;
    console.WriteText("\n");
    if (IsOn(settings.stat)) {
        // The labels are of one length, so that their colons line up.
        console.WriteText(cp1251<"    Выходной файл: ">);
        console.WriteName(settings.outputName);
        console.WriteText("\n");
        console.WriteText(cp1251<" Обработано строк: ">);
        console.WriteText(Decimal(result.processedLines, number));
        console.WriteText("\n");
        console.WriteText(cp1251<"     Размер файла: ">);
        console.WriteText(Decimal(result.outputSize, number));
        console.WriteText(cp1251<"Б\n">);
    }
    console.WriteText(Seconds(elapsed, number));
    console.WriteText(" seconds.");
}
