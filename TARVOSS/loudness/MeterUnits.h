// Which vector units the meters use: AVX2 where the processor has it, else SSE2, which every
// x86-64 processor has. Both give the same figures to the bit; tests and benchmarks hold the
// meters to SSE2 to compare them.
#pragma once

namespace tarvoss::loudness {

enum class MeterUnits {
    best, // AVX2 when the processor has it
    sse2,
};

// For every meter in the process, from its next block on.
void setMeterUnits(MeterUnits units);
bool metersUseAvx2();

} // namespace tarvoss::loudness
