/*
 * Wraps the POSIX calls the simulator needs: environment, clock, process id, whole-file and head
 * reads, atomic and appending writes, file stamps and flock locks. The read, write and lock loops
 * retry when a signal interrupts them (EINTR), and failures come back as false or an empty result.
 * FileLock holds its lock for its lifetime, and its destructor unlocks and closes the descriptor.
 */
#include "model/sysdep.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace veksim {
namespace sys {

std::string getEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

double wallClock() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int processId() { return int(getpid()); }

void blockUntilKilled() {
    // pause returns only after a signal handler has run, and the loop then waits again, so the
    // process ends only through a signal that terminates it.
    for (;;) ::pause();
}

bool readFile(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    // Reads in 64 KiB chunks until read returns 0 at the end of the file.
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, std::size_t(n));
    }
    ::close(fd);
    return true;
}

bool readHead(const std::string& path, std::size_t n, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The buffer of n zero bytes is filled by one pread from offset 0 and then cut to the bytes
    // read, so a file shorter than n comes back whole.
    out.assign(n, '\0');
    ssize_t got;
    do {
        got = ::pread(fd, &out[0], n, 0);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got < 0) return false;
    out.resize(std::size_t(got));
    return true;
}

static bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from done until every byte is
        // written.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

bool writeFileAtomic(const std::string& path, const std::string& content) {
    // The pid in the temporary name keeps processes that write the same target apart, and a rename
    // within the same directory makes readers see either the old file or the new one.
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, content);
    // The result of close counts too, because a write error can show up only at close; on any
    // failure the temporary file is removed and the target is left untouched.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool appendToFile(const std::string& path, const std::string& text) {
    // O_APPEND places each write at the current end of the file, so lines from several processes
    // do not overwrite each other.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, text);
    ::close(fd);
    return ok;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

FileStamp stampOf(const std::string& path) {
    FileStamp s;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.inode = uint64_t(st.st_ino);
    s.size = uint64_t(st.st_size);
    s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

FileLock::FileLock(const std::string& path, bool exclusive) {
    // O_CREAT creates the lock file on first use, so no setup step is needed before locking.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = "cannot open lock file " + path + ": " + std::strerror(errno);
        return;
    }
    int rc;
    do {
        rc = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    // On failure the descriptor is closed and set to -1, so locked() reports false and the
    // destructor does nothing.
    if (rc != 0) {
        error_ = "cannot lock " + path + ": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

}  // namespace sys
}  // namespace veksim
