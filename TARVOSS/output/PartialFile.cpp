// Temporary outputs, their rename into place, and their removal on SIGINT and SIGTERM.
#include "PartialFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvoss {

namespace {

// The temporary files being written, for the signal handler. A slot is claimed by one writer
// (free -> filling), its path stored, and then published (-> active); the handler reads only
// active slots, with nothing but lock-free atomics and unlink. The table is constant-initialised
// to zeros, so its megabyte stays untouched (and out of the resident set) until slots are used.
struct Slot {
    static constexpr int free = 0, filling = 1, active = 2;
    std::atomic<int> state{free};
    char path[PATH_MAX]{};
};
constexpr int slotCount = 256;
constinit std::array<Slot, slotCount> slots{};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};

void unlinkActive() {
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) == Slot::active) {
            ::unlink(slot.path);
        }
    }
}

extern "C" void removePartialFiles(int signalNumber) {
    const int savedErrno = errno;
    const struct sigaction& previous =
        signalNumber == SIGINT ? previousInterrupt : previousTerminate;
    // A program that handles the signal itself stops its writes in its own time: each of them
    // discards its temporary file, or commits it when it is complete. Removing the files here
    // would make the writes that are finishing fail. Such a program calls
    // PartialFile::removeAllUnderWay() when it ends at once.
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signalNumber, nullptr, nullptr);
    } else if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
               previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signalNumber);
    } else {
        unlinkActive();
        // Then what the signal would have done without us: with the previous disposition
        // back, the signal (blocked while this handler runs) is delivered again when it
        // returns.
        ::sigaction(signalNumber, &previous, nullptr);
        ::raise(signalNumber);
    }
    errno = savedErrno;
}

void installHandlers() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = removePartialFiles;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        for (const int signalNumber : {SIGINT, SIGTERM}) {
            struct sigaction& previous =
                signalNumber == SIGINT ? previousInterrupt : previousTerminate;
            if (::sigaction(signalNumber, nullptr, &previous) != 0 ||
                previous.sa_handler == SIG_IGN) {
                continue; // an ignored signal stays ignored: it ends nothing
            }
            ::sigaction(signalNumber, &action, nullptr);
        }
    });
}

int claimSlot(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (int index = 0; index < slotCount; ++index) {
        int expected = Slot::free;
        if (slots[index].state.compare_exchange_strong(expected, Slot::filling,
                                                       std::memory_order_acquire)) {
            std::memcpy(slots[index].path, path.c_str(), path.size() + 1);
            slots[index].state.store(Slot::active, std::memory_order_release);
            return index;
        }
    }
    return -1; // more writes at once than slots: this one is not removed on a signal
}

void releaseSlot(int index) {
    if (index >= 0) {
        slots[index].state.store(Slot::free, std::memory_order_release);
    }
}

// Six characters that make a temporary name unique among this process's and others'.
std::string uniqueSuffix(unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uint64_t seed =
        static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (std::uint64_t{counter.fetch_add(1)} << 32) ^ attempt;
    std::string suffix(6, '0');
    for (char& c : suffix) {
        seed ^= seed >> 29;
        seed *= 0xBF58476D1CE4E5B9ull;
        c = digits[seed % 36];
    }
    return suffix;
}

} // namespace

void PartialFile::removeAllUnderWay() noexcept {
    unlinkActive();
}

PartialFile::~PartialFile() {
    discard();
}

PartialFile::Status PartialFile::create(const std::string& target, OtherTargets others) {
    discard();
    errorNumber_ = 0;
    target_ = target;
    path_.clear();

    // Through a symbolic link to the file it names, so that the link stays.
    struct stat status {};
    if (::lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char* resolved = ::realpath(target.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    }
    const bool exists = ::stat(target_.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        if (others == OtherTargets::writeInPlace && !S_ISDIR(status.st_mode)) {
            path_ = target_;
            return Status::ok;
        }
        return Status::notRegular;
    }

    installHandlers();
    const std::size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    // Room for the suffix within a file name's 255 bytes.
    const std::string name = target_.substr(folder.size()).substr(0, 240);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + name + ".partial-" + uniqueSuffix(attempt);
        // Claimed before the file exists, so that a signal from here on removes it.
        const int slot = claimSlot(candidate);
        int descriptor;
        do {
            descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor < 0) {
            const int error = errno;
            releaseSlot(slot);
            if (error == EEXIST) {
                continue;
            }
            errorNumber_ = error;
            return Status::notCreated;
        }
        if (exists) {
            ::fchmod(descriptor, status.st_mode & 07777); // as the file it replaces; best effort
        }
        ::close(descriptor);
        path_ = std::move(candidate);
        temporary_ = true;
        slot_ = slot;
        return Status::ok;
    }
    errorNumber_ = EEXIST;
    return Status::notCreated;
}

bool PartialFile::commit() {
    if (!temporary_) {
        return !path_.empty();
    }
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
        errorNumber_ = errno;
        discard();
        return false;
    }
    temporary_ = false;
    releaseSlot(slot_);
    slot_ = -1;
    return true;
}

void PartialFile::discard() {
    if (temporary_) {
        ::unlink(path_.c_str());
        temporary_ = false;
    }
    releaseSlot(slot_);
    slot_ = -1;
}

} // namespace tarvoss
