// The operating system's half of the administrator test.
#pragma once

namespace platform {

enum class AdminCheck { Admin, NotAdmin, AllocationFailed };
// Administrator here means the effective user is root. The supplementary
// group list is read with getgroups as part of the test.
AdminCheck checkAdministrator();

}  // namespace platform
