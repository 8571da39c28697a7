// The sound-file processor: input validation, frame reading and writing, and the levelling run.
#include "SoundFile.h"

#include "FastDebugLog.h"
#include "LittleEndian.h"
#include "LogNames.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tarvoss {

namespace {

// A frame of FrameBytes little-endian bytes; a mono frame's right sample is 0.
template <std::uint32_t FrameBytes>
void loadFrame(const unsigned char* bytes, std::int16_t& left, std::int16_t& right) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&left, bytes, 2);
        if constexpr (FrameBytes == 4) {
            std::memcpy(&right, bytes + 2, 2);
        } else {
            right = 0;
        }
    } else {
        left = static_cast<std::int16_t>(littleEndian::load16(bytes));
        right = FrameBytes == 4 ? static_cast<std::int16_t>(littleEndian::load16(bytes + 2))
                                : std::int16_t{0};
    }
}

template <std::uint32_t FrameBytes>
void storeFrame(unsigned char* bytes, std::int16_t left, std::int16_t right) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes, &left, 2);
        if constexpr (FrameBytes == 4) {
            std::memcpy(bytes + 2, &right, 2);
        }
    } else {
        littleEndian::store16(bytes, static_cast<std::uint16_t>(left));
        if constexpr (FrameBytes == 4) {
            littleEndian::store16(bytes + 2, static_cast<std::uint16_t>(right));
        }
    }
}
} // namespace

SoundFile::SoundFile(const std::string& fileName) : fileName_(fileName) {
    engine_.reset();
}

SoundFile::~SoundFile() {
    LOG_GATE(logs::category::sound, logs::level::info, logs::trace::none, "Get/Put Delay = %d\n",
             static_cast<int>(putGetDelay_));
    if (inputOpen_) {
        LOG_GATE(logs::category::sound, logs::level::info, logs::trace::none,
                 "Samples per second = %d\n", static_cast<int>(getSamplesPerSecond()));
        closeInput();
    }
    // The engine logs its statistics as it is destroyed, before the files go.
}

bool SoundFile::openInput() {
    if (inputFile_.open(fileName_.c_str(), nullptr, WaveFile::readMode) < 0) {
        return false;
    }
    const WaveFormat* format = inputFile_.format();
    if (format == nullptr) {
        return false;
    }
    // A rate of 0 would divide the progress count, no channels the frame size.
    if (format->channels == 0 || format->samplesPerSecond == 0) {
        return false;
    }
    if (format->channels > 2 || format->blockAlign > 4 ||
        format->blockAlign / format->channels != 2) {
        return false;
    }
    frameBytes_ = format->blockAlign;
    readPosition_ = 0;
    readLimit_ = 0;
    inputBytesTaken_ = 0;
    frameByFrame_ = false;
    struct stat identity {};
    inputIdentityKnown_ = ::stat(fileName_.c_str(), &identity) == 0;
    if (inputIdentityKnown_) {
        inputDevice_ = static_cast<std::uint64_t>(identity.st_dev);
        inputInode_ = static_cast<std::uint64_t>(identity.st_ino);
    }
    inputOpen_ = true;
    return true;
}

std::uint32_t SoundFile::getSamplesPerSecond() const {
    const WaveFormat* format = inputFile_.format();
    return format != nullptr ? format->samplesPerSecond : 0;
}

std::uint32_t SoundFile::getDataSize() const {
    return inputFile_.dataSize();
}

std::uint32_t SoundFile::getChannels() const {
    const WaveFormat* format = inputFile_.format();
    return format != nullptr ? format->channels : 0;
}

std::uint32_t SoundFile::getBitsPerSample() const {
    const WaveFormat* format = inputFile_.format();
    return format != nullptr ? format->bitsPerSample : 0;
}

std::uint32_t SoundFile::getBlockAlign() const {
    const WaveFormat* format = inputFile_.format();
    return format != nullptr ? format->blockAlign : 0;
}

void SoundFile::closeInput() {
    inputFile_.close();
    inputOpen_ = false;
    readPosition_ = 0;
    readLimit_ = 0;
}

bool SoundFile::readSampleFrameSlowly(std::int16_t& left, std::int16_t& right) {
    if (!inputOpen_) {
        return false;
    }
    std::uint32_t bytesRead = 0;
    if (!frameByFrame_) {
        if (inputFile_.read(readBlock_, ioBlockBytes, &bytesRead) == S_OK) {
            if (bytesRead == 0) {
                closeInput(); // the end of the data
                return false;
            }
            inputBytesTaken_ += bytesRead;
            // Only the last block can end inside a frame; its missing bytes read as 0.
            const std::uint32_t whole = (bytesRead + frameBytes_ - 1) / frameBytes_ * frameBytes_;
            std::memset(readBlock_ + bytesRead, 0, whole - bytesRead);
            readLimit_ = whole;
            takeFrame(readBlock_, left, right);
            readPosition_ = frameBytes_;
            return true;
        }
        // The file ends before its "data" chunk says. A failed read hands back nothing, so go
        // back to where this block began and read the rest frame by frame: every whole frame
        // that the file holds is still delivered, and the first one it cannot complete ends
        // the input.
        if (!reopenInputAt(inputBytesTaken_)) {
            closeInput();
            return false;
        }
        frameByFrame_ = true;
    }
    unsigned char frame[4] = {0, 0, 0, 0};
    bytesRead = 0;
    if (inputFile_.read(frame, frameBytes_, &bytesRead) == S_OK && bytesRead > 0) {
        takeFrame(frame, left, right);
        return true;
    }
    closeInput();
    return false;
}

bool SoundFile::reopenInputAt(std::uint64_t offset) {
    const std::uint32_t frameBytes = frameBytes_;
    inputFile_.close();
    if (inputFile_.open(fileName_.c_str(), nullptr, WaveFile::readMode) < 0) {
        return false;
    }
    const WaveFormat* format = inputFile_.format();
    if (format == nullptr || format->blockAlign != frameBytes) {
        return false; // not the file that was opened
    }
    while (offset > 0) {
        const auto wanted =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, ioBlockBytes));
        std::uint32_t bytesRead = 0;
        if (inputFile_.read(readBlock_, wanted, &bytesRead) != S_OK || bytesRead != wanted) {
            return false;
        }
        offset -= wanted;
    }
    readPosition_ = 0;
    readLimit_ = 0;
    return true;
}

bool SoundFile::writeSampleFrameSlowly(std::int16_t left, std::int16_t right) {
    if (!outputOpen_ || !flushOutput()) {
        return false;
    }
    putFrame(writeBlock_, left, right);
    writeFill_ = frameBytes_;
    ++framesWritten_;
    return true;
}

bool SoundFile::flushOutput() {
    if (writeFill_ == 0) {
        return true;
    }
    std::uint32_t bytesWritten = 0;
    const bool written = outputFile_.write(writeFill_, writeBlock_, &bytesWritten) == S_OK &&
                         bytesWritten == writeFill_;
    if (!written) {
        framesWritten_ -= (writeFill_ - std::min(bytesWritten, writeFill_)) / frameBytes_;
    }
    writeFill_ = 0;
    return written;
}

bool SoundFile::setSampleWindowSize(std::uint32_t window, std::uint32_t adjuster,
                                    std::uint32_t lookahead) {
    return engine_.setSampleWindowSize(window, adjuster, lookahead);
}

bool SoundFile::setSamplesBetweenSwitches(std::uint32_t samples) {
    return engine_.setMinSamplesToSwitch(samples);
}

bool SoundFile::setPctChange(std::int32_t percent) {
    engine_.setPctChangeThreshold(percent);
    return true;
}

bool SoundFile::outputNamesInput(const std::string& outputPath) const {
    struct stat output {};
    if (::stat(outputPath.c_str(), &output) != 0) {
        return false; // nothing there yet, so it cannot be the input
    }
    if (inputIdentityKnown_) {
        return static_cast<std::uint64_t>(output.st_dev) == inputDevice_ &&
               static_cast<std::uint64_t>(output.st_ino) == inputInode_;
    }
    struct stat input {};
    return ::stat(fileName_.c_str(), &input) == 0 && input.st_dev == output.st_dev &&
           input.st_ino == output.st_ino;
}

struct SoundFile::RunState {
    // One pair carries every frame: what getSample finds in it on entry is the incoming frame,
    // and only a silent one lets the multiplier move towards the curve.
    std::int16_t left = 0;
    std::int16_t right = 0;
    std::uint32_t framesPerSecond = 0;
    std::uint32_t frameCount = 0; // frames the engine took, prefill included
    bool result = true;
};

void SoundFile::failRun(RunState& run, RunFailure failure) {
    run.result = false;
    if (lastRunFailure_ == RunFailure::none) {
        lastRunFailure_ = failure;
    }
}

template <std::uint32_t FrameBytes>
void SoundFile::levelFrames(RunState& run) {
    std::int16_t left = run.left;
    std::int16_t right = run.right;
    std::uint32_t frameCount = run.frameCount;
    const std::uint32_t framesPerSecond = run.framesPerSecond;
    // The progress line comes at every whole second of frames, prefill frames counted; seconds
    // passed in the prefill log nothing.
    std::uint64_t nextSecond = (std::uint64_t{frameCount} / framesPerSecond + 1) * framesPerSecond;

    std::uint32_t readPosition = readPosition_;
    std::uint32_t readLimit = readLimit_;
    std::uint32_t writeFill = writeFill_;
    std::uint64_t framesRead = 0;
    std::uint64_t silentFrames = 0;
    std::uint64_t framesWritten = 0;
    // The slow paths work on the members: hand them the positions and counters, and take the
    // positions back.
    const auto store = [&] {
        readPosition_ = readPosition;
        writeFill_ = writeFill;
        framesRead_ += framesRead;
        silentFramesRead_ += silentFrames;
        framesWritten_ += framesWritten;
        framesRead = silentFrames = framesWritten = 0;
    };
    const auto load = [&] {
        readPosition = readPosition_;
        readLimit = readLimit_;
        writeFill = writeFill_;
    };

    // Stretches of frames that the read block holds, that fit the write block and that end
    // before the next progress line go through the engine as one batch, with its running
    // state in registers; the frame that brings a progress line, and the frames at block
    // edges, take the one-frame path below. Both give the same frames and log lines.
    constexpr std::uint32_t batchFrames = 1024;
    qelvan::Frame batch[batchFrames];

    for (;;) {
        const std::uint64_t beforeSecond = nextSecond - frameCount - 1;
        const std::uint32_t stretch = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            {(readLimit - readPosition) / FrameBytes, (ioBlockBytes - writeFill) / FrameBytes,
             beforeSecond, batchFrames}));
        if (stretch > 0) {
            const unsigned char* in = readBlock_ + readPosition;
            for (std::uint32_t n = 0; n < stretch; ++n, in += FrameBytes) {
                loadFrame<FrameBytes>(in, batch[n].left, batch[n].right);
                silentFrames += (batch[n].left | batch[n].right) == 0 ? 1 : 0;
            }
            readPosition += stretch * FrameBytes;
            framesRead += stretch;
            const auto handedOut =
                static_cast<std::uint32_t>(engine_.putAndGetFrames(batch, stretch));
            unsigned char* out = writeBlock_ + writeFill;
            for (std::uint32_t n = 0; n < handedOut; ++n, out += FrameBytes) {
                storeFrame<FrameBytes>(out, batch[n].left, batch[n].right);
            }
            writeFill += handedOut * FrameBytes;
            framesWritten += handedOut;
            if (handedOut < stretch) {
                // The engine took frame handedOut and had none to hand back; the frames after
                // it were read but never put, as the one-frame path would stop there too.
                frameCount += handedOut + 1;
                left = batch[handedOut].left;
                right = batch[handedOut].right;
                failRun(run, RunFailure::engineRefused);
                break;
            }
            frameCount += stretch;
            left = batch[stretch - 1].left;
            right = batch[stretch - 1].right;
            continue;
        }
        if (readPosition < readLimit) {
            loadFrame<FrameBytes>(readBlock_ + readPosition, left, right);
            readPosition += FrameBytes;
            ++framesRead;
            silentFrames += (left | right) == 0 ? 1 : 0;
        } else {
            store();
            // Through copies, so that the pair's address never escapes and it stays in
            // registers.
            std::int16_t nextLeft = left;
            std::int16_t nextRight = right;
            const bool read = readSampleFrameSlowly(nextLeft, nextRight);
            load();
            if (!read) {
                break;
            }
            left = nextLeft;
            right = nextRight;
        }
        engine_.putSample(left, right); // takes every frame
        ++frameCount;
        if (frameCount == nextSecond) {
            nextSecond += framesPerSecond;
            LOG_GATE(logs::category::sound, logs::level::info, logs::trace::none,
                     "Time is %d seconds, samples = %d\n",
                     static_cast<int>(frameCount / framesPerSecond), static_cast<int>(frameCount));
        }
        if (!engine_.getSample(left, right)) {
            failRun(run, RunFailure::engineRefused);
            break;
        }
        if (writeFill + FrameBytes <= ioBlockBytes) {
            storeFrame<FrameBytes>(writeBlock_ + writeFill, left, right);
            writeFill += FrameBytes;
            ++framesWritten;
        } else {
            store();
            const bool written = writeSampleFrameSlowly(left, right);
            load();
            if (!written) {
                failRun(run, RunFailure::writeFailed);
                break;
            }
        }
    }
    store();
    run.left = left;
    run.right = right;
    run.frameCount = frameCount;
}

bool SoundFile::transformToFile(const std::string& outputPath, std::uint32_t putGetDelay) {
    lastRunFailure_ = RunFailure::none;
    outputErrorNumber_ = 0;
    if (!inputOpen_) {
        lastRunFailure_ = RunFailure::inputNotOpen;
        return false;
    }
    // The ring holds at most sampleWindowSize - 1 pending frames, and the main phase puts one
    // more before it takes one back; a longer delay would overwrite frames still pending.
    if (std::uint64_t{putGetDelay} + 2 > engine_.sampleWindowSize()) {
        lastRunFailure_ = RunFailure::delayTooLarge;
        return false;
    }
    // Creating the output empties an existing file: it must not be the input.
    if (outputNamesInput(outputPath)) {
        lastRunFailure_ = RunFailure::outputIsInput;
        return false;
    }
    errno = 0;
    if (outputFile_.open(outputPath.c_str(), inputFile_.format(), WaveFile::writeMode) < 0) {
        outputErrorNumber_ = errno;
        outputFile_.close();
        lastRunFailure_ = RunFailure::outputNotCreated;
        return false;
    }
    outputOpen_ = true;
    writeFill_ = 0;
    putGetDelay_ = putGetDelay;

    RunState run;
    run.framesPerSecond = getSamplesPerSecond();
    std::int16_t& left = run.left;
    std::int16_t& right = run.right;

    // Prefill: the first putGetDelay frames go in before any comes out.
    for (std::uint32_t put = 0; put < putGetDelay; ++put) {
        if (!readSampleFrame(left, right)) {
            break;
        }
        engine_.putSample(left, right); // takes every frame
        ++run.frameCount;
    }

    // Main phase: one frame in, the oldest pending frame out.
    if (frameBytes_ == 4) {
        levelFrames<4>(run);
    } else {
        levelFrames<2>(run);
    }

    // Drain: hand out what is still pending.
    while (engine_.getSample(left, right)) {
        if (!writeSampleFrame(left, right)) {
            failRun(run, RunFailure::writeFailed);
            break;
        }
    }

    // Closing the output fixes up its sizes and flushes the last buffer; when that fails the
    // file on disk is incomplete, so the run has failed. The output is closed also when its last
    // block could not be written, so that it holds the frames that went in.
    const bool flushed = flushOutput();
    if (outputFile_.close() != S_OK || !flushed) {
        failRun(run, RunFailure::writeFailed);
    }
    outputOpen_ = false;
    closeInput();
    return run.result;
}

} // namespace tarvoss
