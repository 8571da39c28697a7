// The bytes of an input sound file, read at any offset: from a file on disk or from memory, so
// that the readers (and the fuzz targets) work the same on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarvoss::formats {

class ByteInput {
public:
    virtual ~ByteInput() = default;
    // The input's length in bytes.
    virtual std::uint64_t size() const = 0;
    // Copies up to count bytes from offset; the count copied, fewer at the end, -1 on an error.
    virtual std::int64_t readAt(std::uint64_t offset, void* into, std::size_t count) = 0;
};

// A file opened read only; the descriptor is closed with the object.
class FileInput final : public ByteInput {
public:
    // Null, with errorNumber set, when the file cannot be opened.
    static std::unique_ptr<FileInput> open(const std::string& path, int& errorNumber);
    ~FileInput() override;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    std::uint64_t size() const override { return size_; }
    std::int64_t readAt(std::uint64_t offset, void* into, std::size_t count) override;

private:
    FileInput(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    std::uint64_t size_;
};

// Bytes held by the caller, which must outlive the input.
class MemoryInput final : public ByteInput {
public:
    explicit MemoryInput(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::int64_t readAt(std::uint64_t offset, void* into, std::size_t count) override;

private:
    std::span<const unsigned char> bytes_;
};

// Up to count bytes from offset, as many as the input has.
std::vector<unsigned char> readBytes(ByteInput& input, std::uint64_t offset, std::size_t count);

} // namespace tarvoss::formats
