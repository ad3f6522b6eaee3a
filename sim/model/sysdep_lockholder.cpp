// Lock holders from /proc: /proc/<pid>/fd names each open descriptor and
// /proc/<pid>/fdinfo/<fd> lists the locks taken through it ("lock:" lines).
#include "model/sysdep_lockholder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace veksim {
namespace sys {

namespace {

// Only a "lock:" line naming both FLOCK and WRITE counts, so a shared flock or a lock of another
// kind is not taken as held.
bool descriptorHoldsExclusiveFlock(const std::string& fdinfoPath) {
    std::ifstream in(fdinfoPath);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("lock:", 0) != 0) continue;
        if (line.find("FLOCK") != std::string::npos && line.find("WRITE") != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

int parentProcessId() { return static_cast<int>(::getppid()); }

bool parentHoldsExclusiveLock(const std::string& lockPath) {
    struct stat target {};
    // Descriptors are matched to the lock file by device and inode, and stat follows each /proc fd
    // link to its open file, so another path to the same file still matches; a missing lock file
    // or an unreadable fd folder gives false.
    if (::stat(lockPath.c_str(), &target) != 0) return false;
    const std::string base = "/proc/" + std::to_string(parentProcessId());
    DIR* dir = ::opendir((base + "/fd").c_str());
    if (dir == nullptr) return false;
    bool held = false;
    while (!held) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const std::string fd = entry->d_name;
        if (fd == "." || fd == "..") continue;
        struct stat open {};
        if (::stat((base + "/fd/" + fd).c_str(), &open) != 0) continue;
        if (open.st_dev != target.st_dev || open.st_ino != target.st_ino) continue;
        held = descriptorHoldsExclusiveFlock(base + "/fdinfo/" + fd);
    }
    ::closedir(dir);
    return held;
}

}  // namespace sys
}  // namespace veksim
