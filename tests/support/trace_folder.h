// The process-wide trace sent to a fresh folder for one test, and the text
// written there read back.
#pragma once

#include <string>

#include "test_files.h"

namespace testsupport {

class TraceFolder {
public:
    explicit TraceFolder(const std::string& prefix = "veksra-trace");
    ~TraceFolder();  // closes the trace before the folder goes
    TraceFolder(const TraceFolder&) = delete;
    TraceFolder& operator=(const TraceFolder&) = delete;

    const std::string& path() const { return m_dir.path(); }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    std::string text() const { return readTraceText(m_dir.path()); }
    bool contains(const std::string& needle) const {
        return text().find(needle) != std::string::npos;
    }

private:
    TempDir m_dir;
};

}  // namespace testsupport
