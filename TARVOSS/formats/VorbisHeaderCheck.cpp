// Reading an Ogg Vorbis stream's headers through libvorbisfile's callbacks.
#include "VorbisHeaderCheck.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <dlfcn.h>
#include <type_traits>

namespace tarvoss::formats {

namespace {

// The calls of libvorbisfile that the check makes, found in the loaded library.
struct VorbisFileCalls {
    decltype(&ov_test_callbacks) test = nullptr;
    decltype(&ov_clear) clear = nullptr;
};

constexpr const char* libraryFile = "libvorbisfile.so.3";

// Loaded on the first call from any thread and kept mapped for the run; null, with why set,
// when it cannot be loaded or lacks a call.
const VorbisFileCalls* vorbisFile(std::string& why) {
    static const struct Loaded {
        VorbisFileCalls calls;
        std::string why;
        bool ok = false;
        Loaded() {
            void* handle = ::dlopen(libraryFile, RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                const char* reason = ::dlerror();
                why = std::string(libraryFile) + " cannot be loaded (" +
                      (reason != nullptr ? reason : "unknown") +
                      "): install the package libvorbisfile3, which reads Ogg Vorbis";
                return;
            }
            const auto find = [&](auto& call, const char* name) {
                call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(
                    ::dlsym(handle, name));
                if (call == nullptr && why.empty()) {
                    why = std::string(libraryFile) + " has no " + name +
                          ": install the package libvorbisfile3, which reads Ogg Vorbis";
                }
            };
            find(calls.test, "ov_test_callbacks");
            find(calls.clear, "ov_clear");
            ok = why.empty();
        }
    } loaded;
    why = loaded.why;
    return loaded.ok ? &loaded.calls : nullptr;
}

// The reading position that the callbacks keep in the input.
struct Position {
    ByteInput* input = nullptr;
    std::uint64_t at = 0;
};

std::size_t readCallback(void* into, std::size_t size, std::size_t count, void* user) {
    auto* position = static_cast<Position*>(user);
    if (size == 0 || count == 0) {
        return 0;
    }
    const std::int64_t got = position->input->readAt(position->at, into, size * count);
    if (got <= 0) {
        return 0;
    }
    position->at += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got) / size;
}

int seekCallback(void* user, ogg_int64_t offset, int whence) {
    auto* position = static_cast<Position*>(user);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<std::int64_t>(position->at);
    } else if (whence == SEEK_END) {
        base = static_cast<std::int64_t>(position->input->size());
    }
    if (base + offset < 0) {
        return -1;
    }
    position->at = static_cast<std::uint64_t>(base + offset);
    return 0;
}

long tellCallback(void* user) {
    return static_cast<long>(static_cast<Position*>(user)->at);
}

const char* openError(int code) {
    switch (code) {
    case OV_EREAD:
        return "a read error";
    case OV_ENOTVORBIS:
        return "no Vorbis stream";
    case OV_EVERSION:
        return "a Vorbis version that cannot be read";
    case OV_EBADHEADER:
        return "a damaged Vorbis header";
    default:
        return "a damaged Ogg stream";
    }
}

} // namespace

std::string vorbisHeaderRefusal(ByteInput& input, bool& libraryMissing) {
    std::string why;
    const VorbisFileCalls* calls = vorbisFile(why);
    if (calls == nullptr) {
        libraryMissing = true;
        return "Ogg Vorbis is read through libvorbisfile and libsndfile, and " + why;
    }
    Position position{&input, 0};
    OggVorbis_File file{};
    const ov_callbacks callbacks{readCallback, seekCallback, nullptr, tellCallback};
    // The headers only; on a failure libvorbisfile frees what it took itself.
    const int tested = calls->test(&position, &file, nullptr, 0, callbacks);
    if (tested != 0) {
        return std::string("a file that cannot be decoded (Ogg Vorbis with ") + openError(tested) +
               ")";
    }
    calls->clear(&file);
    return {};
}

} // namespace tarvoss::formats
