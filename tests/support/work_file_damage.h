// The ways a work file is found damaged, shared by the readers' unit tables
// and the commands' end-to-end tables: what is planted at the file's place,
// made from the whole text it stands for.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct WorkFileDamage {
    const char* what;
    std::function<void(const std::string& path, const std::string& whole)> plant;
    bool refused;  // the strict reader refuses it; an emptied file and one behind a byte order mark
                   // read
    bool emptied = false;  // reads as a file that records nothing
};

// A link planted at `path` points here; it holds the whole text.
std::string linkTarget(const std::string& path);

// Cut short inside its last record, random bytes, emptied, a byte order mark
// in front, a link to a whole file, a FIFO, a folder, a sparse file over the bound.
const std::vector<WorkFileDamage>& workFileDamages();
// The whole file beside a lock file that is a link or a FIFO.
const std::vector<WorkFileDamage>& lockFileDamages();

}  // namespace testsupport
