// Trace logger: trace lines into rotating files of the trace folder, progress
// lines on standard output.
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "stdafx.h"

// The process-wide logger; it starts closed (descriptor -1, level 0), so trace calls write nothing
// until log_init succeeds.
CLog g_log;

namespace {

// The file-name part of the trace-file pattern; the index takes the place of
// the placeholder. Only its length matters for the pattern limit.
constexpr const char* kFilePattern = "/Veksra%d.trc";

struct FileNumber {
    const char* component;
    int number;
};

constexpr FileNumber kFileNumbers[] = {
    {"Commands", 101},      {"DiscoverArrays", 102},     {"DiscoverDevices", 103},
    {"FailOver", 104},      {"log", 105},                {"restoreReplication", 106},
    {"reverseReplication", 107}, {"SRA", 108},           {"stdafx", 109},
    {"SyncOnce", 110},      {"utils", 111},              {"xmlparser", 112},
    {"Commons", 113},       {"prepareFailover", 114},    {"DPSwapFailover", 115},
};
// Given to a non-empty name that matches no entry, neither whole nor by its part before the first
// underscore.
constexpr int kUnknownFileNumber = 300;

// -1 marks a miss; every table number is positive, so a miss cannot pass for a hit.
int lookupComponent(const std::string& name) {
    for (const FileNumber& entry : kFileNumbers) {
        if (name == entry.component) return entry.number;
    }
    return -1;
}

// All after the last path separator.
std::string afterLast(const char* text, const char* separators) {
    // Null gives "", and text without a separator comes back whole; "CLog::log" split at ":" gives
    // "log".
    if (text == nullptr) return std::string();
    std::string s(text);
    const std::size_t cut = s.find_last_of(separators);
    return cut == std::string::npos ? s : s.substr(cut + 1);
}

// Formats the message; no length limit.
std::string formatMessage(const char* format, va_list args) {
    if (format == nullptr) return std::string();
    va_list copy;
    va_copy(copy, args);
    // Measured on a copy, since a va_list used by vsnprintf cannot be reused; zero or a negative
    // result (empty text or an encoding error) gives "".
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0) return std::string();
    // One extra byte for the terminator, removed again by the resize: needed 5 gives a 6-byte
    // buffer cut back to 5.
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<std::size_t>(needed));
    return text;
}

// The names of a call site must leave room for the rest of a line.
bool namesTooLong(const std::string& fileName, const std::string& funcName) {
    // A 100-character margin under 1024: names of 500 and 424 characters give 924 + 100 = 1024, so
    // they are refused.
    return fileName.size() + funcName.size() + 100 >= 1024;
}

void printNow(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

CLog::CLog() : m_fd(-1), m_level(0), m_maxSize(0), m_fileCount(0), m_written(0) {}

CLog::~CLog() {
    if (m_fd >= 0) log_close();
}

// Checks the folder, clamps the limits, makes sure the folder exists, drops any earlier
// descriptor, opens a file, then writes the start banner.
int CLog::log_init(int level, int maxSize, int fileCount, const std::string& folder) {
    // A failed init leaves the logger closed: later trace calls write nothing.
    auto fail = [this](int code) {
        if (m_fd >= 0) platform::closeFd(m_fd);
        m_fd = -1;
        m_level = 0;
        return code;
    };
    m_logpath = folder;
    if (m_logpath.empty()) {
        printNow("m_logpath is failed: empty");
        return fail(LOG_E_PATH);
    }
    // Folder length plus the 13 characters of the pattern: a folder of 1012 characters gives 1025
    // and is refused.
    if (m_logpath.size() + std::strlen(kFilePattern) > LOG_MAX_PATH) {
        m_logpath.clear();
        return fail(LOG_E_PATH);
    }

    // Clamped, not refused: log_init(0, 100, 1, folder) acts as level 1, 1024-byte files and two
    // files.
    m_level = level < 1 ? 1 : level;
    m_maxSize = maxSize < 1024 ? 1024 : maxSize;
    m_fileCount = fileCount < 2 ? 2 : fileCount;

    if (!platform::isDirectory(m_logpath) && !platform::makeDirectory(m_logpath)) {
        return fail(LOG_E_OPEN);
    }

    if (m_fd >= 0) {
        platform::closeFd(m_fd);
        m_fd = -1;
    }
    if (log_open() < 0) return fail(LOG_E_OPEN);

    // Goes through log(), so the banner is written only when the level given to log_init is at
    // least SRA_LOG_WARNING.
    log(SRA_LOG_WARNING, __FILE__, __LINE__, __func__,
        "=================== main start(Version: %s; %s, %s) ======================", SRA_VERSION,
        SRA_BUILD_DATE, SRA_BUILD_TIME);
    return LOG_OK;
}

std::string CLog::file_name(int index) const {
    // Concatenated, never formatted: the folder may hold any character.
    return m_logpath + "/Veksra" + std::to_string(index) + ".trc";
}

int CLog::log_open() {
    // The first file that is missing (negative size) or holds at most maxSize bytes is appended
    // to; if all are over, the least recently modified one is emptied. With maxSize 1024 and files
    // of 2000 and 500 bytes, file 1 is taken with m_written 500.
    int chosen = -1;
    int oldest = -1;
    long long oldestTime = 0;
    for (int i = 0; i < m_fileCount; ++i) {
        const long long size = platform::fileSize(file_name(i));
        if (size < 0 || size <= m_maxSize) {
            chosen = i;
            break;
        }
        const long long mtime = platform::modificationTime(file_name(i));
        if (oldest < 0 || mtime < oldestTime) {  // strictly older: ties keep the lower index
            oldest = i;
            oldestTime = mtime;
        }
    }
    const bool truncate = chosen < 0;
    if (truncate) chosen = oldest;
    // Before log_init m_fileCount is 0, so the loop never runs and -1 is returned.
    if (chosen < 0) return -1;

    const std::string name = file_name(chosen);
    const int fd = platform::openAppend(name, truncate);
    if (fd < 0) {
        const int err = platform::lastError();
        printNow("open File: " + name + " error: " + std::to_string(err));
        return -1;
    }
    m_fd = fd;
    // Starts at the file's size at open time, so lines of earlier runs count toward rotation.
    const long long size = truncate ? 0 : platform::fileSize(name);
    m_written = size < 0 ? 0 : size;
    return m_fd;
}

int CLog::log_rotate() {
    if (m_fd >= 0) {
        // Strictly greater, and checked before each line: a file may pass maxSize by one line
        // before the switch.
        if (m_written > m_maxSize) {
            platform::closeFd(m_fd);
            m_fd = -1;
            log_open();
        }
    } else if (!m_logpath.empty()) {
        log_open();
    }
    return m_fd;
}

int CLog::log(int level, const char* srcFile, int srcLine, const char* funcName,
              const char* format, ...) {
    if (m_level <= 0 || level > m_level) return LOG_OK;  // closed, or above the threshold
    if (log_rotate() < 0) return LOG_E_OPEN;

    const platform::LocalTime t = platform::localTimeNow();
    char timeText[64];
    std::snprintf(timeText, sizeof timeText, "%02d/%02d %02d:%02d:%02d.%03d ", t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);

    const std::string fileName = afterLast(srcFile, "/\\");
    const std::string shortFunc = afterLast(funcName, ":");
    if (namesTooLong(fileName, shortFunc)) return LOG_E_NAMES;

    char prefix[160];
    std::snprintf(prefix, sizeof prefix, "%s:[%04d_%03d_%05d] ", timeText, platform::processId(),
                  get_file_id(fileName), srcLine);

    va_list args;
    va_start(args, format);
    const std::string message = formatMessage(format, args);
    va_end(args);

    // One write per line, so lines of concurrent processes never interleave.
    std::string line;
    line.reserve(std::strlen(prefix) + message.size() + 2);
    line += prefix;
    line += message;
    line += "\r\n";
    // m_written grows only after a full write; a failed write still returns LOG_OK.
    if (platform::writeAll(m_fd, line.data(), line.size())) {
        m_written += static_cast<long long>(line.size());
    }
    return LOG_OK;
}

// Writes to standard output at any level and with or without an open file; srcLine is unused, but
// the names are still checked.
int CLog::log_console(int level, const char* srcFile, int srcLine, const char* funcName,
                      const char* format, ...) {
    (void)srcLine;
    std::string timeText = platform::calendarTimeText();
    // Trailing blanks and line ends are cut so the level tag stays on the same line.
    while (!timeText.empty() && std::strchr(" \t\r\n", timeText.back()) != nullptr) {
        timeText.pop_back();
    }
    if (namesTooLong(afterLast(srcFile, "/\\"), afterLast(funcName, ":"))) return LOG_E_NAMES;

    va_list args;
    va_start(args, format);
    const std::string message = formatMessage(format, args);
    va_end(args);

    // The message is printed as text, never used as a format again.
    printNow(timeText + ":[" + get_level_name(level) + "] " + message + "\n");
    return LOG_OK;
}

int CLog::log_close() {
    if (m_fd < 0) return LOG_E_NOT_OPEN;
    const bool closed = platform::closeFd(m_fd);
    m_fd = -1;    // the descriptor is gone either way; never close it twice
    m_level = 0;  // and no later trace call reopens a file
    return closed ? LOG_OK : LOG_E_CLOSE;
}

// "src/SyncOnce.cpp" gives 110; "Commands_xml.cpp" gives 101 through its part before the
// underscore; an empty name gives 0; an unmatched name gives 300.
int CLog::get_file_id(const std::string& baseName) {
    std::string name = afterLast(baseName.c_str(), "/\\");
    if (name.empty()) return 0;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);

    int number = lookupComponent(name);
    if (number >= 0) return number;
    // "<Component>_<topic>" files keep their component's number.
    const std::size_t underscore = name.find('_');
    // Only the first underscore splits, and never at either end: "Commands_a_b" tries "Commands",
    // while "Foo_" is not split.
    if (underscore != std::string::npos && underscore > 0 && underscore + 1 < name.size()) {
        number = lookupComponent(name.substr(0, underscore));
        if (number >= 0) return number;
    }
    return kUnknownFileNumber;
}

const char* CLog::get_level_name(int level) {
    switch (level) {
        case SRA_LOG_TRIVIA: return "trivia";
        case SRA_LOG_VERBOSE: return "verbose";
        case SRA_LOG_INFO: return "info";
        case SRA_LOG_WARNING: return "warning";
        case SRA_LOG_ERROR: return "error";
        default: return "-";
    }
}

std::string CLog::get_log_path() const { return m_logpath; }
