// Measuring a recording without levelling it: the loudness of every frame a source gives, read
// once, with the reading and the measuring overlapped.
#pragma once

#include "LoudnessFigures.h"
#include "frames/FrameSource.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvoss::loudness {

struct SourceLoudness {
    // Set when every frame the source gave was measured; a source that ended early (truncated)
    // is measured up to where it ended and says so in inputEnd.
    std::optional<LoudnessFigures> figures;
    std::uint64_t frames = 0;
    ReadResult::Status inputEnd = ReadResult::Status::ok;
    // Why there are no figures: a format that cannot be measured, a read error.
    std::string error;
};

SourceLoudness measureSource(FrameSource& source,
                             std::size_t blockFrames = FrameBlock::defaultFrames);

// Opens any recording the formats layer reads and measures it; error says why a file could not
// be opened ("no such file", "6 channels; ...").
SourceLoudness measureFile(const std::string& path);

} // namespace tarvoss::loudness
