// The log file's view of the file system: name tests, delete, no-replace rename and a plain
// write-only descriptor. POSIX calls; every result is reported, none is printed.
#pragma once

#include <cstddef>

namespace platform {

// The descriptor value that stands for "no file".
inline constexpr int invalidFile = -1;

// True when something, of any kind, is present under the name itself (a symbolic link counts
// as itself, whether or not its target exists).
bool fileExists(const char* name);

// Removes the name; false when it could not be removed.
bool deleteFile(const char* name);

// Gives `from` the name `to`, but never replaces an existing `to`: false when `to` exists or the
// move failed otherwise, and `from` then stays where it was. Uses an atomic no-replace rename and,
// where the file system refuses that, a hard link to the new name followed by removal of the old.
bool renameNoReplace(const char* from, const char* to);

// The hard-link form of renameNoReplace on its own, for file systems without the atomic one.
bool renameByLink(const char* from, const char* to);

// Creates the file for writing, replacing an existing one by an empty file; every write goes to
// the file's current end. Mode 0666 less the process's umask. Returns invalidFile on failure.
int createForWriting(const char* name);

// One write call of `length` bytes (repeated only when a signal interrupted it before anything
// was written); returns the count written or -1. A short count is not completed.
long writeOnce(int file, const void* data, std::size_t length);

// One write call of several pieces, in order (writev); same rules as writeOnce. At most
// maxPiecesPerWrite pieces.
inline constexpr int maxPiecesPerWrite = 256;
struct WritePiece {
    const void* data;
    std::size_t length;
};
long writePieces(int file, const WritePiece* pieces, int count);

// Hands the file's buffered data to the disk.
bool flushToDisk(int file);

// Closes the descriptor; nothing for invalidFile.
void closeFile(int file);

} // namespace platform
