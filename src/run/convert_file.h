#pragma once

#include <cstdint>
#include <optional>

#include "cmdline/settings.h"
#include "platform/console.h"
#include "platform/system_failure.h"

struct ConversionResult {
    ErrorCode code = ERR_NONE;
    std::int64_t processedLines = 0;
    std::int64_t outputSize = 0;  // bytes written to the output file
    // With any code but ERR_NONE, the call or check of the step that
    // stopped the run; the code alone is what the user is told.
    std::optional<SystemFailure> failure{};
};

// Converts the input file into the output file as `settings` ask, echoing
// the converted lines to `console` under -verbose. The input is never
// changed, even when the output name leads to the same file.
ConversionResult ConvertFile(const Settings& settings, Console& console);
