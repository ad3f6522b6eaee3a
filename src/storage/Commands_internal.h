// Helpers that only the storage access library's own source files share: tool
// output text is read with ToolText.h, included here for the library. (The
// strict work-file read is declared in Commands_workfiles.h, which the
// maintenance commands' record files use too; the replication-library queries
// in Commands_replication.h, for failover/ too.)
#pragma once

#include <string>

#include "frame/ToolText.h"
#include "storage/Commands_workfiles.h"
