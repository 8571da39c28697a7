// Helpers for the Logger tests: a temporary folder of their own and the log file read back as
// lines.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace logtest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvoss-log-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        folder = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    std::string file(const std::string& name) const { return (folder / name).string(); }

private:
    std::filesystem::path folder;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The file's lines without their CR LF. Text after the last CR LF, if any, is a last line too,
// so a line that lost its end shows up in comparisons.
inline std::vector<std::string> readLines(const std::string& path) {
    const std::string content = readFile(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The part of a line after its header: after "] ", the thread id padded to four columns and one
// blank. "" when the line has no header.
inline std::string messageOf(const std::string& line) {
    const std::size_t close = line.find("] ");
    if (close == std::string::npos) {
        return "";
    }
    const std::size_t idStart = close + 2;
    std::size_t idEnd = line.find(' ', idStart);
    if (idEnd == std::string::npos) {
        return "";
    }
    const std::size_t idLength = idEnd - idStart;
    const std::size_t messageStart = idStart + (idLength < 4 ? 4 : idLength) + 1;
    return messageStart <= line.size() ? line.substr(messageStart) : "";
}

// The messages of every line, in order.
inline std::vector<std::string> readMessages(const std::string& path) {
    std::vector<std::string> messages;
    for (const std::string& line : readLines(path)) {
        messages.push_back(messageOf(line));
    }
    return messages;
}

} // namespace logtest
