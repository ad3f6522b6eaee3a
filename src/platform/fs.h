// File-system helpers. Every descriptor the adapter opens is close-on-exec,
// so no tool inherits a trace file or a lock.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

bool exists(const std::string& path);
bool isDirectory(const std::string& path);
[[nodiscard]] bool makeDirectory(const std::string& path);  // true when it exists afterwards
// A new folder of this process alone (mode 0700) named "<prefix>XXXXXX" under
// TMPDIR, or /tmp when TMPDIR is unset or empty; empty when it cannot be made.
std::string makePrivateTempFolder(const std::string& prefix);
[[nodiscard]] bool removeFile(const std::string& path);  // true when it is gone afterwards
// Size in bytes, -1 when the file does not exist.
long long fileSize(const std::string& path);
// Modification time in nanoseconds since the epoch, -1 when missing.
long long modificationTime(const std::string& path);
[[nodiscard]] bool setModificationTime(const std::string& path, long long nanoseconds);
std::string joinPath(const std::string& folder, const std::string& name);
std::string baseName(const std::string& path);
std::string dirName(const std::string& path);

[[nodiscard]] bool readFile(const std::string& path, std::string& content);

// Why readRegularFile refused a file.
enum class ReadRefusal { None, Missing, OpenFailed, NotRegular, TooLarge, ReadFailed };
// Whether a symbolic link at the path itself is followed or refused (as NotRegular).
enum class Links { Follow, Refuse };
// Reads a regular file of at most maxBytes. A FIFO, a device or a folder is
// refused without waiting for a writer.
ReadRefusal readRegularFile(const std::string& path, std::string& content, std::size_t maxBytes,
                            Links links = Links::Follow);

// Every temporary file of a writer is named "<prefix><pid>.<n>" in the
// target's folder; those of processes that are gone are removed by the
// first write of a later process into that folder.
inline constexpr const char* TEMP_FILE_PREFIX = "Veksra.tmp.";
// Writes the whole file. A missing target, a regular file or a symbolic
// link is replaced atomically (temporary file, then rename: a link itself
// is replaced, never written through); a device or a FIFO is opened and
// written in place and never replaced. A FIFO without a reader fails at once.
[[nodiscard]] bool writeFileAtomic(const std::string& path, const std::string& content);
// Like writeFileAtomic, but only a missing target or a regular file is
// written (replaced by a rename, which never follows a link planted after
// the check); a link, FIFO, device or folder there is refused.
[[nodiscard]] bool writeRegularFileAtomic(const std::string& path, const std::string& content);
// Removes the path when it is a regular file itself (a link is kept).
// true when no regular file is left there.
[[nodiscard]] bool removeRegularFile(const std::string& path);

// The first symbolic link on the way to the path's folder that the kernel's
// protected-symlinks rule would not follow, whether the host enforces it or
// not: a link in a sticky, world-writable folder owned neither by this
// process's effective user nor by that folder's owner. Links are resolved
// as the kernel does (a relative path from the current folder); the link as
// reached (each ".." after a folder taken off), or "" when every link on
// the way may be followed.
std::string unfollowableFolderLink(const std::string& path);

// What lstat says of a path (a link is not followed).
struct EntryInfo {
    bool exists = false;
    bool regular = false;
    long long size = -1;
    long long mtime = -1;          // nanoseconds since the epoch
    unsigned long long inode = 0;  // a file replaced by a rename gets another one
};
EntryInfo entryInfo(const std::string& path);

// Which file a path names: its device and inode, links followed or not.
struct FileId {
    bool exists = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const FileId& other) const {
        return exists && other.exists && device == other.device && inode == other.inode;
    }
};
FileId fileId(const std::string& path, bool followLinks);

// Low-level descriptors for the logger: open for appending (created with
// 0644), write whole buffers, close. A link is never followed and only a
// regular file is opened; truncate empties it only when it has no other
// name. -1 with errno set otherwise (ELOOP for a link, EINVAL for another
// kind of file, EMLINK for a file with other names).
[[nodiscard]] int openAppend(const std::string& path, bool truncate);
// Size of the open file, -1 when unknown.
long long openFileSize(int fd);
[[nodiscard]] bool writeAll(int fd, const char* data, std::size_t size);
[[nodiscard]] bool closeFd(int fd);
int lastError();

// Status of a path for the certification-hook test.
struct FileOwnership {
    bool exists = false;
    bool symlink = false;  // the path itself is a symbolic link (the rest describes its target)
    bool regular = false;
    bool directory = false;
    unsigned uid = 0;
    unsigned mode = 0;
};
FileOwnership fileOwnership(const std::string& path);
unsigned effectiveUid();

}  // namespace platform
