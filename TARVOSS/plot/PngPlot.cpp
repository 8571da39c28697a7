// PNG pictures through the painter module, loaded on the first PNG asked for: the program itself
// links none of the painter's libraries, so that a run without a PNG starts without them.
#include "PlotFile.h"
#include "PngPainterInterface.h"

#include <dlfcn.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvoss {

namespace {

// The module's file name, and its folder in the installed layout relative to the program's.
#ifndef TARVOSS_PNG_PAINTER_FILE
#define TARVOSS_PNG_PAINTER_FILE "tarvoss-plot-png.so"
#endif
#ifndef TARVOSS_PNG_PAINTER_INSTALLED_DIR
#define TARVOSS_PNG_PAINTER_INSTALLED_DIR "../lib/tarvoss"
#endif

// The folder of the running program, with its closing '/'; empty when it cannot be told.
std::string programFolder() {
    std::string path(4096, '\0');
    // readlink adds no terminator and cuts a long path without an error, so a completely filled
    // buffer counts as a failure.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return {};
    }
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

struct ModuleCloser {
    void operator()(void* handle) const { ::dlclose(handle); }
};
using ModuleHandle = std::unique_ptr<void, ModuleCloser>;

// The painter, loaded once: beside the program (the build tree), then in the installed layout.
// It stays loaded: the painter's libraries are not made to unload while the program runs.
class PainterModule {
public:
    // Leaves either paint_ set or why_ filled, and reports a failed load through why_; callers
    // test paint() for null. The first candidate that exists decides the outcome.
    PainterModule() {
        const std::string folder = programFolder();
        const std::vector<std::string> candidates = {folder + TARVOSS_PNG_PAINTER_FILE,
                                                     folder + TARVOSS_PNG_PAINTER_INSTALLED_DIR
                                                         "/" TARVOSS_PNG_PAINTER_FILE};
        std::string reasons;
        for (const std::string& candidate : candidates) {
            // Only a missing file moves the search on. One that exists but does not load is
            // reported, not hidden behind the second candidate.
            if (::access(candidate.c_str(), F_OK) != 0) {
                continue;
            }
            // RTLD_NOW resolves the functions at once, so an unresolved one shows up here as an
            // error and not in the middle of a drawing. RTLD_NODELETE keeps the module mapped even
            // when the handle is closed.
            ModuleHandle handle(::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
            if (!handle) {
                // dlerror clears its message when read, so it is called once and the result kept.
                const char* error = ::dlerror();
                why_ = std::string("the PNG painter '") + candidate + "' cannot be loaded (" +
                       (error != nullptr ? error : "unknown error") +
                       "); reinstall Tarvoss, or write the picture as FILE.svg";
                return;
            }
            // The entry's name carries the layout of the structures, so a module without this name
            // is taken to be of another version and is never called.
            void* entry = ::dlsym(handle.get(), TARVOSS_PNG_PAINTER_ENTRY);
            if (entry == nullptr) {
                why_ = "the PNG painter '" + candidate +
                       "' belongs to another version of Tarvoss; reinstall Tarvoss, or write "
                       "the picture as FILE.svg";
                return;
            }
            // Ownership passes on only now; on the return above, the local handle closes itself.
            handle_ = std::move(handle);
            paint_ = reinterpret_cast<TarvossPngPainter>(entry);
            return;
        }
        why_ = std::string("the PNG painter " TARVOSS_PNG_PAINTER_FILE " is not installed beside "
                           "this program (looked in '") +
               folder + "' and '" + folder + TARVOSS_PNG_PAINTER_INSTALLED_DIR +
               "'); install it, or write the picture as FILE.svg";
    }

    TarvossPngPainter paint() const { return paint_; }
    const std::string& why() const { return why_; }

private:
    ModuleHandle handle_;
    TarvossPngPainter paint_ = nullptr;
    std::string why_;
};

const PainterModule& painterModule() {
    // Built on the first call, and once even with several threads. A failure is remembered too: a
    // module installed later is found only after the program is restarted.
    static const PainterModule module;
    return module;
}

TarvossPngColour plainColour(const PlotColour& colour) {
    return {colour.red, colour.green, colour.blue, colour.opacity};
}

// Translates by name, so reordering TextAnchor cannot change the numbers that cross the interface.
int plainAnchor(TextAnchor anchor) {
    switch (anchor) {
    case TextAnchor::middle:
        return TARVOSS_PNG_ANCHOR_MIDDLE;
    case TextAnchor::end:
        return TARVOSS_PNG_ANCHOR_END;
    case TextAnchor::start:
        break;
    }
    return TARVOSS_PNG_ANCHOR_START;
}

int plainBaseline(TextBaseline baseline) {
    switch (baseline) {
    case TextBaseline::middle:
        return TARVOSS_PNG_BASELINE_MIDDLE;
    case TextBaseline::top:
        return TARVOSS_PNG_BASELINE_TOP;
    case TextBaseline::alphabetic:
        break;
    }
    return TARVOSS_PNG_BASELINE_ALPHABETIC;
}

// The painter may deliver the PNG in several pieces, so each is appended. context must be the
// std::string that encodePng passes along with this function.
void appendBytes(void* context, const unsigned char* bytes, size_t size) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), size);
}

} // namespace

// On failure bytes is left as it was and why is set; on success why is left alone.
bool encodePng(const PlotScene& scene, std::string& bytes, std::string& why) {
    const TarvossPngPainter paint = painterModule().paint();
    if (paint == nullptr) {
        why = painterModule().why();
        return false;
    }

    // The scene in the interface's plain terms; points and texts stay where the scene holds them.
    std::vector<std::vector<TarvossPngPoint>> points;
    std::vector<TarvossPngPath> paths;
    points.reserve(scene.paths.size());
    paths.reserve(scene.paths.size());
    for (const ScenePath& path : scene.paths) {
        std::vector<TarvossPngPoint>& plain = points.emplace_back();
        plain.reserve(path.points.size());
        for (const ScenePoint& point : path.points) {
            plain.push_back({point.x, point.y});
        }
        // The address is taken after the last point is added, because growth could move the
        // buffer. points must then live until the painter returns.
        paths.push_back({plain.data(), plain.size(), plainColour(path.stroke), path.strokeWidth,
                         path.filled ? 1 : 0, plainColour(path.fill)});
    }
    std::vector<TarvossPngText> texts;
    texts.reserve(scene.texts.size());
    for (const SceneText& text : scene.texts) {
        // These are pointers into the scene's own strings, so the scene must stay unchanged during
        // the call. The length goes along because the interface does not rely on a terminator.
        texts.push_back({text.text.data(),
                         text.text.size(),
                         {text.at.x, text.at.y},
                         text.size,
                         plainAnchor(text.anchor),
                         plainBaseline(text.baseline),
                         text.vertical ? 1 : 0,
                         plainColour(text.colour)});
    }
    const TarvossPngPicture picture{scene.width,  scene.height, plainColour(scene.background),
                                    paths.data(), paths.size(), texts.data(),
                                    texts.size()};

    // Collected apart from bytes, so that a painter failing after some output leaves the caller's
    // bytes untouched.
    std::string encoded;
    // Zeroed, so that why becomes an empty text if the painter fails without writing a reason. The
    // painter cuts longer reasons to 511 bytes and a terminator.
    char reason[512] = {};
    if (paint(&picture, appendBytes, &encoded, reason, sizeof reason) != 0) {
        why = reason;
        return false;
    }
    bytes = std::move(encoded);
    return true;
}

} // namespace tarvoss
