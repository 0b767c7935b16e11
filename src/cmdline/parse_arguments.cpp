#include "cmdline/parse_arguments.h"

#include <algorithm>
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
    {"-utf8", &Settings::utf8, 1},
};

// An ASCII character as a unit of a name: the same value in every
// encoding a name may be in here.
constexpr NameChar Unit(char ascii) { return static_cast<NameChar>(ascii); }

constexpr NameChar AsciiLower(NameChar c) {
    return c >= Unit('A') && c <= Unit('Z') ? static_cast<NameChar>(c - Unit('A') + Unit('a')) : c;
}

// Whether `argument` is the ASCII `text`, unit for unit, ignoring ASCII
// letter case when asked to.
bool SpellsAscii(FileNameView argument, std::string_view text, bool ignoringCase) {
    const auto same = [&](NameChar unit, char ascii) {
        return ignoringCase ? AsciiLower(unit) == AsciiLower(Unit(ascii)) : unit == Unit(ascii);
    };
    return std::equal(argument.begin(), argument.end(), text.begin(), text.end(), same);
}

// The suffix is compared unit for unit: "A.TXT" is not a text file name here.
bool HasTextSuffix(FileNameView name) {
    return name.size() >= kTextSuffix.size() &&
           SpellsAscii(name.substr(name.size() - kTextSuffix.size()), kTextSuffix, false);
}

const Switch* FindSwitch(FileNameView argument) {
    for (const Switch& candidate : kSwitches) {
        if (SpellsAscii(argument, candidate.text, true)) return &candidate;
    }
    return nullptr;
}

FileName DefaultOutputName(FileNameView input) {
    FileName name(kOutputPrefix.begin(), kOutputPrefix.end());
    name += input;
    return name;
}

}  // namespace

Settings ParseArguments(int argc, const NameChar* const* argv, ErrorCode& code) {
    const std::span<const NameChar* const> args(argv, static_cast<std::size_t>(argc));
    Settings settings;

    const FileNameView input = args[1];
    if (HasTextSuffix(input)) {
        settings.inputName = input;
    } else {
        code = ERR_INPUT_FORMAT;
    }
    settings.outputName = DefaultOutputName(settings.inputName);

    for (const FileNameView argument : args.subspan(2)) {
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
