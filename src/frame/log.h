// Trace logger: two rotating trace files in the trace folder, and progress
// lines for the orchestrator on standard output.
#pragma once

#include <string>
#include <utility>

// Result codes of the logger's operations.
inline constexpr int LOG_OK = 0;
inline constexpr int LOG_E_PATH = 20481;      // path empty or too long
inline constexpr int LOG_E_OPEN = 20482;      // folder or file cannot be created/opened
inline constexpr int LOG_E_NOT_OPEN = 20485;  // no file open
inline constexpr int LOG_E_CLOSE = 20486;     // closing failed
inline constexpr int LOG_E_NAMES = 20487;     // file and function names too long

// Longest accepted trace-file pattern, in characters.
inline constexpr std::size_t LOG_MAX_PATH = 1024;

class CLog {
public:
    CLog();
    virtual ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // folder: the trace folder; the files are folder + "/Veksra<index>.trc".
    // A failed init leaves the logger closed (nothing is written afterwards).
    int log_init(int level, int maxSize, int fileCount, const std::string& folder);

    int log(int level, const char* srcFile, int srcLine, const char* funcName, const char* format,
            ...) __attribute__((format(printf, 6, 7)));
    int log_console(int level, const char* srcFile, int srcLine, const char* funcName,
                    const char* format, ...) __attribute__((format(printf, 6, 7)));

    // Chooses a file: the first one missing or not larger than maxSize, else
    // the least recently modified one, emptied. Returns the descriptor or -1.
    int log_open();
    // Changes files when this process has written the open one past maxSize.
    int log_rotate();
    // Closes the file and forgets its descriptor; later trace calls write
    // nothing until the next log_init.
    int log_close();

    // Number of a source file by its base name (folder and extension are
    // ignored); "<Component>_<topic>" files carry their component's number.
    static int get_file_id(const std::string& baseName);
    // True when the trace folder leaves room for the file names within
    // LOG_MAX_PATH characters (checked before anything is created).
    [[nodiscard]] static bool pathFits(const std::string& folder);
    static const char* get_level_name(int level);

    // The trace folder as given to log_init ("" before init, and after an
    // init refused for a too long path).
    std::string get_log_path() const;
    // Name of the trace file with the given index.
    std::string file_name(int index) const;

private:
    int m_fd;
    int m_level;
    int m_maxSize;
    int m_fileCount;
    std::string m_logpath;  // the trace folder
    long long m_written;    // size of the open file after this process's last line
};

extern CLog g_log;

// Trace levels.
inline constexpr int SRA_LOG_TRIVIA = 1;
inline constexpr int SRA_LOG_VERBOSE = 2;
inline constexpr int SRA_LOG_INFO = 3;
inline constexpr int SRA_LOG_WARNING = 4;
inline constexpr int SRA_LOG_ERROR = 5;

// Trace a line at level 4 (the level of every ordinary trace line), or at a
// given level; progress lines for the orchestrator go through SRA_CONSOLE.
#define SRA_TRACE(...) g_log.log(SRA_LOG_WARNING, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define SRA_TRACE_AT(level, ...) g_log.log((level), __FILE__, __LINE__, __func__, __VA_ARGS__)
#define SRA_CONSOLE(...) \
    g_log.log_console(SRA_LOG_VERBOSE, __FILE__, __LINE__, __func__, __VA_ARGS__)

// The words after "<name>() " on the lines of a function whose trace reads
// otherwise than the usual "start" / "normal end" / "error end".
struct FuncTraceTexts {
    std::string start = "start";  // may carry the arguments: "start, nMode is 1"
    const char* normalEnd = "normal end";
    const char* errorEnd = "error end";
};

// The end lines "<name>() end, Normal" / "<name>() end, Error" that some
// functions write instead of the usual ones.
inline FuncTraceTexts commaEnds(std::string start = "start") {
    return {std::move(start), "end, Normal", "end, Error"};
}

// The start and end lines of one function's trace. Created at the top of a
// function, it writes "<name>() start"; the function returns through it:
//   return t.ok();        // "<name>() normal end", yields 0
//   return t.fail();      // "<name>() error end", yields 1
//   return t.result(rc);  // either, by rc (0 is normal), yields rc
//   return t.normal(2);   // the normal end, yields 2
//   return t.ownEnd(1);   // the road has traced an end line of its own
//   t.endOk(); return;    // in a function without a result (endError alike)
// A road that leaves without one of them (an exception included) gets the
// error end from the destructor, so no call leaves its trace unfinished.
// The end lines carry the line number of the return that wrote them.
class FuncTrace {
public:
    explicit FuncTrace(const char* name, const char* func = __builtin_FUNCTION(),
                       const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : FuncTrace(name, FuncTraceTexts{}, func, file, line) {}
    FuncTrace(const char* name, FuncTraceTexts texts, const char* func = __builtin_FUNCTION(),
              const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : m_name(name), m_texts(std::move(texts)), m_func(func), m_file(file), m_line(line) {
        g_log.log(SRA_LOG_WARNING, m_file, line, m_func, "%s() %s", m_name, m_texts.start.c_str());
    }
    ~FuncTrace() {
        if (!m_ended)
            g_log.log(SRA_LOG_WARNING, m_file, m_line, m_func, "%s() %s", m_name, m_texts.errorEnd);
    }
    FuncTrace(const FuncTrace&) = delete;
    FuncTrace& operator=(const FuncTrace&) = delete;

    [[nodiscard]] int ok(int line = __builtin_LINE()) { return end(0, 0, line); }
    [[nodiscard]] int fail(int line = __builtin_LINE()) { return end(1, 1, line); }
    [[nodiscard]] int result(int rc, int line = __builtin_LINE()) { return end(rc, rc, line); }
    // The normal end of a road that yields another code than 0 (such as 2,
    // "nothing to do").
    [[nodiscard]] int normal(int rc, int line = __builtin_LINE()) { return end(0, rc, line); }
    // A road whose end line differs from the function's others writes it
    // itself and leaves through here, so no second end line follows.
    [[nodiscard]] int ownEnd(int rc) {
        m_ended = true;
        return rc;
    }
    // For a function that returns no code: the end line alone.
    void endOk(int line = __builtin_LINE()) { (void)end(0, 0, line); }
    void endError(int line = __builtin_LINE()) { (void)end(1, 1, line); }

private:
    int end(int text, int rc, int line) {
        m_ended = true;
        g_log.log(SRA_LOG_WARNING, m_file, line, m_func, "%s() %s", m_name,
                  text == 0 ? m_texts.normalEnd : m_texts.errorEnd);
        return rc;
    }

    const char* m_name;
    FuncTraceTexts m_texts;
    const char* m_func;
    const char* m_file;
    int m_line;
    bool m_ended = false;
};
