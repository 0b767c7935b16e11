#include "platform/output_file.h"

#include <gtest/gtest.h>

namespace {

#ifdef _WIN32
constexpr const char* kDevice = "NUL";
#else
constexpr const char* kDevice = "/dev/null";
#endif

// A device is written in place, through the handle Open found it by; that
// is also the file that existing() tells of, as for a regular file, so that
// standard output can be compared with it on every platform.
TEST(OutputFile, ExistingIsTheDeviceThatIsWrittenInPlace) {
    OutputFile output;
    ASSERT_EQ(output.Open(kDevice, FileStatus{}).opening, OutputFile::Opening::Ready);
    EXPECT_FALSE(output.WritesRegularFile());
    ASSERT_TRUE(output.existing());
    EXPECT_FALSE(output.existing()->regular);
}

}  // namespace
