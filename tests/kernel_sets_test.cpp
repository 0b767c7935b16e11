#include "convert/kernel_sets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// Each usable set can be forced, and a name none has falls back to the
// fastest. The choice is made once a process, so each is made in a child.
TEST(ChosenKernelSet, IsTheOneTovrunKernelNamesOrTheFastest) {
    std::vector<std::pair<std::string, std::string_view>> cases = {{"no-such-set", UsableKernelSets().front().name}};
    for (const KernelSet& set : UsableKernelSets()) cases.emplace_back(set.name, set.name);
    // GoogleTest forks the child where it can (a fresh start of the tests
    // would not run under qemu-user) and starts it anew on Windows; before
    // this, nothing in the process has made the choice.
    for (const auto& [wanted, chosen] : cases) {
        EXPECT_EXIT(
            {
                SetEnvironment("TOVRUN_KERNEL", wanted);
                std::_Exit(ChosenKernelSet().name == chosen ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << "TOVRUN_KERNEL=" << wanted;
    }
}

// The sets this processor runs are the built ones whose check passes, in
// the table's order, fastest first, and the portable set last, which runs
// anywhere; the first is the one that runs by default (as the test above
// shows). The log names it.
TEST(ChosenKernelSet, IsTheFastestThisProcessorHas) {
    std::vector<std::string_view> runHere;
    for (const KernelSet& set : BuiltKernelSets()) {
        if (set.runsHere()) runHere.push_back(set.name);
    }
    std::vector<std::string_view> usable;
    for (const KernelSet& set : UsableKernelSets()) usable.push_back(set.name);
    std::cout << "kernel set chosen here: " << usable.front() << '\n';
    EXPECT_EQ(usable, runHere);
    EXPECT_EQ(usable.back(), "portable");
}

// The tool's tests run once with each set built: tests/CMakeLists.txt reads
// them from the list that the table is made of, and finds the same.
TEST(BuiltKernelSets, AreThoseTheToolsTestsRunWith) {
    std::string names;
    for (const KernelSet& set : BuiltKernelSets()) {
        if (!names.empty()) names += ',';
        names += set.name;
    }
    EXPECT_EQ(names, TOVRUN_TESTED_KERNEL_SETS);
}

}  // namespace
