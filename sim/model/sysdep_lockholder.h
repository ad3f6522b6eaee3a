// Who holds an advisory lock: lets a simulated tool check that the process
// that started it holds the lock it is meant to run under.
#pragma once

#include <string>

namespace veksim {

// Environment setting of the export tool: the name of the adapter's export
// lock file in the tool's output folder (see tools/Vekpairinfo.cpp).
inline constexpr const char* EXPORT_LOCK_ENV = "VEKSIM_EXPORT_LOCK";

namespace sys {

// True when the parent process holds an exclusive flock on the file at
// lockPath through one of its open descriptors (read from /proc).
bool parentHoldsExclusiveLock(const std::string& lockPath);
// Process id of the parent.
int parentProcessId();

}  // namespace sys
}  // namespace veksim
