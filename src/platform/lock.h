// Cross-process locks: flock on a lock file. The kernel releases the lock
// when its holder dies, like an abandoned mutex.
#pragma once

#include <string>

namespace platform {

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits without time-out for an exclusive lock on the file (created when
    // missing). false when the lock file cannot be opened.
    [[nodiscard]] bool lock(const std::string& lockFilePath);
    // Takes the lock only when it is free at once; false otherwise.
    [[nodiscard]] bool tryLock(const std::string& lockFilePath);
    void unlock();
    bool held() const { return m_fd >= 0; }

private:
    [[nodiscard]] bool take(const std::string& lockFilePath, bool wait);
    int m_fd = -1;
};

// An exclusive lock on a folder itself (flock on the folder's descriptor),
// held for the object's life; no file is created for it. Waits without
// time-out; held() is false when the folder cannot be opened.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The named lock that serialises the pair-information export between adapter
// processes: the lock file "<name>.lock" in the given folder.
class NamedLock {
public:
    NamedLock(const std::string& folder, const std::string& name);
    [[nodiscard]] bool acquire();
    void release();
    bool held() const { return m_lock.held(); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    FileLock m_lock;
};

}  // namespace platform
