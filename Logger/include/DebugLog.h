// The log object of the Logger library: builds time-stamped, thread-tagged lines and hands them
// to its background writer or writes them itself, into a log file that keeps five older
// generations. Clients reach it only through the factories, its virtual operations and delete.
#pragma once

#include "FastDebugLog.h"
#include "LoggerExport.h"
#include "MTSTLWrapper.h"
#include "ThreadInterface.h"
#include "WorkerThread.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

class DebugLog : public DebugLogInterface, public WorkerThread {
public:
    // The longest file name kept in outputFileName, NUL excluded.
    static constexpr int maxFileNameLength = 259;
    // The longest string flag; a longer quoted string is cut to this length.
    static constexpr int maxStringFlagLength = 259;
    // Line buffers start at firstLineSize bytes and grow in lineSizeStep steps to maxLineSize.
    static constexpr int firstLineSize = 512;
    static constexpr int lineSizeStep = 512;
    static constexpr int maxLineSize = 4096;
    // How long a direct-path line waits for writeLock before it is dropped.
    static constexpr unsigned writeLockTimeoutMs = 300;
    // How long destruction waits for the writer to end by itself.
    static constexpr unsigned writerExitWaitMs = 1500;
    // How long set-up waits for a started writer to take lines.
    static constexpr unsigned writerStartWaitMs = 5000;

    // Not attached, no file, no writer; every option at its default (D, Q and B on, F off).
    DebugLog();
    // Detaches every log from the global table, stops the writer after it has written what was
    // queued (the "<<< DebugLog destructing >>>" line last) and closes the file.
    ~DebugLog() override;

    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // --- DebugLogInterface; none of these lets an exception out ---
    void reservedOperation() override;
    bool isEnabled(int category, int levelMask, int traceId) override;
    LOGGER_API void out(const char* file, int line, int category, int levelMask, int traceId,
                        const char* format, ...) override __attribute__((format(printf, 7, 8)));
    void writeText(const char* text) override;
    void addFlags(const char* flags) override;
    void hexDump(const unsigned char* data, int length) override;
    bool isStringPresent(const char* text) override;
    void attach(FastDebugLog* table) override;
    const char* getOutputFileName() override;

    // --- Set-up, used by makeDebugLog ---
    // Attaches to the global table, opens the file, writes the start banner, applies the flags
    // and, with option Q, starts the writer and returns once it takes lines. Returns false when
    // the file could not be created (the log stays attached, without file or flags). Errors of
    // the thread machinery come out as exceptions of the Exception family.
    bool setUp(const char* fileName, const char* flags);

    // --- Exit ---
    // Stops the writer once it has written every queued line, waiting for it at most
    // writerExitWaitMs, and writes what is left itself; later lines take the direct path. Run
    // when the process exits (or the library is unloaded) with the log alive; no exception
    // leaves it.
    void flushAtExit();

    // --- Log file ---
    // Closes any open file, moves the older generations up by one (name.bak1 .. name.bak5, the
    // fifth dropped) and creates the file empty. A name longer than maxFileNameLength is used
    // whole for the file; outputFileName keeps its first maxFileNameLength characters.
    bool openOutputFile(const char* name);
    // Appends the text in one write call, flushed to disk with option F; nothing without a file.
    void writeToFile(const char* text);
    void closeOutputFile();

    // --- State, as the flag string left it ---
    // The option of letter D, Q, F or B (upper case); false for any other letter.
    bool isOptionOn(char letter) const;
    FastDebugLog* attachedTable() const;
    // A copy of the string flags in list order.
    std::vector<std::string> stringFlags();

protected:
    // The writer loop: writes queued lines in order until a line arrives after the stop request,
    // then writes what is left. Ends without writing more when the queue is interrupted while
    // it is empty.
    void run(int runArgument) override;

private:
    // Builds one line (header, prefix, formatted message, CR LF) and dispatches it. Either of
    // prefix and format may be null; args are the format's arguments (null without format).
    void writeLine(const char* prefix, const char* format, std::va_list* args);
    void writeLineFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes the header into the start of buffer (room for at least headerRoom bytes) and
    // returns its length.
    static constexpr std::size_t headerRoom = 64;
    std::size_t formatLineHeader(char* buffer) const;
    // Hands a finished line (in a buffer of bufferSize bytes) to the writer or writes it under
    // writeLock; takes the buffer over.
    void dispatchLine(char* line, std::size_t bufferSize, std::size_t length);
    // One write call for text of known length.
    void writeToFile(const char* text, std::size_t length);
    // One write call for several finished lines, in order (at most platform::maxPiecesPerWrite).
    void writeLinesToFile(char* const* lines, int count);
    // Writes and frees the lines still queued once the writer has ended.
    void writeLeftoverLines();

    void applyFlags(const char* flags);
    void setStringFlag(const std::string& text, bool on);
    void listStringFlags();
    void setOption(int letter, bool on);

    // Fields, in this order.
    int outputFile;                             // descriptor of the log file; invalid: none
    char outputFileName[maxFileNameLength + 1]; // its name, "" when there is no file
    FastDebugLog* fastLog;                      // the table attached to; null: never attached
    std::vector<std::string> stringList;        // string flags in insertion order
    BlockingQueue lineQueue;                    // finished lines for the writer (unbounded)
    CriticalSectionLock writeLock;              // one direct-path write at a time
    CriticalSectionLock stringListLock;         // guards stringList; taken before the others
    bool optionD;                               // stored only
    bool optionQ;                               // set-up starts the writer
    bool optionF;                               // flush to disk after every write
    bool optionB;                               // brief lines

    // Set by the writer as it starts taking lines; set-up waits for it, so that every line made
    // after makeDebugLog returns goes through the queue.
    Event writerReady;
};
