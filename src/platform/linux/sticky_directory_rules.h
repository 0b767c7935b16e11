#pragma once

#include <sys/stat.h>

// The kernel's rules that keep users of a world-writable sticky directory
// (such as /tmp) from trapping each other there, for the steps where the
// tool follows a link or takes an existing file itself, which the kernel's
// own lookup then never checks. Each reads its switch under
// /proc/sys/fs where it can, and keeps the rule where it cannot.

// fs.protected_symlinks: whether a link, found in `directory`, may be
// followed by this process.
bool MayFollowLink(const struct stat& directory, const struct stat& link);

// fs.protected_regular and fs.protected_fifos: whether this process may
// take the existing `file` in `directory` as its output, as an open with
// O_CREAT would.
bool MayOpenAsOutput(const struct stat& directory, const struct stat& file);
