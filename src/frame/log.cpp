// Trace logger: trace lines into rotating files of the trace folder, progress
// lines on standard output.
#include "frame/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/stdafx.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/process.h"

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
    {"Commands", 101},
    {"DiscoverArrays", 102},
    {"DiscoverDevices", 103},
    {"FailOver", 104},
    {"log", 105},
    {"restoreReplication", 106},
    {"reverseReplication", 107},
    {"SRA", 108},
    {"stdafx", 109},
    {"SyncOnce", 110},
    {"utils", 111},
    {"xmlparser", 112},
    {"Commons", 113},
    {"prepareFailover", 114},
    {"DPSwapFailover", 115},
};
constexpr int kUnknownFileNumber = 300;

int lookupComponent(const std::string& name) {
    for (const FileNumber& entry : kFileNumbers) {
        if (name == entry.component) return entry.number;
    }
    return -1;
}

// All after the last path separator.
std::string afterLast(const char* text, const char* separators) {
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
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0) return std::string();
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<std::size_t>(needed));
    return text;
}

// Formats at most limit bytes of the message (a huge argument is never
// copied whole); total gets the length of the whole message.
std::string formatBounded(const char* format, va_list args, std::size_t limit, std::size_t& total) {
    total = 0;
    if (format == nullptr) return std::string();
    char small[1024];
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed <= 0) return std::string();
    total = static_cast<std::size_t>(needed);
    if (total < sizeof small) return std::string(small, total);
    std::string text(std::min(total, limit) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(text.size() - 1);
    return text;
}

// A carriage return inside a message is written as "\r": only the line's
// own end is CR LF, so no message can end a line and forge the next one.
void escapeCarriageReturns(std::string& text) {
    if (text.find('\r') == std::string::npos) return;
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    text.swap(out);
}

// Cuts the line to MAX_TRACE_LINE bytes with a marker naming the message's
// whole length; never inside a UTF-8 sequence.
void boundLine(std::string& line, std::size_t prefixLength, std::size_t total) {
    if (line.size() <= MAX_TRACE_LINE) return;
    const std::string marker =
        " [... trace line cut: message of " + std::to_string(total) + " bytes]";
    std::size_t keep = MAX_TRACE_LINE - marker.size();
    if (keep < prefixLength) keep = prefixLength;
    while (keep > prefixLength && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
    line.resize(keep);
    line += marker;
}

// The names of a call site must leave room for the rest of a line.
bool namesTooLong(const std::string& fileName, const std::string& funcName) {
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

int CLog::log_init(int level, int maxSize, int fileCount, const std::string& folder) {
    // A failed init leaves the logger closed: later trace calls write nothing.
    auto fail = [this](int code) {
        if (m_fd >= 0) (void)platform::closeFd(m_fd);  // the file is given up either way
        m_fd = -1;
        m_level = 0;
        return code;
    };
    m_logpath = folder;
    if (m_logpath.empty()) {
        printNow("m_logpath is failed: empty");
        return fail(LOG_E_PATH);
    }
    if (!pathFits(m_logpath)) {
        m_logpath.clear();
        return fail(LOG_E_PATH);
    }

    m_level = level < 1 ? 1 : level;
    m_maxSize = maxSize < 1024 ? 1024 : maxSize;
    m_fileCount = fileCount < 2 ? 2 : fileCount;

    if (!platform::isDirectory(m_logpath) && !platform::makeDirectory(m_logpath)) {
        return fail(LOG_E_OPEN);
    }

    if (m_fd >= 0) {
        (void)platform::closeFd(m_fd);  // the file is given up either way
        m_fd = -1;
    }
    if (log_open() < 0) return fail(LOG_E_OPEN);

    log(SRA_LOG_WARNING, __FILE__, __LINE__, __func__,
        "=================== main start(Version: %s; %s, %s) ======================", SRA_VERSION,
        SRA_BUILD_DATE, SRA_BUILD_TIME);
    return LOG_OK;
}

bool CLog::pathFits(const std::string& folder) {
    return folder.size() + std::strlen(kFilePattern) <= LOG_MAX_PATH;
}

std::string CLog::file_name(int index) const {
    // Concatenated, never formatted: the folder may hold any character.
    return m_logpath + "/Veksra" + std::to_string(index) + ".trc";
}

int CLog::log_open() {
    // The choice and the emptying of a full file are made under the trace
    // folder's lock, so concurrent writers agree on the file in use and
    // never empty a file that another one has just chosen.
    const platform::FolderLock folderLock(m_logpath);
    int chosen = -1;
    int oldest = -1;
    long long oldestTime = 0;
    for (int i = 0; i < m_fileCount; ++i) {
        // Links and other kinds of file are never used as trace files.
        const platform::EntryInfo entry = platform::entryInfo(file_name(i));
        if (entry.exists && !entry.regular) continue;
        if (!entry.exists || entry.size <= m_maxSize) {
            chosen = i;
            break;
        }
        const long long mtime = entry.mtime;
        if (oldest < 0 || mtime < oldestTime) {  // strictly older: ties keep the lower index
            oldest = i;
            oldestTime = mtime;
        }
    }
    const bool truncate = chosen < 0;
    if (truncate) chosen = oldest;
    if (chosen < 0) return -1;

    const std::string name = file_name(chosen);
    const int fd = platform::openAppend(name, truncate);
    if (fd < 0) {
        const int err = platform::lastError();
        printNow("open File: " + name + " error: " + std::to_string(err));
        return -1;
    }
    m_fd = fd;
    const long long size = truncate ? 0 : platform::openFileSize(fd);
    m_written = size < 0 ? 0 : size;
    return m_fd;
}

int CLog::log_rotate() {
    if (m_fd >= 0) {
        // The file's own size counts, so lines of other processes count too.
        const long long size = platform::openFileSize(m_fd);
        if (size >= 0) m_written = size;
        if (m_written > m_maxSize) {
            (void)platform::closeFd(m_fd);  // a full file is left for the next one
            m_fd = -1;
            log_open();
        }
    } else if (!m_logpath.empty()) {
        log_open();
    }
    return m_fd;
}

int CLog::log(int level, const char* srcFile, int srcLine, const char* funcName, const char* format,
              ...) {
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
    std::size_t total = 0;
    std::string message = formatBounded(format, args, MAX_TRACE_LINE, total);
    va_end(args);
    escapeCarriageReturns(message);

    // One write per line, so lines of concurrent processes never interleave.
    std::string line;
    line.reserve(std::strlen(prefix) + message.size() + 2);
    line += prefix;
    line += message;
    boundLine(line, std::strlen(prefix), total);
    line += "\r\n";
    if (platform::writeAll(m_fd, line.data(), line.size())) {
        m_written += static_cast<long long>(line.size());
    }
    return LOG_OK;
}

int CLog::log_console(int level, const char* srcFile, int srcLine, const char* funcName,
                      const char* format, ...) {
    (void)srcLine;
    std::string timeText = platform::calendarTimeText();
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

int CLog::get_file_id(const std::string& baseName) {
    std::string name = afterLast(baseName.c_str(), "/\\");
    if (name.empty()) return 0;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);

    int number = lookupComponent(name);
    if (number >= 0) return number;
    // "<Component>_<topic>" files keep their component's number.
    const std::size_t underscore = name.find('_');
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
