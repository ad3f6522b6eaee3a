// flock-based locks. The descriptor is close-on-exec, so a tool started while
// the lock is held does not keep it alive after the holder ends.
#include "platform/lock.h"

#include "platform/fs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace platform {

FileLock::~FileLock() { unlock(); }

bool FileLock::lock(const std::string& lockFilePath) { return take(lockFilePath, true); }

bool FileLock::tryLock(const std::string& lockFilePath) { return take(lockFilePath, false); }

bool FileLock::take(const std::string& lockFilePath, bool wait) {
    unlock();
    int fd;
    do {
        fd = ::open(lockFilePath.c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // A lock file is a regular file of its own: a link is never followed
    // (O_NOFOLLOW) and a FIFO or device planted there is not used.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    int rc;
    do {
        rc = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    m_fd = fd;
    return true;
}

void FileLock::unlock() {
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

FolderLock::FolderLock(const std::string& folder) {
    int fd;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

FolderLock::~FolderLock() {
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
}

NamedLock::NamedLock(const std::string& folder, const std::string& name)
    : m_path(joinPath(folder, name + ".lock")) {}

bool NamedLock::acquire() { return m_lock.lock(m_path); }

void NamedLock::release() { m_lock.unlock(); }

}  // namespace platform
