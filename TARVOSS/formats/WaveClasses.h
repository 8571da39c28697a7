// A plain 16-bit PCM WAVE file of one or two channels, read and written by the project's own
// WAVE classes (WaveFile over RiffFile) behind the formats' frame source and sink: the input
// opens and the output is laid out exactly as those classes do it, and the run knows no other
// way in or out than the formats'.
#pragma once

#include "WaveFile.h"
#include "frames/FrameSource.h"
#include "frames/WaveFrames.h"

#include <memory>
#include <optional>
#include <string>

namespace tarvoss::formats {

class WaveClassesSource final : public FrameSource {
public:
    // Opens path with the WAVE classes; null when they refuse it or its frames are not one
    // channel of 2 bytes or two of 4 at a rate other than 0.
    static std::unique_ptr<WaveClassesSource> open(const std::string& path);

    const FrameFormat& format() const override { return frames_->format(); }
    std::optional<std::uint64_t> declaredFrames() const override {
        return frames_->declaredFrames();
    }
    std::size_t bytePhase() const override { return frames_->bytePhase(); }
    ReadResult read(FrameBlock& block) override { return frames_->read(block); }

    // The input's format record, which an output of the same form is written with.
    const WaveFormat& waveFormat() const { return *wave_.format(); }

private:
    WaveClassesSource() = default;
    WaveFile wave_;
    std::optional<WaveFrameSource> frames_;
};

class WaveClassesSink final : public FrameSink {
public:
    // Creates path with the input's format record, which is borrowed (with whatever follows
    // it) and must outlive the sink; null, with the system's error number, when it cannot be
    // created.
    static std::unique_ptr<WaveClassesSink> create(const std::string& path,
                                                   const WaveFormat& format,
                                                   const FrameFormat& frames, int& errorNumber);

    const FrameFormat& format() const override { return frames_->format(); }
    bool write(const FrameBlock& block) override { return frames_->write(block); }
    // Fixes up the RIFF, "data" and "fact" sizes and closes the file.
    bool finish() override { return frames_->finish(); }
    std::uint64_t framesWritten() const override { return frames_->framesWritten(); }

private:
    WaveClassesSink() = default;
    WaveFile wave_;
    std::optional<WaveFrameSink> frames_;
};

// Whether a run of frames more than fits the WAVE classes' layout of this format.
bool passesWaveClassesLimit(const WaveFormat& format, std::uint64_t frames);

} // namespace tarvoss::formats
