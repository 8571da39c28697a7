// Files for the tests: a fresh temporary folder of the test's own, a whole file read back as
// bytes and bytes written to a file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace testfiles {

// Every byte of the file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file holds the bytes and nothing else afterwards.
inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the system's temporary folder, named after the prefix and removed with
// everything in it. Throws when no folder can be made.
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "tarvoss") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        folder_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder is there.
    bool valid() const {
        std::error_code ignored;
        return std::filesystem::is_directory(folder_, ignored);
    }
    const std::filesystem::path& path() const { return folder_; }
    std::string file(std::string_view name) const { return (folder_ / name).string(); }

private:
    std::filesystem::path folder_;
};

} // namespace testfiles
