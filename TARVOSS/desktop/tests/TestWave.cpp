// WAVE files for the dialog tests.
#include "TestWave.h"

namespace testsupport {

namespace {

// Appends the low 16 bits, least significant byte first whatever the host's byte order, so 0x1234
// goes in as 34 12. Higher bits are dropped.
void put16(std::string& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& bytes, std::uint32_t value) {
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

} // namespace

void writeWave(const std::string& path, int channels, std::uint32_t rate,
               const std::vector<std::int16_t>& samples) {
    const std::uint32_t dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels) * 2;
    std::string bytes = "RIFF";
    // The RIFF size leaves out the tag and the size field itself: 4 bytes for "WAVE", 24 for the
    // fmt chunk with its header and 8 for the data header make 36.
    put32(bytes, 36 + dataSize);
    bytes += "WAVEfmt ";
    put32(bytes, 16);
    put16(bytes, 1);
    put16(bytes, static_cast<std::uint32_t>(channels));
    put32(bytes, rate);
    put32(bytes, rate * blockAlign);
    put16(bytes, blockAlign);
    put16(bytes, 16);
    bytes += "data";
    put32(bytes, dataSize);
    for (const std::int16_t sample : samples) {
        // The unsigned cast keeps the two's complement pattern, so -2 is stored as FE FF.
        put16(bytes, static_cast<std::uint16_t>(sample));
    }
    writeFile(path, bytes);
}

std::vector<std::int16_t> burstySamples(int frames) {
    static const int loudness[] = {900, 12000, 3000, 30000, 500, 7000};
    std::vector<std::int16_t> samples;
    samples.reserve(static_cast<std::size_t>(frames) * 2);
    for (int frame = 0; frame < frames; ++frame) {
        const int burst = frame / 3000;
        const int phase = frame % 3000;
        int value = 0;
        if (phase < 2200) {
            // A triangle wave of period 40 frames at the burst's loudness.
            const int step = phase % 40;
            const int amplitude = loudness[burst % 6];
            // Steps 0 to 39 give factors from -10 up to 10 at step 20 and back down to -9. At
            // loudness 900, step 0 yields -900 and step 20 yields 900, so the peak equals the
            // amplitude.
            value = (step < 20 ? step - 10 : 30 - step) * amplitude / 10;
        }
        samples.push_back(static_cast<std::int16_t>(value));
        samples.push_back(static_cast<std::int16_t>(-value / 2));
    }
    return samples;
}

} // namespace testsupport
