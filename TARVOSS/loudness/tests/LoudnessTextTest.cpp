// The figures in words, as the summary line and the measuring table print them.
#include "LoudnessText.h"

#include <gtest/gtest.h>

namespace {

using namespace tarvoss::loudness;

// Checks single numbers through a table of values and expected texts, then whole sentences built
// from complete figures.
struct DecibelCase {
    const char* name;
    double value;
    const char* text;
};

class DecibelText : public testing::TestWithParam<DecibelCase> {};

TEST_P(DecibelText, OneDecimal) {
    EXPECT_EQ(decibelText(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, DecibelText,
                         testing::Values(DecibelCase{"rounds_to_tenths", -22.74, "-22.7"},
                                         DecibelCase{"rounds_half_away", -0.96, "-1.0"},
                                         DecibelCase{"positive", 0.94, "0.9"},
                                         DecibelCase{"small_negative_is_zero", -0.04, "0.0"},
                                         DecibelCase{"no_level", noLevel, "-inf"}),
                         [](const testing::TestParamInfo<DecibelCase>& info) {
                             // googletest accepts only letters, digits and underscores here, and
                             // each name must be unique in the suite.
                             return std::string(info.param.name);
                         });

TEST(LoudnessText, BeforeAndAfter) {
    // The third number is the sample peak. It differs from the true peak after it, so printing the
    // wrong one would fail the test.
    const LoudnessFigures before{-22.71, 19.74, -6.5, -6.04};
    const LoudnessFigures after{-16.0, 5.09, -1.2, -1.0};
    EXPECT_EQ(loudnessChangeText(before, after),
              "-22.7 \u2192 -16.0 LUFS, LRA 19.7 \u2192 5.1 LU, true peak -6.0 \u2192 -1.0 dBTP");
    EXPECT_EQ(loudnessText(before), "-22.7 LUFS, LRA 19.7 LU, true peak -6.0 dBTP");
}

TEST(LoudnessText, SilenceReadsMinusInfinity) {
    EXPECT_EQ(loudnessText(LoudnessFigures{}), "-inf LUFS, LRA 0.0 LU, true peak -inf dBTP");
}

} // namespace
