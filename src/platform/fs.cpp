// File-system helpers over POSIX calls; every descriptor is close-on-exec.
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>

namespace platform {

namespace {

// Seconds are widened to long long before scaling, so the sum stays exact: tv_sec 2 with tv_nsec 5
// gives 2000000005. A signed 64-bit count of nanoseconds covers about 292 years on either side of
// the epoch.
long long toNanoseconds(const struct timespec& ts) {
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

// stat follows links, so a link whose target is missing counts as not existing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An existing entry counts as success only when it is a folder. A regular file of that name gives
// false. The mode 0755 is still reduced by the process umask.
bool makeDirectory(const std::string& path) {
    if (path.empty()) return false;
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    return errno == EEXIST && isDirectory(path);
}

// mkdtemp fills the six X characters in place through the string's writable buffer. It creates the
// folder with mode 0700, so the filled-in pattern is the new folder's path.
std::string makePrivateTempFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        joinPath(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", prefix + "XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return std::string();
    return pattern;
}

// A path that is already gone counts as removed. Any other unlink failure gives false with errno
// set.
bool removeFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0) return true;
    return errno == ENOENT;
}

long long fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

long long modificationTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return toNanoseconds(st.st_mtim);
}

// Negative values are refused, because the remainder below would give a negative tv_nsec. For
// example, 1500000000 splits into tv_sec 1 and tv_nsec 500000000. The flags of 0 mean a link is
// followed to its target.
bool setModificationTime(const std::string& path, long long nanoseconds) {
    if (nanoseconds < 0) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time unchanged
    times[1].tv_sec = static_cast<time_t>(nanoseconds / 1000000000LL);
    times[1].tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// At most one slash is dropped where both sides have one: ("a/", "/b") gives "a/b", ("a", "b")
// gives "a/b" and ("", "b") gives "b".
std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (name.empty()) return folder;
    const bool folderSlash = folder.back() == '/';
    const bool nameSlash = name.front() == '/';
    if (folderSlash && nameSlash) return folder + name.substr(1);
    if (folderSlash || nameSlash) return folder + name;
    return folder + "/" + name;
}

// Trailing slashes are stripped but a lone "/" is kept: "a/b/" gives "b", "/" gives "/" and "b"
// gives "b".
std::string baseName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos || p == "/") return p;
    return p.substr(slash + 1);
}

// "a/b" gives "a", "b" gives ".", "/b" gives "/" and "a//b" gives "a", since the second loop drops
// the slashes left before the last name. The result is therefore never empty.
std::string dirName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    std::string dir = p.substr(0, slash);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// There is no size bound here, and links are followed. An interrupted open or read is retried. Any
// other read error clears the content, so a caller never sees part of a file.
bool readFile(const std::string& path, std::string& content) {
    content.clear();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    char buffer[8192];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (!ok) content.clear();
    return ok;
}

// Every check runs with fstat on the opened descriptor. It therefore describes the very file that
// is read, not whatever the name points to by then. With Links::Refuse, O_NOFOLLOW makes a link at
// the path's last name fail with ELOOP, which is reported as NotRegular.
ReadRefusal readRegularFile(const std::string& path, std::string& content, std::size_t maxBytes,
                            Links links) {
    content.clear();
    int fd;
    // Non-blocking open: a FIFO without a writer must not hold the run.
    const int noFollow = links == Links::Refuse ? O_NOFOLLOW : 0;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | noFollow);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) return ReadRefusal::Missing;
        if (errno == ELOOP && links == Links::Refuse) return ReadRefusal::NotRegular;
        return ReadRefusal::OpenFailed;
    }
    struct stat st {};
    ReadRefusal result = ReadRefusal::None;
    if (::fstat(fd, &st) != 0) {
        result = ReadRefusal::ReadFailed;
    } else if (!S_ISREG(st.st_mode)) {
        result = ReadRefusal::NotRegular;
    } else if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        result = ReadRefusal::TooLarge;
    }
    if (result == ReadRefusal::None) {
        // The reserve uses the size at the time of fstat. The loop below still enforces maxBytes
        // on what is actually read.
        content.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                // The file may grow while it is read: the bound holds anyway.
                if (content.size() + static_cast<std::size_t>(n) > maxBytes) {
                    result = ReadRefusal::TooLarge;
                    break;
                }
                content.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                result = ReadRefusal::ReadFailed;
                break;
            }
        }
    }
    ::close(fd);
    // shrink_to_fit also gives back the reserved buffer, which can be as large as maxBytes, when
    // the read is refused.
    if (result != ReadRefusal::None) {
        content.clear();
        content.shrink_to_fit();
    }
    return result;
}

namespace {

// Removes the temporaries of writers that are gone, once per folder and
// process. A name of another process that still runs is left alone.
void removeDeadTemporaries(const std::string& folder) {
    // These statics hold one entry per folder string for the life of the process. insert returning
    // false means the folder was already swept. A folder spelled two ways counts as two folders.
    static std::mutex mutex;
    static std::set<std::string> done;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!done.insert(folder).second) return;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::size_t prefixLength = std::strlen(TEMP_FILE_PREFIX);
    const long self = static_cast<long>(::getpid());
    while (const struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, TEMP_FILE_PREFIX, prefixLength) != 0) continue;
        const char* digits = name + prefixLength;
        char* end = nullptr;
        errno = 0;
        // A name of the form prefix, pid, '.', counter yields its pid: for "<prefix>4242.7" the
        // pid is 4242. Names without digits, without the dot, with a pid of zero or less, or with
        // this process's own pid are skipped.
        const long pid = std::strtol(digits, &end, 10);
        if (errno != 0 || end == digits || *end != '.' || pid <= 0 || pid == self) continue;
        // kill with signal 0 only probes for the process. Success or EPERM means it still runs,
        // possibly under another user. Only ESRCH counts as gone.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(dir), name, 0);
    }
    ::closedir(dir);
}

// SIGPIPE held back while a FIFO is written: a reader that goes away gives
// EPIPE instead of ending the process.
class SigpipeHold {
public:
    // The constructor notes whether SIGPIPE was already pending before blocking it. The destructor
    // then takes away only a SIGPIPE that appeared during the hold.
    SigpipeHold() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        m_wasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        m_ok = ::pthread_sigmask(SIG_BLOCK, &m_set, &m_old) == 0;
    }
    ~SigpipeHold() {
        if (!m_ok) return;
        sigset_t pending;
        sigemptyset(&pending);
        // A SIGPIPE raised while the mask was in place is consumed with a zero timeout before the
        // old mask returns. Otherwise it would be delivered on unblocking, and its default action
        // ends the process.
        if (!m_wasPending && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const struct timespec zero { 0, 0 };
            ::sigtimedwait(&m_set, nullptr, &zero);  // the one our write raised
        }
        ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeHold(const SigpipeHold&) = delete;
    SigpipeHold& operator=(const SigpipeHold&) = delete;

private:
    sigset_t m_set;
    sigset_t m_old;
    bool m_ok = false;
    bool m_wasPending = false;
};

// Writes into whatever the path names, without replacing it.
bool writeInPlace(const std::string& path, const std::string& content) {
    int fd;
    do {
        // O_NONBLOCK makes opening a FIFO that has no reader fail at once with ENXIO instead of
        // waiting. The flag is cleared right after, so the writes themselves block normally.
        fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool ok;
    {
        SigpipeHold hold;
        ok = writeAll(fd, content.data(), content.size());
    }
    // fsync is only asked of regular files. Pipes and devices written in place are not synced.
    if (ok && regular) {
        int rc;
        do {
            rc = ::fsync(fd);
        } while (rc != 0 && errno == EINTR);
        ok = rc == 0;
    }
    // close may overwrite errno, so the errno of a failed write is kept for the caller. A close
    // failure after a successful write still turns the result into false.
    const int saved = errno;
    if (::close(fd) != 0 && ok) return false;
    errno = saved;
    return ok;
}

// Writes a temporary file beside the target and renames it over the target.
bool replaceAtomically(const std::string& path, const std::string& content) {
    // The temporary lies in the target's folder, so that the rename stays on
    // one file system, under a short name of its own whatever the target's
    // name length.
    static std::atomic<unsigned> counter{0};
    const std::string folder = dirName(path);
    removeDeadTemporaries(folder);
    // The counter is atomic, so threads of one process never share a temporary name. For example,
    // the third write of process 4242 uses "<prefix>4242.3".
    const std::string temp =
        joinPath(folder, std::string(TEMP_FILE_PREFIX) + std::to_string(::getpid()) + "." +
                             std::to_string(++counter));
    int fd = -1;
    // O_EXCL with O_NOFOLLOW never opens an existing file or a link at the temporary name. On
    // EEXIST the leftover is unlinked and the open is tried exactly once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        do {
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        } while (fd < 0 && errno == EINTR);
        // A leftover under this name comes from a dead process that had our id.
        if (fd >= 0 || errno != EEXIST) break;
        ::unlink(temp.c_str());
    }
    if (fd < 0) return false;
    // The data is synced before the rename. The target name then never points at a file whose
    // content is not yet on disk.
    bool ok = writeAll(fd, content.data(), content.size());
    if (ok) {
        int rc;
        do {
            rc = ::fsync(fd);
        } while (rc != 0 && errno == EINTR);
        ok = rc == 0;
    }
    if (::close(fd) != 0) ok = false;
    // rename swaps the name in one step. A link at the target is itself replaced, never written
    // through.
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    // On any failure the temporary is removed. errno is restored to the one from the step that
    // failed, not the one from unlink.
    if (!ok) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
    }
    return ok;
}

}  // namespace

bool writeRegularFileAtomic(const std::string& path, const std::string& content) {
    struct stat target {};
    // lstat does not follow a link, so a link at the path is refused with EINVAL. A missing path
    // makes lstat fail and goes on to create the file.
    if (::lstat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        errno = EINVAL;
        return false;
    }
    return replaceAtomically(path, content);
}

bool writeFileAtomic(const std::string& path, const std::string& content) {
    struct stat target {};
    // Only an existing entry that is neither a regular file nor a link is written in place. For a
    // folder, the write-only open there fails with EISDIR.
    if (::lstat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) &&
        !S_ISLNK(target.st_mode)) {
        return writeInPlace(path, content);
    }
    return replaceAtomically(path, content);
}

// A link, FIFO or folder at the path is left in place but reported as true, since no regular file
// is there. A path already gone also gives true.
bool removeRegularFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) return true;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// A link is described by itself: regular is false and size is the link's own size.
EntryInfo entryInfo(const std::string& path) {
    EntryInfo info;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return info;
    info.exists = true;
    info.regular = S_ISREG(st.st_mode);
    info.size = static_cast<long long>(st.st_size);
    info.mtime = toNanoseconds(st.st_mtim);
    info.inode = static_cast<unsigned long long>(st.st_ino);
    return info;
}

FileId fileId(const std::string& path, bool followLinks) {
    FileId id;
    struct stat st {};
    const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return id;
    id.exists = true;
    id.device = static_cast<unsigned long long>(st.st_dev);
    id.inode = static_cast<unsigned long long>(st.st_ino);
    return id;
}

// Each refusal sets errno and closes the descriptor first, with errno saved across the close. For
// example, a regular file with two names opened with truncate gives -1 and EMLINK, and is not
// emptied.
int openAppend(const std::string& path, bool truncate) {
    // Never through a link, never blocking on a FIFO; truncation only after
    // the file is known to be a regular file with no other name.
    const int flags =
        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    int refusal = 0;
    if (::fstat(fd, &st) != 0) {
        refusal = errno;
    } else if (!S_ISREG(st.st_mode)) {
        refusal = EINVAL;
    } else if (truncate && st.st_nlink > 1) {
        refusal = EMLINK;
    } else if (truncate && ::ftruncate(fd, 0) != 0) {
        refusal = errno;
    }
    if (refusal != 0) {
        ::close(fd);
        errno = refusal;
        return -1;
    }
    // O_NONBLOCK only served the open. Clearing it lets appends to the regular file behave as
    // ordinary blocking writes.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

long long openFileSize(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

// Short writes are continued from where they stopped, and EINTR is retried. A write that returns 0
// is treated as failure, so the loop cannot spin.
bool writeAll(int fd, const char* data, std::size_t size) {
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

bool closeFd(int fd) {
    if (fd < 0) return false;
    // A close interrupted by a signal has still released the descriptor on Linux.
    return ::close(fd) == 0 || errno == EINTR;
}

int lastError() { return errno; }

namespace {

// The names of a path between its slashes, empty ones and "." left out.
std::deque<std::string> pathNames(const std::string& path) {
    // Example: "a//./b/" gives ["a", "b"], while ".." is kept as a name. The condition start <=
    // size lets the name after the last slash be read. start then becomes size + 1 and the loop
    // ends.
    std::deque<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string name = path.substr(start, slash - start);
        if (!name.empty() && name != ".") names.push_back(name);
        start = slash + 1;
    }
    return names;
}

// The kernel's limit of links followed in one lookup.
constexpr int kMaxLinksFollowed = 40;

// The folder that ".." leads to from a folder reached through no link: its
// path with the last name taken off ("" is the current folder).
std::string parentFolder(const std::string& at) {
    // Examples: "a/b" gives "a", "b" gives "", "/b" gives "/", "" gives ".." and ".." gives
    // "../..". Leading ".." parts pile up because they cannot be taken off.
    if (at == "/") return at;
    const std::size_t slash = at.rfind('/');
    const std::string last = slash == std::string::npos ? at : at.substr(slash + 1);
    if (at.empty() || last == "..") return joinPath(at, "..");
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : at.substr(0, slash);
}

}  // namespace

std::string unfollowableFolderLink(const std::string& path) {
    const std::string folder = dirName(path);
    std::deque<std::string> rest = pathNames(folder);
    // The folder reached so far, through no link ("" is the current folder).
    std::string at = folder.front() == '/' ? "/" : "";
    int followed = 0;
    while (!rest.empty()) {
        const std::string name = rest.front();
        const std::string entry = joinPath(at, name);
        rest.pop_front();
        struct stat st {};
        // Nothing there: no link to follow, and the write itself fails later.
        if (::lstat(entry.c_str(), &st) != 0) return "";
        if (!S_ISLNK(st.st_mode)) {
            // ".." taken off at once keeps the way as short as the folder's
            // own path, however long the link targets that led there.
            at = name == ".." ? parentFolder(at) : entry;
            continue;
        }
        struct stat holder {};
        // The check is made against the folder that holds the link, which is the folder reached so
        // far.
        if (::stat(at.empty() ? "." : at.c_str(), &holder) != 0) return "";
        // Both the sticky bit and write-for-others are required: mode 01777 counts as shared, 0777
        // does not.
        const bool shared = (holder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
        if (shared && st.st_uid != ::geteuid() && st.st_uid != holder.st_uid) return entry;
        if (++followed > kMaxLinksFollowed) return "";  // the lookup itself fails (ELOOP)
        // The buffer is one byte longer than the size lstat reports, or 4096 when that size is 0.
        // A result that fills the whole buffer means the target changed after lstat, and the walk
        // gives up with "".
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(entry.c_str(), &target[0], target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return "";
        target.resize(static_cast<std::size_t>(length));
        std::deque<std::string> names = pathNames(target);
        // The target's names go in front of what is left. A relative target therefore resolves
        // from the link's own folder, which is still in at.
        rest.insert(rest.begin(), names.begin(), names.end());
        if (target.front() == '/') at = "/";
    }
    return "";
}

FileOwnership fileOwnership(const std::string& path) {
    FileOwnership result;
    struct stat link {};
    // symlink comes from lstat and the other fields from stat on the target. A link to nothing
    // therefore gives symlink true with exists false. The 07777 mask keeps the permission bits
    // plus setuid, setgid and sticky.
    result.symlink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return result;
    result.exists = true;
    result.regular = S_ISREG(st.st_mode);
    result.directory = S_ISDIR(st.st_mode);
    result.uid = static_cast<unsigned>(st.st_uid);
    result.mode = static_cast<unsigned>(st.st_mode & 07777);
    return result;
}

unsigned effectiveUid() { return static_cast<unsigned>(::geteuid()); }

}  // namespace platform
