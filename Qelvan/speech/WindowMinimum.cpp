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
