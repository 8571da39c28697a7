// The sample dump as a function of its own: the samples of one WAVE file, or of two side by
// side with the ratios of the second to the first, as comma-separated text, m frames out of
// every block of n. The desktop dialog and the command-line tool both call it.
#pragma once

#include "BusyIndicator.h"

#include <cstdint>
#include <string>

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

// Checks the settings, creates the dump file's temporary file, opens the WAVE files and writes
// the dump between busy.begin() and busy.end(), then puts it in the dump file's place. The
// checks come in the dialog's order; after any failure an existing dump file is as it was and
// no temporary file is left. A dump file that is one of the WAVE files (under any name) is
// refused before anything is created. A write error on the dump file (a full disk) does not
// stop the dump but makes it end in dumpWriteFailed instead of ok.
SampleDumpResult writeSampleDump(const SampleDumpSettings& settings, BusyIndicator& busy);

} // namespace tarvoss
