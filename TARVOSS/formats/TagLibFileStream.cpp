// Reading and writing a file for TagLib with positioned system calls, moving its tail in large
// blocks.
#include "TagLibFileStream.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvoss::formats {

TagLibFileStream::TagLibFileStream(const std::string& path, std::size_t blockBytes)
    : path_(path), fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)),
      blockBytes_(std::max<std::size_t>(blockBytes, 1)) {
    if (fd_ < 0) {
        errorNumber_ = errno;
    }
}

TagLibFileStream::~TagLibFileStream() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

TagLib::ByteVector TagLibFileStream::readBlock(unsigned long length) {
    if (fd_ < 0 || length == 0) {
        return {};
    }
    TagLib::ByteVector bytes(static_cast<unsigned int>(length), 0);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd_, bytes.data() + got, length - got, position_ + got);
        if (n <= 0) {
            break; // the end of the file, as a short read
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(static_cast<unsigned int>(got));
    position_ += static_cast<long>(got);
    return bytes;
}

void TagLibFileStream::failed(int errorNumber) {
    if (good_) {
        errorNumber_ = errorNumber;
    }
    good_ = false;
}

void TagLibFileStream::writeAt(long at, const char* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, bytes + done, count - done, at + done);
        if (n <= 0) {
            failed(n < 0 ? errno : ENOSPC);
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void TagLibFileStream::writeBlock(const TagLib::ByteVector& data) {
    if (fd_ < 0) {
        return;
    }
    writeAt(position_, data.data(), data.size());
    position_ += static_cast<long>(data.size());
}

void TagLibFileStream::moveTail(long from, long to) {
    const long end = length();
    if (from == to || from >= end) {
        return;
    }
    buffer_.resize(blockBytes_);
    const auto block = static_cast<long>(buffer_.size());
    const auto moveBlock = [&](long at) {
        const long count = std::min(block, end - at);
        const ssize_t got = ::pread(fd_, buffer_.data(), static_cast<std::size_t>(count), at);
        if (got != count) {
            failed(got < 0 ? errno : EIO);
            return;
        }
        writeAt(at + (to - from), buffer_.data(), static_cast<std::size_t>(count));
    };
    if (to > from) {
        // Backwards from the end, so that no block overwrites bytes not yet moved.
        for (long at = from + (end - from - 1) / block * block; at >= from && good_; at -= block) {
            moveBlock(at);
        }
    } else {
        for (long at = from; at < end && good_; at += block) {
            moveBlock(at);
        }
    }
}

void TagLibFileStream::insert(const TagLib::ByteVector& data, unsigned long start,
                              unsigned long replace) {
    if (fd_ < 0) {
        return;
    }
    const auto at = static_cast<long>(start);
    const auto size = static_cast<long>(data.size());
    const auto replaced = static_cast<long>(replace);
    if (size != replaced) {
        const long end = length();
        moveTail(at + replaced, at + size);
        if (size < replaced) {
            truncate(end - (replaced - size));
        }
    }
    writeAt(at, data.data(), data.size());
    // Where TagLib's own stream leaves it: after the data when it replaced as many bytes, else at
    // the end of the file.
    position_ = size == replaced ? at + size : length();
}

void TagLibFileStream::removeBlock(unsigned long start, unsigned long length) {
    insert(TagLib::ByteVector(), start, length);
}

long seekedPosition(long position, long length, long offset, TagLib::IOStream::Position from) {
    long base = 0;
    if (from == TagLib::IOStream::Current) {
        base = position;
    } else if (from == TagLib::IOStream::End) {
        base = length;
    }
    return std::max(0L, base + offset);
}

void TagLibFileStream::seek(long offset, Position from) {
    position_ = seekedPosition(position_, from == End ? length() : 0, offset, from);
}

long TagLibFileStream::length() {
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0) {
        return 0;
    }
    return static_cast<long>(status.st_size);
}

void TagLibFileStream::truncate(long length) {
    if (fd_ >= 0 && ::ftruncate(fd_, length) != 0) {
        failed(errno);
    }
}

} // namespace tarvoss::formats
