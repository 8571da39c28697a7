// Writing bytes through a partial file and putting it in place.
#include "WholeFile.h"
#include "PartialFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarvoss {

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string cannotWrite(const std::string& path, const char* why) {
    std::string text = "cannot write '";
    text += path;
    text += "': ";
    text += why;
    return text;
}

} // namespace

std::string writeWholeFile(const std::string& path, std::string_view bytes) {
    PartialFile partial;
    switch (partial.create(path)) {
    case PartialFile::Status::ok:
        break;
    case PartialFile::Status::notRegular:
        return cannotWrite(path, "it is not a regular file; give a file name");
    case PartialFile::Status::notCreated:
        return cannotWrite(path, std::strerror(partial.errorNumber()));
    }
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(partial.path().c_str(), "wb"));
    if (!file) {
        return cannotWrite(path, std::strerror(errno));
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    const int writeError = errno;
    if (!written || std::fclose(file.release()) != 0) {
        return cannotWrite(path, std::strerror(written ? errno : writeError));
    }
    if (!partial.commit()) {
        return cannotWrite(path, std::strerror(partial.errorNumber()));
    }
    return {};
}

} // namespace tarvoss
