// A check of an Ogg Vorbis stream's three headers by libvorbisfile before libsndfile opens it:
// libsndfile's Ogg Vorbis reader loses the decoder's setup (some 6 KB) on every stream whose
// headers it refuses, so a long run over damaged files would grow without end. libvorbisfile
// frees what it took on every path, and a stream whose headers it reads, libsndfile reads too.
// Like libsndfile, the library is loaded on first use.
#pragma once

#include "ByteInput.h"

#include <string>

namespace tarvoss::formats {

// Empty when the input's Vorbis headers can be read; otherwise why not, for the user
// ("a file that cannot be decoded (Ogg Vorbis with a damaged Vorbis header)"), with
// libraryMissing set when libvorbisfile cannot be loaded.
std::string vorbisHeaderRefusal(ByteInput& input, bool& libraryMissing);

} // namespace tarvoss::formats
