// Marked levelling in stretches, for levellers that have no marked form of their own.
#include "Leveller.h"

namespace tarvoss {

std::size_t Leveller::levelMarked(FrameBlock& block, std::size_t first, std::size_t count,
                                  const qelvan::FrameMarks& marks) {
    std::size_t done = 0;
    std::size_t mark = marks.first;
    while (done < count) {
        if (mark >= count || marks.every == 0 || !marks.hook) {
            return done + level(block, first + done, count - done, nullptr);
        }
        const std::size_t stretch = mark + 1 - done; // up to and including the marked frame
        const std::function<void()> hook = [&marks, mark] { marks.hook(mark); };
        const std::size_t handed = level(block, first + done, stretch, &hook);
        done += handed;
        if (handed < stretch) {
            break;
        }
        mark += marks.every;
    }
    return done;
}

} // namespace tarvoss
