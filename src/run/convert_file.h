#pragma once

#include <cstdint>

#include "cmdline/settings.h"
#include "platform/console.h"

struct ConversionResult {
    ErrorCode code = ERR_NONE;
    std::int64_t processedLines = 0;
    std::int64_t outputSize = 0;  // bytes written to the output file
};

// Converts the input file into the output file as `settings` ask, echoing
// the converted lines to `console` under -verbose. The input is never
// changed, even when the output name leads to the same file.
ConversionResult ConvertFile(const Settings& settings, Console& console);
