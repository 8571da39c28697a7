// Loading libsndfile with the dynamic loader and finding the calls this program makes.
#include "SndFileLibrary.h"

#include <dlfcn.h>

#include <type_traits>

namespace tarvoss::formats {

// The file the loader looks for: the name under which the system installs the libsndfile whose
// <sndfile.h> the build used.
#ifndef TARVOSS_SNDFILE_LIBRARY
#define TARVOSS_SNDFILE_LIBRARY "libsndfile.so.1"
#endif

namespace {

// What the containers read through libsndfile are, for the messages.
constexpr const char* readsAndWrites =
    "which reads and writes Wave64, AIFF, FLAC, Ogg Vorbis, Ogg Opus and MP3 files (WAVE and "
    "RF64 files are read and written without it)";

std::string loaderError() {
    const char* error = ::dlerror();
    return error != nullptr ? error : "unknown error";
}

} // namespace

void SndFileLibrary::Closer::operator()(void* handle) const {
    ::dlclose(handle);
}

SndFileLibrary::SndFileLibrary(const std::string& file) {
    // Kept mapped after dlclose: the codec libraries under libsndfile do not all unload cleanly,
    // and the leak checker names what they lose by the library it was lost in.
    handle_.reset(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!handle_) {
        why_ = file + " cannot be loaded (" + loaderError() +
               "): install the package libsndfile1, " + readsAndWrites;
        return;
    }
    const auto find = [this, &file](auto& call, const char* name) {
        if (!why_.empty()) {
            return;
        }
        call =
            reinterpret_cast<std::remove_reference_t<decltype(call)>>(::dlsym(handle_.get(), name));
        if (call == nullptr) {
            why_ = file + " has no " + name +
                   ": it is not libsndfile, or an older one than this program needs; install the "
                   "package libsndfile1, " +
                   readsAndWrites;
        }
    };
    find(calls_.open, "sf_open");
    find(calls_.openVirtual, "sf_open_virtual");
    find(calls_.close, "sf_close");
    find(calls_.error, "sf_error");
    find(calls_.strerror, "sf_strerror");
    find(calls_.command, "sf_command");
    find(calls_.formatCheck, "sf_format_check");
    find(calls_.getString, "sf_get_string");
    find(calls_.setString, "sf_set_string");
    find(calls_.seek, "sf_seek");
    find(calls_.readShort, "sf_readf_short");
    find(calls_.readInt, "sf_readf_int");
    find(calls_.readFloat, "sf_readf_float");
    find(calls_.readDouble, "sf_readf_double");
    find(calls_.writeShort, "sf_writef_short");
    find(calls_.writeInt, "sf_writef_int");
    find(calls_.writeFloat, "sf_writef_float");
    find(calls_.writeDouble, "sf_writef_double");
    find(calls_.writeSync, "sf_write_sync");
    loaded_ = why_.empty();
}

SndFileLibrary::~SndFileLibrary() = default;

const SndFileCalls* sndfile(std::string& why) {
    static const SndFileLibrary library(TARVOSS_SNDFILE_LIBRARY);
    if (library.calls() == nullptr) {
        why = library.why();
    }
    return library.calls();
}

} // namespace tarvoss::formats
