// The usable-core count follows the CPU set a thread is given, not the machine's core count, and
// a thread started under a narrowed set sees the same count.
#include "run/UsableCores.h"
#include "PinnedThread.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct CoreCase {
    const char* name;
    unsigned cores; // the CPUs the thread is narrowed to
};

void PrintTo(const CoreCase& row, std::ostream* out) {
    *out << row.name;
}

class UsableCoresTest : public ::testing::TestWithParam<CoreCase> {};

TEST_P(UsableCoresTest, CountsTheCpuSetOfTheThread) {
    const CoreCase& c = GetParam();
    unsigned seen = 0;
    unsigned seenByChild = 0;
    const bool ran = testsupport::runPinned(c.cores, [&] {
        seen = tarvoss::usableCores();
        std::thread child([&] { seenByChild = tarvoss::usableCores(); });
        child.join();
    });
    if (!ran) {
        GTEST_SKIP() << "this machine lets the test use fewer than " << c.cores << " cores";
    }
    EXPECT_EQ(seen, c.cores);
    EXPECT_EQ(seenByChild, c.cores);
}

INSTANTIATE_TEST_SUITE_P(Sets, UsableCoresTest,
                         ::testing::Values(CoreCase{"one_core", 1}, CoreCase{"two_cores", 2},
                                           CoreCase{"three_cores", 3}),
                         [](const ::testing::TestParamInfo<CoreCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
