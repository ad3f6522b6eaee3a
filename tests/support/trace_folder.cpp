// The trace of one test in its own folder.
#include "trace_folder.h"

#include "frame/log.h"
#include "frame/stdafx.h"

namespace testsupport {

TraceFolder::TraceFolder(const std::string& prefix) : m_dir(prefix) {
    g_log.log_init(SRA_LOG_WARNING, 4194304, 2, m_dir.path());
}

TraceFolder::~TraceFolder() { g_log.log_close(); }

}  // namespace testsupport
