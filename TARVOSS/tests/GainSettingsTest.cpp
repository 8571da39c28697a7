// The gain settings judged as a value: validate() names the field an engine refuses, and takes
// exactly what an engine configured from the settings takes, without building one.
#include "GainSettings.h"
#include "SoundFile.h"

#include <gtest/gtest.h>

namespace {

using tarvoss::GainField;
using tarvoss::GainSettings;
using Fault = GainSettings::Fault;

struct FaultCase {
    const char* name;
    void (*change)(GainSettings&);
    Fault fault;
};

class GainSettingsFault : public testing::TestWithParam<FaultCase> {};

TEST_P(GainSettingsFault, NamesTheFieldRefused) {
    GainSettings settings;
    GetParam().change(settings);
    EXPECT_EQ(settings.validate(), GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, GainSettingsFault,
    testing::Values(
        FaultCase{"defaults", [](GainSettings&) {}, Fault::none},
        FaultCase{"curve_past_the_last", [](GainSettings& s) { s.curve = 5; }, Fault::curve},
        FaultCase{"curve_negative", [](GainSettings& s) { s.curve = -1; }, Fault::curve},
        FaultCase{"unknown_kind", [](GainSettings& s) { s.transformKind = 2; }, Fault::curve},
        FaultCase{"linear_takes_any_factor",
                  [](GainSettings& s) {
                      s.transformKind = GainSettings::linearKind;
                      s.multiplyFactor = 0xffffffffu;
                      s.curve = 9;
                  },
                  Fault::none},
        FaultCase{"window_one", [](GainSettings& s) { s.sampleWindow = 1; }, Fault::sampleWindow},
        FaultCase{"window_largest",
                  [](GainSettings& s) { s.sampleWindow = GainSettings::maxWindow; }, Fault::none},
        FaultCase{"window_past_largest",
                  [](GainSettings& s) { s.sampleWindow = GainSettings::maxWindow + 1; },
                  Fault::sampleWindow},
        FaultCase{"window_holds_exactly_both",
                  [](GainSettings& s) {
                      s.sampleWindow = 300;
                      s.adjusterWindow = 200;
                      s.lookaheadWindow = 100;
                      s.samplesBetweenSwitches = 300;
                  },
                  Fault::none},
        FaultCase{"window_one_short",
                  [](GainSettings& s) {
                      s.sampleWindow = 299;
                      s.adjusterWindow = 200;
                      s.lookaheadWindow = 100;
                  },
                  Fault::windowTooSmall},
        FaultCase{"windows_sum_past_32_bits",
                  [](GainSettings& s) {
                      s.adjusterWindow = 0xffffffffu;
                      s.lookaheadWindow = 2;
                  },
                  Fault::windowTooSmall},
        FaultCase{"hold_zero", [](GainSettings& s) { s.samplesBetweenSwitches = 0; },
                  Fault::samplesBetweenSwitches},
        FaultCase{"hold_fits_the_new_window",
                  [](GainSettings& s) {
                      s.sampleWindow = 4000;
                      s.samplesBetweenSwitches = 4000;
                  },
                  Fault::none},
        FaultCase{"hold_past_the_new_window",
                  [](GainSettings& s) {
                      s.sampleWindow = 4000;
                      s.samplesBetweenSwitches = 4001;
                  },
                  Fault::samplesBetweenSwitches},
        // Set before the smaller window, against the window in force.
        FaultCase{"hold_fits_the_window_in_force",
                  [](GainSettings& s) {
                      s.sampleWindow = 1000;
                      s.adjusterWindow = 500;
                      s.lookaheadWindow = 100;
                      s.samplesBetweenSwitches = 2200;
                  },
                  Fault::none},
        FaultCase{"delay_largest", [](GainSettings& s) { s.putGetDelay = 2198; }, Fault::none},
        FaultCase{"delay_past_largest", [](GainSettings& s) { s.putGetDelay = 2199; },
                  Fault::putGetDelay}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Over a grid of every field's edges, validate() accepts what an engine configured from the
// settings takes, with a put/get delay a run can use, and nothing else.
TEST(GainSettingsValidate, AgreesWithAConfiguredEngine) {
    const std::uint32_t windows[] = {0, 1, 2, 3, 150, 2200, 2201, 32767, 32768};
    const std::uint32_t adjusters[] = {0, 1, 50, 2200, 40000};
    const std::uint32_t lookaheads[] = {0, 1, 100};
    const std::uint32_t holds[] = {0, 1, 149, 150, 151, 2200, 2201, 32767, 32768};
    for (const std::uint32_t window : windows) {
        for (const std::uint32_t adjuster : adjusters) {
            for (const std::uint32_t lookahead : lookaheads) {
                for (const std::uint32_t hold : holds) {
                    for (const std::uint32_t delay : {0u, window - 2, window - 1}) {
                        GainSettings settings;
                        settings.sampleWindow = window;
                        settings.adjusterWindow = adjuster;
                        settings.lookaheadWindow = lookahead;
                        settings.samplesBetweenSwitches = hold;
                        settings.putGetDelay = delay;
                        tarvoss::SoundFile sound("");
                        const bool taken =
                            tarvoss::configureEngine(sound, settings) == GainField::none &&
                            std::uint64_t{delay} + 2 <= sound.engine().sampleWindowSize();
                        ASSERT_EQ(settings.validate() == Fault::none, taken)
                            << window << " " << adjuster << " " << lookahead << " " << hold << " "
                            << delay;
                    }
                }
            }
        }
    }
}

} // namespace
