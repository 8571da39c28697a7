// A test double for the busy indicator: counts how often a job began and ended.
#pragma once

#include "BusyIndicator.h"

namespace testsupport {

class CountingBusy final : public tarvoss::BusyIndicator {
public:
    void begin() override { ++begins; }
    void end() override { ++ends; }
    int begins = 0;
    int ends = 0;
};

} // namespace testsupport
