// Which files one levelling command levels and where each levelled file goes, decided before
// any file is opened, so that outputs that would collide or overwrite an input are refused
// before any work is done.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarvoss::batch {

// What the command line asks for.
struct PlanRequest {
    // Files and folders, as given. A folder contributes the sound files directly in it, and
    // with recursive also those in its subfolders, under their path relative to the folder.
    std::vector<std::string> inputs;
    // The output: a folder, or the one output file when there is one input file, no suffix,
    // and the name is neither an existing folder nor ends in '/'. Empty: beside the inputs.
    std::string output;
    // Added to each output's name before its extension ("a.wav" + "-lev" -> "a-lev.wav").
    std::string suffix;
    bool recursive = false;
    // Existing outputs are replaced instead of skipped.
    bool force = false;
    // The inputs are only read (measured): no output is named or checked.
    bool measureOnly = false;
};

struct PlannedFile {
    enum class Action {
        level, // write output (a new file, or replacing one with force)
        skip,  // output exists and force is not given
        fail,  // cannot be levelled: message says why
    };
    std::filesystem::path input;
    std::filesystem::path output; // empty when there is none to name
    Action action = Action::level;
    bool replaces = false; // level: an existing output is replaced
    std::string message;   // skip and fail: what was found and what to do
    // level: the input is not there; its job will say so as for any input it cannot read.
    bool inputMissing = false;
};

struct Plan {
    std::vector<PlannedFile> files;
    // Set when the whole command is refused before any work: outputs that would collide or
    // name an input, standard input or output, an input that is a FIFO or a device. Files is
    // then empty.
    std::string refusal;
    // Folders given that hold no sound file, for a warning.
    std::vector<std::string> emptyFolders;
    // For a warning each: an input passed over because it is one already planned under another
    // name, through a symbolic link.
    std::vector<std::string> sameRecordings;
    // The outputs go into a folder of their own, made (with subfolders) as they are written.
    bool makesFolders = false;

    bool refused() const { return !refusal.empty(); }
};

// Whether a file name has an extension of a sound file this program reads (".wav", ".flac",
// ".mp3" and the others that formats::containerForName knows, in any case).
bool isSoundFileName(const std::filesystem::path& name);

// The output name for an input file: folder / relative's folder / (stem + suffix + extension).
//   ("out", "sub/a.wav", "")     -> "out/sub/a.wav"
//   ("rec", "a.wav", "-levelled") -> "rec/a-levelled.wav"
std::filesystem::path outputNameFor(const std::filesystem::path& folder,
                                    const std::filesystem::path& relative,
                                    const std::string& suffix);

// Reads the folders and the outputs' state on disk, and writes nothing. Files are listed in
// the order the inputs were given, a folder's files sorted by path. Hidden files and folders
// (a name starting with '.') are passed over in folders; so is an output folder that lies
// inside an input folder, and, when the outputs go beside the inputs, files whose name already
// ends in the suffix (the outputs of an earlier run). An input given twice, or under two names
// through symbolic links, is levelled once. One OUTPUT file is refused when it is a device, or
// when its extension names no format that is written.
Plan planBatch(const PlanRequest& request);

// One line of a dry run for a planned file, without its line end:
//   "would level 'a.wav' into 'out/a.wav'"
//   "would skip 'b.wav': 'out/b.wav' exists; give -f/--force to replace it"
std::string dryRunLine(const PlannedFile& file);

// A path as shown to the user: in single quotes, escaped as text::quotedName escapes it.
std::string quotedPath(const std::filesystem::path& path);

// "a FIFO", "a socket", "a character device", ... for a file that is neither a regular file nor
// a folder.
const char* kindName(std::filesystem::file_type type);

} // namespace tarvoss::batch
