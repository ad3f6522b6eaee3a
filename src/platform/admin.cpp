// Administrator test: the effective user must be root. The supplementary
// group list is read as well, so a failure of the system to hand it over
// (including running out of memory for it) is reported like the token read.
#include "platform/admin.h"

#include <sys/types.h>
#include <unistd.h>
#include <new>
#include <vector>

namespace platform {

AdminCheck checkAdministrator() {
    const int count = ::getgroups(0, nullptr);
    if (count < 0) return AdminCheck::NotAdmin;
    std::vector<gid_t> groups;
    try {
        groups.resize(static_cast<std::size_t>(count) + 1);
    } catch (const std::bad_alloc&) {
        return AdminCheck::AllocationFailed;
    }
    if (::getgroups(static_cast<int>(groups.size()), groups.data()) < 0)
        return AdminCheck::NotAdmin;
    return ::geteuid() == 0 ? AdminCheck::Admin : AdminCheck::NotAdmin;
}

}  // namespace platform
