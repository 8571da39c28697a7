// Little-endian 16-, 32- and 64-bit fields of RIFF headers and sample frames, read and written byte
// by byte so the code states the file format whatever the machine's byte order.
#pragma once

#include <cstdint>

namespace tarvoss::littleEndian {

inline std::uint16_t load16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t load32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void store16(unsigned char* bytes, std::uint16_t value) {
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
}

inline void store32(unsigned char* bytes, std::uint32_t value) {
    store16(bytes, static_cast<std::uint16_t>(value));
    store16(bytes + 2, static_cast<std::uint16_t>(value >> 16));
}

inline std::uint64_t load64(const unsigned char* bytes) {
    return static_cast<std::uint64_t>(load32(bytes)) | static_cast<std::uint64_t>(load32(bytes + 4))
                                                           << 32;
}

inline void store64(unsigned char* bytes, std::uint64_t value) {
    store32(bytes, static_cast<std::uint32_t>(value));
    store32(bytes + 4, static_cast<std::uint32_t>(value >> 32));
}

} // namespace tarvoss::littleEndian
