// Reading a source to its end through a background meter.
#include "MeasureFile.h"

#include "BackgroundMeter.h"
#include "SoundInput.h"

namespace tarvoss::loudness {

// Reads a source block by block into a background meter until the status is no longer ok, then
// settles on figures or an error; measureFile() opens the path first.
SourceLoudness measureSource(FrameSource& source, std::size_t blockFrames) {
    SourceLoudness result;
    BackgroundMeter meter(source.format());
    // A block needs room for at least one frame, or the reads could not advance.
    FrameBlock block(source.format(), blockFrames == 0 ? 1 : blockFrames);
    for (;;) {
        const ReadResult read = source.read(block);
        // Added before the status is checked, since the last frames can arrive together with the
        // ending.
        meter.add(block);
        result.frames += block.frames();
        result.inputEnd = read.status;
        if (read.status != ReadResult::Status::ok) {
            break;
        }
    }
    const LoudnessFigures figures = meter.finish();
    if (!meter.error().empty()) {
        result.error = meter.error();
    } else if (result.inputEnd == ReadResult::Status::failed) {
        result.error = "a read error after " + std::to_string(result.frames) + " frames";
    } else {
        result.figures = figures;
    }
    return result;
}

SourceLoudness measureFile(const std::string& path) {
    formats::OpenedInput input = formats::openSoundInput(path);
    if (!input.ok()) {
        SourceLoudness result;
        result.error = input.error;
        return result;
    }
    return measureSource(*input.source);
}

} // namespace tarvoss::loudness
