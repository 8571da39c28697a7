// Encoding through libsndfile.
#include "SndFileSink.h"

#include "OutputRate.h"
#include "SampleCodec.h"
#include "SndFileLibrary.h"

namespace tarvoss::formats {

namespace {

int subtypeOf(const SoundFormat& format) {
    const bool unsigned8 = format.container == Container::wave ||
                           format.container == Container::rf64 ||
                           format.container == Container::w64;
    switch (format.encoding) {
    case Encoding::pcm8:
        return unsigned8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    case Encoding::pcm16:
        return SF_FORMAT_PCM_16;
    case Encoding::pcm24:
        return SF_FORMAT_PCM_24;
    case Encoding::pcm32:
        return SF_FORMAT_PCM_32;
    case Encoding::float32:
        return SF_FORMAT_FLOAT;
    case Encoding::float64:
        return SF_FORMAT_DOUBLE;
    case Encoding::lossy:
        break;
    }
    switch (format.container) {
    case Container::vorbis:
        return SF_FORMAT_VORBIS;
    case Container::opus:
        return SF_FORMAT_OPUS;
    case Container::mp3:
        return SF_FORMAT_MPEG_LAYER_III;
    default:
        return 0;
    }
}

int majorOf(Container container) {
    switch (container) {
    case Container::wave:
        return SF_FORMAT_WAV;
    case Container::rf64:
        return SF_FORMAT_RF64;
    case Container::w64:
        return SF_FORMAT_W64;
    case Container::aiff:
        return SF_FORMAT_AIFF;
    case Container::flac:
        return SF_FORMAT_FLAC;
    case Container::vorbis:
    case Container::opus:
        return SF_FORMAT_OGG;
    case Container::mp3:
        return SF_FORMAT_MPEG;
    }
    return 0;
}

int stringTypeOf(TagKind kind) {
    switch (kind) {
    case TagKind::title:
        return SF_STR_TITLE;
    case TagKind::copyright:
        return SF_STR_COPYRIGHT;
    case TagKind::software:
        return SF_STR_SOFTWARE;
    case TagKind::artist:
        return SF_STR_ARTIST;
    case TagKind::comment:
        return SF_STR_COMMENT;
    case TagKind::date:
        return SF_STR_DATE;
    case TagKind::album:
        return SF_STR_ALBUM;
    case TagKind::license:
        return SF_STR_LICENSE;
    case TagKind::trackNumber:
        return SF_STR_TRACKNUMBER;
    case TagKind::genre:
        return SF_STR_GENRE;
    }
    return 0;
}

} // namespace

int sndfileFormatCode(const SoundFormat& format) {
    if (!holds(format.container, format.encoding)) {
        return 0;
    }
    const int subtype = subtypeOf(format);
    return subtype == 0 ? 0 : majorOf(format.container) | subtype;
}

struct SndFileSink::Handle {
    const SndFileCalls* sf = nullptr;
    SNDFILE* sound = nullptr;
    ~Handle() {
        if (sound != nullptr) {
            sf->close(sound);
        }
    }
};

SndFileSink::SndFileSink(const SoundFormat& format, const FrameFormat& blockFormat)
    : handle_(std::make_unique<Handle>()), soundFormat_(format), blockFormat_(blockFormat) {}

SndFileSink::~SndFileSink() = default;

std::unique_ptr<SndFileSink> SndFileSink::create(const std::string& path, const SoundFormat& format,
                                                 const std::vector<Tag>& tags,
                                                 const FrameFormat& blockFormat,
                                                 std::string& error) {
    std::string why;
    const SndFileCalls* sf = sndfile(why);
    if (sf == nullptr) {
        error = "cannot write " + describe(format) + " to '" + path + "': " + why;
        return nullptr;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(format.sampleRate);
    info.channels = static_cast<int>(format.channels);
    info.format = sndfileFormatCode(format);
    // A rate the container cannot hold is named with the rates it takes, before any work.
    const std::string rateRefusal = outputRateRefusal(format);
    if (info.format == 0 || !rateRefusal.empty() || sf->formatCheck(&info) == 0) {
        error = "cannot write " + describe(format) + " to '" + path + "'";
        if (!rateRefusal.empty()) {
            error += ": " + rateRefusal;
        }
        return nullptr;
    }
    std::unique_ptr<SndFileSink> sink(new SndFileSink(format, blockFormat));
    sink->handle_->sf = sf;
    sink->handle_->sound = sf->open(path.c_str(), SFM_WRITE, &info);
    if (sink->handle_->sound == nullptr) {
        error = "cannot create '" + path + "': " + sf->strerror(nullptr);
        return nullptr;
    }
    for (const Tag& tag : tags) {
        sf->setString(sink->handle_->sound, stringTypeOf(tag.kind), tag.text.c_str());
    }
    return sink;
}

bool SndFileSink::write(const FrameBlock& block) {
    if (failed_ || handle_->sound == nullptr) {
        return false;
    }
    const SndFileCalls& sf = *handle_->sf;
    SNDFILE* sound = handle_->sound;
    const auto frames = static_cast<sf_count_t>(block.frames());
    const std::size_t samples = block.frames() * block.format().channels;
    sf_count_t written = 0;
    const Encoding encoding = soundFormat_.encoding;
    if (encoding == Encoding::float64) {
        doubles_.resize(samples);
        samplesToDouble(block, doubles_.data());
        written = sf.writeDouble(sound, doubles_.data(), frames);
    } else if (encoding == Encoding::float32 || encoding == Encoding::lossy) {
        if (block.format().type == SampleType::float32) {
            written = sf.writeFloat(sound, block.samples<float>().data(), frames);
        } else {
            floats_.resize(samples);
            samplesToFloat(block, floats_.data());
            written = sf.writeFloat(sound, floats_.data(), frames);
        }
    } else if (block.format().type == SampleType::int16) {
        written = sf.writeShort(sound, block.samples<std::int16_t>().data(), frames);
    } else {
        // Left-justified: libsndfile keeps the bits that the encoding holds.
        ints_.resize(samples);
        samplesToInt32(block, ints_.data());
        written = sf.writeInt(sound, ints_.data(), frames);
    }
    if (written > 0) {
        framesWritten_ += static_cast<std::uint64_t>(written);
    }
    if (written != frames) {
        failed_ = true;
        return false;
    }
    return true;
}

bool SndFileSink::finish() {
    if (handle_->sound == nullptr) {
        return !failed_;
    }
    // The FLAC and MP3 encoders write their headers with the first frames: without frames
    // they would leave an empty file that nothing opens, so the header is written now.
    if (framesWritten_ == 0 &&
        (soundFormat_.container == Container::flac || soundFormat_.container == Container::mp3)) {
        handle_->sf->command(handle_->sound, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }
    handle_->sf->writeSync(handle_->sound);
    const bool closed = handle_->sf->close(handle_->sound) == 0;
    handle_->sound = nullptr;
    return closed && !failed_;
}

} // namespace tarvoss::formats
