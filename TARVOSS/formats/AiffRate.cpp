// Finding an AIFF file's rate in its "COMM" chunk.
#include "AiffRate.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tarvoss::formats {

namespace {

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

constexpr std::uint64_t commRateOffset = 8; // channels (2), frames (4), bits (2), then the rate
constexpr std::uint64_t commBytes = commRateOffset + 10;

} // namespace

double extendedToDouble(const unsigned char* bytes) {
    const bool negative = (bytes[0] & 0x80) != 0;
    const int exponent = (bytes[0] & 0x7f) << 8 | bytes[1];
    std::uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i) {
        mantissa = mantissa << 8 | bytes[i];
    }
    double value = 0;
    if (exponent == 0x7fff) {
        // Infinity when the fraction below the integer bit is 0, else not a number.
        value = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::quiet_NaN();
    } else {
        value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    }
    return negative ? -value : value;
}

std::optional<double> aiffSampleRate(ByteInput& input) {
    const std::vector<unsigned char> head = readBytes(input, 0, 12);
    if (head.size() < 12 || std::memcmp(head.data(), "FORM", 4) != 0) {
        return std::nullopt;
    }
    const std::uint64_t end = input.size();
    for (std::uint64_t position = 12; position + 8 <= end;) {
        const std::vector<unsigned char> header = readBytes(input, position, 8);
        if (header.size() < 8) {
            break;
        }
        const std::uint32_t size = bigEndian32(header.data() + 4);
        if (std::memcmp(header.data(), "COMM", 4) == 0) {
            const std::vector<unsigned char> comm = readBytes(input, position + 8, commBytes);
            if (size < commBytes || comm.size() < commBytes) {
                return std::nullopt;
            }
            return extendedToDouble(comm.data() + commRateOffset);
        }
        position += 8 + std::uint64_t{size} + (size & 1);
    }
    return std::nullopt;
}

} // namespace tarvoss::formats
