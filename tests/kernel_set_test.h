#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "convert/kernel_sets.h"
#include "kernel_sets_under_test.h"

// GoogleTest names a kernel set by its name, not as the bytes of the row.
inline void PrintTo(const KernelSet& set, std::ostream* os) { *os << set.name; }

// A test run once for each set of KernelSetsUnderTest(), named after it
// (see KernelSetName), and skipped, saying so, where this processor cannot
// run the set.
class KernelSetTest : public testing::TestWithParam<KernelSet> {
protected:
    void SetUp() override {
        if (!GetParam().runsHere()) GTEST_SKIP() << "this processor cannot run the kernel set " << GetParam().name;
    }
};

inline std::string KernelSetName(const testing::TestParamInfo<KernelSet>& info) { return std::string(info.param.name); }
