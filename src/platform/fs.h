// File-system helpers. Every descriptor the adapter opens is close-on-exec,
// so no tool inherits a trace file or a lock.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

bool exists(const std::string& path);
bool isDirectory(const std::string& path);
bool makeDirectory(const std::string& path);   // true when it exists afterwards
bool removeFile(const std::string& path);      // true when it is gone afterwards
// Size in bytes, -1 when the file does not exist.
long long fileSize(const std::string& path);
// Modification time in nanoseconds since the epoch, -1 when missing.
long long modificationTime(const std::string& path);
bool setModificationTime(const std::string& path, long long nanoseconds);
std::string joinPath(const std::string& folder, const std::string& name);
std::string baseName(const std::string& path);
std::string dirName(const std::string& path);

bool readFile(const std::string& path, std::string& content);
// Writes the whole file beside the target and renames it over the target.
bool writeFileAtomic(const std::string& path, const std::string& content);

// Low-level descriptors for the logger: open for appending (created with
// 0644), write whole buffers, close.
int openAppend(const std::string& path, bool truncate);
bool writeAll(int fd, const char* data, std::size_t size);
bool closeFd(int fd);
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
