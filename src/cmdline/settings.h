#pragma once

#include <cstdint>

#include "platform/file_name.h"

// Marks a switch that was not given on the command line.
inline constexpr std::int32_t UNSET = 255;

// What one run is asked to do, as read from the command line.
// The names are kept as the system gave them (see FileName).
struct Settings {
    FileName inputName;
    FileName outputName;
    std::int32_t stat = UNSET;
    std::int32_t verbose = UNSET;
    std::int32_t caseMode = UNSET;  // 1: upper case, 0: lower case
    std::int32_t utf8 = UNSET;      // 1: the text is UTF-8, not code page 1251
};

// A switch is on only when it was given and not set to 0.
constexpr bool IsOn(std::int32_t field) { return field != UNSET && field != 0; }

// The tool's diagnostics; a run that reports one exits with its value.
enum ErrorCode : std::int32_t {
    ERR_NONE = 0,
    ERR_FILE_NOT_FOUND = 1,
    ERR_BAD_FILE_NAME = 2,
    ERR_ARG_COUNT = 3,
    ERR_BAD_PARAMETER = 4,
    ERR_TOO_FEW_ARGS = 5,
    ERR_MISSING_REQUIRED = 6,
    ERR_REPEATED = 7,
    ERR_SAME_FILE = 8,
    ERR_INPUT_FORMAT = 9,
    ERR_USAGE = 10,
    ERR_READ_FAILED = 11,
    ERR_WRITE_FAILED = 12,
    ERR_OUT_OF_MEMORY = 13,  // has no message of its own: reported as "Unknow error!"
};
