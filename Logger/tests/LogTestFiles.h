// Helpers for the Logger tests: a temporary folder of their own and the log file read back as
// lines.
#pragma once

#include "TestFiles.h"

#include <string>
#include <vector>

namespace logtest {

// A fresh folder of the Logger tests' own, removed with everything in it.
class TempFolder : public testfiles::TempFolder {
public:
    TempFolder() : testfiles::TempFolder("tarvoss-log") {}
};

using testfiles::readFile;
using testfiles::writeFile;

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
