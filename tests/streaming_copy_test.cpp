#include "convert/streaming_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// Every size around a cache line's, copied to every place within two lines:
// the bytes arrive, in order, and none beside them changes.
TEST(StreamCopy, CopiesEveryByteToAnyPlaceAndNoOther) {
    constexpr std::size_t kGuard = 128;
    for (const std::size_t size : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 191, 200, 4096 + 7}) {
        std::string from(size, '\0');
        for (std::size_t i = 0; i < size; ++i) from[i] = static_cast<char>(i * 7 + 1);
        for (std::size_t offset = 0; offset < 128; ++offset) {
            alignas(64) static char to[kGuard + 128 + 4096 + 64 + kGuard];
            std::fill(std::begin(to), std::end(to), '#');
            char* const target = to + kGuard + offset;
            StreamCopy(from, std::span<char>(target, size));
            SCOPED_TRACE(testing::Message() << "size " << size << ", offset " << offset);
            EXPECT_EQ(std::string(target, size), from);
            EXPECT_EQ(std::string(to, target), std::string(kGuard + offset, '#'));
            EXPECT_EQ(std::string(target + size, std::end(to)),
                      std::string(static_cast<std::size_t>(std::end(to) - (target + size)), '#'));
        }
    }
}

}  // namespace
