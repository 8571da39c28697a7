// The background meter's hand-over: a ring of block copies that every part measures in turn.
#include "BackgroundMeter.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace tarvoss::loudness {

namespace {

// Channel `channel` of an interleaved block into the mono block `into`.
void copyChannel(const FrameBlock& block, int channel, FrameBlock& into) {
    const std::size_t frames = block.frames();
    const std::size_t channels = block.format().channels;
    const std::size_t bytes = sampleBytes(block.format().type);
    if (into.capacity() < frames) {
        FrameFormat mono = block.format();
        mono.channels = 1;
        into = FrameBlock(mono, frames);
    }
    const unsigned char* from = block.data() + static_cast<std::size_t>(channel) * bytes;
    unsigned char* to = into.data();
    for (std::size_t frame = 0; frame < frames; ++frame) {
        std::memcpy(to + frame * bytes, from + frame * channels * bytes, bytes);
    }
    into.setFrames(frames);
}

} // namespace

BackgroundMeter::BackgroundMeter(const FrameFormat& format, std::size_t queuedBlocks)
    : format_(format), ring_(std::max<std::size_t>(queuedBlocks, 1)) {
    auto loudness = std::make_unique<Part>(
        Part{LoudnessMeter(format, Measures::loudness), -1, FrameBlock(), 0, std::thread()});
    if (!loudness->meter.error().empty()) {
        error_ = loudness->meter.error();
        return;
    }
    parts_.push_back(std::move(loudness));
    FrameFormat mono = format;
    mono.channels = 1;
    for (std::uint32_t channel = 0; channel < format.channels; ++channel) {
        parts_.push_back(std::make_unique<Part>(Part{LoudnessMeter(mono, Measures::peaks),
                                                     static_cast<int>(channel), FrameBlock(), 0,
                                                     std::thread()}));
    }
    try {
        for (const std::unique_ptr<Part>& part : parts_) {
            part->worker = std::thread([this, &part = *part] { measure(part); });
        }
    } catch (const std::system_error&) {
        // Without all its threads the meter measures nothing, and says so.
        stop(false);
        parts_.clear();
        error_ = "the loudness meter could not start its threads";
    }
}

BackgroundMeter::~BackgroundMeter() {
    stop(false);
}

void BackgroundMeter::stop(bool drain) {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        dropping_ = !drain;
    }
    changed_.notify_all();
    for (const std::unique_ptr<Part>& part : parts_) {
        if (part->worker.joinable()) {
            part->worker.join();
        }
    }
}

void BackgroundMeter::add(const FrameBlock& block) {
    if (finished_ || parts_.empty()) {
        return;
    }
    if (!(block.format() == format_)) {
        if (error_.empty()) {
            error_ = "a block of another sample format reached the loudness meter";
        }
        return;
    }
    if (block.frames() == 0) {
        return;
    }
    const std::uint64_t next = added_;
    FrameBlock& copy = ring_[next % ring_.size()];
    {
        // The slot is free once every part has measured the block that was in it.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return std::all_of(parts_.begin(), parts_.end(), [&](const auto& part) {
                return part->measured + ring_.size() > next;
            });
        });
    }
    if (copy.capacity() < block.frames()) {
        copy = FrameBlock(block.format(), block.frames());
    }
    std::memcpy(copy.data(), block.data(), block.bytes());
    copy.setFrames(block.frames());
    {
        const std::lock_guard lock(mutex_);
        added_ = next + 1;
    }
    changed_.notify_all();
}

LoudnessFigures BackgroundMeter::finish() {
    LoudnessFigures figures;
    if (!finished_ && !parts_.empty()) {
        stop(true);
    }
    finished_ = true;
    for (const std::unique_ptr<Part>& part : parts_) {
        if (error_.empty()) {
            error_ = part->meter.error();
        }
        const LoudnessFigures measured = part->meter.figures();
        if (part->channel < 0) {
            figures.integratedLufs = measured.integratedLufs;
            figures.rangeLu = measured.rangeLu;
        } else {
            figures.samplePeakDbfs = std::max(figures.samplePeakDbfs, measured.samplePeakDbfs);
            figures.truePeakDbtp = std::max(figures.truePeakDbtp, measured.truePeakDbtp);
        }
    }
    return figures;
}

void BackgroundMeter::measure(Part& part) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return part.measured < added_ || stopping_; });
        if (dropping_ || part.measured == added_) {
            return;
        }
        const FrameBlock& block = ring_[part.measured % ring_.size()];
        lock.unlock();
        if (part.channel < 0) {
            part.meter.add(block);
        } else {
            copyChannel(block, part.channel, part.samples);
            part.meter.add(part.samples);
        }
        lock.lock();
        ++part.measured;
        changed_.notify_all();
    }
}

} // namespace tarvoss::loudness
