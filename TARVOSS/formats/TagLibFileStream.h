// A finished output file as TagLib's stream, for writing its tags and pictures in place. TagLib's
// own file stream moves everything after a tag that grows or shrinks through a buffer of about a
// kilobyte, two seeks and a read and a write each: hundreds of thousands of system calls for a
// recording of some minutes. This one moves it in blocks of megabytes.
#pragma once

#include <taglib/tiostream.h>

#include <string>
#include <vector>

namespace tarvoss::formats {

// Where a TagLib stream at position, of the given length, stands after seek(offset, from):
// never before its first byte.
long seekedPosition(long position, long length, long offset, TagLib::IOStream::Position from);

class TagLibFileStream final : public TagLib::IOStream {
public:
    // Opens path for reading and writing; isOpen() tells whether it could. Bytes are moved
    // blockBytes at a time.
    explicit TagLibFileStream(const std::string& path, std::size_t blockBytes = 4 * 1024 * 1024);
    ~TagLibFileStream() override;
    TagLibFileStream(const TagLibFileStream&) = delete;
    TagLibFileStream& operator=(const TagLibFileStream&) = delete;

    TagLib::FileName name() const override { return path_.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0,
                unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return fd_ >= 0; }
    void seek(long offset, Position from = Beginning) override;
    long tell() const override { return position_; }
    long length() override;
    void truncate(long length) override;

    // Whether every read and write so far gave all its bytes.
    bool good() const { return good_; }
    // The errno of the first call that failed (opening included), 0 when none did.
    int errorNumber() const { return errorNumber_; }

private:
    // Moves the bytes from `from` to the end of the file to start at `to`.
    void moveTail(long from, long to);
    void writeAt(long at, const char* bytes, std::size_t count);
    void failed(int errorNumber);

    std::string path_;
    int fd_ = -1;
    long position_ = 0;
    bool good_ = true;
    int errorNumber_ = 0;
    std::size_t blockBytes_;
    std::vector<char> buffer_;
};

} // namespace tarvoss::formats
