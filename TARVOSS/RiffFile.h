// Buffered RIFF file I/O on POSIX files and in-memory files: chunk descent, search, creation and
// ascent, plain reads, writes and seeks, and direct access to the I/O buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvoss {

// A chunk id as it sits in the file: four characters, the first in the lowest byte.
using FourCC = std::uint32_t;

constexpr FourCC makeFourCC(const char (&text)[5]) {
    return static_cast<FourCC>(static_cast<unsigned char>(text[0])) |
           static_cast<FourCC>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<FourCC>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<FourCC>(static_cast<unsigned char>(text[3])) << 24;
}

// One chunk as descend, findChunk and createChunk describe it.
struct ChunkInfo {
    static constexpr std::uint32_t createdFlag = 0x1; // written by createChunk; ascend fixes it up

    FourCC id = 0;
    std::uint32_t size = 0;       // data bytes, form type included for a RIFF chunk
    FourCC formType = 0;          // RIFF and LIST chunks only
    std::uint32_t dataOffset = 0; // file offset of the first data byte (the form type, if any)
    std::uint32_t flags = 0;
};

// The I/O buffer while its owner works on it directly. The bytes from next up to endRead are
// file data not yet consumed; a writer may store bytes from next up to endWrite and must then
// set dirtyFlag so that they reach the file.
struct BufferState {
    static constexpr std::uint32_t dirtyFlag = 0x10000000;

    std::uint32_t flags = 0;
    unsigned char* next = nullptr;
    unsigned char* endRead = nullptr;
    unsigned char* endWrite = nullptr;
    unsigned char* start = nullptr;
    std::int64_t startOffset = 0; // file offset of *start

    // The file offset that next stands for.
    std::int64_t position() const { return startOffset + (next - start); }
};

// One open file. Every operation returns false (or -1) on failure, including I/O errors of the
// underlying file; sizes read from the file never make a search leave its parent chunk, loop or
// overflow. Not copyable; the destructor closes what is open, dropping a failure.
class RiffFile {
public:
    static constexpr std::size_t bufferSize = 64 * 1024;

    RiffFile();
    ~RiffFile();
    RiffFile(const RiffFile&) = delete;
    RiffFile& operator=(const RiffFile&) = delete;

    // An existing file, read only.
    bool openForReading(const char* fileName);
    // A new file, or an existing one emptied, for reading and writing.
    bool create(const char* fileName);
    // The bytes given, read only; the file keeps them until it is closed.
    bool openMemory(std::vector<unsigned char> bytes);

    bool isOpen() const;

    // Reads the chunk header at the current position into chunk (for a RIFF or LIST chunk also
    // its form type) and leaves the position after it.
    bool descend(ChunkInfo& chunk);
    // Searches parent's chunks from the current position for the first whose id is chunk.id and
    // leaves the position at its first data byte (after the form type of a RIFF or LIST chunk).
    // Fails when the parent's extent or the file ends first.
    bool findChunk(ChunkInfo& chunk, const ChunkInfo& parent);
    // Moves to just past the chunk and its pad byte. A chunk made by createChunk first gets its
    // true size, the bytes between its data offset and the current position, written into its
    // header, and a zero pad byte after its data when that size is odd.
    bool ascend(ChunkInfo& chunk);
    // Writes a chunk header (id, size) at the current position and marks the chunk as created.
    bool createChunk(ChunkInfo& chunk);
    // Writes a RIFF header (the id "RIFF", size, chunk.formType) at the current position.
    bool createRiffChunk(ChunkInfo& chunk);

    // The count of bytes moved, fewer at the end of the file; -1 on failure.
    std::int64_t read(void* buffer, std::size_t count);
    std::int64_t write(const void* data, std::size_t count);
    // Moves to an absolute offset; the new position, or -1 on failure.
    std::int64_t seek(std::int64_t offset);
    std::int64_t position() const;
    // The file's length in bytes, -1 when it cannot be told.
    std::int64_t length() const;

    // Block transfers straight between the caller's bytes and the file at the current position,
    // without passing through the I/O buffer, which is written out first; the position moves
    // on by the count moved. got / put say how many bytes went, also on failure (false); a read
    // that meets the end of the file succeeds with fewer. Not while the buffer is taken.
    bool readThrough(void* into, std::size_t count, std::size_t& got);
    bool writeThrough(const void* from, std::size_t count, std::size_t& put);

    // Hands the I/O buffer to the caller; no other operation may be used until it is handed back.
    bool takeBuffer(BufferState& state);
    // Takes the buffer back as the caller left it; a dirty state makes its stored bytes count.
    bool handBackBuffer(const BufferState& state);
    // Hand back, then fill the buffer with the file's bytes from state's position on; at the end
    // of the file it comes back empty (next == endRead) and still succeeds.
    bool refillBuffer(BufferState& state);
    // Hand back, then write out what is buffered and give an empty buffer starting at state's
    // position.
    bool flushBuffer(BufferState& state);

    // Writes out what is buffered.
    bool flush();
    // Writes out what is buffered and releases the file; the file is released even on failure.
    bool close();

private:
    bool readAt(std::int64_t offset, unsigned char* into, std::size_t count, std::size_t& got);
    bool writeAt(std::int64_t offset, const unsigned char* from, std::size_t count,
                 std::size_t& done);
    bool flushWindow();
    bool moveWindow(std::int64_t offset);
    bool fillWindow();
    bool readExact(void* buffer, std::size_t count);
    bool writeExact(const void* data, std::size_t count);
    void fillState(BufferState& state);
    bool absorbState(const BufferState& state);
    void release();

    int fd_ = -1;
    bool memoryFile_ = false;
    bool writable_ = false;
    std::vector<unsigned char> memory_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::int64_t windowOffset_ = 0; // file offset of buffer_[0]
    std::size_t next_ = 0;          // current position within the window
    std::size_t valid_ = 0;         // bytes of the window that mirror the file
    bool dirty_ = false;            // the window holds bytes the file has not got yet
};

} // namespace tarvoss
