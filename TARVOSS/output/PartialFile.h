// An output written under a temporary name beside its target and put in the target's place,
// whole, only when it is complete. Until then an existing file of the target's name stays as it
// was; a failed or abandoned write leaves no temporary file, and SIGINT or SIGTERM remove the
// temporary files of every write still under way before the signal takes its default course.
// A program with a handler of its own for them (one that stops its work and ends in its own
// time) gets the signal instead, and the writes end as the program lets them: committed or
// discarded.
// After SIGKILL only a file whose name ends in ".partial-" and six characters can be left.
// Two writers of one target each write their own temporary file; the last to finish wins.
#pragma once

#include <string>

namespace tarvoss {

class PartialFile {
public:
    enum class Status {
        ok,
        notRegular, // the target exists and is not a regular file (a folder, a device)
        notCreated, // the temporary file could not be created; errorNumber() says why
    };
    // What to do with a target that exists and is not a regular file.
    enum class OtherTargets {
        refuse,       // Status::notRegular
        writeInPlace, // write straight to it (a device, a pipe): there is nothing to keep
    };

    PartialFile() = default;
    // Discards what is not committed.
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Creates a new, empty temporary file in the target's folder, with the permissions of the
    // file it will replace, or for a new file the usual ones (0666 less the umask). A target
    // that is a symbolic link is replaced through the link.
    Status create(const std::string& target, OtherTargets others = OtherTargets::refuse);
    // Where to write: the temporary file (or the target itself when written in place).
    const std::string& path() const { return path_; }
    const std::string& target() const { return target_; }
    // The system's error number of the last failure, 0 when none.
    int errorNumber() const { return errorNumber_; }

    // Puts the temporary file in the target's place; false (and the temporary file removed)
    // when it cannot be.
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void discard();

    // Removes the temporary files of every write under way; async-signal-safe, for a signal
    // handler of the program's own that is about to end it.
    static void removeAllUnderWay() noexcept;

private:
    std::string target_;
    std::string path_;
    bool temporary_ = false; // path_ names a temporary file of ours
    int slot_ = -1;          // its entry in the list that the signal handler removes
    int errorNumber_ = 0;
};

} // namespace tarvoss
