#include "cmdline/parse_arguments.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace {

constexpr std::string_view kOutputPrefix = "out_";
constexpr std::string_view kTextSuffix = ".txt";

struct Switch {
    std::string_view text;
    std::int32_t Settings::*field;
    std::int32_t value;
};

// Tried in this order; -H and -L share one field, so giving both is a repeat.
constexpr Switch kSwitches[] = {
    {"-H", &Settings::caseMode, 1},
    {"-L", &Settings::caseMode, 0},
    {"-stat", &Settings::stat, 1},
    {"-verbose", &Settings::verbose, 1},
};

// The suffix is compared byte for byte: "A.TXT" is not a text file name here.
bool HasTextSuffix(std::string_view name) { return name.ends_with(kTextSuffix); }

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

const Switch* FindSwitch(std::string_view argument) {
    for (const Switch& candidate : kSwitches) {
        if (EqualIgnoringAsciiCase(argument, candidate.text)) return &candidate;
    }
    return nullptr;
}

}  // namespace

Settings ParseArguments(int argc, const char* const* argv, ErrorCode& code) {
    const std::span<const char* const> args(argv, static_cast<std::size_t>(argc));
    Settings settings;

    const std::string_view input = args[1];
    if (HasTextSuffix(input)) {
        settings.inputName = input;
    } else {
        code = ERR_INPUT_FORMAT;
    }
    settings.outputName = std::string(kOutputPrefix) + settings.inputName;

    for (const std::string_view argument : args.subspan(2)) {
        if (const Switch* given = FindSwitch(argument)) {
            std::int32_t& field = settings.*(given->field);
            if (field == UNSET) {
                field = given->value;
            } else {
                code = ERR_REPEATED;
            }
        } else if (argument == settings.outputName) {
            code = ERR_REPEATED;
        } else if (!HasTextSuffix(argument)) {
            code = ERR_BAD_PARAMETER;
        } else {
            settings.outputName = argument;
        }
    }

    if (settings.outputName == settings.inputName) code = ERR_SAME_FILE;
    return settings;
}
