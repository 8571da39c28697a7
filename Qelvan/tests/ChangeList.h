// A multiplier change recorder for tests: keeps every change it receives, in order.
#pragma once

#include "MultiplierChange.h"

#include <ostream>
#include <vector>

namespace testsupport {

class ChangeList final : public qelvan::MultiplierChangeRecorder {
public:
    void multiplierChanged(const qelvan::MultiplierChange& change) noexcept override {
        changes.push_back(change);
    }
    std::vector<qelvan::MultiplierChange> changes;
};

} // namespace testsupport

namespace qelvan {
inline void PrintTo(const MultiplierChange& c, std::ostream* os) {
    *os << "{frame " << c.frame << ", " << c.oldMultiplier << " -> " << c.newMultiplier
        << (c.reason == ChangeReason::clip ? ", clip}" : ", silence}");
}
} // namespace qelvan
