// The log file of a DebugLog: creation with rotation of five older generations, line writes,
// closing.
#include "DebugLog.h"

#include "platform/File.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int generationCount = 5;

// Generation 0 is the file itself, k = 1..5 the name with ".bak" and the digit k appended.
std::string generationName(const std::string& name, int k) {
    if (k == 0) {
        return name;
    }
    return name + ".bak" + static_cast<char>('0' + k);
}

} // namespace

bool DebugLog::openOutputFile(const char* name) {
    closeOutputFile();
    if (name == nullptr || *name == '\0') {
        return false;
    }
    const std::string fullName(name);
    // Oldest first: drop the fifth generation, then move each one up by one. A move never
    // replaces a generation that could not be moved on, so nothing older is overwritten.
    for (int k = generationCount; k >= 0; --k) {
        const std::string current = generationName(fullName, k);
        if (!platform::fileExists(current.c_str())) {
            continue;
        }
        if (k == generationCount) {
            platform::deleteFile(current.c_str());
        } else {
            platform::renameNoReplace(current.c_str(), generationName(fullName, k + 1).c_str());
        }
    }
    const int file = platform::createForWriting(name);
    if (file == platform::invalidFile) {
        return false;
    }
    outputFile = file;
    const std::size_t kept = std::min<std::size_t>(fullName.size(), maxFileNameLength);
    std::memcpy(outputFileName, name, kept);
    outputFileName[kept] = '\0';
    return true;
}

void DebugLog::writeToFile(const char* text) {
    if (text != nullptr) {
        writeToFile(text, std::strlen(text));
    }
}

void DebugLog::writeToFile(const char* text, std::size_t length) {
    if (text == nullptr || length == 0 || outputFile == platform::invalidFile) {
        return;
    }
    // Write and flush errors are not reported: a log must never stop the program it logs.
    platform::writeOnce(outputFile, text, length);
    if (isOptionOn('F')) {
        platform::flushToDisk(outputFile);
    }
}

void DebugLog::writeLinesToFile(char* const* lines, int count) {
    if (outputFile == platform::invalidFile || count <= 0) {
        return;
    }
    platform::WritePiece pieces[platform::maxPiecesPerWrite];
    int used = 0;
    for (int i = 0; i < count && used < platform::maxPiecesPerWrite; ++i) {
        const std::size_t length = std::strlen(lines[i]);
        if (length != 0) {
            pieces[used++] = platform::WritePiece{lines[i], length};
        }
    }
    if (used == 0) {
        return;
    }
    platform::writePieces(outputFile, pieces, used);
    if (isOptionOn('F')) {
        platform::flushToDisk(outputFile);
    }
}

void DebugLog::closeOutputFile() {
    if (outputFile == platform::invalidFile) {
        return;
    }
    platform::closeFile(outputFile);
    outputFile = platform::invalidFile;
    outputFileName[0] = '\0';
}

const char* DebugLog::getOutputFileName() {
    return outputFileName;
}
