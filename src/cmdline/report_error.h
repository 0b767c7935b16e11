#pragma once

#include "cmdline/settings.h"
#include "platform/console.h"

// Prints the diagnostic for `code`, or the usage help for ERR_USAGE.
void ReportError(ErrorCode code, Console& console);

void PrintUsage(Console& console);
