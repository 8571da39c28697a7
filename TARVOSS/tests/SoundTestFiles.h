// Test helpers for sound files: 16-bit WAVE files from sample lists, their sample data read
// back, a deterministic signal of bursts and exact silence, and a checksum.
#pragma once

#include "RiffBytes.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace soundtest {

using riffbytes::chunk;
using riffbytes::le16;
using riffbytes::readLe32;
using riffbytes::riff;

// Interleaved samples as little-endian bytes.
inline std::string sampleBytes(const std::vector<std::int16_t>& samples) {
    std::string bytes;
    bytes.reserve(samples.size() * 2);
    for (const std::int16_t sample : samples) {
        bytes += le16(static_cast<std::uint16_t>(sample));
    }
    return bytes;
}

// A 16-bit PCM WAVE file holding the interleaved samples.
inline std::string pcmWave(std::uint16_t channels, std::uint32_t rate,
                           const std::vector<std::int16_t>& samples) {
    return riff("WAVE", chunk("fmt ", riffbytes::pcmFormat(channels, rate)) +
                            chunk("data", sampleBytes(samples)));
}

// The names of the temporary output files left in a folder.
inline std::vector<std::string> partialFiles(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".partial-") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

// The payload of the first chunk with the given id in a RIFF file's bytes; empty when none.
inline std::string chunkPayload(std::string_view file, std::string_view id) {
    std::size_t offset = 12;
    while (offset + 8 <= file.size()) {
        const std::uint32_t size = readLe32(file, offset + 4);
        if (file.substr(offset, 4) == id) {
            return std::string(file.substr(offset + 8, size));
        }
        offset += 8 + size + (size % 2);
    }
    return {};
}

inline std::vector<std::int16_t> samplesOf(std::string_view data) {
    std::vector<std::int16_t> samples;
    for (std::size_t offset = 0; offset + 1 < data.size(); offset += 2) {
        samples.push_back(static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<unsigned char>(data[offset]) |
                                       static_cast<unsigned char>(data[offset + 1]) << 8)));
    }
    return samples;
}

// Interleaved frames of bursts at uneven loudness (some loud enough to clip under the gain a
// quiet stretch leaves in force) and stretches of exact silence. Integer arithmetic only, so
// the same on every platform.
inline std::vector<std::int16_t> burstSignal(unsigned channels, std::size_t frames,
                                             std::uint32_t seed) {
    static constexpr std::int32_t peaks[] = {300, 30000, 1200, 5000, 200, 15000, 32000, 2500};
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state](std::uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    std::vector<std::int16_t> samples;
    samples.reserve(frames * channels);
    std::size_t segment = 0;
    while (samples.size() < frames * channels) {
        const std::size_t length = 200 + next(2800);
        const bool silent = segment % 3 == 2;
        const std::int32_t peak = peaks[segment % 8];
        const std::int32_t period = 20 + static_cast<std::int32_t>(next(180));
        for (std::size_t t = 0; t < length && samples.size() < frames * channels; ++t) {
            std::int32_t left = 0;
            std::int32_t right = 0;
            if (!silent) {
                const std::int32_t phase = static_cast<std::int32_t>(t) % period;
                const std::int32_t triangle =
                    (phase < period / 2 ? phase : period - phase) * 4 * peak / period - peak;
                left = triangle + static_cast<std::int32_t>(next(64)) - 32;
                right = triangle * 3 / 4 + static_cast<std::int32_t>(next(64)) - 32;
            }
            samples.push_back(static_cast<std::int16_t>(std::clamp(left, -32768, 32767)));
            if (channels == 2) {
                samples.push_back(static_cast<std::int16_t>(std::clamp(right, -32768, 32767)));
            }
        }
        ++segment;
    }
    return samples;
}

// 64-bit FNV-1a.
inline std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char byte : bytes) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ull;
    }
    return hash;
}

} // namespace soundtest
