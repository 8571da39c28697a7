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
    // A tag that says it has a footer may end either side of it: libsndfile looks for what
    // follows where the tag would end without one, a careful reader after the footer. Both
    // places are judged, and the tags that follow either, each place once.
    std::vector<std::uint64_t> starts{0};
    for (std::size_t next = 0; next < starts.size(); ++next) {
        const std::uint64_t start = starts[next];
        const std::vector<unsigned char> header = readBytes(input, start, headerBytes);
        if (header.size() < headerBytes || std::memcmp(header.data(), "ID3", 3) != 0) {
            continue;
        }
        const std::uint64_t tag = headerBytes + syncsafeSize(header.data() + 6);
        const bool footer = (header[5] & footerFlag) != 0;
        for (const std::uint64_t length : {tag, footer ? tag + headerBytes : tag}) {
            const std::uint64_t end = start + length;
            if (end < size && std::find(offsets.begin(), offsets.end(), end) == offsets.end()) {
                offsets.push_back(end);
                starts.push_back(end);
            }
        }
    }
    std::sort(offsets.begin(), offsets.end());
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
