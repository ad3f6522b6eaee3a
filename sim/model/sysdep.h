// The few operating-system calls of the simulator (environment, clock,
// files, advisory locks), kept in one place.
#pragma once

#include <cstdint>
#include <string>

namespace veksim {
namespace sys {

std::string getEnv(const char* name);
// Calendar time in seconds, with fractions.
double wallClock();
int processId();
// Waits for signals until one ends the process (a hung tool).
[[noreturn]] void blockUntilKilled();

bool readFile(const std::string& path, std::string& out);
// Reads at most n bytes from the start of the file.
bool readHead(const std::string& path, std::size_t n, std::string& out);
// Writes a temporary file beside the target and renames it over the target.
bool writeFileAtomic(const std::string& path, const std::string& content);
// Appends one write to the file (created when missing); small writes land whole.
bool appendToFile(const std::string& path, const std::string& text);
bool removeFile(const std::string& path);
bool fileExists(const std::string& path);

// Identity of a file's current content: changes with every atomic rewrite.
struct FileStamp {
    bool exists = false;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
FileStamp stampOf(const std::string& path);

// An flock on a lock file, held for the object's lifetime.
class FileLock {
public:
    FileLock(const std::string& path, bool exclusive);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

}  // namespace sys
}  // namespace veksim
