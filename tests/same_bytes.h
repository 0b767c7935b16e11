#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string_view>

// Whether `got` holds the bytes of `expected`; when not, the sizes and the
// first byte where they differ, since megabytes are too long to print, and
// to diff.
inline testing::AssertionResult SameBytes(std::string_view got, std::string_view expected) {
    if (got == expected) return testing::AssertionSuccess();
    const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    return testing::AssertionFailure() << got.size() << " bytes against " << expected.size()
                                       << ", first differing at byte " << (differ.first - got.begin());
}

// Whether `got` holds the bytes of one of `expected`; when not, where it
// differs from each.
inline testing::AssertionResult SameBytesAsOneOf(std::string_view got, std::initializer_list<std::string_view> expected) {
    testing::AssertionResult failure = testing::AssertionFailure();
    std::size_t index = 0;
    for (const std::string_view one : expected) {
        const testing::AssertionResult same = SameBytes(got, one);
        if (same) return same;
        failure << (index++ == 0 ? "" : "; ") << "against choice " << index << ": " << same.message();
    }
    return failure;
}
