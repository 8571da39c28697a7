// The least of the last few values of a stream.
#include "WindowMinimum.h"

namespace qelvan::speech {

void WindowMinimum::configure(std::size_t span) {
    length_ = span + 1;
    std::size_t size = 1;
    while (size <= length_) {
        size <<= 1;
    }
    values_.assign(size, 0);
    toEnd_.assign(size, 0);
    mask_ = size - 1;
    taken_ = 0;
    fill_ = 0;
    running_ = 0;
    soFar_ = 0;
}

void WindowMinimum::push(const std::int64_t* values, std::int64_t* lowest, std::size_t count) {
    // The one-value form with the state in locals, which its stores into the rings would
    // otherwise send through memory from one value to the next.
    std::int64_t* const ring = values_.data();
    const std::int64_t* const toEnd = toEnd_.data();
    const std::size_t mask = mask_;
    const std::size_t length = length_;
    std::uint64_t n = taken_;
    std::size_t fill = fill_;
    std::int64_t running = running_;
    for (std::size_t k = 0; k < count; ++k, ++n) {
        const std::int64_t value = values[k];
        ring[n & mask] = value;
        running = fill == 0 ? value : std::min(running, value);
        if (++fill == length) {
            taken_ = n + 1;
            finishStretch();
            fill = 0;
        }
        if (n + 1 < length) {
            soFar_ = n == 0 ? value : std::min(soFar_, value);
            lowest[k] = soFar_;
            continue;
        }
        const std::int64_t first = toEnd[(n + 1 - length) & mask];
        lowest[k] = fill == 0 ? first : std::min(first, running);
    }
    taken_ = n;
    fill_ = fill;
    running_ = running;
}

void WindowMinimum::finishStretch() {
    // The stretch's values end with the one just taken.
    std::uint64_t n = taken_;
    std::int64_t least = values_[--n & mask_];
    toEnd_[n & mask_] = least;
    for (std::size_t k = 1; k < length_; ++k) {
        --n;
        least = std::min(least, values_[n & mask_]);
        toEnd_[n & mask_] = least;
    }
}

} // namespace qelvan::speech
