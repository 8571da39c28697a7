// Test helpers that lay out RIFF files by hand (little-endian fields, chunks with their pad
// byte) and keep them in a temporary folder of their own.
#pragma once

#include "TestFiles.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace riffbytes {

inline std::string le16(std::uint16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

inline std::string le32(std::uint32_t value) {
    return le16(static_cast<std::uint16_t>(value)) + le16(static_cast<std::uint16_t>(value >> 16));
}

inline std::uint32_t readLe32(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    }
    return value;
}

// id, size, payload and a zero pad byte when the payload's size is odd.
inline std::string chunk(std::string_view id, std::string_view payload) {
    std::string bytes = std::string(id) + le32(static_cast<std::uint32_t>(payload.size()));
    bytes += payload;
    if (payload.size() % 2 != 0) {
        bytes += '\0';
    }
    return bytes;
}

// A chunk header that declares any size, followed by whatever payload is given, no pad.
inline std::string chunkDeclaring(std::string_view id, std::uint32_t size,
                                  std::string_view payload) {
    return std::string(id) + le32(size) + std::string(payload);
}

// "RIFF", the size of form type and body, the form type, the body.
inline std::string riff(std::string_view formType, std::string_view body) {
    return "RIFF" + le32(static_cast<std::uint32_t>(4 + body.size())) + std::string(formType) +
           std::string(body);
}

// The 16 leading bytes of a "fmt " chunk.
inline std::string formatFields(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                                std::uint16_t blockAlign, std::uint16_t bits) {
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * blockAlign) + le16(blockAlign) +
           le16(bits);
}

inline std::string pcmFormat(std::uint16_t channels, std::uint32_t rate) {
    return formatFields(1, channels, rate, static_cast<std::uint16_t>(2 * channels), 16);
}

inline std::string toHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += digits[static_cast<unsigned char>(c) >> 4];
        text += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return text;
}

using testfiles::readFile;
using testfiles::writeFile;

// At most the first `count` bytes of a file.
inline std::string readFileStart(const std::filesystem::path& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// A fresh folder under the temporary folder, removed with everything in it.
using TempDir = testfiles::TempFolder;

} // namespace riffbytes
