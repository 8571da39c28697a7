// The gain trace's rows for a list of multiplier changes.
#include "GainTrace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qelvan::ChangeReason;
using qelvan::MultiplierChange;
using tarvoss::batch::gainTraceCsv;

TEST(GainTraceCsv, OneRowPerChangeWithItsTimeInSeconds) {
    const std::vector<MultiplierChange> changes = {{0, 256, 256, ChangeReason::silence},
                                                   {44100, 256, 384, ChangeReason::silence},
                                                   {44160, 384, 301, ChangeReason::clip},
                                                   {88199, 301, -2, ChangeReason::silence}};
    EXPECT_EQ(gainTraceCsv(changes, 44100), "frame,seconds,old,new,reason\n"
                                            "0,0.000000,256,256,silence\n"
                                            "44100,1.000000,256,384,silence\n"
                                            "44160,1.001360,384,301,clip\n"
                                            "88199,1.999977,301,-2,silence\n");
}

TEST(GainTraceCsv, HeaderOnlyWithoutChangesAndZeroTimesAtRateZero) {
    EXPECT_EQ(gainTraceCsv({}, 48000), "frame,seconds,old,new,reason\n");
    EXPECT_EQ(gainTraceCsv({{4800, 256, 512, ChangeReason::clip}}, 0),
              "frame,seconds,old,new,reason\n4800,0.000000,256,512,clip\n");
}

} // namespace
