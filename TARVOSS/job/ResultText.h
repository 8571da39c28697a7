// What the levelling job tells its user, whichever front end shows it: the summary line of a
// levelling run, and for each failure a line saying what to change.
#pragma once

#include "LoudnessFigures.h"
#include "SampleDump.h"
#include "SoundFile.h"
#include "TransformRun.h"

#include <cstdint>
#include <string>

namespace tarvoss::job {

struct RunSummary {
    std::uint64_t frames = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint32_t multiplierChanges = 0;
    std::uint32_t clips = 0;
    std::uint64_t silentFrames = 0; // input frames exactly silent in both channels
};

RunSummary summarise(const SoundFile& sound);

// The frames of a run and, at a known rate, how long they last: "1 frame (0.000 s at 44100 Hz)",
// "88200 frames (2.000 s at 44100 Hz)"; at rate 0 only the count.
std::string framesText(std::uint64_t frames, std::uint32_t samplesPerSecond);

// One line, without its line end:
//   "88200 frames (2.000 s at 44100 Hz), 3 multiplier changes, 1 clip"
// with a note when no input frame was silent in both channels, since the gain can then move
// only on clips.
std::string summaryLine(const RunSummary& summary);
// The same for a measured run, with the loudness before and after ahead of the note:
//   "88200 frames (2.000 s at 44100 Hz), 3 multiplier changes, 1 clip, -22.7 → -16.0 LUFS,
//    LRA 19.7 → 5.1 LU, true peak -6.0 → -1.0 dBTP"
std::string summaryLine(const RunSummary& summary, const loudness::LoudnessFigures& before,
                        const loudness::LoudnessFigures& after);

// What the level command and the sample dump read.
inline constexpr const char* levelledRecordings =
    "a mono or stereo recording: WAVE, RF64, Wave64, AIFF, FLAC, Ogg Vorbis, Ogg Opus or MP3";

// What to change about a recording that could not be opened; role names it ("INPUT"), and
// accepted says what would have been read.
std::string badInputHint(const std::string& input, const char* role,
                         const char* accepted = levelledRecordings);
// What to change after runTransform failed on a sound file that was opened.
std::string transformHint(TransformResult result, const SoundFile& sound,
                          const GainSettings& settings, const std::string& output);
// What to change after dumpSamples failed, with what it found; errorNumber is the system's error
// number right after the call (used for an uncreatable dump file).
std::string dumpHint(const SampleDumpOutcome& outcome, const SampleDumpSettings& settings,
                     int errorNumber);

} // namespace tarvoss::job
