// A 16-bit PCM WAVE file opened for reading or created for writing: the header, the data chunk
// and the result codes that callers check.
#pragma once

#include "RiffFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tarvoss {

using ResultCode = std::int32_t;
inline constexpr ResultCode S_OK = 0;
inline constexpr ResultCode E_INVALIDARG = static_cast<ResultCode>(0x80070057u);
inline constexpr ResultCode E_FAIL = static_cast<ResultCode>(0x80004005u);
inline constexpr ResultCode CO_E_NOTINITIALIZED = static_cast<ResultCode>(0x800401F0u);

// The format record as it sits in a "fmt " chunk: the 18-byte little-endian record, followed in
// memory by extraSize bytes that only that encoding defines, when extraSize is non-zero.
#pragma pack(push, 1)
struct WaveFormat {
    std::uint16_t formatTag, channels;
    std::uint32_t samplesPerSecond, avgBytesPerSecond;
    std::uint16_t blockAlign, bitsPerSample, extraSize;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18, "the format record is 18 bytes on disk and in memory");

class WaveFile {
public:
    static constexpr std::int32_t readMode = 1, writeMode = 2;

    // What a block transfer of sample data moved.
    struct Transfer {
        ResultCode result = S_OK;
        std::size_t bytes = 0;   // bytes moved, also when result is a failure
        bool endedEarly = false; // reading: the file ended before its "data" chunk did
    };

    WaveFile();
    ~WaveFile();
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;

    // readMode: opens fileName and positions at the start of its "data" chunk; format is ignored.
    // Any other mode: creates (or empties) fileName, writes the header for *format and positions
    // at the start of an empty "data" chunk. E_INVALIDARG without a file name (readMode) or
    // without a format (writing); E_FAIL when the file cannot be opened, is not a WAVE file with
    // a "fmt " and a "data" chunk, or its header cannot be written. When only the "data" chunk
    // could not be reached or started, the file stays open until close. A WaveFile that still has
    // a file open finishes and closes it first.
    ResultCode open(const char* fileName, const WaveFormat* format, std::int32_t mode);
    // The same as open in readMode, on the bytes given instead of a file (the fuzz target reads
    // so); the WaveFile keeps them until it is closed.
    ResultCode openMemory(std::vector<unsigned char> bytes);

    // Reads up to size bytes of sample data; *bytesRead tells how many. At the end of the "data"
    // chunk it succeeds with fewer (or 0) bytes; E_FAIL when the file ends before the chunk
    // does, and on a file opened for writing.
    ResultCode read(void* buffer, std::uint32_t size, std::uint32_t* bytesRead);
    // Reads up to into.size() bytes of sample data straight from the file into `into`. At the
    // end of the "data" chunk it succeeds with fewer (or 0) bytes; when the file ends first it
    // succeeds with what the file held and says that the data ended early, every later call
    // then reading 0 bytes. E_FAIL on a read error (bytes tells what came before it) and on a
    // file opened for writing.
    Transfer read(std::span<unsigned char> into);

    // Appends size bytes of sample data; *bytesWritten tells how many went in. E_FAIL on an I/O
    // error, on a file opened for reading, and for the bytes that would make the file outgrow
    // its 32-bit RIFF size field (file length - 8, pad byte included); those are not taken.
    ResultCode write(std::uint32_t size, const void* data, std::uint32_t* bytesWritten);
    // Appends the bytes straight to the file, frameBytes (at least 1) to a frame. Only whole
    // frames are taken up to the 32-bit RIFF size limit: E_FAIL for the frames that would pass
    // it, and on an I/O error (bytes then tells how many bytes of whole frames went in).
    Transfer write(std::span<const unsigned char> data, std::uint32_t frameBytes);

    // The most sample bytes that a file written with this format can hold.
    static std::uint64_t largestDataSize(const WaveFormat& format);

    // Reading: closes the file; always S_OK. Writing: fixes up the RIFF and "data" sizes, sets
    // the "fact" value to 0, writes everything out and closes; CO_E_NOTINITIALIZED with no file
    // open, E_FAIL when the file cannot be completed, which leaves it open so that a later
    // close tries again.
    ResultCode close();

    // The format record read by the last successful header read (extraSize extra bytes follow
    // it in memory); it stays valid after close, until the next open in readMode or
    // destruction. Null before any, and after an open in readMode that found no usable header.
    const WaveFormat* format() const;
    // The "data" chunk's declared size after a successful open in readMode; 0 otherwise.
    std::uint32_t dataSize() const;
    // The file offset of the "data" chunk's first byte after a successful open in readMode.
    std::uint32_t dataOffset() const { return chunkInfo_.dataOffset; }
    // Reading: the bytes of sample data not yet read that the file really holds, which is
    // fewer than the "data" chunk declares when the file ends early; 0 otherwise.
    std::uint64_t dataBytesLeft() const;
    bool isOpen() const;

private:
    void startOpen();
    ResultCode readHeader();
    ResultCode startReading(); // the header and the data chunk of a file opened for reading
    ResultCode writeHeader(const WaveFormat* format);
    ResultCode startData();
    void freeFormat();

    std::unique_ptr<unsigned char[]> formatStorage_; // 18 + extraSize bytes
    WaveFormat* format_ = nullptr;                   // the record in formatStorage_
    RiffFile handle_;
    ChunkInfo chunkInfo_; // "fmt " while the header is written, then "data"; while reading its
                          // size counts the data bytes not yet read
    ChunkInfo riffInfo_;
    std::uint32_t dataSize_ = 0;
    BufferState writeInfo_;       // the I/O buffer while samples are written
    bool writeInfoTaken_ = false; // writeInfo_ holds the buffer and must be handed back
    std::int64_t dataEnd_ = -1;   // end of the written samples, once close has handed back
    std::int32_t mode_ = readMode;

    friend struct WaveFileTestPeer;
};

} // namespace tarvoss
