// Test helpers for the sound-file formats: blocks of a deterministic signal in any sample type,
// copying every frame of a source into a sink, and running the external tools (sox, ffprobe)
// that read the files back.
#pragma once

#include "RunCommand.h"
#include "frames/FrameBlock.h"
#include "frames/FrameSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace formatstest {

using tarvoss::FrameBlock;
using tarvoss::FrameFormat;
using tarvoss::SampleType;

// A block of frames of an uneven signal that uses the whole range of the type's valid bits
// (lowest bits 0 below them): every sample differs from its neighbours.
inline FrameBlock signalBlock(const FrameFormat& format, std::size_t frames) {
    FrameBlock block(format, frames);
    block.setFrames(frames);
    const std::size_t count = frames * format.channels;
    for (std::size_t i = 0; i < count; ++i) {
        // -1 .. 1, not quite reaching either end
        const double x = 0.9 * std::sin(0.37 * static_cast<double>(i) + 0.11 * (i % 7));
        switch (format.type) {
        case SampleType::int16:
            block.samples<std::int16_t>()[i] = static_cast<std::int16_t>(std::lround(x * 32767));
            break;
        case SampleType::int32: {
            const unsigned bits = format.validBits;
            const long top = std::lround(x * static_cast<double>((1LL << (bits - 1)) - 1));
            block.samples<std::int32_t>()[i] =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(top) << (32 - bits));
            break;
        }
        case SampleType::float32:
            block.samples<float>()[i] = static_cast<float>(x);
            break;
        case SampleType::float64:
            block.samples<double>()[i] = x;
            break;
        }
    }
    return block;
}

// Every frame the source gives, in one block of its format; the last read's status in status.
inline FrameBlock readAll(tarvoss::FrameSource& source,
                          tarvoss::ReadResult::Status* status = nullptr,
                          std::size_t blockFrames = 1000) {
    std::vector<unsigned char> bytes;
    FrameBlock block(source.format(), blockFrames);
    tarvoss::ReadResult result;
    do {
        result = source.read(block);
        bytes.insert(bytes.end(), block.data(), block.data() + block.bytes());
    } while (result.status == tarvoss::ReadResult::Status::ok);
    if (status != nullptr) {
        *status = result.status;
    }
    const std::size_t frames = bytes.size() / source.format().frameBytes();
    FrameBlock all(source.format(), frames == 0 ? 1 : frames);
    all.setFrames(frames);
    std::memcpy(all.data(), bytes.data(), bytes.size());
    return all;
}

inline std::vector<unsigned char> bytesOf(const FrameBlock& block) {
    return {block.data(), block.data() + block.bytes()};
}

// Writes the block to the sink in pieces of at most `piece` frames, then finishes it.
inline bool writeAll(tarvoss::FrameSink& sink, const FrameBlock& block, std::size_t piece = 300) {
    for (std::size_t first = 0; first < block.frames(); first += piece) {
        const std::size_t n = std::min(piece, block.frames() - first);
        FrameBlock part(block.format(), n);
        part.setFrames(n);
        std::memcpy(part.data(), block.data() + first * block.format().frameBytes(), part.bytes());
        if (!sink.write(part)) {
            return false;
        }
    }
    return sink.finish();
}

using testfiles::CommandResult;

// Runs a shell command; its standard output (standard error discarded).
inline CommandResult runCommand(const std::string& command) {
    return testfiles::runCommand(command + " 2>/dev/null");
}

inline bool haveTool(const std::string& name) {
    return runCommand("command -v " + name).status == 0;
}

inline std::string quote(const std::string& path) {
    return "'" + path + "'";
}

} // namespace formatstest
