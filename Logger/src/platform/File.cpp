// POSIX implementation of the log file's file-system operations.
#include "platform/File.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {

bool fileExists(const char* name) {
    if (name == nullptr || *name == '\0') {
        return false;
    }
    struct stat info {};
    return ::lstat(name, &info) == 0;
}

bool deleteFile(const char* name) {
    return name != nullptr && ::unlink(name) == 0;
}

bool renameByLink(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) {
        return false;
    }
    // link() refuses an existing target, which is what keeps an older generation safe.
    if (::link(from, to) != 0) {
        return false;
    }
    if (::unlink(from) != 0) {
        // Both names now refer to the file; take the new one back so the move did not happen.
        ::unlink(to);
        return false;
    }
    return true;
}

bool renameNoReplace(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) {
        return false;
    }
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EINVAL: this file system does not offer the flag; ENOSYS: the kernel lacks the call.
    if (errno == EINVAL || errno == ENOSYS) {
        return renameByLink(from, to);
    }
    return false;
}

int createForWriting(const char* name) {
    if (name == nullptr || *name == '\0') {
        return invalidFile;
    }
    int file = invalidFile;
    do {
        file = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    } while (file < 0 && errno == EINTR);
    return file < 0 ? invalidFile : file;
}

long writeOnce(int file, const void* data, std::size_t length) {
    if (file < 0) {
        return -1;
    }
    ssize_t written = -1;
    do {
        written = ::write(file, data, length);
    } while (written < 0 && errno == EINTR);
    return static_cast<long>(written);
}

long writePieces(int file, const WritePiece* pieces, int count) {
    if (file < 0 || count <= 0 || count > maxPiecesPerWrite) {
        return -1;
    }
    iovec vector[maxPiecesPerWrite];
    for (int i = 0; i < count; ++i) {
        vector[i].iov_base = const_cast<void*>(pieces[i].data);
        vector[i].iov_len = pieces[i].length;
    }
    ssize_t written = -1;
    do {
        written = ::writev(file, vector, count);
    } while (written < 0 && errno == EINTR);
    return static_cast<long>(written);
}

bool flushToDisk(int file) {
    return file >= 0 && ::fsync(file) == 0;
}

void closeFile(int file) {
    if (file >= 0) {
        // The descriptor is gone after close() even when it reports EINTR: never retry.
        ::close(file);
    }
}

} // namespace platform
