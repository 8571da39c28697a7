// Three- and one-byte PCM samples to and from left-justified 32-bit integers, the conversions a
// 24- or 8-bit WAVE file's every sample goes through: vector forms (AVX2 and SSSE3 where a
// runtime check finds them, SSE2 on every x86-64 processor) and a plain form, which defines the
// result.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tarvoss::formats {

// Which vector units the packing uses: the widest the processor has (the default), at most
// SSSE3 (SSE2 for 8-bit samples, none for float samples), or none (to compare the forms). Applies
// from the next call on.
enum class PackingUnits { widest, ssse3, plain };
void setPackingUnits(PackingUnits units);

// Widens samples little-endian 24-bit samples at the start of data into left-justified 32-bit
// integers in the same memory: the three bytes at 3 i become the int32 at 4 i, their lowest
// byte 0. data holds room for samples * 4 bytes.
//   bytes 56 34 12 -> int32 0x12345600; bytes 00 00 80 -> int32 -2^31 (0x80000000)
void unpack24InPlace(unsigned char* data, std::size_t samples);

// The same for 8-bit (unsigned) samples, made signed: the byte b at i becomes the int32
// (b - 128) * 2^24 at 4 i.
//   byte 0x80 -> 0; byte 0xff -> 0x7f000000; byte 0 -> -2^31
void unpack8InPlace(unsigned char* data, std::size_t samples);

// The three high bytes of each of count samples, little-endian, at out (count * 3 bytes, no more
// written): the lowest byte is dropped.
//   int32 0x123456ff -> bytes 56 34 12
void pack24(const std::int32_t* samples, std::size_t count, unsigned char* out);

// A float sample (full scale +-1.0) as a left-justified 32-bit integer: value x 2^31 rounded
// to nearest (halves up), clamped at full scale; NaN is silence. The plain form of
// floatsToInt32, which defines its result.
//   0.5 -> 0x40000000; 1.0 -> 0x7fffffff; -1.0 -> -2^31; NaN -> 0
inline std::int32_t floatToInt32(double value) {
    constexpr double fullScale = 2147483648.0; // 2^31
    const double scaled = std::floor(value * fullScale + 0.5);
    if (!(scaled < fullScale)) {
        return value != value ? 0 : INT32_MAX;
    }
    if (scaled < -fullScale) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(scaled);
}

// floatToInt32 of each of count samples, four at a time where the processor has AVX2 (the
// conversions every float sample takes on its way into an integer file).
void floatsToInt32(const float* samples, std::size_t count, std::int32_t* out);
void floatsToInt32(const double* samples, std::size_t count, std::int32_t* out);

} // namespace tarvoss::formats
