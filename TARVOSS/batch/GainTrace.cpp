// Recording and writing the gain trace.
#include "GainTrace.h"

#include <cinttypes>
#include <cstdio>
#include <new>

namespace tarvoss::batch {

void GainTrace::multiplierChanged(const qelvan::MultiplierChange& change) noexcept {
    try {
        changes_.push_back(change);
    } catch (const std::bad_alloc&) {
        complete_ = false;
    }
}

std::string gainTraceCsv(const std::vector<qelvan::MultiplierChange>& changes, std::uint32_t rate) {
    std::string csv = "frame,seconds,old,new,reason\n";
    csv.reserve(csv.size() + changes.size() * 40);
    char row[128];
    for (const qelvan::MultiplierChange& change : changes) {
        // Whole seconds and microseconds in integers, so every machine prints the same.
        const std::uint64_t whole = rate == 0 ? 0 : change.frame / rate;
        const std::uint64_t micros = rate == 0 ? 0 : (change.frame % rate) * 1000000 / rate;
        std::snprintf(row, sizeof row,
                      "%" PRIu64 ",%" PRIu64 ".%06" PRIu64 ",%" PRId32 ",%" PRId32 ",%s\n",
                      change.frame, whole, micros, change.oldMultiplier, change.newMultiplier,
                      qelvan::reasonName(change.reason));
        csv += row;
    }
    return csv;
}

} // namespace tarvoss::batch
