// Frame sources and sinks over samples in memory, for driving levelling runs in tests: a source
// that hands out at most a given number of frames per read and ends as told, and a sink that
// keeps what it is given and can be told to refuse.
#pragma once

#include "frames/FrameSource.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace testsupport {

class MemorySource final : public tarvoss::FrameSource {
public:
    MemorySource(std::vector<std::int16_t> samples, std::uint32_t channels, std::uint32_t rate,
                 std::size_t framesPerRead = SIZE_MAX,
                 tarvoss::ReadResult::Status last = tarvoss::ReadResult::Status::end)
        : samples_(std::move(samples)), framesPerRead_(framesPerRead), last_(last) {
        format_.channels = channels;
        format_.sampleRate = rate;
    }
    const tarvoss::FrameFormat& format() const override { return format_; }
    std::optional<std::uint64_t> declaredFrames() const override {
        return samples_.size() / format_.channels;
    }
    tarvoss::ReadResult read(tarvoss::FrameBlock& block) override {
        const std::size_t total = samples_.size() / format_.channels;
        const std::size_t frames =
            std::min({block.capacity(), framesPerRead_, total - std::min(next_, total)});
        if (frames > 0) {
            std::memcpy(block.data(), samples_.data() + next_ * format_.channels,
                        frames * format_.frameBytes());
        }
        block.setFrames(frames);
        next_ += frames;
        ++reads_;
        tarvoss::ReadResult result;
        result.frames = frames;
        result.status = next_ >= total ? last_ : tarvoss::ReadResult::Status::ok;
        return result;
    }
    int reads() const { return reads_; }

private:
    std::vector<std::int16_t> samples_;
    tarvoss::FrameFormat format_;
    std::size_t framesPerRead_;
    tarvoss::ReadResult::Status last_;
    std::size_t next_ = 0;
    int reads_ = 0;
};

class MemorySink final : public tarvoss::FrameSink {
public:
    explicit MemorySink(const tarvoss::FrameFormat& format) : format_(format) {}
    const tarvoss::FrameFormat& format() const override { return format_; }
    bool write(const tarvoss::FrameBlock& block) override {
        ++writes_;
        if (refuseAfterBlocks >= 0 && blocks_ >= refuseAfterBlocks) {
            return false;
        }
        ++blocks_;
        const auto samples = block.samples<std::int16_t>();
        samples_.insert(samples_.end(), samples.begin(), samples.end());
        return true;
    }
    bool finish() override {
        ++finishes_;
        return finishResult;
    }
    std::uint64_t framesWritten() const override { return samples_.size() / format_.channels; }

    const std::vector<std::int16_t>& samples() const { return samples_; }
    int finishes() const { return finishes_; }
    int writes() const { return writes_; }

    int refuseAfterBlocks = -1; // the blocks taken before every write is refused; -1 never
    bool finishResult = true;

private:
    tarvoss::FrameFormat format_;
    std::vector<std::int16_t> samples_;
    int blocks_ = 0;
    int writes_ = 0;
    int finishes_ = 0;
};

} // namespace testsupport
