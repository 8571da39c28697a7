// Planning a levelling command: inputs found, outputs named, collisions and existing outputs
// found before any work.
#include "BatchPlan.h"
#include "text/PrintableText.h"

#include "SoundFormat.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tarvoss::batch {

namespace {

// An input file with the path under which its output is named.
struct Found {
    fs::path input;
    fs::path relative;    // the output's path below the output folder
    fs::path besideDir;   // the folder the output goes into when it goes beside the input
    std::string problem;  // set when the input cannot be levelled at all
    bool missing = false; // not there: its job reports it
};

// The path with symbolic links and ".." resolved as far as it exists, for comparing.
fs::path comparable(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) {
        return path.lexically_normal();
    }
    fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : resolved;
}

using FileIdentity = std::pair<dev_t, ino_t>;

std::optional<FileIdentity> identityOf(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino};
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

class Planner {
public:
    explicit Planner(const PlanRequest& request) : request_(request) {}

    Plan run() {
        if (const std::string refusal = checkRequest(); !refusal.empty()) {
            return refuse(refusal);
        }
        decideOutputMode();
        for (const std::string& input : request_.inputs) {
            if (const std::string refusal = collect(input); !refusal.empty()) {
                return refuse(refusal);
            }
        }
        return nameOutputs();
    }

private:
    enum class Mode { oneFile, folder, beside, none };

    static Plan refuse(const std::string& refusal) {
        Plan plan;
        plan.refusal = refusal;
        return plan;
    }

    std::string checkRequest() const {
        if (request_.inputs.empty()) {
            return "no INPUT given";
        }
        for (const std::string& input : request_.inputs) {
            if (input == "-") {
                return "INPUT '-': recordings cannot be read from standard input; give a file";
            }
            if (input.empty()) {
                return "an empty INPUT name; give a file or a folder";
            }
        }
        if (request_.measureOnly) {
            return "";
        }
        if (request_.output == "-") {
            return "OUTPUT '-': levelled recordings cannot be written to standard output; give a "
                   "file or a folder";
        }
        if (request_.output.empty() && request_.suffix.empty()) {
            return "no OUTPUT given; give OUTPUT, -o DIR or --suffix TEXT";
        }
        return "";
    }

    void decideOutputMode() {
        if (request_.measureOnly) {
            mode_ = Mode::none;
            return;
        }
        if (request_.output.empty()) {
            mode_ = Mode::beside;
            return;
        }
        outputPath_ = request_.output;
        std::error_code error;
        const bool oneInputFile =
            request_.inputs.size() == 1 && !fs::is_directory(request_.inputs.front(), error);
        const bool namesFolder =
            fs::is_directory(outputPath_, error) || request_.output.back() == '/';
        mode_ =
            oneInputFile && !namesFolder && request_.suffix.empty() ? Mode::oneFile : Mode::folder;
        if (mode_ == Mode::folder) {
            outputFolderKey_ = comparable(outputPath_);
        }
    }

    // Adds the files of one input; a refusal for the whole command, or empty.
    std::string collect(const std::string& input) {
        const fs::path path(input);
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (status.type() == fs::file_type::not_found || error) {
            found_.push_back({path, path.filename(), path.parent_path(), "", true});
            return "";
        }
        if (fs::is_regular_file(status)) {
            found_.push_back({path, path.filename(), path.parent_path(), ""});
            return "";
        }
        if (fs::is_directory(status)) {
            scanFolder(path);
            return "";
        }
        return "INPUT " + quotedPath(path) + " is " + kindName(status.type()) +
               ", which cannot be levelled; give a recording in a regular file, or a folder of "
               "recordings";
    }

    void scanFolder(const fs::path& folder) {
        std::vector<fs::path> relatives;
        std::error_code error;
        const auto options = fs::directory_options::skip_permission_denied;
        fs::recursive_directory_iterator entries(folder, options, error);
        if (error) {
            found_.push_back(
                {folder,
                 {},
                 {},
                 "cannot read the folder " + quotedPath(folder) + ": " + error.message()});
            return;
        }
        for (auto entry = fs::begin(entries); entry != fs::end(entries); entry.increment(error)) {
            if (error) {
                break;
            }
            const fs::path& path = entry->path();
            std::error_code typeError;
            if (entry->is_directory(typeError)) {
                if (!request_.recursive || isHidden(path) ||
                    (mode_ == Mode::folder && comparable(path) == outputFolderKey_)) {
                    entry.disable_recursion_pending();
                }
                continue;
            }
            if (isHidden(path) || !entry->is_regular_file(typeError) || !isSoundFileName(path)) {
                continue;
            }
            if (mode_ == Mode::beside && !request_.suffix.empty() &&
                endsWith(path.stem().string(), request_.suffix)) {
                continue;
            }
            relatives.push_back(path.lexically_relative(folder));
        }
        if (error) {
            found_.push_back(
                {folder,
                 {},
                 {},
                 "cannot read the folder " + quotedPath(folder) + ": " + error.message()});
        }
        std::sort(relatives.begin(), relatives.end());
        if (relatives.empty() && !error) {
            emptyFolders_.push_back(folder.string());
        }
        for (const fs::path& relative : relatives) {
            const fs::path input = folder / relative;
            found_.push_back({input, relative, input.parent_path(), ""});
        }
    }

    fs::path outputFor(const Found& found) const {
        switch (mode_) {
        case Mode::oneFile:
            return outputPath_;
        case Mode::folder:
            return outputNameFor(outputPath_, found.relative, request_.suffix);
        case Mode::beside:
            return outputNameFor(found.besideDir, found.relative.filename(), request_.suffix);
        case Mode::none:
            break;
        }
        return {};
    }

    // Why the one OUTPUT named cannot be written, or empty: a device such as /dev/null (nothing
    // would be kept of the levelled file; a FIFO is left to the job, which refuses it), or a name
    // whose extension names no format the program writes (the output would be written in the
    // input's format under a misleading name).
    std::string oneFileRefusal() const {
        std::error_code error;
        const fs::file_status status = fs::status(outputPath_, error);
        if (fs::is_character_file(status) || fs::is_block_file(status)) {
            return "OUTPUT " + quotedPath(outputPath_) + " is " + kindName(status.type()) +
                   ", not a file: the levelled recording is written to a file; give as OUTPUT "
                   "the name of a file, or measure without writing with 'analyze'";
        }
        const fs::path extension = outputPath_.filename().extension();
        if (!extension.empty() && !isSoundFileName(outputPath_)) {
            return "OUTPUT " + quotedPath(outputPath_) + " ends in " + quotedPath(extension) +
                   ", which names no format that can be written; end it in .wav, .rf64, .w64, "
                   ".aiff, .flac, .ogg, .opus or .mp3 (or leave the extension out to keep the "
                   "input's format)";
        }
        return "";
    }

    // Why OUTPUT as given cannot take the levelled files, or empty.
    std::string outputRefusal() const {
        if (mode_ == Mode::oneFile) {
            return oneFileRefusal();
        }
        if (mode_ != Mode::folder) {
            return "";
        }
        std::error_code error;
        const fs::file_status status = fs::status(outputPath_, error);
        if (fs::exists(status) && !fs::is_directory(status)) {
            return "OUTPUT " + quotedPath(outputPath_) +
                   " is not a folder; give a folder for the levelled files";
        }
        // A folder that does not exist yet is made; one named like a recording is almost
        // certainly a file name given where a folder belongs, so none is made of it.
        if (!fs::exists(status) && request_.output.back() != '/' && isSoundFileName(outputPath_)) {
            return "OUTPUT " + quotedPath(outputPath_) +
                   " names a recording, but several files (or a folder) are levelled into it; "
                   "give a folder for the levelled files (end it with '/' to make a folder of "
                   "that name)";
        }
        return "";
    }

    // The inputs each levelled once, and what no output may be.
    struct UniqueInputs {
        std::vector<const Found*> found;
        std::set<fs::path> keys;
        std::set<FileIdentity> identities;
    };

    // Inputs given twice (also as a folder and a file in it) are levelled once; so are names
    // that lead to one recording through symbolic links, which is said in sameRecordings. Of
    // such names, the first that is no link is the one levelled, so that the output is named
    // like the recording itself.
    UniqueInputs uniqueInputs(std::vector<std::string>& sameRecordings) const {
        UniqueInputs inputs;
        std::map<fs::path, std::size_t> keptAt; // the key's entry in inputs.found
        std::vector<std::pair<const Found*, const Found*>> passedOver; // (name, kept)
        const auto isLink = [](const fs::path& path) {
            std::error_code error;
            return fs::is_symlink(path, error);
        };
        for (const Found& found : found_) {
            if (found.problem.empty()) {
                const fs::path key = comparable(found.input);
                const auto [kept, added] = keptAt.emplace(key, inputs.found.size());
                if (!added) {
                    const Found*& earlier = inputs.found[kept->second];
                    if (fs::absolute(earlier->input).lexically_normal() !=
                        fs::absolute(found.input).lexically_normal()) {
                        if (isLink(earlier->input) && !isLink(found.input)) {
                            passedOver.emplace_back(earlier, &found);
                            earlier = &found;
                        } else {
                            passedOver.emplace_back(&found, earlier);
                        }
                    }
                    continue;
                }
                inputs.keys.insert(key);
            }
            if (const auto identity = identityOf(found.input)) {
                inputs.identities.insert(*identity);
            }
            inputs.found.push_back(&found);
        }
        for (const auto& [name, kept] : passedOver) {
            sameRecordings.push_back(
                quotedPath(name->input) + " is " + quotedPath(kept->input) +
                " under another name (a symbolic link leads from one to the other); the "
                "recording is levelled once, as " +
                quotedPath(kept->input));
        }
        return inputs;
    }

    Plan nameOutputs() {
        if (const std::string refusal = outputRefusal(); !refusal.empty()) {
            return refuse(refusal);
        }
        Plan plan;
        plan.emptyFolders = emptyFolders_;
        plan.makesFolders = mode_ == Mode::folder;
        const UniqueInputs inputs = uniqueInputs(plan.sameRecordings);

        std::map<fs::path, const Found*> outputs;
        for (const Found* found : inputs.found) {
            PlannedFile file;
            file.input = found->input;
            file.inputMissing = found->missing;
            if (!found->problem.empty()) {
                file.action = PlannedFile::Action::fail;
                file.message = found->problem;
                plan.files.push_back(std::move(file));
                continue;
            }
            if (mode_ == Mode::none) {
                plan.files.push_back(std::move(file));
                continue;
            }
            file.output = outputFor(*found);
            const fs::path key = comparable(file.output);
            const auto identity = identityOf(file.output);
            if (inputs.keys.count(key) != 0 ||
                (identity && inputs.identities.count(*identity) != 0)) {
                return refuse("the output for " + quotedPath(found->input) + " would be " +
                              quotedPath(file.output) +
                              ", which is an input; give another OUTPUT, -o DIR or --suffix TEXT");
            }
            const auto [earlier, added] = outputs.emplace(key, found);
            if (!added) {
                return refuse(quotedPath(earlier->second->input) + " and " +
                              quotedPath(found->input) + " would both be levelled into " +
                              quotedPath(file.output) +
                              "; level them into different folders or rename one");
            }
            // A folder, device or FIFO of the output's name is not replaced: the job that would
            // write it refuses it, saying so, as for a single file.
            std::error_code error;
            const fs::file_status existing = fs::symlink_status(file.output, error);
            const fs::file_status target = fs::status(file.output, error);
            if (fs::exists(existing) && (!fs::exists(target) || fs::is_regular_file(target))) {
                if (request_.force) {
                    file.replaces = true;
                } else {
                    file.action = PlannedFile::Action::skip;
                    file.message =
                        quotedPath(file.output) + " exists; give -f/--force to replace it";
                }
            }
            plan.files.push_back(std::move(file));
        }
        return plan;
    }

    const PlanRequest& request_;
    Mode mode_ = Mode::beside;
    fs::path outputPath_;
    fs::path outputFolderKey_;
    std::vector<Found> found_;
    std::vector<std::string> emptyFolders_;
};

} // namespace

bool isSoundFileName(const fs::path& name) {
    return formats::containerForName(name.filename().string()).has_value();
}

fs::path outputNameFor(const fs::path& folder, const fs::path& relative,
                       const std::string& suffix) {
    fs::path name = relative.stem();
    name += suffix;
    name += relative.extension();
    return folder / relative.parent_path() / name;
}

Plan planBatch(const PlanRequest& request) {
    return Planner(request).run();
}

std::string quotedPath(const fs::path& path) {
    return text::quotedName(path.native());
}

const char* kindName(fs::file_type type) {
    switch (type) {
    case fs::file_type::fifo:
        return "a FIFO";
    case fs::file_type::socket:
        return "a socket";
    case fs::file_type::character:
        return "a character device";
    case fs::file_type::block:
        return "a block device";
    default:
        return "not a regular file";
    }
}

std::string dryRunLine(const PlannedFile& file) {
    switch (file.action) {
    case PlannedFile::Action::level:
        if (file.inputMissing) {
            return "would fail: " + quotedPath(file.input) + " is not there";
        }
        return std::string(file.replaces ? "would replace " : "would level ") +
               (file.replaces
                    ? quotedPath(file.output) + " with " + quotedPath(file.input) + " levelled"
                    : quotedPath(file.input) + " into " + quotedPath(file.output));
    case PlannedFile::Action::skip:
        return "would skip " + quotedPath(file.input) + ": " + file.message;
    case PlannedFile::Action::fail:
        return "would fail: " + file.message;
    }
    return "";
}

} // namespace tarvoss::batch
