// The WAVE classes behind the formats' frame source and sink.
#include "WaveClasses.h"

#include <cerrno>

namespace tarvoss::formats {

std::unique_ptr<WaveClassesSource> WaveClassesSource::open(const std::string& path) {
    std::unique_ptr<WaveClassesSource> source(new WaveClassesSource());
    if (source->wave_.open(path.c_str(), nullptr, WaveFile::readMode) < 0 ||
        !isLevellableWave(source->wave_.format())) {
        return nullptr;
    }
    source->frames_.emplace(source->wave_);
    return source;
}

std::unique_ptr<WaveClassesSink> WaveClassesSink::create(const std::string& path,
                                                         const WaveFormat& format,
                                                         const FrameFormat& frames,
                                                         int& errorNumber) {
    std::unique_ptr<WaveClassesSink> sink(new WaveClassesSink());
    errno = 0;
    if (sink->wave_.open(path.c_str(), &format, WaveFile::writeMode) < 0) {
        errorNumber = errno;
        sink->wave_.close();
        return nullptr;
    }
    sink->frames_.emplace(sink->wave_, frames);
    return sink;
}

bool passesWaveClassesLimit(const WaveFormat& format, std::uint64_t frames) {
    return frames > largestWaveFrameCount(format);
}

} // namespace tarvoss::formats
