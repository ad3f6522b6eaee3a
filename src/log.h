// Trace logger: two rotating trace files in the trace folder, and progress
// lines for the orchestrator on standard output.
#pragma once

#include <string>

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

    int log(int level, const char* srcFile, int srcLine, const char* funcName,
            const char* format, ...) __attribute__((format(printf, 6, 7)));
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
