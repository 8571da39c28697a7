// Recycling of line buffers between the threads that make lines and the writer that releases
// them, so that the two sides do not meet in the heap's locks for every line.
#pragma once

#include <cstddef>

namespace linebuffers {

// The size every line buffer starts with.
inline constexpr std::size_t firstSize = 512;

// A buffer of at least firstSize bytes, from the calling thread's own stock when it has one.
char* take();

// Gives back a buffer of `size` bytes that the calling thread owns: kept for reuse when it is a
// first-size buffer, released otherwise.
void give(char* buffer, std::size_t size);

// Gives back buffers holding finished lines (NUL-terminated texts) whose sizes are not known, in
// one step; the writer does this after each write. A buffer whose text would not have fitted a
// first-size buffer is released, the others are kept for reuse.
void giveLines(char* const* lines, int count);

} // namespace linebuffers
