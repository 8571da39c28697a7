// The flag string applied to a DebugLog: its string flags, option letters, category masks and
// trace switches, as parseFlagString (FlagString.h) reads them.
#include "DebugLog.h"
#include "FlagString.h"

#include <cstdint>

static_assert(logflags::categoryCount == FastDebugLog::categoryCount);
static_assert(logflags::traceIdCount == FastDebugLog::traceIdCount);
static_assert(logflags::maxStringFlagLength == DebugLog::maxStringFlagLength);

void DebugLog::setStringFlag(const std::string& text, bool on) {
    ScopedLock guard(stringListLock);
    if (on) {
        stringList.push_back(text);
    } else {
        std::erase(stringList, text);
    }
}

bool DebugLog::isStringPresent(const char* text) {
    try {
        if (text == nullptr || *text == '\0') {
            return false;
        }
        ScopedLock guard(stringListLock);
        for (const std::string& entry : stringList) {
            if (entry == text) {
                return true;
            }
        }
    } catch (...) {
    }
    return false;
}

std::vector<std::string> DebugLog::stringFlags() {
    ScopedLock guard(stringListLock);
    return stringList;
}

void DebugLog::setOption(int letter, bool on) {
    bool* option = nullptr;
    switch (letter) {
    case 'Q':
        option = &optionQ;
        break;
    case 'F':
        option = &optionF;
        break;
    case 'D':
        option = &optionD;
        break;
    case 'B':
        option = &optionB;
        break;
    default:
        writeText("<<< DebugLog: addFlags bad single character token >>>");
        return;
    }
    std::atomic_ref<bool>(*option).store(on, std::memory_order_relaxed);
}

void DebugLog::listStringFlags() {
    ScopedLock guard(stringListLock);
    for (const std::string& entry : stringList) {
        writeLineFormatted("<<< String present: %s >>>", entry.c_str());
    }
}

void DebugLog::addFlags(const char* flags) {
    try {
        applyFlags(flags);
    } catch (...) {
        // A failure of the lock machinery leaves the tokens applied so far in force.
    }
}

void DebugLog::applyFlags(const char* flags) {
    if (flags == nullptr) {
        writeText("<<< Adding log flags >>> ");
        listStringFlags();
        return;
    }
    writeLineFormatted("<<< Adding log flags >>> %s", flags);

    FastDebugLog* const table = attachedTable();
    using Kind = logflags::FlagAction::Kind;
    for (const logflags::FlagAction& action : logflags::parseFlagString(flags).actions) {
        switch (action.kind) {
        case Kind::stringFlag:
            setStringFlag(action.text, action.on);
            break;
        case Kind::option:
            setOption(action.letter, action.on);
            break;
        case Kind::categories:
            for (std::uint32_t category = action.first; table != nullptr && category <= action.last;
                 ++category) {
                const int index = static_cast<int>(category);
                const std::uint32_t old = table->loadMask(index);
                table->storeMask(index, action.on ? (old | action.bits) : (old & ~action.bits));
            }
            break;
        case Kind::traces:
            for (std::uint32_t id = action.first; table != nullptr && id <= action.last; ++id) {
                table->storeTrace(static_cast<int>(id), action.on ? 1 : 0);
            }
            break;
        case Kind::stop:
            writeLineFormatted("<<< DebugLog: addFlags bad syntax: %s >>>", flags + action.rest);
            listStringFlags();
            return;
        }
    }
    listStringFlags();
}
