// Samples between the bytes of a file and the frame blocks: little-endian PCM of 8 to 32 bits
// (8-bit unsigned) and IEEE float, and between the block sample types when a file is written
// at another depth than it was read.
#pragma once

#include "SoundFormat.h"
#include "frames/FrameBlock.h"

#include <cstddef>
#include <cstdint>

namespace tarvoss::formats {

// Bytes per sample of an encoding that a WAVE file holds directly; 0 for lossy.
std::size_t encodedBytes(Encoding encoding);

// Whether a block of the type holds the encoding's samples as the file's bytes do, so that
// they can be written straight from it.
bool heldAsIs(Encoding encoding, SampleType type);

// Turns samples little-endian samples of the encoding at the start of data into values of the
// encoding's frame type (frameFormatFor) in the same memory: int16 as is, 8-, 24- and 32-bit PCM
// left-justified in int32 (8-bit made signed), float as float32 or float64. data holds room for
// samples of the frame type.
void widenSamples(Encoding encoding, unsigned char* data, std::size_t samples);

// Turns frames [firstFrame, firstFrame + frames) of the block into little-endian bytes of the
// encoding. Integer samples lose their lowest bits when the encoding is narrower; float becomes
// integer as value x 2^31, rounded to nearest and clamped at full scale; integer becomes float
// as value / 2^31.
void encodeSamples(const FrameBlock& block, std::size_t firstFrame, std::size_t frames,
                   Encoding encoding, unsigned char* out);

// The block's samples as left-justified 32-bit integers, and as floats (full scale +-1.0),
// with the conversions of encodeSamples.
void samplesToInt32(const FrameBlock& block, std::int32_t* out);
// The top 16 bits of those 32-bit integers.
void samplesToInt16(const FrameBlock& block, std::int16_t* out);
void samplesToFloat(const FrameBlock& block, float* out);
void samplesToDouble(const FrameBlock& block, double* out);

} // namespace tarvoss::formats
