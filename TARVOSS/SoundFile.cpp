// The sound-file processor: input validation, frame reading and writing, and the levelling run.
#include "SoundFile.h"

#include "FastDebugLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tarvoss {

namespace {
constexpr int soundCategory = 3;
} // namespace

SoundFile::SoundFile(const std::string& fileName) : fileName_(fileName) {
    engine_.reset();
}

SoundFile::~SoundFile() {
    LOG_GATE(soundCategory, 0x10, 0, "Get/Put Delay = %d\n", static_cast<int>(putGetDelay_));
    if (inputOpen_) {
        LOG_GATE(soundCategory, 0x10, 0, "Samples per second = %d\n",
                 static_cast<int>(getSamplesPerSecond()));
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

    bool result = true;
    const auto fail = [&](RunFailure failure) {
        result = false;
        if (lastRunFailure_ == RunFailure::none) {
            lastRunFailure_ = failure;
        }
    };
    const std::uint32_t framesPerSecond = getSamplesPerSecond();
    std::uint32_t frameCount = 0;
    // One pair carries every frame: what getSample finds in it on entry is the incoming frame,
    // and only a silent one lets the multiplier move towards the curve.
    std::int16_t left = 0;
    std::int16_t right = 0;

    // Prefill: the first putGetDelay frames go in before any comes out.
    for (std::uint32_t put = 0; put < putGetDelay; ++put) {
        if (!readSampleFrame(left, right)) {
            break;
        }
        if (!engine_.putSample(left, right)) {
            fail(RunFailure::engineRefused);
            break;
        }
        ++frameCount;
    }

    // Main phase: one frame in, the oldest pending frame out.
    bool haveFrame = readSampleFrame(left, right);
    while (haveFrame) {
        if (!engine_.putSample(left, right)) {
            fail(RunFailure::engineRefused);
            break;
        }
        ++frameCount;
        if (frameCount % framesPerSecond == 0) {
            LOG_GATE(soundCategory, 0x10, 0, "Time is %d seconds, samples = %d\n",
                     static_cast<int>(frameCount / framesPerSecond), static_cast<int>(frameCount));
        }
        if (!engine_.getSample(left, right)) {
            fail(RunFailure::engineRefused);
            break;
        }
        if (!writeSampleFrame(left, right)) {
            fail(RunFailure::writeFailed);
            break;
        }
        haveFrame = readSampleFrame(left, right);
    }

    // Drain: hand out what is still pending.
    while (engine_.getSample(left, right)) {
        if (!writeSampleFrame(left, right)) {
            fail(RunFailure::writeFailed);
            break;
        }
    }

    // Closing the output fixes up its sizes and flushes the last buffer; when that fails the
    // file on disk is incomplete, so the run has failed.
    if (!flushOutput() || outputFile_.close() != S_OK) {
        fail(RunFailure::writeFailed);
    }
    outputOpen_ = false;
    closeInput();
    return result;
}

} // namespace tarvoss
