// Closest names by edit distance.
#include "Suggestion.h"

#include <algorithm>
#include <vector>

namespace tarvoss::job {

std::size_t editDistance(std::string_view a, std::string_view b) {
    // Three rows of the optimal string alignment table: two back, one back, this one.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::string closestName(std::string_view typed, std::span<const std::string_view> candidates) {
    std::string_view best;
    std::size_t bestDistance = SIZE_MAX;
    bool tie = false;
    for (const std::string_view candidate : candidates) {
        const std::size_t distance = editDistance(typed, candidate);
        const std::size_t allowed = std::clamp<std::size_t>(candidate.size() / 3, 1, 3);
        if (distance > allowed) {
            continue;
        }
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
            tie = false;
        } else if (distance == bestDistance) {
            tie = true;
        }
    }
    if (!best.empty() && !tie) {
        return std::string(best);
    }
    // A start that only one name has: "--adjuster" for "--adjuster-window".
    std::string_view only;
    for (const std::string_view candidate : candidates) {
        if (typed.size() >= 3 && candidate.size() > typed.size() &&
            typed.size() * 2 > candidate.size() && candidate.substr(0, typed.size()) == typed) {
            if (!only.empty()) {
                return "";
            }
            only = candidate;
        }
    }
    return std::string(only);
}

} // namespace tarvoss::job
