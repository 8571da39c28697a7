// The least of the last few values of a stream, found in constant time per value without a
// branch that depends on the values: the stream is cut into stretches of the window's length;
// each window spans the end of one stretch and the start of the next, so its least value is the
// lower of the least from its first value to the end of its stretch (worked out backwards once
// a stretch is complete) and the running least of the next stretch so far.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qelvan::speech {

class WindowMinimum {
public:
    // Windows of span + 1 values: each value and the span values after it.
    void configure(std::size_t span);

    // Takes value number n (counted from 0 since configure) and gives the least of values
    // n - span .. n; before span values have gone before it, the least of those taken so far.
    std::int64_t push(std::int64_t value);
    // The same for count values in a row, their window's least into lowest (which may be
    // values), as many pushes would give it.
    void push(const std::int64_t* values, std::int64_t* lowest, std::size_t count);

private:
    // Once a stretch is complete: the least from each of its values to its end.
    void finishStretch();

    std::size_t length_ = 1; // of a stretch, span + 1
    // The values of recent stretches, and each value's least to its stretch's end, by value
    // number modulo their size (a power of two, above the length).
    std::vector<std::int64_t> values_;
    std::vector<std::int64_t> toEnd_;
    std::size_t mask_ = 0;
    std::uint64_t taken_ = 0;
    std::size_t fill_ = 0;     // of the stretch being filled
    std::int64_t running_ = 0; // the least of the stretch being filled
    std::int64_t soFar_ = 0;   // the least of all values, while the first window fills
};

inline std::int64_t WindowMinimum::push(std::int64_t value) {
    const std::uint64_t n = taken_++;
    values_[n & mask_] = value;
    running_ = fill_ == 0 ? value : std::min(running_, value);
    if (++fill_ == length_) {
        finishStretch();
        fill_ = 0;
    }
    if (n + 1 < length_) {
        soFar_ = n == 0 ? value : std::min(soFar_, value);
        return soFar_;
    }
    // The window's first value lies in the stretch before the running one, or is the first
    // of a stretch just completed, whose least to its end is the running least too.
    const std::int64_t first = toEnd_[(n + 1 - length_) & mask_];
    return fill_ == 0 ? first : std::min(first, running_);
}

} // namespace qelvan::speech
