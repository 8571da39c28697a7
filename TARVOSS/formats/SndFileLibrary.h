// libsndfile, loaded on its first use: the programs do not link it, so that a run that reads and
// writes only WAVE and RF64 (the project's own code) starts without it and without the codec
// libraries it brings (FLAC, Vorbis, Opus, Ogg, MPEG).
#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

namespace tarvoss::formats {

// The calls of libsndfile that this program makes, found in the loaded library; each has the
// type that <sndfile.h> declares for it.
struct SndFileCalls {
    decltype(&sf_open) open = nullptr;
    decltype(&sf_open_virtual) openVirtual = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_error) error = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
    decltype(&sf_command) command = nullptr;
    decltype(&sf_format_check) formatCheck = nullptr;
    decltype(&sf_get_string) getString = nullptr;
    decltype(&sf_set_string) setString = nullptr;
    decltype(&sf_seek) seek = nullptr;
    decltype(&sf_readf_short) readShort = nullptr;
    decltype(&sf_readf_int) readInt = nullptr;
    decltype(&sf_readf_float) readFloat = nullptr;
    decltype(&sf_readf_double) readDouble = nullptr;
    decltype(&sf_writef_short) writeShort = nullptr;
    decltype(&sf_writef_int) writeInt = nullptr;
    decltype(&sf_writef_float) writeFloat = nullptr;
    decltype(&sf_writef_double) writeDouble = nullptr;
    decltype(&sf_write_sync) writeSync = nullptr;
};

// One load of the library from a file: a name that the dynamic loader looks for in the system's
// folders ("libsndfile.so.1"), or a path. Once loaded, the library stays mapped until the program
// ends, also after this object is gone, as the codec libraries under it expect.
class SndFileLibrary {
public:
    explicit SndFileLibrary(const std::string& file);
    ~SndFileLibrary();
    SndFileLibrary(const SndFileLibrary&) = delete;
    SndFileLibrary& operator=(const SndFileLibrary&) = delete;

    // Null when the library could not be loaded, or lacks one of the calls.
    const SndFileCalls* calls() const { return loaded_ ? &calls_ : nullptr; }
    // Why not, for the user, naming the file and what to do: "libsndfile.so.1 cannot be loaded
    // (...): install the package libsndfile1, which reads and writes ..."; empty when loaded.
    const std::string& why() const { return why_; }

private:
    struct Closer {
        void operator()(void* handle) const;
    };

    std::unique_ptr<void, Closer> handle_;
    SndFileCalls calls_;
    bool loaded_ = false;
    std::string why_;
};

// The system's libsndfile, loaded on the first call from any thread and kept for the run. Null,
// with why set as SndFileLibrary::why says, when it cannot be loaded; WAVE and RF64 need it not.
const SndFileCalls* sndfile(std::string& why);

} // namespace tarvoss::formats
