// ID3v2 tags at the start of a file: MP3 files begin with them, and so do files of other
// containers that a tagging program prefixed with one. libsndfile skips such tags and reads what
// follows as whatever it finds; a WAVE file after the tag with an odd LIST chunk makes its open
// loop for ever. The open path reads the container after the tags itself instead.
#pragma once

#include "ByteInput.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvoss::formats {

// The offsets after the ID3v2 tags at the start of the input where another container may begin:
// the end of each tag (its 10 header bytes and the syncsafe size it gives; when its flags say it
// has a footer, both before and after the footer), following the tags that start at any of
// them, and byte 12 when the first tag ends before it, where libsndfile looks next (its header
// reads have taken 12 bytes by then). In file order, none past the end; none when the input does
// not start with a tag.
std::vector<std::uint64_t> offsetsAfterId3Tags(ByteInput& input);

// The bytes of an input from an offset on, as an input of their own.
class WindowInput final : public ByteInput {
public:
    WindowInput(std::unique_ptr<ByteInput> input, std::uint64_t offset);
    std::uint64_t size() const override { return size_; }
    std::int64_t readAt(std::uint64_t offset, void* into, std::size_t count) override;

private:
    std::unique_ptr<ByteInput> input_;
    std::uint64_t offset_;
    std::uint64_t size_;
};

} // namespace tarvoss::formats
