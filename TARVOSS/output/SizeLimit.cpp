// The size limits of the output forms.
#include "SizeLimit.h"

#include "formats/SampleCodec.h"

#include <algorithm>
#include <cstdio>

namespace tarvoss::output {

namespace {

// The bytes an output's header and metadata may take beside its sound: the chunks of the header
// and of the text tags, and the pictures and tags as an ID3 chunk holds them.
std::uint64_t roomBesideTheSound(const formats::Metadata* metadata) {
    std::uint64_t room = 64 * 1024;
    if (metadata == nullptr) {
        return room;
    }
    for (const formats::Picture& picture : metadata->pictures) {
        room += picture.data.size() + picture.mimeType.size() + picture.description.size() + 64;
    }
    for (const formats::Property& property : metadata->properties) {
        for (const std::string& value : property.values) {
            room += property.key.size() + value.size() + 64;
        }
    }
    for (const formats::Tag& tag : metadata->tags) {
        room += 2 * (tag.text.size() + 64); // in the ID3 chunk and in a text chunk of its own
    }
    return room;
}

} // namespace

std::optional<std::uint64_t> framesTheFormHolds(const formats::SoundFormat& format,
                                                const formats::Metadata* metadata) {
    if (format.container != formats::Container::aiff) {
        return std::nullopt;
    }
    const std::uint64_t frameBytes =
        std::uint64_t{formats::encodedBytes(format.encoding)} * format.channels;
    if (frameBytes == 0) {
        return std::nullopt;
    }
    // The FORM chunk's size (the file's less 8 bytes) and the COMM chunk's frame count are
    // 32-bit numbers.
    constexpr std::uint64_t largestSize = 0xffffffffull;
    const std::uint64_t room = roomBesideTheSound(metadata);
    const std::uint64_t soundBytes = room < largestSize ? largestSize - room : 0;
    return std::min(soundBytes / frameBytes, largestSize);
}

std::string tooLargeText(const formats::SoundFormat& format,
                         std::optional<std::uint64_t> inputFrames, std::uint64_t framesHeld) {
    const std::string form = formats::containerName(format.container);
    const std::string instead =
        "; give an OUTPUT ending in .wav (written as RF64 past 4 GiB), .w64 or .flac, or level "
        "the recording in shorter parts";
    const std::string limit = "(its 32-bit sizes end at 4 GiB)";
    if (inputFrames) {
        const double gibibytes = static_cast<double>(*inputFrames) *
                                 formats::encodedBytes(format.encoding) * format.channels /
                                 (1024.0 * 1024 * 1024);
        char size[32];
        std::snprintf(size, sizeof size, "%.2f", gibibytes);
        return "the input's " + std::to_string(*inputFrames) + " frames take " + size + " GiB as " +
               form + ", more than an " + form + " file can hold " + limit + instead;
    }
    return "the levelled frames reached " + std::to_string(framesHeld) + ", all that an " + form +
           " file can hold " + limit + ", before the input ended" + instead;
}

bool SizeLimitedSink::write(const FrameBlock& block) {
    if (limitReached_ || sink_.framesWritten() + block.frames() > frameLimit_) {
        limitReached_ = true;
        return false;
    }
    return sink_.write(block);
}

std::string SizeLimitedSink::failure() const {
    return limitReached_ ? tooLargeText(format_, std::nullopt, frameLimit_) : sink_.failure();
}

} // namespace tarvoss::output
