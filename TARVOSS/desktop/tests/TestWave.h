// WAVE files for the dialog tests, written byte by byte so that the tests do not depend on the
// code under test to make their inputs.
#pragma once

#include "TestFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A 16-bit PCM WAVE file: RIFF header, 16-byte "fmt " chunk, "data" chunk with the samples
// (interleaved left, right for stereo).
void writeWave(const std::string& path, int channels, std::uint32_t rate,
               const std::vector<std::int16_t>& samples);

// Stereo frames of bursts at uneven loudness separated by exact silence, so that a levelling
// run changes its multiplier: frames * 2 samples.
std::vector<std::int16_t> burstySamples(int frames);

using testfiles::readFile;
using testfiles::writeFile;

} // namespace testsupport
