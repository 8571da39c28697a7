// DebugLog: line assembly, the queued and the direct path, the writer loop and the object's life.
#include "DebugLog.h"

#include "ExitFlush.h"
#include "LineBufferPool.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Threads.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr char truncatedMark[] = " (truncated)";
constexpr std::size_t truncatedMarkLength = sizeof(truncatedMark) - 1;

// A text of more than this many characters no longer fits the largest buffer with CR LF and the
// NUL; it is cut to cutLength characters and then gets truncatedMark.
constexpr std::size_t maxTextLength = DebugLog::maxLineSize - 4;
constexpr std::size_t cutLength = DebugLog::maxLineSize - 3 - truncatedMarkLength;

// The smallest buffer size of the growth steps that holds `textLength` characters with CR LF,
// the NUL and a spare byte; 0 when even the largest is too small.
std::size_t bufferSizeFor(std::size_t textLength) {
    if (textLength > maxTextLength) {
        return 0;
    }
    const std::size_t needed = textLength + 4;
    const std::size_t step = DebugLog::lineSizeStep;
    return std::max<std::size_t>(DebugLog::firstLineSize, (needed + step - 1) / step * step);
}

// "C:\src\Main.cpp" -> "Main.cpp", "/home/a/b.cpp" -> "b.cpp", "x\y/z.cpp" -> "y/z.cpp".
const char* baseName(const char* path) {
    const char* backslash = std::strrchr(path, '\\');
    if (backslash != nullptr) {
        return backslash + 1;
    }
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

char* putTwoDigits(char* out, int value) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

// The value as "%d" does it, without a terminating NUL; returns the end.
char* putDecimal(char* out, int value) {
    unsigned magnitude = static_cast<unsigned>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    char reversed[10];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) {
        *out++ = reversed[--count];
    }
    return out;
}

// The thread id as "%-4X ": upper-case hexadecimal, left-aligned in four columns, one blank.
char* putThreadId(char* out, unsigned id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    char reversed[8];
    int count = 0;
    do {
        reversed[count++] = digits[id & 0xF];
        id >>= 4;
    } while (id != 0);
    for (int i = count - 1; i >= 0; --i) {
        *out++ = reversed[i];
    }
    for (int i = count; i < 4; ++i) {
        *out++ = ' ';
    }
    *out++ = ' ';
    return out;
}

// A line buffer being assembled; given back for reuse unless it was handed on.
class LineBuffer {
public:
    LineBuffer() : data(linebuffers::take()), size(DebugLog::firstLineSize) {}
    ~LineBuffer() { linebuffers::give(data, size); }
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    // Gives the buffer newSize bytes, keeping its first `keep` bytes.
    void grow(std::size_t newSize, std::size_t keep) {
        char* const larger = new char[newSize];
        std::memcpy(larger, data, keep);
        linebuffers::give(data, size);
        data = larger;
        size = newSize;
    }
    char* release() {
        char* const line = data;
        data = nullptr;
        return line;
    }

    char* data;
    std::size_t size;
};

static_assert(DebugLog::firstLineSize == linebuffers::firstSize);

} // namespace

DebugLog::DebugLog()
    : outputFile(platform::invalidFile), outputFileName{}, fastLog(nullptr), lineQueue(0),
      optionD(true), optionQ(true), optionF(false), optionB(true), writerReady(false, true) {}

DebugLog::~DebugLog() {
    try {
        exitflush::withdraw(*this);
        global_TheOneFastDebugLog.resetTable();
        requestStop();
        // Through the queue this line wakes the writer, which then sees the stop request.
        writeText("<<< DebugLog destructing >>>");
        // The queue hands out what it holds before an interrupt takes effect, so this loses no
        // line; it ends at once a writer that waits on an empty queue because it started only
        // after the line above took the direct path.
        lineQueue.interrupt();
        if (!waitForExit(writerExitWaitMs)) {
            // Still writing what was queued: it stops touching the queue and the file only once
            // it has ended.
            joinThread();
        }
    } catch (...) {
    }
    // The writer has ended. A line can still be queued when the writer saw the stop request
    // after an older line and drained the queue before the closing line arrived.
    writeLeftoverLines();
    closeOutputFile();
}

void DebugLog::flushAtExit() {
    try {
        requestStop();
        // Wakes a writer that waits on an empty queue; one that is writing hands out and writes
        // everything queued first.
        lineQueue.interrupt();
        if (!waitForExit(writerExitWaitMs)) {
            // Still writing after the writer's shutdown time: the process ends without it.
            return;
        }
        writeLeftoverLines();
    } catch (...) {
    }
}

void DebugLog::writeLeftoverLines() {
    // In order, so that no line pushed before the stop is lost (the queue does not own the
    // lines, so they are freed here).
    void* item = nullptr;
    while (lineQueue.tryPop(item)) {
        char* const line = static_cast<char*>(item);
        writeToFile(line);
        linebuffers::giveLines(&line, 1);
    }
}

void DebugLog::reservedOperation() {}

bool DebugLog::isEnabled(int category, int levelMask, int traceId) {
    FastDebugLog* const table = attachedTable();
    if (table == nullptr || table->loadAttached() == nullptr) {
        return false;
    }
    if (category < 0 || category >= FastDebugLog::categoryCount) {
        category = 0;
    }
    if (traceId < 0 || traceId >= FastDebugLog::traceIdCount) {
        traceId = 0;
    }
    return table->passes(category, static_cast<std::uint32_t>(levelMask), traceId);
}

void DebugLog::attach(FastDebugLog* table) {
    std::atomic_ref<FastDebugLog*>(fastLog).store(table, std::memory_order_relaxed);
    if (table != nullptr) {
        table->storeAttached(this);
    }
}

FastDebugLog* DebugLog::attachedTable() const {
    return std::atomic_ref<FastDebugLog*>(const_cast<FastDebugLog*&>(fastLog))
        .load(std::memory_order_relaxed);
}

bool DebugLog::isOptionOn(char letter) const {
    bool* option = nullptr;
    DebugLog& self = const_cast<DebugLog&>(*this);
    switch (letter) {
    case 'D':
        option = &self.optionD;
        break;
    case 'Q':
        option = &self.optionQ;
        break;
    case 'F':
        option = &self.optionF;
        break;
    case 'B':
        option = &self.optionB;
        break;
    default:
        return false;
    }
    return std::atomic_ref<bool>(*option).load(std::memory_order_relaxed);
}

void DebugLog::out(const char* file, int line, int category, int levelMask, int traceId,
                   const char* format, ...) {
    // Called on a null log (through the exported member, not the virtual table) it does nothing.
    // The pointer is tested through a copy the compiler cannot see into, since it may otherwise
    // take `this` to be non-null and drop the test.
    const DebugLog* self = this;
    __asm__("" : "+r"(self));
    if (self == nullptr) {
        return;
    }
    try {
        // Room for the position part at its longest, so that a long name is what gets cut.
        char position[80];
        int positionLength = 0;
        if (isOptionOn('B')) {
            // ":%d "
            char* const end = putDecimal(position + 1, line);
            position[0] = ':';
            end[0] = ' ';
            end[1] = '\0';
            positionLength = static_cast<int>(end + 1 - position);
        } else {
            positionLength = std::snprintf(position, sizeof position, ":%d C=%d:L=%d:U=%d ", line,
                                           category, levelMask, traceId);
        }
        char prefix[firstLineSize];
        std::size_t used = 0;
        if (file != nullptr) {
            const char* const name = baseName(file);
            used = std::min(std::strlen(name), sizeof prefix - 1 - positionLength);
            std::memcpy(prefix, name, used);
        }
        std::memcpy(prefix + used, position, static_cast<std::size_t>(positionLength) + 1);

        std::va_list args;
        va_start(args, format);
        try {
            writeLine(prefix, format, &args);
        } catch (...) {
            va_end(args);
            throw;
        }
        va_end(args);
    } catch (...) {
        // A line that cannot be made is lost; the caller never sees the failure.
    }
}

void DebugLog::writeText(const char* text) {
    try {
        writeLine(text, nullptr, nullptr);
    } catch (...) {
    }
}

void DebugLog::writeLineFormatted(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    try {
        writeLine(nullptr, format, &args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void DebugLog::hexDump(const unsigned char* data, int length) {
    static constexpr char digits[] = "0123456789ABCDEF";
    try {
        if (data == nullptr || length <= 0) {
            return;
        }
        // The offset counts in 64 bits, so a length near the int limit cannot overflow it.
        for (std::int64_t offset = 0; offset < length; offset += 16) {
            // "%3X:" then " %02X" per byte, then LF (which writeLine turns into a blank).
            char line[80];
            int used = std::snprintf(line, sizeof line, "%3X:", static_cast<unsigned>(offset));
            const std::int64_t end = std::min<std::int64_t>(length - offset, 16) + offset;
            for (std::int64_t i = offset; i < end; ++i) {
                line[used++] = ' ';
                line[used++] = digits[data[i] >> 4];
                line[used++] = digits[data[i] & 0xF];
            }
            line[used++] = '\n';
            line[used] = '\0';
            writeLine(line, nullptr, nullptr);
        }
    } catch (...) {
    }
}

std::size_t DebugLog::formatLineHeader(char* buffer) const {
    const platform::LocalTime now = platform::localTimeNow();
    const unsigned threadId = platform::currentThreadId();
    // Read once, so that a concurrent addFlags("!B") cannot give a half brief, half long
    // header.
    const bool brief = isOptionOn('B');
    char* out = buffer;
    *out++ = '[';
    if (brief) {
        // "[%02d/%02d %02d:%02d:%02d] %-4X "
        out = putTwoDigits(out, now.month);
        *out++ = '/';
        out = putTwoDigits(out, now.day);
        *out++ = ' ';
    } else {
        // "[%04d/%02d/%02d %02d:%02d:%02d.%03d] %-4X "
        if (now.year >= 0 && now.year <= 9999) {
            out = putTwoDigits(out, now.year / 100);
            out = putTwoDigits(out, now.year % 100);
        } else {
            out += std::snprintf(out, 16, "%04d", now.year);
        }
        *out++ = '/';
        out = putTwoDigits(out, now.month);
        *out++ = '/';
        out = putTwoDigits(out, now.day);
        *out++ = ' ';
    }
    out = putTwoDigits(out, now.hour);
    *out++ = ':';
    out = putTwoDigits(out, now.minute);
    *out++ = ':';
    out = putTwoDigits(out, now.second);
    if (!brief) {
        *out++ = '.';
        *out++ = static_cast<char>('0' + now.millisecond / 100 % 10);
        out = putTwoDigits(out, now.millisecond % 100);
    }
    *out++ = ']';
    *out++ = ' ';
    out = putThreadId(out, threadId);
    *out = '\0';
    return static_cast<std::size_t>(out - buffer);
}

void DebugLog::writeLine(const char* prefix, const char* format, std::va_list* args) {
    LineBuffer buffer;
    std::size_t used = formatLineHeader(buffer.data);

    // Cuts the text (header, prefix, message: textLength characters in the buffer) to fit the
    // largest buffer and ends it with the truncation mark.
    const auto cut = [&](std::size_t textLength) {
        used = std::min(textLength, cutLength);
        if (buffer.size < maxLineSize) {
            buffer.grow(maxLineSize, used);
        }
        std::memcpy(buffer.data + used, truncatedMark, truncatedMarkLength);
        used += truncatedMarkLength;
    };

    bool truncated = false;
    if (prefix != nullptr) {
        const std::size_t length = std::strlen(prefix);
        const std::size_t newSize = bufferSizeFor(used + length);
        if (newSize == 0) {
            buffer.grow(maxLineSize, used);
            std::memcpy(buffer.data + used, prefix, cutLength - used);
            cut(maxLineSize);
            truncated = true;
        } else {
            if (newSize > buffer.size) {
                buffer.grow(newSize, used);
            }
            std::memcpy(buffer.data + used, prefix, length);
            used += length;
        }
    }

    if (format != nullptr && !truncated) {
        std::va_list attempt;
        va_copy(attempt, *args);
        std::size_t room = buffer.size - used - 3;
        int length = std::vsnprintf(buffer.data + used, room, format, attempt);
        va_end(attempt);
        if (length >= 0 && static_cast<std::size_t>(length) < room) {
            used += static_cast<std::size_t>(length);
        } else {
            // Too long for this buffer (or the formatting failed): format again once, in the
            // smallest buffer of the growth steps that holds it, else in the largest and cut.
            const std::size_t wanted =
                length >= 0 ? bufferSizeFor(used + static_cast<std::size_t>(length)) : 0;
            buffer.grow(wanted != 0 ? wanted : maxLineSize, used);
            room = buffer.size - used - 3;
            va_copy(attempt, *args);
            length = std::vsnprintf(buffer.data + used, room, format, attempt);
            va_end(attempt);
            if (length >= 0 && static_cast<std::size_t>(length) < room) {
                used += static_cast<std::size_t>(length);
            } else {
                // What was formatted stands (all of it NUL-terminated within room).
                buffer.data[used + room - 1] = '\0';
                cut(used + std::strlen(buffer.data + used));
            }
        }
    }

    // A message's own line end must not double the one every line gets.
    char* const text = buffer.data;
    if (used >= 1 && (text[used - 1] == '\r' || text[used - 1] == '\n')) {
        text[used - 1] = ' ';
        if (used >= 2 && (text[used - 2] == '\r' || text[used - 2] == '\n')) {
            text[used - 2] = ' ';
        }
    }
    text[used++] = '\r';
    text[used++] = '\n';
    text[used] = '\0';
    const std::size_t size = buffer.size;
    dispatchLine(buffer.release(), size, used);
}

void DebugLog::dispatchLine(char* line, std::size_t bufferSize, std::size_t length) {
    if (isRunning()) {
        try {
            lineQueue.push(line, infiniteWait, false);
        } catch (...) {
            linebuffers::give(line, bufferSize);
            throw;
        }
        return; // the writer owns it now
    }
    try {
        ScopedLock hold(writeLock, writeLockTimeoutMs);
        writeToFile(line, length);
    } catch (const TimeOutException&) {
        // The line is dropped.
    } catch (...) {
        linebuffers::give(line, bufferSize);
        throw;
    }
    linebuffers::give(line, bufferSize);
}

namespace {

// Lines the writer has taken off the queue and writes with one call; it releases them.
class LineBatch {
public:
    LineBatch() = default;
    LineBatch(const LineBatch&) = delete;
    LineBatch& operator=(const LineBatch&) = delete;
    ~LineBatch() { release(); }

    void add(void* line) { lines[count++] = static_cast<char*>(line); }
    // Adds what the queue holds now, without waiting, until the batch is full.
    void takeQueued(BlockingQueue& queue) {
        void* line = nullptr;
        while (count < platform::maxPiecesPerWrite && queue.tryPop(line)) {
            add(line);
        }
    }
    void release() {
        linebuffers::giveLines(lines, count);
        count = 0;
    }

    char* lines[platform::maxPiecesPerWrite];
    int count = 0;
};

} // namespace

// Lines are written in queue order. Whatever waits behind the line just taken goes out with it
// in the same write call, each line whole, so a busy writer makes one system call per batch
// instead of one per line.
void DebugLog::run(int /*runArgument*/) {
    writerReady.set();
    LineBatch batch;
    try {
        for (;;) {
            batch.add(lineQueue.pop(infiniteWait));
            batch.takeQueued(lineQueue);
            writeLinesToFile(batch.lines, batch.count);
            batch.release();
            if (isStopRequested()) {
                break;
            }
        }
    } catch (const InterruptException&) {
        return;
    }
    // Drain what is still queued.
    do {
        batch.takeQueued(lineQueue);
        writeLinesToFile(batch.lines, batch.count);
        const bool more = batch.count == platform::maxPiecesPerWrite;
        batch.release();
        if (!more) {
            break;
        }
    } while (true);
}

bool DebugLog::setUp(const char* fileName, const char* flags) {
    global_TheOneFastDebugLog.resetTable();
    attach(&global_TheOneFastDebugLog);
    lineQueue.configure(0, nullptr);
    if (!openOutputFile(fileName)) {
        return false;
    }
    char banner[256];
    std::snprintf(banner, sizeof banner, "<<< DebugLog Start, pid=%d, Header version=1 >>>",
                  static_cast<int>(platform::currentProcessId()));
    writeText(banner);
    addFlags(flags);
    if (isOptionOn('Q') && createAndRunThread(0, 0)) {
        // From here until the log is deleted, its queued lines reach the file also when the
        // process exits without deleting it.
        exitflush::enroll(*this);
        writerReady.wait(writerStartWaitMs);
    }
    return true;
}
