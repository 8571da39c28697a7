// Buffered RIFF file I/O on POSIX files and in-memory files.
#include "RiffFile.h"

#include "LittleEndian.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvoss {

namespace {

constexpr FourCC riffId = makeFourCC("RIFF");
constexpr FourCC listId = makeFourCC("LIST");
constexpr std::int64_t largestChunkOffset = 0xFFFFFFFF;

bool hasFormType(FourCC id) {
    return id == riffId || id == listId;
}

} // namespace

RiffFile::RiffFile() = default;

RiffFile::~RiffFile() {
    close();
}

bool RiffFile::openForReading(const char* fileName) {
    close();
    if (fileName == nullptr) {
        return false;
    }
    int fd;
    do {
        fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    fd_ = fd;
    writable_ = false;
    buffer_ = std::make_unique_for_overwrite<unsigned char[]>(bufferSize);
    return true;
}

bool RiffFile::create(const char* fileName) {
    close();
    if (fileName == nullptr) {
        return false;
    }
    int fd;
    do {
        fd = ::open(fileName, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    // Emptied only when it holds something: truncating an empty file would make some file
    // systems write it out on close, as if an old file's contents were being replaced.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || (status.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    writable_ = true;
    buffer_ = std::make_unique_for_overwrite<unsigned char[]>(bufferSize);
    return true;
}

bool RiffFile::openMemory(std::vector<unsigned char> bytes) {
    close();
    memory_ = std::move(bytes);
    memoryFile_ = true;
    writable_ = false;
    buffer_ = std::make_unique_for_overwrite<unsigned char[]>(bufferSize);
    return true;
}

bool RiffFile::isOpen() const {
    return fd_ >= 0 || memoryFile_;
}

bool RiffFile::readAt(std::int64_t offset, unsigned char* into, std::size_t count,
                      std::size_t& got) {
    got = 0;
    if (memoryFile_) {
        if (offset < static_cast<std::int64_t>(memory_.size())) {
            got = std::min(count, memory_.size() - static_cast<std::size_t>(offset));
            std::memcpy(into, memory_.data() + offset, got);
        }
        return true;
    }
    while (got < count) {
        const ssize_t n = ::pread(fd_, into + got, count - got, offset + got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool RiffFile::writeAt(std::int64_t offset, const unsigned char* from, std::size_t count,
                       std::size_t& done) {
    done = 0;
    if (!writable_) {
        return false;
    }
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, from + done, count - done, offset + done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// On failure the window keeps its bytes and stays dirty, so that a later flush tries again.
bool RiffFile::flushWindow() {
    if (!dirty_) {
        return true;
    }
    std::size_t done = 0;
    if (!writeAt(windowOffset_, buffer_.get(), valid_, done)) {
        return false;
    }
    dirty_ = false;
    return true;
}

// An empty window at offset; its bytes are read in only when they are asked for.
bool RiffFile::moveWindow(std::int64_t offset) {
    if (!flushWindow()) {
        return false;
    }
    windowOffset_ = offset;
    next_ = 0;
    valid_ = 0;
    return true;
}

bool RiffFile::fillWindow() {
    std::size_t got = 0;
    if (!readAt(windowOffset_, buffer_.get(), bufferSize, got)) {
        return false;
    }
    valid_ = got;
    return true;
}

std::int64_t RiffFile::read(void* buffer, std::size_t count) {
    if (!isOpen()) {
        return -1;
    }
    auto* into = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        if (next_ == valid_) {
            if (!moveWindow(windowOffset_ + static_cast<std::int64_t>(next_)) || !fillWindow()) {
                return -1;
            }
            if (valid_ == 0) {
                break;
            }
        }
        const std::size_t n = std::min(count - done, valid_ - next_);
        std::memcpy(into + done, buffer_.get() + next_, n);
        next_ += n;
        done += n;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t RiffFile::write(const void* data, std::size_t count) {
    if (!isOpen() || !writable_) {
        return -1;
    }
    const auto* from = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < count) {
        if (next_ == bufferSize &&
            !moveWindow(windowOffset_ + static_cast<std::int64_t>(bufferSize))) {
            return -1;
        }
        const std::size_t n = std::min(count - done, bufferSize - next_);
        std::memcpy(buffer_.get() + next_, from + done, n);
        next_ += n;
        done += n;
        valid_ = std::max(valid_, next_);
        dirty_ = true;
    }
    return static_cast<std::int64_t>(done);
}

bool RiffFile::readExact(void* buffer, std::size_t count) {
    return read(buffer, count) == static_cast<std::int64_t>(count);
}

bool RiffFile::writeExact(const void* data, std::size_t count) {
    return write(data, count) == static_cast<std::int64_t>(count);
}

std::int64_t RiffFile::seek(std::int64_t offset) {
    if (!isOpen() || offset < 0) {
        return -1;
    }
    if (offset >= windowOffset_ && offset - windowOffset_ <= static_cast<std::int64_t>(valid_)) {
        next_ = static_cast<std::size_t>(offset - windowOffset_);
        return offset;
    }
    if (!moveWindow(offset)) {
        return -1;
    }
    return offset;
}

std::int64_t RiffFile::position() const {
    return windowOffset_ + static_cast<std::int64_t>(next_);
}

std::int64_t RiffFile::length() const {
    if (memoryFile_) {
        return static_cast<std::int64_t>(memory_.size());
    }
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0) {
        return -1;
    }
    const std::int64_t buffered = dirty_ ? windowOffset_ + static_cast<std::int64_t>(valid_) : 0;
    return std::max<std::int64_t>(status.st_size, buffered);
}

bool RiffFile::readThrough(void* into, std::size_t count, std::size_t& got) {
    got = 0;
    if (!isOpen() || !flushWindow()) {
        return false;
    }
    const std::int64_t at = position();
    const bool ok = readAt(at, static_cast<unsigned char*>(into), count, got);
    return seek(at + static_cast<std::int64_t>(got)) >= 0 && ok;
}

bool RiffFile::writeThrough(const void* from, std::size_t count, std::size_t& put) {
    put = 0;
    if (!isOpen() || !writable_ || !flushWindow()) {
        return false;
    }
    const std::int64_t at = position();
    const bool ok = writeAt(at, static_cast<const unsigned char*>(from), count, put);
    // The window may hold bytes that the write has just replaced in the file.
    return moveWindow(at + static_cast<std::int64_t>(put)) && ok;
}

bool RiffFile::descend(ChunkInfo& chunk) {
    const std::int64_t start = position();
    unsigned char header[8];
    if (!isOpen() || start + 8 > largestChunkOffset || !readExact(header, sizeof header)) {
        return false;
    }
    ChunkInfo found;
    found.id = littleEndian::load32(header);
    found.size = littleEndian::load32(header + 4);
    found.dataOffset = static_cast<std::uint32_t>(start + 8);
    if (hasFormType(found.id)) {
        unsigned char formType[4];
        if (!readExact(formType, sizeof formType)) {
            return false;
        }
        found.formType = littleEndian::load32(formType);
    }
    chunk = found;
    return true;
}

bool RiffFile::findChunk(ChunkInfo& chunk, const ChunkInfo& parent) {
    if (!isOpen()) {
        return false;
    }
    // Offsets in 64 bits: a parent's end and a step over a chunk can pass 32 bits, and every
    // step moves on by at least a header, so the search ends.
    const std::int64_t parentStart =
        static_cast<std::int64_t>(parent.dataOffset) + (hasFormType(parent.id) ? 4 : 0);
    const std::int64_t parentEnd =
        static_cast<std::int64_t>(parent.dataOffset) + static_cast<std::int64_t>(parent.size);
    std::int64_t at = std::max(position(), parentStart);
    while (at + 8 <= parentEnd && at + 8 <= largestChunkOffset) {
        unsigned char header[8];
        if (seek(at) != at || !readExact(header, sizeof header)) {
            return false;
        }
        const FourCC id = littleEndian::load32(header);
        const std::uint32_t size = littleEndian::load32(header + 4);
        if (id == chunk.id) {
            ChunkInfo found;
            found.id = id;
            found.size = size;
            found.dataOffset = static_cast<std::uint32_t>(at + 8);
            if (hasFormType(id)) {
                unsigned char formType[4];
                if (!readExact(formType, sizeof formType)) {
                    return false;
                }
                found.formType = littleEndian::load32(formType);
            }
            chunk = found;
            return true;
        }
        at += 8 + static_cast<std::int64_t>(size) + (size & 1);
    }
    return false;
}

bool RiffFile::ascend(ChunkInfo& chunk) {
    if (!isOpen()) {
        return false;
    }
    if ((chunk.flags & ChunkInfo::createdFlag) != 0) {
        const std::int64_t end = position();
        const std::int64_t size = end - static_cast<std::int64_t>(chunk.dataOffset);
        if (size < 0 || size > largestChunkOffset) {
            return false;
        }
        static constexpr unsigned char pad = 0;
        if ((size & 1) != 0 && !writeExact(&pad, 1)) {
            return false;
        }
        unsigned char sizeField[4];
        littleEndian::store32(sizeField, static_cast<std::uint32_t>(size));
        if (seek(static_cast<std::int64_t>(chunk.dataOffset) - 4) < 0 ||
            !writeExact(sizeField, sizeof sizeField)) {
            return false;
        }
        chunk.size = static_cast<std::uint32_t>(size);
    }
    const std::int64_t past = static_cast<std::int64_t>(chunk.dataOffset) +
                              static_cast<std::int64_t>(chunk.size) + (chunk.size & 1);
    return seek(past) == past;
}

bool RiffFile::createChunk(ChunkInfo& chunk) {
    const std::int64_t start = position();
    if (!isOpen() || !writable_ || start + 8 > largestChunkOffset) {
        return false;
    }
    unsigned char header[8];
    littleEndian::store32(header, chunk.id);
    littleEndian::store32(header + 4, chunk.size);
    if (!writeExact(header, sizeof header)) {
        return false;
    }
    chunk.dataOffset = static_cast<std::uint32_t>(start + 8);
    chunk.flags = ChunkInfo::createdFlag;
    return true;
}

bool RiffFile::createRiffChunk(ChunkInfo& chunk) {
    const std::int64_t start = position();
    if (!isOpen() || !writable_ || start + 12 > largestChunkOffset) {
        return false;
    }
    unsigned char header[12];
    littleEndian::store32(header, riffId);
    littleEndian::store32(header + 4, chunk.size);
    littleEndian::store32(header + 8, chunk.formType);
    if (!writeExact(header, sizeof header)) {
        return false;
    }
    chunk.id = riffId;
    chunk.dataOffset = static_cast<std::uint32_t>(start + 8);
    chunk.flags = ChunkInfo::createdFlag;
    return true;
}

void RiffFile::fillState(BufferState& state) {
    unsigned char* start = buffer_.get();
    state.flags = dirty_ ? BufferState::dirtyFlag : 0;
    state.start = start;
    state.startOffset = windowOffset_;
    state.next = start + next_;
    state.endRead = start + valid_;
    state.endWrite = writable_ ? start + bufferSize : start;
}

bool RiffFile::absorbState(const BufferState& state) {
    unsigned char* start = buffer_.get();
    if (!isOpen() || state.start != start || state.startOffset != windowOffset_ ||
        state.next < start || state.next > start + bufferSize) {
        return false;
    }
    const auto at = static_cast<std::size_t>(state.next - start);
    if ((state.flags & BufferState::dirtyFlag) != 0) {
        if (!writable_) {
            return false;
        }
        dirty_ = true;
        valid_ = std::max(valid_, at);
    } else if (at > valid_) {
        return false;
    }
    next_ = at;
    return true;
}

bool RiffFile::takeBuffer(BufferState& state) {
    if (!isOpen()) {
        return false;
    }
    fillState(state);
    return true;
}

bool RiffFile::handBackBuffer(const BufferState& state) {
    return absorbState(state);
}

bool RiffFile::refillBuffer(BufferState& state) {
    if (!absorbState(state) || !moveWindow(position()) || !fillWindow()) {
        return false;
    }
    fillState(state);
    return true;
}

bool RiffFile::flushBuffer(BufferState& state) {
    if (!absorbState(state) || !moveWindow(position())) {
        return false;
    }
    fillState(state);
    return true;
}

bool RiffFile::flush() {
    return isOpen() && flushWindow();
}

bool RiffFile::close() {
    if (!isOpen()) {
        return true;
    }
    bool ok = flushWindow();
    if (fd_ >= 0 && ::close(fd_) != 0) {
        ok = false;
    }
    release();
    return ok;
}

void RiffFile::release() {
    fd_ = -1;
    memoryFile_ = false;
    writable_ = false;
    memory_ = {};
    buffer_.reset();
    windowOffset_ = 0;
    next_ = 0;
    valid_ = 0;
    dirty_ = false;
}

} // namespace tarvoss
