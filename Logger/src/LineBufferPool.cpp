// Line buffers pass from the making threads to the writer; this returns them in batches. Each
// thread keeps a small stock of its own, refilled from and spilled to one shared stock under a
// lock, so the lock is taken once per batch rather than once per line.
#include "LineBufferPool.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace linebuffers {

namespace {

constexpr int threadStockSize = 64;
constexpr std::size_t sharedStockLimit = 4096;

struct SharedStock {
    std::mutex guard;
    std::vector<char*> buffers;
};

// Never destroyed: lines may still be released while the process's statics are destroyed.
// Its room is reserved at once, so that spilling (which runs in destructors) never allocates.
SharedStock& sharedStock() {
    static SharedStock* const stock = [] {
        auto* created = new SharedStock;
        created->buffers.reserve(sharedStockLimit);
        return created;
    }();
    return *stock;
}

// Moves buffers into the shared stock, releasing those beyond its limit.
void spill(char* const* buffers, int count) {
    SharedStock& shared = sharedStock();
    int kept = 0;
    {
        std::lock_guard<std::mutex> hold(shared.guard);
        while (kept < count && shared.buffers.size() < sharedStockLimit) {
            shared.buffers.push_back(buffers[kept++]);
        }
    }
    for (int i = kept; i < count; ++i) {
        delete[] buffers[i];
    }
}

struct ThreadStock {
    char* buffers[threadStockSize];
    int count = 0;

    ThreadStock() = default;
    ThreadStock(const ThreadStock&) = delete;
    ThreadStock& operator=(const ThreadStock&) = delete;
    ~ThreadStock();

    void refill() {
        SharedStock& shared = sharedStock();
        std::lock_guard<std::mutex> hold(shared.guard);
        while (count < threadStockSize / 2 && !shared.buffers.empty()) {
            buffers[count++] = shared.buffers.back();
            shared.buffers.pop_back();
        }
    }
};

thread_local ThreadStock stock;
// Set once the thread's stock is destroyed: lines made later on the same thread (the main thread
// runs the exit flush after its thread-local objects are gone) go straight to the shared stock.
thread_local bool stockGone = false;

ThreadStock::~ThreadStock() {
    spill(buffers, count);
    count = 0;
    stockGone = true;
}

} // namespace

char* take() {
    if (stockGone) {
        char* buffer = nullptr;
        SharedStock& shared = sharedStock();
        {
            std::lock_guard<std::mutex> hold(shared.guard);
            if (!shared.buffers.empty()) {
                buffer = shared.buffers.back();
                shared.buffers.pop_back();
            }
        }
        return buffer != nullptr ? buffer : new char[firstSize];
    }
    if (stock.count == 0) {
        stock.refill();
    }
    if (stock.count > 0) {
        return stock.buffers[--stock.count];
    }
    return new char[firstSize];
}

void give(char* buffer, std::size_t size) {
    if (buffer == nullptr) {
        return;
    }
    if (size != firstSize) {
        delete[] buffer;
        return;
    }
    if (stockGone) {
        spill(&buffer, 1);
        return;
    }
    if (stock.count == threadStockSize) {
        // Keep half, pass the other half on.
        stock.count -= threadStockSize / 2;
        spill(stock.buffers + stock.count, threadStockSize / 2);
    }
    stock.buffers[stock.count++] = buffer;
}

void giveLines(char* const* lines, int count) {
    char* reusable[256];
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        // Every line buffer has at least firstSize bytes; one whose text is longer is a grown
        // buffer and too large to keep.
        if (kept < 256 && std::strlen(lines[i]) < firstSize) {
            reusable[kept++] = lines[i];
        } else {
            delete[] lines[i];
        }
    }
    spill(reusable, kept);
}

} // namespace linebuffers
