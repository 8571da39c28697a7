// The memory of large frame blocks: pages mapped for a block on its own, and kept when the block
// goes for the next block of the same size. Runs that come and go one after another (a batch's
// jobs) then reuse their predecessors' pages, already faulted in, and take no more memory than
// the most blocks alive at once. From the C library's heap they would not: every large block
// freed there raises the size it maps on its own, later blocks come from heaps that keep all
// they once held, small allocations settle in the gaps, and a batch grew by megabytes a job;
// unmapping every block instead costs a batch a third of its speed in page faults and in the
// other cores' address translations flushed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

namespace tarvoss {

#if defined(__SANITIZE_ADDRESS__)
#define TARVOSS_BLOCKS_ON_THE_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVOSS_BLOCKS_ON_THE_HEAP 1
#endif
#endif

class BlockMemory {
public:
    // Blocks of fewer bytes come from the heap; under AddressSanitizer every block does, so
    // that a read or write past a block's end is reported.
#ifdef TARVOSS_BLOCKS_ON_THE_HEAP
    static constexpr std::size_t smallestMapped = SIZE_MAX;
#else
    static constexpr std::size_t smallestMapped = 128 * 1024;
#endif

    // bytes of zeroed or reused memory, on a page boundary; throws std::bad_alloc when none is
    // left.
    static void* take(std::size_t bytes) {
        void* evicted = nullptr;
        std::size_t evictedBytes = 0;
        {
            Kept& kept = shelf();
            const std::lock_guard lock(kept.mutex);
            for (std::size_t index = 0; index < kept.count; ++index) {
                if (kept.regions[index].bytes == bytes) {
                    void* const reused = kept.regions[index].start;
                    kept.regions[index] = kept.regions[--kept.count];
                    return reused;
                }
            }
            // A block of another size is wanted: one kept for a size nobody asks for now goes,
            // so that kept and live blocks together stay within the most ever alive at once.
            if (kept.count > 0) {
                const Region region = kept.regions[--kept.count];
                evicted = region.start;
                evictedBytes = region.bytes;
            }
        }
        if (evicted != nullptr) {
            ::munmap(evicted, evictedBytes);
        }
        void* const mapped =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            throw std::bad_alloc();
        }
        return mapped;
    }

    // Gives back what take gave.
    static void give(void* start, std::size_t bytes) noexcept {
        {
            Kept& kept = shelf();
            const std::lock_guard lock(kept.mutex);
            if (kept.count < kept.regions.size()) {
                kept.regions[kept.count++] = Region{start, bytes};
                return;
            }
        }
        ::munmap(start, bytes);
    }

private:
    struct Region {
        void* start;
        std::size_t bytes;
    };
    // Of trivial destruction, so that a block that outlives the others at the program's end
    // still finds it.
    struct Kept {
        std::mutex mutex;
        std::array<Region, 64> regions;
        std::size_t count;
    };
    static_assert(std::is_trivially_destructible_v<Kept>);
    static Kept& shelf() {
        static Kept kept{};
        return kept;
    }
};

} // namespace tarvoss
