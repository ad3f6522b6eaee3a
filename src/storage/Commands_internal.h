// Helpers that only the storage access library's own source files share: the
// strict read of its work files and the trace of a refused rewrite. (The
// replication-library queries are declared in Commands_replication.h, for
// failover/ too; tool output text is read with ToolText.h, included here for
// the library.)
#pragma once

#include <string>

#include "frame/ToolText.h"

namespace platform {
class IniFile;
struct IniRefusal;
}  // namespace platform

// Work files (atg.ini, pattern.ini): a strict read that traces why a file
// that exists cannot be used (file and reason); a missing file reads as empty.
bool loadWorkFile(const std::string& path, platform::IniFile& ini);
// After a rewrite failed: traces when the file or its lock file is the cause,
// as the rewrite itself found it.
void traceRefusedRewrite(const std::string& path, const platform::IniRefusal& refusal);
