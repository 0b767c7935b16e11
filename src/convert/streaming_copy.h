#pragma once

#include <span>

// Copies `from` into the start of `to`, which holds at least as many bytes,
// and stores the whole cache lines of `to` with streaming stores: they go to
// memory without first taking the line into this processor's cache.
//
// For a buffer that a thread on another processor reads next, and read last
// time round too: that processor's cache still holds its lines, and a usual
// store first takes each line back from it. Between processors that share
// no cache, that made converting a block up to ten times slower. The stores
// are complete on return, so the buffer may be handed on.
// Where streaming stores are not built in (kStreamingStores), a plain copy.
void StreamCopy(std::span<const char> from, std::span<char> to);

#if defined(__SSE2__)
inline constexpr bool kStreamingStores = true;
#else
inline constexpr bool kStreamingStores = false;
#endif
