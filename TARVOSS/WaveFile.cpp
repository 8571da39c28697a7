// Reading and writing WAVE files: header parsing and layout, sample data through the I/O buffer,
// and the size fix-ups on close.
#include "WaveFile.h"

#include "LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tarvoss {

namespace {

constexpr FourCC riffId = makeFourCC("RIFF");
constexpr FourCC waveId = makeFourCC("WAVE");
constexpr FourCC fmtId = makeFourCC("fmt ");
constexpr FourCC factId = makeFourCC("fact");
constexpr FourCC dataId = makeFourCC("data");

constexpr std::uint16_t pcmTag = 1;
constexpr std::size_t formatFieldsSize = 16; // formatTag to bitsPerSample
// Has to be 18, the 16 bytes above plus extraSize: writtenDataOffset counts 18, and the extra
// bytes are read and written directly behind the record.
constexpr std::size_t formatRecordSize = sizeof(WaveFormat);

// The RIFF size field holds the file's length minus 8 and is 32 bits wide.
constexpr std::int64_t largestFileLength = std::int64_t{0xFFFFFFFF} + 8;

using littleEndian::load16;
using littleEndian::load32;
using littleEndian::store16;
using littleEndian::store32;

// Where the samples of a file written with this format start: the RIFF header, the "fmt "
// chunk with its record and pad byte, the "fact" chunk and the "data" chunk's header.
std::int64_t writtenDataOffset(const WaveFormat& format) {
    // For PCM the record is 16 bytes and the samples start at 12 + 8 + 16 + 0 + 12 + 8 = 56. A
    // record with 22 extra bytes is 40 long and gives 80; with 1 extra byte it is 19 long and
    // takes a pad byte.
    const std::int64_t record = format.formatTag == 1 ? 16 : std::int64_t{18} + format.extraSize;
    return 12 + 8 + record + (record & 1) + 12 + 8;
}

// The most sample bytes a "data" chunk starting at dataOffset can take while the whole file,
// pad byte included, still fits the RIFF size field. Always even: one more byte would need a pad.
std::int64_t largestDataSizeFrom(std::uint32_t dataOffset) {
    // With dataOffset 56 the room is 4294967303 - 56 = 4294967247, which clearing the lowest bit
    // turns into 4294967246.
    const std::int64_t room = largestFileLength - dataOffset;
    return room > 0 ? room & ~std::int64_t{1} : 0;
}

} // namespace

WaveFile::WaveFile() = default;

// The result of close is dropped here, so a caller that must know whether a written file was
// finished has to call close itself first.
WaveFile::~WaveFile() {
    close();
    freeFormat();
}

// format_ points into formatStorage_, so both are dropped together. A pointer obtained from
// format() is dangling after this.
void WaveFile::freeFormat() {
    format_ = nullptr;
    formatStorage_.reset();
}

const WaveFormat* WaveFile::format() const {
    return format_;
}

std::uint32_t WaveFile::dataSize() const {
    return dataSize_;
}

// Takes the smaller of what the file still holds and what the chunk still promises;
// chunkInfo_.size counts down as samples are read. With 1000 bytes promised but 600 left in the
// file the answer is 600.
std::uint64_t WaveFile::dataBytesLeft() const {
    if (mode_ != readMode || !handle_.isOpen()) {
        return 0;
    }
    const std::int64_t inFile = handle_.length() - handle_.position();
    return static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(inFile, 0, std::int64_t{chunkInfo_.size}));
}

bool WaveFile::isOpen() const {
    return handle_.isOpen();
}

ResultCode WaveFile::startReading() {
    ResultCode result = readHeader();
    if (result != S_OK) {
        handle_.close();
        return result;
    }
    result = startData();
    if (result == S_OK) {
        // Kept apart from chunkInfo_.size, which the reads count down, so dataSize() goes on
        // giving the size the header declared.
        dataSize_ = chunkInfo_.size;
    }
    return result;
}

// An open file is closed first; the data chunk's place and size are forgotten.
void WaveFile::startOpen() {
    if (handle_.isOpen()) {
        // Runs while mode_ is still that of the old file, so a written file gets its sizes fixed.
        // That close can fail and leave the file open; the handle's own close then lets go of it
        // regardless.
        close();
        handle_.close();
    }
    writeInfoTaken_ = false;
    dataEnd_ = -1;
    dataSize_ = 0;
}

ResultCode WaveFile::openMemory(std::vector<unsigned char> bytes) {
    startOpen();
    mode_ = readMode;
    freeFormat();
    if (!handle_.openMemory(std::move(bytes))) {
        return E_FAIL;
    }
    return startReading();
}

ResultCode WaveFile::open(const char* fileName, const WaveFormat* format, std::int32_t mode) {
    startOpen();

    if (mode == readMode) {
        mode_ = readMode;
        if (fileName == nullptr) {
            return E_INVALIDARG;
        }
        freeFormat();
        if (!handle_.openForReading(fileName)) {
            return E_FAIL;
        }
        return startReading();
    }

    // Any mode other than readMode means writing. The stored format is not freed on this path, so
    // the format passed in may be the one this object read from an earlier file.
    mode_ = mode;
    if (format == nullptr) {
        return E_INVALIDARG;
    }
    if (!handle_.create(fileName)) {
        return E_FAIL;
    }
    const ResultCode result = writeHeader(format);
    if (result != S_OK) {
        handle_.close();
        return result;
    }
    return startData();
}

// Builds the new record in local storage and sets format_ only at the end, so after any failure
// format() is null rather than half filled.
ResultCode WaveFile::readHeader() {
    freeFormat();
    if (!handle_.descend(riffInfo_) || riffInfo_.id != riffId || riffInfo_.formType != waveId) {
        return E_FAIL;
    }
    ChunkInfo fmtInfo;
    fmtInfo.id = fmtId;
    if (!handle_.findChunk(fmtInfo, riffInfo_) || fmtInfo.size < formatFieldsSize) {
        return E_FAIL;
    }
    unsigned char fields[formatRecordSize];
    if (handle_.read(fields, formatFieldsSize) != static_cast<std::int64_t>(formatFieldsSize)) {
        return E_FAIL;
    }
    // A PCM record has no extra bytes, whatever the chunk's size; any other record carries its
    // extraSize and extra bytes straight after the first 16 bytes.
    std::uint16_t extraSize = 0;
    if (load16(fields) != pcmTag) {
        if (handle_.read(fields + formatFieldsSize, 2) != 2) {
            return E_FAIL;
        }
        extraSize = load16(fields + formatFieldsSize);
    }
    // One block holds the record and its extra bytes behind it, the layout writeHeader expects
    // when it is handed a format to copy.
    auto storage = std::make_unique<unsigned char[]>(formatRecordSize + extraSize);
    // Nothing runs a destructor for this record, as freeFormat only releases the bytes, so
    // WaveFormat has to stay trivially destructible.
    auto* record = ::new (storage.get()) WaveFormat{};
    record->formatTag = load16(fields);
    record->channels = load16(fields + 2);
    record->samplesPerSecond = load32(fields + 4);
    record->avgBytesPerSecond = load32(fields + 8);
    record->blockAlign = load16(fields + 12);
    record->bitsPerSample = load16(fields + 14);
    record->extraSize = extraSize;
    if (extraSize != 0 &&
        handle_.read(storage.get() + formatRecordSize, extraSize) != std::int64_t{extraSize}) {
        return E_FAIL;
    }
    if (!handle_.ascend(fmtInfo)) {
        return E_FAIL;
    }
    // Moving the pointer leaves the bytes where they are, so record stays valid.
    formatStorage_ = std::move(storage);
    format_ = record;
    return S_OK;
}

// Writes the chunks in the order and sizes that writtenDataOffset adds up; a change to either must
// be made in both, or largestDataSize no longer matches the file.
ResultCode WaveFile::writeHeader(const WaveFormat* format) {
    if (format == nullptr) {
        return E_INVALIDARG;
    }
    riffInfo_ = ChunkInfo{};
    riffInfo_.formType = waveId;
    if (!handle_.createRiffChunk(riffInfo_)) {
        return E_FAIL;
    }
    chunkInfo_ = ChunkInfo{};
    chunkInfo_.id = fmtId;
    chunkInfo_.size = formatFieldsSize;
    if (!handle_.createChunk(chunkInfo_)) {
        return E_FAIL;
    }
    unsigned char fields[formatRecordSize];
    store16(fields, format->formatTag);
    store16(fields + 2, format->channels);
    store32(fields + 4, format->samplesPerSecond);
    store32(fields + 8, format->avgBytesPerSecond);
    store16(fields + 12, format->blockAlign);
    store16(fields + 14, format->bitsPerSample);
    store16(fields + 16, format->extraSize);
    const bool pcm = format->formatTag == pcmTag;
    const std::size_t fieldCount = pcm ? formatFieldsSize : formatRecordSize;
    if (handle_.write(fields, fieldCount) != static_cast<std::int64_t>(fieldCount)) {
        return E_FAIL;
    }
    if (!pcm && format->extraSize != 0) {
        // The extra bytes are taken from the memory right behind the caller's struct, so a non-PCM
        // format with a non-zero extraSize must come in a block that really holds them.
        const auto* extra = reinterpret_cast<const unsigned char*>(format) + formatRecordSize;
        if (handle_.write(extra, format->extraSize) != std::int64_t{format->extraSize}) {
            return E_FAIL;
        }
    }
    if (!handle_.ascend(chunkInfo_)) {
        return E_FAIL;
    }
    // Stays 0xFFFFFFFF while the file is being written, so that a file left unfinished says so.
    ChunkInfo factInfo;
    factInfo.id = factId;
    if (!handle_.createChunk(factInfo)) {
        return E_FAIL;
    }
    unsigned char unfinished[4];
    store32(unfinished, 0xFFFFFFFF);
    if (handle_.write(unfinished, sizeof unfinished) != 4 || !handle_.ascend(factInfo)) {
        return E_FAIL;
    }
    return S_OK;
}

// Reading: finds the "data" chunk. Writing: creates it and takes the I/O buffer, which the write
// methods then fill through writeInfo_.
ResultCode WaveFile::startData() {
    if (!handle_.isOpen()) {
        return CO_E_NOTINITIALIZED;
    }
    if (mode_ == readMode) {
        // The search starts again at the first chunk, just past the 4-byte form type, so a "data"
        // chunk that stands before "fmt " is found too.
        const std::int64_t firstChunk = std::int64_t{riffInfo_.dataOffset} + 4;
        if (handle_.seek(firstChunk) != firstChunk) {
            return E_FAIL;
        }
        chunkInfo_ = ChunkInfo{};
        chunkInfo_.id = dataId;
        return handle_.findChunk(chunkInfo_, riffInfo_) ? S_OK : E_FAIL;
    }
    chunkInfo_ = ChunkInfo{};
    chunkInfo_.id = dataId;
    if (!handle_.createChunk(chunkInfo_)) {
        return E_FAIL;
    }
    // The header goes out now: a file that cannot take it fails the open, not the last close.
    if (!handle_.flush() || !handle_.takeBuffer(writeInfo_)) {
        return E_FAIL;
    }
    // While this is true the buffer is held in writeInfo_ and must be handed back before the
    // handle itself seeks or writes.
    writeInfoTaken_ = true;
    return S_OK;
}

// Gives either the whole count or a failure with bytesRead 0. The count is cut to what the chunk
// has left: asking for 100 with 60 left reads 60 with S_OK, and at the end of the chunk 0 with
// S_OK.
ResultCode WaveFile::read(void* buffer, std::uint32_t size, std::uint32_t* bytesRead) {
    if (!handle_.isOpen()) {
        return CO_E_NOTINITIALIZED;
    }
    if (buffer == nullptr || bytesRead == nullptr) {
        return E_INVALIDARG;
    }
    *bytesRead = 0;
    if (mode_ != readMode) {
        return E_FAIL;
    }
    BufferState info;
    if (!handle_.takeBuffer(info)) {
        return E_FAIL;
    }
    const std::uint32_t count = std::min(size, chunkInfo_.size);
    chunkInfo_.size -= count;
    auto* into = static_cast<unsigned char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        if (info.next >= info.endRead) {
            // A refill that succeeds but brings no bytes means the file ends before its chunk
            // does. That fails here, while the span form of read returns the bytes there are.
            if (!handle_.refillBuffer(info) || info.next >= info.endRead) {
                handle_.handBackBuffer(info);
                return E_FAIL;
            }
        }
        const auto n = static_cast<std::uint32_t>(
            std::min<std::ptrdiff_t>(count - done, info.endRead - info.next));
        std::memcpy(into + done, info.next, n);
        info.next += n;
        done += n;
    }
    if (!handle_.handBackBuffer(info)) {
        return E_FAIL;
    }
    *bytesRead = count;
    return S_OK;
}

// The narrowing cannot lose anything: even 65535 extra bytes put the samples at 65594.
std::uint64_t WaveFile::largestDataSize(const WaveFormat& format) {
    return static_cast<std::uint64_t>(
        largestDataSizeFrom(static_cast<std::uint32_t>(writtenDataOffset(format))));
}

// Reads past the I/O buffer into the caller's block and, unlike the other read, returns what a
// shortened file still has, with endedEarly set.
WaveFile::Transfer WaveFile::read(std::span<unsigned char> into) {
    Transfer transfer;
    if (!handle_.isOpen()) {
        transfer.result = CO_E_NOTINITIALIZED;
        return transfer;
    }
    if (mode_ != readMode) {
        transfer.result = E_FAIL;
        return transfer;
    }
    // An empty span or a used-up chunk returns before the file is touched, with endedEarly not
    // set.
    const std::size_t count = std::min<std::size_t>(into.size(), chunkInfo_.size);
    if (count == 0) {
        return transfer;
    }
    if (!handle_.readThrough(into.data(), count, transfer.bytes)) {
        transfer.result = E_FAIL;
    }
    // Bytes that arrived before a failure count as read too, so the chunk's remainder keeps step
    // with what the caller was given.
    chunkInfo_.size -= static_cast<std::uint32_t>(transfer.bytes);
    if (transfer.result == S_OK && transfer.bytes < count) {
        // Nothing more can come: the rest of the chunk is not in the file.
        transfer.endedEarly = true;
        // Later reads then find nothing left and end normally, and dataBytesLeft gives 0.
        chunkInfo_.size = 0;
    }
    return transfer;
}

// Hands the buffer back, writes the block straight to the file and takes the buffer again, so
// calls to both write methods can be mixed. Only whole frames count in the result.
WaveFile::Transfer WaveFile::write(std::span<const unsigned char> data, std::uint32_t frameBytes) {
    Transfer transfer;
    if (!handle_.isOpen()) {
        transfer.result = CO_E_NOTINITIALIZED;
        return transfer;
    }
    if (!writeInfoTaken_ || frameBytes == 0) {
        transfer.result = E_FAIL;
        return transfer;
    }
    // Bytes stored through the buffer count; the block goes after them.
    writeInfo_.flags |= BufferState::dirtyFlag;
    if (!handle_.handBackBuffer(writeInfo_)) {
        transfer.result = E_FAIL;
        return transfer;
    }
    // Cleared while the buffer is away: if a step below fails, later writes are refused and close
    // does not hand back a buffer it does not hold.
    writeInfoTaken_ = false;
    const std::int64_t written = handle_.position() - std::int64_t{chunkInfo_.dataOffset};
    // The limit is rounded down to whole frames: with samples from 56 and 4-byte frames,
    // 4294967246 becomes 4294967244.
    const std::int64_t largest =
        largestDataSizeFrom(chunkInfo_.dataOffset) / frameBytes * std::int64_t{frameBytes};
    const std::int64_t room = std::max<std::int64_t>(largest - written, 0);
    // A trailing part of a frame is left out: 10 bytes with 4-byte frames write 8, and the call
    // then reports E_FAIL because not everything went in.
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(data.size()), room) / frameBytes *
        frameBytes);
    const std::int64_t start = handle_.position();
    std::size_t put = 0;
    const bool ok = handle_.writeThrough(data.data(), count, put);
    // If the write stops after 10 bytes of 4-byte frames, 8 are reported and the position goes
    // back to the end of the second frame.
    transfer.bytes = put / frameBytes * frameBytes;
    if (!ok && transfer.bytes != put) {
        // A frame that went in only in part is not part of the data.
        handle_.seek(start + static_cast<std::int64_t>(transfer.bytes));
    }
    // Taken again even after a failed write, so that close or another write carries on from the
    // last whole frame.
    if (!handle_.takeBuffer(writeInfo_)) {
        transfer.result = E_FAIL;
        return transfer;
    }
    writeInfoTaken_ = true;
    if (!ok || count != data.size()) {
        transfer.result = E_FAIL;
    }
    return transfer;
}

ResultCode WaveFile::write(std::uint32_t size, const void* data, std::uint32_t* bytesWritten) {
    if (!handle_.isOpen()) {
        return CO_E_NOTINITIALIZED;
    }
    if (data == nullptr || bytesWritten == nullptr) {
        return E_INVALIDARG;
    }
    *bytesWritten = 0;
    if (!writeInfoTaken_) {
        return E_FAIL;
    }
    // The position comes from writeInfo_, since the bytes stored through the buffer are counted
    // there while it is held.
    const std::int64_t written = writeInfo_.position() - std::int64_t{chunkInfo_.dataOffset};
    const std::int64_t room =
        std::max<std::int64_t>(largestDataSizeFrom(chunkInfo_.dataOffset) - written, 0);
    const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(size, room));
    const auto* from = static_cast<const unsigned char*>(data);
    std::uint32_t done = 0;
    while (done < count) {
        if (writeInfo_.next >= writeInfo_.endWrite) {
            // The bytes were copied in through next, without the handle taking part, so the buffer
            // has to be marked as changed before it is flushed.
            writeInfo_.flags |= BufferState::dirtyFlag;
            if (!handle_.flushBuffer(writeInfo_)) {
                return E_FAIL;
            }
        }
        const auto n = static_cast<std::uint32_t>(
            std::min<std::ptrdiff_t>(count - done, writeInfo_.endWrite - writeInfo_.next));
        std::memcpy(writeInfo_.next, from + done, n);
        writeInfo_.next += n;
        done += n;
        *bytesWritten = done;
    }
    // Data cut off at the size limit is a failure, although the part that fitted was written and
    // bytesWritten says how much.
    return count == size ? S_OK : E_FAIL;
}

// For a written file: ends the "data" and RIFF chunks, then goes back to mark the "fact" chunk as
// finished. For reading it just closes and gives S_OK, even when nothing is open.
ResultCode WaveFile::close() {
    if (mode_ == readMode) {
        handle_.close();
        return S_OK;
    }
    if (!handle_.isOpen()) {
        return CO_E_NOTINITIALIZED;
    }
    // Every step below can be run again: a failed close leaves the file open, and the next one
    // starts over from the end of the samples with the chunks as they were created.
    if (writeInfoTaken_) {
        writeInfo_.flags |= BufferState::dirtyFlag;
        if (!handle_.handBackBuffer(writeInfo_)) {
            return E_FAIL;
        }
        writeInfoTaken_ = false;
    }
    // The first attempt notes where the samples end; a repeated one has to seek there, because the
    // steps below move the position to the start of the file.
    if (dataEnd_ < 0) {
        dataEnd_ = handle_.position();
    } else if (handle_.seek(dataEnd_) != dataEnd_) {
        return E_FAIL;
    }
    if (!handle_.ascend(chunkInfo_)) {
        return E_FAIL;
    }
    // Works on a copy, so riffInfo_ is still as created when close has to be repeated.
    ChunkInfo riff = riffInfo_;
    if (!handle_.ascend(riff)) {
        return E_FAIL;
    }
    // The "fact" chunk lies before the samples. Its 0xFFFFFFFF is replaced by 0 only after both
    // chunks above were ended.
    handle_.seek(0);
    if (!handle_.descend(riff)) {
        return E_FAIL;
    }
    ChunkInfo factInfo;
    factInfo.id = factId;
    if (handle_.findChunk(factInfo, riff)) {
        static constexpr unsigned char finished[4] = {0, 0, 0, 0};
        handle_.write(finished, sizeof finished);
        handle_.ascend(factInfo);
    }
    // Flushing before the handle closes lets a failure show while the file is still open, so close
    // can be tried again.
    if (!handle_.ascend(riff) || !handle_.flush()) {
        return E_FAIL;
    }
    return handle_.close() ? S_OK : E_FAIL;
}

} // namespace tarvoss
