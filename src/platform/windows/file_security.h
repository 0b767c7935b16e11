#pragma once

#include <windows.h>

// Gives the new file `to` the access control list of the old file `from`
// (opened with READ_CONTROL; `to` with WRITE_DAC): its own entries, and
// whether it takes those of its directory, which the new file, made in
// the same directory, then takes the same. Without it the new file would
// have what its directory gives every new file, which may let in someone
// the old one kept out. False on failure.
bool KeepWhoMayReadAndWrite(HANDLE from, HANDLE to);
