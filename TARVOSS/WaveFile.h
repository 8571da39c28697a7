// A 16-bit PCM WAVE file opened for reading or created for writing: the header, the data chunk
// and the result codes that callers check.
#pragma once

#include <cstdint>
#include <memory>

namespace tarvoss {

using ResultCode = std::int32_t;
inline constexpr ResultCode S_OK = 0;
inline constexpr ResultCode E_INVALIDARG = static_cast<ResultCode>(0x80070057u);
inline constexpr ResultCode E_FAIL = static_cast<ResultCode>(0x80004005u);
inline constexpr ResultCode CO_E_NOTINITIALIZED = static_cast<ResultCode>(0x800401F0u);

// The format record as it sits in a "fmt " chunk: the 18-byte little-endian record, followed in
// memory by extraSize bytes of format-specific data when extraSize is non-zero.
#pragma pack(push, 1)
struct WaveFormat {
    std::uint16_t formatTag, channels;
    std::uint32_t samplesPerSecond, avgBytesPerSecond;
    std::uint16_t blockAlign, bitsPerSample, extraSize;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18, "the format record is 18 bytes on disk and in memory");

class RiffFile;

class WaveFile {
public:
    static constexpr std::int32_t readMode = 1, writeMode = 2;

    WaveFile();
    ~WaveFile();
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;

    // readMode: opens fileName and positions at the start of its "data" chunk; format is ignored.
    // writeMode: creates fileName and writes a header for *format (which must not be null).
    // E_INVALIDARG for a bad mode or a missing format; E_FAIL when the file cannot be used.
    // A WaveFile that is still open is closed first.
    ResultCode open(const char* fileName, const WaveFormat* format, std::int32_t mode);

    // Reads up to size bytes of sample data. At the end of the data chunk it succeeds with fewer
    // (or 0) bytes; E_FAIL when the file ends before the chunk says it does.
    ResultCode read(void* buffer, std::uint32_t size, std::uint32_t* bytesRead);

    // Appends size bytes of sample data. E_FAIL on an I/O error, or when the file would outgrow
    // what its 32-bit size fields can hold; *bytesWritten then tells how many bytes went in.
    ResultCode write(std::uint32_t size, const void* data, std::uint32_t* bytesWritten);

    // Finishes the file (chunk sizes, the "fact" count) and releases it. E_FAIL when what was
    // written cannot be completed on disk.
    ResultCode close();

    // The input's format record after a successful read open; null otherwise.
    const WaveFormat* format() const;
    // The "data" chunk's declared size after a successful read open.
    std::uint32_t dataSize() const;
    bool isOpen() const;

    // Header steps, public so that tests can drive them one at a time.
    ResultCode readHeader();
    ResultCode writeHeader(const WaveFormat* format);
    ResultCode startData();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tarvoss
