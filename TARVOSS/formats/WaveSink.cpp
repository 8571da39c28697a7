// Writing a WAVE or RF64 file: header, copied chunks, sample data and the sizes fixed up at the
// end. Runs of zero bytes are left as holes, so long silences take no disk space.
#include "WaveSink.h"

#include "LittleEndian.h"
#include "SampleCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvoss::formats {

namespace {

namespace le = tarvoss::littleEndian;

constexpr std::size_t bufferBytes = 1 << 20;
// The most one write call hands the kernel. The page cache gives a write folios as large as its
// length allows, and when the machine's free memory runs short large ones (a megabyte) are slow
// to allocate and clear: an hour of float samples written a whole 2 MiB block at a time took
// 1.4-3 x the wall time of the same bytes in pieces of this size in most series of interleaved
// rounds, and the same in the others, where memory was plentiful.
constexpr std::size_t writePieceBytes = 1 << 19;
constexpr std::size_t ds64Bytes = 28;

void appendChunkHeader(std::vector<unsigned char>& out, ChunkId id, std::uint32_t size) {
    unsigned char header[8];
    le::store32(header, id);
    le::store32(header + 4, size);
    out.insert(out.end(), header, header + 8);
}

void appendChunk(std::vector<unsigned char>& out, ChunkId id,
                 const std::vector<unsigned char>& bytes) {
    appendChunkHeader(out, id, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    if (bytes.size() % 2 != 0) {
        out.push_back(0);
    }
}

std::uint64_t chunkBytes(const CopiedChunk& chunk) {
    return 8 + chunk.bytes.size() + chunk.bytes.size() % 2;
}

bool isFloat(Encoding encoding) {
    return encoding == Encoding::float32 || encoding == Encoding::float64;
}

std::uint64_t headerBytes(const WaveSinkPlan& plan, std::size_t fmtBytes) {
    std::uint64_t bytes =
        12 + (plan.rf64 || plan.rf64IfLarge ? 8 + ds64Bytes : 0) + 8 + fmtBytes + fmtBytes % 2;
    if (isFloat(plan.encoding)) {
        bytes += 12;
    }
    for (const CopiedChunk& chunk : plan.beforeData) {
        bytes += chunkBytes(chunk);
    }
    return bytes + 8;
}

bool allZero(const unsigned char* bytes, std::size_t count) {
    return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

} // namespace

std::vector<unsigned char> plainFormatRecord(Encoding encoding, std::uint32_t channels,
                                             std::uint32_t sampleRate) {
    const bool floating = isFloat(encoding);
    std::vector<unsigned char> fmt(floating ? 18 : 16, 0);
    const auto sampleBytes = static_cast<std::uint32_t>(encodedBytes(encoding));
    const std::uint32_t blockAlign = sampleBytes * channels;
    le::store16(fmt.data(), floating ? 3 : 1);
    le::store16(fmt.data() + 2, static_cast<std::uint16_t>(channels));
    le::store32(fmt.data() + 4, sampleRate);
    le::store32(fmt.data() + 8, sampleRate * blockAlign);
    le::store16(fmt.data() + 12, static_cast<std::uint16_t>(blockAlign));
    le::store16(fmt.data() + 14, static_cast<std::uint16_t>(sampleBytes * 8));
    return fmt;
}

std::uint64_t waveFileBytes(const WaveSinkPlan& plan, std::uint64_t dataBytes) {
    const std::size_t fmtBytes =
        plan.fmt.empty() ? (isFloat(plan.encoding) ? 18 : 16) : plan.fmt.size();
    std::uint64_t bytes = headerBytes(plan, fmtBytes) + dataBytes + dataBytes % 2;
    for (const CopiedChunk& chunk : plan.afterData) {
        bytes += chunkBytes(chunk);
    }
    return bytes;
}

std::unique_ptr<WaveSink> WaveSink::create(const std::string& path, const WaveSinkPlan& plan,
                                           const FrameFormat& blockFormat, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot create '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    // Emptied only when it holds something: a file truncated to no bytes, or to the bytes it
    // has, is written out on close by some file systems (as an old file's contents being
    // replaced), which costs the closing thread most of a copy's time.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || (status.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
        error = "cannot empty '" + path + "': " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<WaveSink> sink(new WaveSink(fd, plan, blockFormat));
    if (!sink->flush()) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    return sink;
}

WaveSink::WaveSink(int fd, WaveSinkPlan plan, const FrameFormat& blockFormat)
    : fd_(fd), plan_(std::move(plan)), blockFormat_(blockFormat),
      frameBytes_(encodedBytes(plan_.encoding) * plan_.channels) {
    if (plan_.fmt.empty()) {
        plan_.fmt = plainFormatRecord(plan_.encoding, plan_.channels, plan_.sampleRate);
    }
    std::vector<unsigned char> out;
    const unsigned char riff[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    out.insert(out.end(), riff, riff + 12);
    if (plan_.rf64) {
        std::memcpy(out.data(), "RF64", 4);
        appendChunk(out, chunkId("ds64"), std::vector<unsigned char>(ds64Bytes, 0));
    } else if (plan_.rf64IfLarge) {
        appendChunk(out, chunkId("JUNK"), std::vector<unsigned char>(ds64Bytes, 0));
    }
    appendChunk(out, chunkId("fmt "), plan_.fmt);
    if (isFloat(plan_.encoding)) {
        factAt_ = out.size() + 8;
        appendChunk(out, chunkId("fact"), std::vector<unsigned char>(4, 0));
    }
    for (const CopiedChunk& chunk : plan_.beforeData) {
        appendChunk(out, chunk.id, chunk.bytes);
    }
    dataSizeAt_ = out.size() + 4;
    appendChunkHeader(out, chunkId("data"), 0);
    headerBytes_ = out.size();
    // Left uninitialised: only the bytes put or encoded into it are written.
    buffer_ = std::make_unique_for_overwrite<unsigned char[]>(std::max(bufferBytes, out.size()));
    std::memcpy(buffer_.get(), out.data(), out.size());
    buffered_ = out.size();
}

WaveSink::~WaveSink() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool WaveSink::writeAt(std::uint64_t offset, const unsigned char* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, bytes + done, std::min(writePieceBytes, count - done),
                                   static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    writtenEnd_ = std::max(writtenEnd_, offset + count);
    return true;
}

bool WaveSink::flush() {
    // The file is new: what is not written reads as zeros once finish sets its length.
    if (!allZero(buffer_.get(), buffered_) && !writeAt(fileOffset_, buffer_.get(), buffered_)) {
        failed_ = true;
        return false;
    }
    fileOffset_ += buffered_;
    buffered_ = 0;
    return true;
}

bool WaveSink::put(const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        const std::size_t n = std::min(bufferBytes - buffered_, count);
        std::memcpy(buffer_.get() + buffered_, bytes, n);
        buffered_ += n;
        bytes += n;
        count -= n;
        if (buffered_ == bufferBytes && !flush()) {
            return false;
        }
    }
    return true;
}

bool WaveSink::write(const FrameBlock& block) {
    if (failed_ || finished_) {
        return false;
    }
    const std::uint64_t dataBytes = framesWritten_ * frameBytes_;
    const std::uint64_t adding = std::uint64_t{block.frames()} * frameBytes_;
    if (!plan_.rf64 && !plan_.rf64IfLarge && waveFileBytes(plan_, dataBytes + adding) > riffLimit) {
        return false;
    }
    if (heldAsIs(plan_.encoding, blockFormat_.type)) {
        // The file holds the samples as the block does: after what is buffered, the block's
        // bytes go straight from it, without a copy through the buffer (a file of several
        // gigabytes in about half the time). Its all-zero pieces of a buffer's size are left as
        // holes, as flush leaves them.
        if (!flush()) {
            return false;
        }
        const unsigned char* const bytes = block.data();
        const std::size_t total = block.frames() * frameBytes_;
        std::size_t runStart = 0; // the first byte not yet written or left as a hole
        for (std::size_t at = 0; at <= total;) {
            const std::size_t count = std::min(bufferBytes, total - at);
            const bool hole = count > 0 && allZero(bytes + at, count);
            if ((hole || count == 0) && runStart < at &&
                !writeAt(fileOffset_ + runStart, bytes + runStart, at - runStart)) {
                failed_ = true;
                return false;
            }
            if (count == 0) {
                break;
            }
            at += count;
            if (hole) {
                runStart = at;
            }
        }
        fileOffset_ += total;
        framesWritten_ += block.frames();
        return true;
    }
    // Encoded straight into the buffer, as many frames at a time as it has room for; a buffer
    // without room for another frame is written at once, so every write starts with room.
    for (std::size_t done = 0; done < block.frames();) {
        const std::size_t frames =
            std::min((bufferBytes - buffered_) / frameBytes_, block.frames() - done);
        encodeSamples(block, done, frames, plan_.encoding, buffer_.get() + buffered_);
        buffered_ += frames * frameBytes_;
        done += frames;
        if (bufferBytes - buffered_ < frameBytes_ && !flush()) {
            return false;
        }
    }
    framesWritten_ += block.frames();
    return true;
}

bool WaveSink::finish() {
    if (finished_) {
        return !failed_;
    }
    finished_ = true;
    const std::uint64_t dataBytes = framesWritten_ * frameBytes_;
    bool ok = !failed_;
    if (ok && dataBytes % 2 != 0) {
        const unsigned char pad = 0;
        ok = put(&pad, 1);
    }
    for (const CopiedChunk& chunk : plan_.afterData) {
        std::vector<unsigned char> bytes;
        appendChunk(bytes, chunk.id, chunk.bytes);
        ok = ok && put(bytes.data(), bytes.size());
    }
    ok = ok && flush();
    const std::uint64_t total = fileOffset_;
    // Zeros left as holes at the end are the file's once its length takes them in.
    ok = ok && (writtenEnd_ == total || ::ftruncate(fd_, static_cast<off_t>(total)) == 0);

    unsigned char field[8];
    const auto patch32 = [&](std::uint64_t offset, std::uint64_t value) {
        le::store32(field, value > 0xffffffffull ? 0xffffffffu : static_cast<std::uint32_t>(value));
        return writeAt(offset, field, 4);
    };
    if (plan_.rf64IfLarge && total > riffLimit) {
        // The reserved chunk becomes the 64-bit sizes.
        ok = ok && writeAt(0, reinterpret_cast<const unsigned char*>("RF64"), 4) &&
             writeAt(12, reinterpret_cast<const unsigned char*>("ds64"), 4);
        plan_.rf64 = true;
    }
    if (plan_.rf64) {
        unsigned char ds64[24];
        le::store64(ds64, total - 8);
        le::store64(ds64 + 8, dataBytes);
        le::store64(ds64 + 16, framesWritten_);
        ok = ok && patch32(riffSizeAt_, 0xffffffffull) && writeAt(20, ds64, sizeof ds64) &&
             patch32(dataSizeAt_, 0xffffffffull);
    } else {
        ok = ok && patch32(riffSizeAt_, total - 8) && patch32(dataSizeAt_, dataBytes);
    }
    if (factAt_ != 0) {
        ok = ok && patch32(factAt_, framesWritten_);
    }
    if (::close(fd_) != 0) {
        ok = false;
    }
    fd_ = -1;
    failed_ = !ok;
    return ok;
}

} // namespace tarvoss::formats
