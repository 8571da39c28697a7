// The sample dump as a function of its own: the samples of one recording, or of two side by
// side with the ratios of the second to the first, as comma-separated text, m frames out of
// every block of n. The desktop dialog and the command-line tool both call it. Every input that
// levelling reads is read, brought to 16 bits as levelling's frame reading brings it.
#pragma once

#include "BusyIndicator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvoss {

// The sample dump dialog's fields, with its defaults.
struct SampleDumpSettings {
    std::string firstFile;          // required
    std::uint32_t everyNth = 1000;  // n: length of each block of frames
    std::uint32_t outputCount = 50; // m: frames written from the start of each block
    std::string secondFile;         // optional
    std::string dumpFile;           // required
};

enum class SampleDumpResult {
    ok,
    missingFiles,     // "Must set at least First File and Output File"
    badNumbers,       // "Numbers not valid, need: n > 0, m > 0, n >= m"
    dumpFileFailed,   // "Could not open Ouput file"
    firstFileFailed,  // "Could not open First Wave file"
    secondFileFailed, // "Could not open Second Wave file"
    dumpWriteFailed,  // the dump was written to the end, but not all of it reached the file
    dumpFileIsInput,  // the dump file names one of the WAVE files, which creating it would empty
};

// The message box text of a result; empty for ok.
const char* sampleDumpMessage(SampleDumpResult result);

struct SampleDumpOutcome {
    SampleDumpResult result = SampleDumpResult::ok;
    // Why the first or second file was refused (firstFileFailed, secondFileFailed), in words
    // for the user: "no such file", "6 channels; ...", "a sample rate of 0 Hz ..."; may be empty.
    std::string inputProblem;
    // What was found that the dump's numbers do not show, said once each: an input that is not
    // 16-bit PCM, a mono file beside a stereo one, other rates, a second file that ends first,
    // and what opening an input found (a name that disagrees with its bytes, a file cut short).
    std::vector<std::string> notes;
};

// Checks the settings, creates the dump file's temporary file, opens the WAVE files and writes
// the dump between busy.begin() and busy.end(), then puts it in the dump file's place. The
// checks come in the dialog's order; after any failure an existing dump file is as it was and
// no temporary file is left. A dump file that is one of the WAVE files (under any name) is
// refused before anything is created. A write error on the dump file (a full disk) does not
// stop the dump but makes it end in dumpWriteFailed instead of ok.
SampleDumpOutcome dumpSamples(const SampleDumpSettings& settings, BusyIndicator& busy);
// The same, for callers that show the result alone (the dialog's message boxes).
SampleDumpResult writeSampleDump(const SampleDumpSettings& settings, BusyIndicator& busy);

} // namespace tarvoss
