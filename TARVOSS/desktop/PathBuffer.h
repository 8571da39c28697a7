// The dialogs' fixed path buffers: 260 bytes, so a path of at most 259 bytes in the file
// system's encoding and the terminating zero; and the folders that stand for the Windows ones.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvoss {

class PathBuffer {
public:
    static constexpr std::size_t capacity = 260;
    static constexpr std::size_t maxLength = capacity - 1;

    PathBuffer() = default;
    // Starts with text cut to what fits (see assignCut).
    explicit PathBuffer(std::string_view text) { assignCut(text); }

    // Takes the text when it fits; otherwise returns false and keeps the old contents, since a
    // cut path would name another file.
    bool assign(std::string_view text);
    // Takes as much of the text as fits, ending on a whole UTF-8 character.
    void assignCut(std::string_view text);
    void clear() { text_.clear(); }

    // Keeps the folder part of a path: everything before the last '/', or "/" for a file in the
    // root folder. "/tmp/a/x.wav" -> "/tmp/a"; "/x.wav" -> "/"; "x.wav" is left as it is.
    void cutAtLastSeparator();

    const std::string& bytes() const { return text_; }
    bool empty() const { return text_.empty(); }
    // The text as the widgets show it, and back.
    QString toQString() const;
    static std::string encode(const QString& path);

    friend bool operator==(const PathBuffer&, const PathBuffer&) = default;

private:
    std::string text_;
};

// The folder that stands for "C:\Temp": the system's temporary folder.
std::string temporaryFolder();
// The folder that stands for the Windows directory's MEDIA folder, the system's sounds: the
// user's music folder if it exists, else /usr/share/sounds if it exists, else the home folder.
std::string soundFolder();

} // namespace tarvoss
