// Input bytes from a file descriptor or from memory.
#include "ByteInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvoss::formats {

std::unique_ptr<FileInput> FileInput::open(const std::string& path, int& errorNumber) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        errorNumber = errno;
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // Taken before the close, which may overwrite errno.
        errorNumber = errno;
        ::close(fd);
        return nullptr;
    }
    // A directory opens read only without complaint, so it has to be turned away here. Pipes and
    // devices go too, since st_size gives no usable length for them.
    if (!S_ISREG(status.st_mode)) {
        errorNumber = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return nullptr;
    }
    errorNumber = 0;
    // The constructor is private, which puts std::make_unique out of reach.
    return std::unique_ptr<FileInput>(
        new FileInput(fd, static_cast<std::uint64_t>(status.st_size)));
}

FileInput::~FileInput() {
    ::close(fd_);
}

std::int64_t FileInput::readAt(std::uint64_t offset, void* into, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(into);
    std::size_t got = 0;
    while (got < count) {
        // One pread may deliver less than asked, hence the loop. The explicit offset leaves the
        // descriptor's file position alone.
        const ssize_t n = ::pread(fd_, bytes + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Bytes already copied are not reported, though the buffer may be partly overwritten.
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

std::int64_t MemoryInput::readAt(std::uint64_t offset, void* into, std::size_t count) {
    // This test also keeps the subtraction below from wrapping. With 10 bytes held, offset 8 and
    // count 4 copy 2.
    if (offset >= bytes_.size() || count == 0) {
        return 0;
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - offset));
    std::memcpy(into, bytes_.data() + offset, n);
    return static_cast<std::int64_t>(n);
}

std::vector<unsigned char> readBytes(ByteInput& input, std::uint64_t offset, std::size_t count) {
    std::vector<unsigned char> bytes(count);
    const std::int64_t got = input.readAt(offset, bytes.data(), count);
    // A read error and an offset at or past the end both come back as an empty vector.
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

} // namespace tarvoss::formats
