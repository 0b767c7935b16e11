#pragma once

#include <chrono>

#include "cmdline/settings.h"
#include "platform/console.h"
#include "run/convert_file.h"

// The lines that close a successful run: an empty line, the -stat summary
// when asked for, and the elapsed time (with no line end after it).
void PrintSummary(const Settings& settings, const ConversionResult& result, std::chrono::milliseconds elapsed,
                  Console& console);
