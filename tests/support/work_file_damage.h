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

// One row of a reader's table: what is planted at the file's place and
// whether the reader takes it.
struct WorkFileCase {
    const char* what;
    std::function<void()> plant;
    bool loads;
};
// Planting `text` at `path`.
std::function<void()> plantText(const std::string& path, const std::string& text);
// The reader's own rows, then every shared damage but an emptied file (a row
// of its own where it matters) planted at `path` from `whole`.
std::vector<WorkFileCase> withWorkFileDamages(std::vector<WorkFileCase> specific,
                                              const std::string& path, const std::string& whole);
// A refused file's stand-ins are never written: the file `target` and what a
// link planted at `path` points to still hold `whole`.
void expectWholeKept(const std::string& path, const std::string& target, const std::string& whole);

}  // namespace testsupport
