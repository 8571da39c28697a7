// Choosing the reader and the writer of a recording by what it holds.
#include "SoundInput.h"
#include "WaveClasses.h"

#include "AiffRate.h"
#include "FormatProbe.h"
#include "Id3Prefix.h"
#include "SampleCodec.h"
#include "SampleRate.h"
#include "SndFileLibrary.h"
#include "SndFileSink.h"
#include "SndFileSource.h"
#include "TagLibMetadata.h"
#include "VorbisHeaderCheck.h"
#include "WaveSink.h"
#include "WaveSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvoss::formats {

namespace {

// Opens a recording by looking at its bytes, then decides how the levelled result is to be written
// and creates the sink for it. Both open functions meet in openFrom, which probes the first bytes
// and hands the input to readWave or readOther; these fill one OpenedInput with source, format,
// metadata and notes, or with an error. planOutput turns that and the request into a format that
// the output container can hold. createSoundOutput must then get the same input, plan and request,
// since it takes the block format and metadata from the input and the encoding from the plan.
std::string channelRefusal(std::uint32_t channels) {
    return std::to_string(channels) +
           " channels; only mono and stereo recordings can be levelled (mix it down to stereo "
           "first)";
}

// These chunks describe or hold the samples themselves. They are kept out of the metadata because
// copies of them would contradict the ones that belong to the new file.
bool isFormatChunk(ChunkId id) {
    return id == chunkId("fmt ") || id == chunkId("fact") || id == chunkId("data") ||
           id == chunkId("ds64");
}

void readWave(OpenedInput& opened, std::unique_ptr<ByteInput> input) {
    WaveParse parse = parseWave(*input);
    if (!parse.layout) {
        opened.error = parse.error;
        return;
    }
    WaveLayout& layout = *parse.layout;
    opened.format = SoundFormat{layout.rf64 ? Container::rf64 : Container::wave, layout.encoding,
                                layout.channels, layout.sampleRate};
    if (layout.channels > 2) {
        opened.error = channelRefusal(layout.channels);
        return;
    }
    for (std::size_t i = 0; i < layout.chunks.size(); ++i) {
        const WaveChunk& chunk = layout.chunks[i];
        if (isFormatChunk(chunk.id)) {
            continue;
        }
        CopiedChunk copy{chunk.id, readBytes(*input, chunk.offset, chunk.size)};
        (i < layout.dataIndex ? opened.metadata.beforeData : opened.metadata.afterData)
            .push_back(std::move(copy));
    }
    if (layout.truncated()) {
        opened.notes.push_back(
            "the file ends before its data chunk does: " + std::to_string(layout.dataBytes) +
            " of " + std::to_string(layout.declaredDataBytes) +
            " bytes of sound are there, and those are levelled");
    }
    if (layout.cutChunk) {
        opened.notes.push_back("the file ends inside its '" + chunkName(*layout.cutChunk) +
                               "' chunk, which is not copied");
    }
    if (layout.unreadBytes > 0) {
        // Only a file of 4 GiB or more can have sizes that wrapped; in a smaller one the bytes
        // are no part of the recording.
        const bool wrapped = !layout.rf64 && input->size() >= (std::uint64_t{1} << 32);
        opened.notes.push_back(
            std::to_string(layout.unreadBytes) +
            " bytes at the end of the file lie past what its header describes and are not read" +
            (wrapped ? " (a header whose sizes wrapped past 4 GiB; such recordings need RF64)"
                     : ""));
    }
    // A last partial frame counts: it is read, completed with zero bytes.
    opened.frameBound =
        layout.blockAlign == 0 ? 0 : (layout.dataBytes + layout.blockAlign - 1) / layout.blockAlign;
    opened.waveLayout = layout;
    opened.source = std::make_unique<WaveSource>(std::move(input), std::move(layout));
}

void readOther(OpenedInput& opened, std::unique_ptr<ByteInput> input, Container container) {
    if (std::string why; sndfile(why) == nullptr) {
        opened.error =
            std::string(containerName(container)) + " is read through libsndfile, and " + why;
        opened.libraryMissing = true;
        return;
    }
    // libsndfile makes a rate it can hold of any an AIFF file gives (0 becomes 1 Hz, one that
    // is not a number 67108864 Hz): the file's own value is judged.
    if (container == Container::aiff) {
        if (const std::optional<double> rate = aiffSampleRate(*input)) {
            if (std::string refusal = sampleRateRefusal(*rate); !refusal.empty()) {
                opened.error = std::move(refusal);
                return;
            }
        }
    }
    if (container == Container::vorbis) {
        if (std::string refusal = vorbisHeaderRefusal(*input, opened.libraryMissing);
            !refusal.empty()) {
            opened.error = std::move(refusal);
            return;
        }
    }
    std::unique_ptr<SndFileSource> source = SndFileSource::open(std::move(input), opened.error);
    if (!source) {
        return;
    }
    opened.format = source->soundFormat();
    if (opened.format.channels > 2) {
        opened.error = channelRefusal(opened.format.channels);
        return;
    }
    opened.metadata.tags = source->tags();
    opened.frameBound = source->frameBound();
    opened.source = std::move(source);
}

OpenedInput openFrom(std::unique_ptr<ByteInput> input, const std::string* path);

// The container that starts at offset, read as a file of its own.
OpenedInput openContainerAt(std::unique_ptr<ByteInput> input, std::uint64_t offset,
                            Container container, const std::string* path) {
    const bool vowel = container == Container::aiff || container == Container::rf64 ||
                       container == Container::opus || container == Container::vorbis;
    const std::string found = std::string(vowel ? "an " : "a ") + containerName(container) +
                              " file at byte " + std::to_string(offset) + ", after an ID3 tag";
    OpenedInput opened = openFrom(std::make_unique<WindowInput>(std::move(input), offset), path);
    opened.containerOffset = offset;
    if (!opened.error.empty()) {
        opened.error = found + ", refused: " + opened.error;
    } else {
        opened.notes.insert(opened.notes.begin(), found + ": read from its own first byte");
    }
    return opened;
}

// The file after the ID3v2 tags it starts with, when what follows them is a container other than
// MP3: read from its own first byte by that container's reader, as a file of that container.
// libsndfile would skip the tags itself and read what follows through its own parsers, one of
// which (WAVE, with an odd LIST chunk) never returns from some such files.
std::optional<OpenedInput> openAfterId3Tags(std::unique_ptr<ByteInput>& input,
                                            const std::string* path) {
    for (const std::uint64_t offset : offsetsAfterId3Tags(*input)) {
        const std::vector<unsigned char> head = readBytes(*input, offset, 64);
        const Probe after = probeBytes(head);
        if (after.container && *after.container != Container::mp3) {
            return openContainerAt(std::move(input), offset, *after.container, path);
        }
        // An Ogg stream that the probe refuses (another codec, or a first page cut short): its
        // refusal, not libsndfile's reading of it.
        if (head.size() >= 4 && std::memcmp(head.data(), "OggS", 4) == 0) {
            OpenedInput refused;
            refused.error = "an Ogg stream at byte " + std::to_string(offset) +
                            ", after an ID3 tag, refused: " + after.refusal;
            return refused;
        }
        // The big-endian form of WAVE, which libsndfile's WAVE reader would read.
        if (head.size() >= 12 && std::memcmp(head.data(), "RIFX", 4) == 0 &&
            std::memcmp(head.data() + 8, "WAVE", 4) == 0) {
            OpenedInput refused;
            refused.error = "a big-endian (RIFX) WAVE file at byte " + std::to_string(offset) +
                            ", after an ID3 tag, which cannot be read; convert it to a WAVE file "
                            "first";
            return refused;
        }
    }
    return std::nullopt;
}

OpenedInput openFrom(std::unique_ptr<ByteInput> input, const std::string* path) {
    OpenedInput opened;
    const std::vector<unsigned char> head = readBytes(*input, 0, 64);
    const Probe probe = probeBytes(head);
    if (!probe.container) {
        opened.error = probe.refusal;
        return opened;
    }
    if (*probe.container == Container::mp3) {
        if (std::optional<OpenedInput> inner = openAfterId3Tags(input, path)) {
            return std::move(*inner);
        }
    }
    if (path != nullptr) {
        if (std::string mismatch = nameMismatch(*path, *probe.container); !mismatch.empty()) {
            opened.notes.push_back(mismatch + "; it is read as " + containerName(*probe.container));
        }
    }
    readTagsAndPictures(*input, *probe.container, opened.metadata);
    if (*probe.container == Container::wave || *probe.container == Container::rf64) {
        readWave(opened, std::move(input));
    } else {
        readOther(opened, std::move(input), *probe.container);
    }
    if (opened.error.empty() && opened.source) {
        opened.error = sampleRateRefusal(opened.format.sampleRate);
    }
    if (!opened.error.empty()) {
        opened.source.reset();
    } else if (opened.source) {
        opened.declaredFrames = opened.source->declaredFrames().value_or(0);
    }
    return opened;
}

// Writes the metadata's tags and pictures into libsndfile's output once it is finished, in place
// of all it holds: libsndfile knows only a few text fields, and names itself as the encoder of
// Ogg Vorbis streams.
class TaggingSink final : public FrameSink {
public:
    TaggingSink(std::unique_ptr<FrameSink> sink, std::string path, Container container,
                Metadata metadata)
        : sink_(std::move(sink)), path_(std::move(path)), container_(container),
          metadata_(std::move(metadata)) {}

    const FrameFormat& format() const override { return sink_->format(); }
    bool write(const FrameBlock& block) override { return sink_->write(block); }
    std::uint64_t framesWritten() const override { return sink_->framesWritten(); }
    bool finish() override {
        if (!sink_->finish()) {
            return false;
        }
        return writeTagsAndPictures(path_, container_, metadata_, failure_);
    }
    std::string failure() const override { return failure_.empty() ? sink_->failure() : failure_; }

private:
    std::unique_ptr<FrameSink> sink_;
    std::string path_;
    Container container_;
    Metadata metadata_;
    std::string failure_;
};

} // namespace

OpenedInput openSoundInput(const std::string& path) {
    OpenedInput opened;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        opened.error = errno == ENOENT ? "no such file" : std::strerror(errno);
        return opened;
    }
    if (S_ISDIR(status.st_mode)) {
        opened.error = "a folder, not a sound file";
        return opened;
    }
    if (!S_ISREG(status.st_mode)) {
        opened.error = "not a regular file";
        return opened;
    }
    int errorNumber = 0;
    std::unique_ptr<FileInput> input = FileInput::open(path, errorNumber);
    if (!input) {
        opened.error = std::string("cannot be read: ") + std::strerror(errorNumber);
        return opened;
    }
    opened = openFrom(std::move(input), &path);
    if (isPlain16BitWave(opened)) {
        // Read by the WAVE classes instead, which refuse what their reader refuses.
        opened.source = WaveClassesSource::open(path);
    }
    return opened;
}

OpenedInput openSoundBytes(std::span<const unsigned char> bytes) {
    return openFrom(std::make_unique<MemoryInput>(bytes), nullptr);
}

bool isPlain16BitWave(const OpenedInput& input) {
    if (!input.ok() || !input.waveLayout) {
        return false;
    }
    const WaveLayout& layout = *input.waveLayout;
    return input.containerOffset == 0 && !layout.rf64 && layout.fmt.size() >= 2 &&
           layout.fmt[0] == 1 && layout.fmt[1] == 0 && layout.encoding == Encoding::pcm16 &&
           layout.channels >= 1 && layout.channels <= 2;
}

std::optional<BitsChoice> parseBits(std::string_view text) {
    if (text == "16") {
        return BitsChoice::pcm16;
    }
    if (text == "24") {
        return BitsChoice::pcm24;
    }
    if (text == "32") {
        return BitsChoice::pcm32;
    }
    if (text == "float") {
        return BitsChoice::float32;
    }
    return std::nullopt;
}

OutputPlan planOutput(const OpenedInput& input, const OutputRequest& request) {
    OutputPlan plan;
    const SoundFormat& from = input.format;
    SoundFormat& to = plan.format;
    to = from;
    if (const std::optional<Container> named = containerForName(request.path)) {
        // An RF64 recording named .wav stays RF64.
        to.container = *named == Container::wave && from.container == Container::rf64
                           ? Container::rf64
                           : *named;
    }
    switch (request.bits) {
    case BitsChoice::keep:
        // Decoded lossy sound has more than 16 bits of detail, which 16-bit samples would
        // round away a second time.
        if (from.encoding == Encoding::lossy && !isLossy(to.container)) {
            to.encoding = Encoding::pcm24;
        }
        break;
    case BitsChoice::pcm16:
        to.encoding = Encoding::pcm16;
        break;
    case BitsChoice::pcm24:
        to.encoding = Encoding::pcm24;
        break;
    case BitsChoice::pcm32:
        to.encoding = Encoding::pcm32;
        break;
    case BitsChoice::float32:
        to.encoding = Encoding::float32;
        break;
    }
    if (isLossy(to.container)) {
        if (request.bits != BitsChoice::keep) {
            plan.notes.push_back(std::string("--bits does not apply to ") +
                                 containerName(to.container) + " output");
        }
        to.encoding = Encoding::lossy;
        if (isLossy(from.container)) {
            plan.notes.push_back(
                std::string("the ") + containerName(from.container) +
                " input is decoded and encoded again as " + containerName(to.container) +
                ", which loses a little quality; an OUTPUT ending in .flac or .wav keeps the "
                "levelled sound without a second loss");
        }
    } else if (!holds(to.container, to.encoding)) {
        plan.notes.push_back(std::string(containerName(to.container)) + " holds no " +
                             encodingName(to.encoding, to.container) +
                             " samples: written as 24-bit PCM");
        to.encoding = Encoding::pcm24;
    }
    // A WAVE input's chunks are copied byte for byte into a WAVE or RF64 output.
    const bool chunksCopied =
        input.waveLayout && (to.container == Container::wave || to.container == Container::rf64);
    if (request.keepMetadata && !chunksCopied) {
        if (std::string loss = metadataLoss(input.metadata, to.container); !loss.empty()) {
            plan.notes.push_back(std::move(loss));
        }
    }
    if (to.container == Container::rf64) {
        plan.rf64 = true;
    } else if (to.container == Container::wave) {
        WaveSinkPlan estimate;
        estimate.encoding = to.encoding;
        estimate.channels = to.channels;
        if (request.keepMetadata) {
            estimate.beforeData = input.metadata.beforeData;
            estimate.afterData = input.metadata.afterData;
        }
        // Levelling gives as many frames as it reads. A WAVE input's bound is what its file
        // holds, whatever its header claims; another's is a count that a damaged header may
        // overstate, so only the end of the run can tell.
        const std::optional<std::uint64_t> frames = input.frameBound;
        const bool large = !frames || waveFileBytes(estimate, *frames * encodedBytes(to.encoding) *
                                                                  to.channels) > riffLimit;
        if (large && input.waveLayout) {
            plan.rf64 = true;
            to.container = Container::rf64;
            plan.notes.push_back("the output passes 4 GiB: it is written as RF64");
        } else if (large) {
            plan.rf64IfLarge = true;
        }
    }
    return plan;
}

// True only when 16-bit PCM WAVE goes in and comes out with no chunks to carry over. Chunks in the
// input do not matter when the request drops metadata.
bool levelsThroughWaveClasses(const OpenedInput& input, const OutputPlan& plan,
                              const OutputRequest& request) {
    const bool noMetadata = !request.keepMetadata ||
                            (input.metadata.beforeData.empty() && input.metadata.afterData.empty());
    return isPlain16BitWave(input) && plan.format.container == Container::wave &&
           plan.format.encoding == Encoding::pcm16 && !plan.rf64 && noMetadata;
}

std::unique_ptr<FrameSink> createSoundOutput(const OpenedInput& input, const OutputPlan& plan,
                                             const OutputRequest& request, std::string& error) {
    const FrameFormat blocks = input.source ? input.source->format() : FrameFormat{};
    const SoundFormat& to = plan.format;
    const Metadata none;
    const Metadata& metadata = request.keepMetadata ? input.metadata : none;
    const auto* waveClasses = dynamic_cast<const WaveClassesSource*>(input.source.get());
    if (waveClasses != nullptr && levelsThroughWaveClasses(input, plan, request) &&
        !passesWaveClassesLimit(waveClasses->waveFormat(), input.frameBound.value_or(0))) {
        int errorNumber = 0;
        std::unique_ptr<FrameSink> sink =
            WaveClassesSink::create(request.path, waveClasses->waveFormat(), blocks, errorNumber);
        if (!sink) {
            error = "cannot create '" + request.path + "': " + std::strerror(errorNumber);
        }
        return sink;
    }
    if (to.container == Container::wave || to.container == Container::rf64) {
        WaveSinkPlan wave;
        wave.encoding = to.encoding;
        wave.channels = to.channels;
        wave.sampleRate = to.sampleRate;
        wave.rf64 = plan.rf64;
        wave.rf64IfLarge = plan.rf64IfLarge;
        if (input.waveLayout) {
            if (input.waveLayout->encoding == to.encoding) {
                wave.fmt = input.waveLayout->fmt;
            }
            wave.beforeData = metadata.beforeData;
            wave.afterData = metadata.afterData;
        } else if (to.container == Container::wave &&
                   (!metadata.properties.empty() || !metadata.pictures.empty())) {
            // Every tag and picture, in the chunks TagLib writes, after the data.
            wave.afterData = waveTagChunks(metadata);
        } else {
            wave.beforeData = infoChunkFor(metadata.tags);
        }
        return WaveSink::create(request.path, wave, blocks, error);
    }
    // libsndfile writes an Ogg Opus stream of no frames that other programs refuse to open.
    if (to.container == Container::opus && input.frameBound == 0) {
        error = "cannot write '" + request.path +
                "': the input holds no frames, and an Ogg Opus file without sound is one that "
                "other programs refuse; choose an OUTPUT ending in .flac, .ogg or .wav";
        return nullptr;
    }
    std::vector<Tag> tags = metadata.tags;
    if (input.waveLayout) {
        tags = tagsFromInfo(metadata.beforeData);
        for (Tag& tag : tagsFromInfo(metadata.afterData)) {
            tags.push_back(std::move(tag));
        }
    }
    std::unique_ptr<FrameSink> sink = SndFileSink::create(request.path, to, tags, blocks, error);
    // libsndfile puts ENCODER=libsndfile into every Ogg Vorbis stream's comment block, and no call
    // of its own leaves that out: without metadata the block is emptied once the file is done.
    const bool writerTagsOnItsOwn = to.container == Container::vorbis;
    if (sink && (request.keepMetadata || writerTagsOnItsOwn) &&
        holdsTagsAndPictures(to.container)) {
        sink = std::make_unique<TaggingSink>(std::move(sink), request.path, to.container, metadata);
    }
    return sink;
}

} // namespace tarvoss::formats
