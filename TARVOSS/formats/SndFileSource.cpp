// Decoding through libsndfile, reading the bytes through its virtual I/O.
#include "SndFileSource.h"

#include "SndFileLibrary.h"
#include "run/UsableCores.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace tarvoss::formats {

namespace {

// The reading position that libsndfile's virtual I/O keeps in the input, and the bytes read
// ahead of it: the decoders ask for a few hundred bytes at a time (an MP3 file's frames), which
// would otherwise be a system call each.
struct VirtualFile {
    static constexpr std::size_t aheadBytes = 64 * 1024;

    ByteInput* input = nullptr;
    sf_count_t position = 0;
    std::vector<unsigned char> ahead; // the input's bytes from aheadStart on
    sf_count_t aheadStart = 0;
};

sf_count_t virtualLength(void* user) {
    return static_cast<sf_count_t>(static_cast<VirtualFile*>(user)->input->size());
}

sf_count_t virtualSeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<VirtualFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->position;
    } else if (whence == SEEK_END) {
        base = static_cast<sf_count_t>(file->input->size());
    }
    if (offset < 0 && base + offset < 0) {
        return -1;
    }
    file->position = base + offset;
    return file->position;
}

sf_count_t virtualRead(void* into, sf_count_t count, void* user) {
    auto* file = static_cast<VirtualFile*>(user);
    if (count <= 0 || file->position < 0) {
        return 0;
    }
    const auto wanted = static_cast<std::size_t>(count);
    const auto aheadEnd = file->aheadStart + static_cast<sf_count_t>(file->ahead.size());
    if (file->position < file->aheadStart || file->position + count > aheadEnd) {
        if (wanted >= VirtualFile::aheadBytes) {
            // A large read goes straight into the caller's memory.
            const std::int64_t got =
                file->input->readAt(static_cast<std::uint64_t>(file->position), into, wanted);
            if (got <= 0) {
                return 0;
            }
            file->position += got;
            return got;
        }
        file->ahead.resize(VirtualFile::aheadBytes);
        const std::int64_t got = file->input->readAt(static_cast<std::uint64_t>(file->position),
                                                     file->ahead.data(), file->ahead.size());
        file->ahead.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        file->aheadStart = file->position;
    }
    const auto offset = static_cast<std::size_t>(file->position - file->aheadStart);
    const std::size_t given = std::min(wanted, file->ahead.size() - offset);
    std::memcpy(into, file->ahead.data() + offset, given);
    file->position += static_cast<sf_count_t>(given);
    return static_cast<sf_count_t>(given);
}

sf_count_t virtualWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t virtualTell(void* user) {
    return static_cast<VirtualFile*>(user)->position;
}

std::optional<Container> containerOf(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
        return Container::wave;
    case SF_FORMAT_RF64:
        return Container::rf64;
    case SF_FORMAT_W64:
        return Container::w64;
    case SF_FORMAT_AIFF:
        return Container::aiff;
    case SF_FORMAT_FLAC:
        return Container::flac;
    case SF_FORMAT_OGG:
        if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) {
            return Container::opus;
        }
        if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) {
            return Container::vorbis;
        }
        return std::nullopt;
    case SF_FORMAT_MPEG:
        return Container::mp3;
    default:
        return std::nullopt;
    }
}

std::optional<Encoding> encodingOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return Encoding::pcm8;
    case SF_FORMAT_PCM_16:
        return Encoding::pcm16;
    case SF_FORMAT_PCM_24:
        return Encoding::pcm24;
    case SF_FORMAT_PCM_32:
        return Encoding::pcm32;
    case SF_FORMAT_FLOAT:
        return Encoding::float32;
    case SF_FORMAT_DOUBLE:
        return Encoding::float64;
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return Encoding::lossy;
    default:
        return std::nullopt;
    }
}

constexpr struct {
    int stringType;
    TagKind kind;
} stringTypes[] = {
    {SF_STR_TITLE, TagKind::title},
    {SF_STR_COPYRIGHT, TagKind::copyright},
    {SF_STR_SOFTWARE, TagKind::software},
    {SF_STR_ARTIST, TagKind::artist},
    {SF_STR_COMMENT, TagKind::comment},
    {SF_STR_DATE, TagKind::date},
    {SF_STR_ALBUM, TagKind::album},
    {SF_STR_LICENSE, TagKind::license},
    {SF_STR_TRACKNUMBER, TagKind::trackNumber},
    {SF_STR_GENRE, TagKind::genre},
};

} // namespace

struct SndFileSource::Handle {
    const SndFileCalls* sf = nullptr;
    VirtualFile file;
    SF_VIRTUAL_IO io{virtualLength, virtualSeek, virtualRead, virtualWrite, virtualTell};
    SF_INFO info{};
    SNDFILE* sound = nullptr;

    // Decodes up to frames frames of the sample type into into; the count decoded.
    sf_count_t decode(SampleType type, unsigned char* into, sf_count_t frames) const {
        sf_count_t got = 0;
        switch (type) {
        case SampleType::int16:
            got = sf->readShort(sound, reinterpret_cast<short*>(into), frames);
            break;
        case SampleType::int32:
            got = sf->readInt(sound, reinterpret_cast<int*>(into), frames);
            break;
        case SampleType::float32:
            got = sf->readFloat(sound, reinterpret_cast<float*>(into), frames);
            break;
        case SampleType::float64:
            got = sf->readDouble(sound, reinterpret_cast<double*>(into), frames);
            break;
        }
        return got < 0 ? 0 : got;
    }

    // Opens libsndfile over the input; false when it cannot read it as sound.
    bool openOver(const SndFileCalls* calls, ByteInput* input) {
        sf = calls;
        file.input = input;
        sound = sf->openVirtual(&io, SFM_READ, &info, &file);
        return sound != nullptr;
    }

    ~Handle() {
        if (sound != nullptr) {
            sf->close(sound);
        }
    }
};

// A handle as the segment decoding uses it: the source's own, or another over the same bytes.
class SndFileSource::HandleDecoder final : public FrameDecoder {
public:
    HandleDecoder(std::unique_ptr<Handle> owned, Handle& handle, SampleType type)
        : owned_(std::move(owned)), handle_(handle), type_(type) {}
    bool seek(std::uint64_t frame) override {
        const auto at = static_cast<sf_count_t>(frame);
        return handle_.sf->seek(handle_.sound, at, SEEK_SET) == at;
    }
    std::size_t decode(unsigned char* into, std::size_t frames) override {
        return static_cast<std::size_t>(
            handle_.decode(type_, into, static_cast<sf_count_t>(frames)));
    }
    bool failed() const override { return handle_.sf->error(handle_.sound) != SF_ERR_NO_ERROR; }

private:
    std::unique_ptr<Handle> owned_;
    Handle& handle_;
    SampleType type_;
};

SndFileSource::SndFileSource(std::unique_ptr<ByteInput> input)
    : input_(std::move(input)), handle_(std::make_unique<Handle>()) {}

SndFileSource::~SndFileSource() = default;

std::unique_ptr<SndFileSource> SndFileSource::open(std::unique_ptr<ByteInput> input,
                                                   std::string& error) {
    const SndFileCalls* sf = sndfile(error);
    if (sf == nullptr) {
        return nullptr;
    }
    std::unique_ptr<SndFileSource> source(new SndFileSource(std::move(input)));
    Handle& handle = *source->handle_;
    if (!handle.openOver(sf, source->input_.get())) {
        error = std::string("a file that cannot be decoded (") + sf->strerror(nullptr) + ")";
        return nullptr;
    }
    const SF_INFO& info = handle.info;
    const std::optional<Container> container = containerOf(info.format);
    const std::optional<Encoding> encoding = encodingOf(info.format);
    if (!container || !encoding) {
        SF_FORMAT_INFO described{};
        described.format = info.format & SF_FORMAT_SUBMASK;
        sf->command(nullptr, SFC_GET_FORMAT_INFO, &described, sizeof described);
        error = std::string("a file of ") +
                (described.name != nullptr ? described.name : "unknown") +
                " samples, which cannot be levelled; convert it to PCM first";
        return nullptr;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        error = "a file without channels or sample rate";
        return nullptr;
    }
    source->soundFormat_ =
        SoundFormat{*container, *encoding, static_cast<std::uint32_t>(info.channels),
                    static_cast<std::uint32_t>(info.samplerate)};
    source->format_ = frameFormatFor(source->soundFormat_);
    // Lossy decoders give only an estimate; seekable lossless files give the true count.
    const bool counted = info.frames > 0 && info.frames != std::numeric_limits<sf_count_t>::max();
    if (*encoding != Encoding::lossy && counted) {
        source->declaredFrames_ = static_cast<std::uint64_t>(info.frames);
    }
    if (counted || info.frames == 0) {
        source->frameBound_ = static_cast<std::uint64_t>(info.frames);
    }
    // A header that opens is no promise of sound: a file whose first frame cannot be decoded
    // holds none that can be levelled. One that decodes no frame and says it has none is an
    // empty recording.
    source->firstFrame_.resize(source->format_.frameBytes());
    if (handle.decode(source->format_.type, source->firstFrame_.data(), 1) == 0) {
        source->firstFrame_.clear();
        source->ended_ = true;
        source->frameBound_ = 0;
        const int failure = sf->error(handle.sound);
        if (failure != SF_ERR_NO_ERROR || source->frameBound_.value_or(0) > 0) {
            error = std::string("a ") + containerName(*container) +
                    " file whose sound cannot be decoded: not even its first frame";
            if (source->declaredFrames_) {
                error += " of " + std::to_string(*source->declaredFrames_);
            }
            error += " can be read";
            if (failure != SF_ERR_NO_ERROR) {
                error += std::string(" (") + sf->strerror(handle.sound) + ")";
            }
            return nullptr;
        }
    }
    return source;
}

void SndFileSource::startSegments() {
    // Vorbis decoding takes most of a run's time, and libsndfile seeks in it to the frame: a
    // stream of a few segments and more is decoded on up to four threads, as many as the cores
    // the run may use.
    const unsigned cores = usableCores();
    constexpr std::uint64_t fewestSegments = 4;
    if (soundFormat_.container != Container::vorbis || cores < 2 || !frameBound_ ||
        *frameBound_ < fewestSegments * SegmentDecode::defaultSegmentFrames) {
        return;
    }
    continuous_ = std::make_unique<HandleDecoder>(nullptr, *handle_, format_.type);
    const SndFileCalls* sf = handle_->sf;
    ByteInput* input = input_.get();
    const SampleType type = format_.type;
    SegmentDecode::Open open = [sf, input, type]() -> std::unique_ptr<FrameDecoder> {
        auto handle = std::make_unique<Handle>();
        if (!handle->openOver(sf, input)) {
            return nullptr;
        }
        Handle& opened = *handle;
        return std::make_unique<HandleDecoder>(std::move(handle), opened, type);
    };
    // The first frame was decoded at open: the segments start after it.
    segments_ = std::make_unique<SegmentDecode>(std::move(open), *continuous_, 1,
                                                format_.frameBytes(), std::min(cores, 4u));
}

ReadResult SndFileSource::read(FrameBlock& block) {
    ReadResult result;
    block.setFrames(0);
    if (ended_ || block.capacity() == 0) {
        result.status = ended_ ? ReadResult::Status::end : ReadResult::Status::ok;
        return result;
    }
    const std::size_t frameBytes = format_.frameBytes();
    const auto wanted = static_cast<sf_count_t>(block.capacity());
    sf_count_t got = 0;
    if (!firstFrame_.empty()) {
        std::memcpy(block.data(), firstFrame_.data(), frameBytes);
        firstFrame_.clear();
        got = 1;
    }
    if (!segmentsTried_) {
        segmentsTried_ = true;
        startSegments();
    }
    unsigned char* const into = block.data() + got * frameBytes;
    got += segments_ ? static_cast<sf_count_t>(
                           segments_->decode(into, static_cast<std::size_t>(wanted - got)))
                     : handle_->decode(format_.type, into, wanted - got);
    block.setFrames(static_cast<std::size_t>(got));
    framesRead_ += static_cast<std::uint64_t>(got);
    result.frames = static_cast<std::size_t>(got);
    result.bytes = static_cast<std::uint64_t>(got) * frameBytes;
    if (got < wanted) {
        ended_ = true;
        if (handle_->sf->error(handle_->sound) != SF_ERR_NO_ERROR) {
            result.status = ReadResult::Status::failed;
        } else if (declaredFrames_ && framesRead_ < *declaredFrames_) {
            result.status = ReadResult::Status::truncated;
        } else {
            result.status = ReadResult::Status::end;
        }
    }
    return result;
}

std::vector<Tag> SndFileSource::tags() const {
    std::vector<Tag> tags;
    for (const auto& type : stringTypes) {
        const char* text = handle_->sf->getString(handle_->sound, type.stringType);
        if (text != nullptr && text[0] != '\0') {
            tags.push_back({type.kind, text});
        }
    }
    return tags;
}

} // namespace tarvoss::formats
