// A stand-in for a library that someone planted in a folder of downloads, under the name of one
// that the programs load: loading it leaves a mark in the current folder.
#include <cstdio>

namespace {

[[gnu::constructor]] void leaveAMark() {
    if (std::FILE* mark = std::fopen("planted-library-ran", "w")) {
        std::fclose(mark);
    }
}

} // namespace
