// Skipping the ID3v2 tags a file starts with.
#include "Id3Prefix.h"

#include <algorithm>
#include <cstring>

namespace tarvoss::formats {

namespace {

constexpr std::uint64_t headerBytes = 10;
constexpr unsigned char footerFlag = 0x10;
constexpr std::uint64_t libraryLookAhead = 12;

// The size in the header's last four bytes, seven bits each. Like libsndfile, the top bits are
// left out even where a damaged header sets them, so that the tag ends where it looks for what
// follows.
std::uint64_t syncsafeSize(const unsigned char* bytes) {
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i) {
        size = (size << 7) | (bytes[i] & 0x7fu);
    }
    return size;
}

} // namespace

std::vector<std::uint64_t> offsetsAfterId3Tags(ByteInput& input) {
    const std::uint64_t size = input.size();
    std::vector<std::uint64_t> offsets;
    std::uint64_t end = 0;
    while (end < size) {
        const std::vector<unsigned char> header = readBytes(input, end, headerBytes);
        if (header.size() < headerBytes || std::memcmp(header.data(), "ID3", 3) != 0) {
            break;
        }
        std::uint64_t tag = headerBytes + syncsafeSize(header.data() + 6);
        if ((header[5] & footerFlag) != 0) {
            tag += headerBytes;
        }
        end = std::min(size, end + tag);
        if (end < size) {
            offsets.push_back(end);
        }
    }
    if (!offsets.empty() && offsets.front() < libraryLookAhead && libraryLookAhead < size) {
        offsets.insert(offsets.begin() + 1, libraryLookAhead);
    }
    return offsets;
}

WindowInput::WindowInput(std::unique_ptr<ByteInput> input, std::uint64_t offset)
    : input_(std::move(input)), offset_(std::min(offset, input_->size())),
      size_(input_->size() - offset_) {}

std::int64_t WindowInput::readAt(std::uint64_t offset, void* into, std::size_t count) {
    if (offset >= size_) {
        return 0;
    }
    return input_->readAt(offset_ + offset, into,
                          static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset)));
}

} // namespace tarvoss::formats
