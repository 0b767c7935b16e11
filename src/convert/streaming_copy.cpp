#include "convert/streaming_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void StreamCopy(std::span<const char> from, std::span<char> to) {
    if (from.empty()) return;
    const char* source = from.data();
    char* target = to.data();
    std::size_t left = from.size();
#if defined(__SSE2__)
    // A line streamed in part goes to memory in smaller writes, so the part
    // lines at either end are stored the usual way.
    constexpr std::size_t kLine = 64;
    const std::size_t head = std::min(left, (kLine - reinterpret_cast<std::uintptr_t>(target) % kLine) % kLine);
    std::memcpy(target, source, head);
    source += head;
    target += head;
    left -= head;
    for (; left >= kLine; left -= kLine, source += kLine, target += kLine) {
        for (std::size_t part = 0; part < kLine / 16; ++part) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source) + part);
            _mm_stream_si128(reinterpret_cast<__m128i*>(target) + part, bytes);
        }
    }
    std::memcpy(target, source, left);
    // Streaming stores are not ordered with the others: fenced, they are
    // seen before the buffer is handed on.
    _mm_sfence();
#else
    std::memcpy(target, source, left);
#endif
}
