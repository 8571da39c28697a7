// The sample rate an AIFF or AIFF-C file's "COMM" chunk gives, as the 80-bit float it is written
// in: libsndfile turns a rate of 0 or one that is not a number into a rate it can hold, so the
// rule for the range of rates reads the file's own value.
#pragma once

#include "ByteInput.h"

#include <optional>

namespace tarvoss::formats {

// The rate of the first "COMM" chunk; none when the file has none that can be read.
std::optional<double> aiffSampleRate(ByteInput& input);

// An 80-bit big-endian extended float (sign, 15-bit exponent, 64-bit mantissa with its integer
// bit) as a double: 40 0E AC 44 00.. -> 44100.0; 7F FF 00.. -> infinity; 7F FF C0 00.. -> NaN.
double extendedToDouble(const unsigned char* bytes);

} // namespace tarvoss::formats
