#pragma once

#include "platform/file_handle.h"

// A file with no name, open for reading and writing, that holds a text until
// it is complete: in $TMPDIR (or /tmp), or where that cannot be had, in the
// directory `fallback` (none when it is -1). Only this process can reach it, and it is gone once
// closed, however the process ends. Empty when neither place has room for it.
FileHandle OpenStagingFile(int fallback);
