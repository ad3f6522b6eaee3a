/*
 * Keeps the state file and its journal on disk. Readers and writers first take a flock on
 * "<state>.lock", shared or exclusive, through sys::FileLock. readStateFile then parses the text,
 * and writeStateFile raises the generation and replaces the file atomically. LockedState ties
 * these together for one tool run: the constructor locks and loads, commit writes back only a
 * state marked changed, and release drops the lock so that later commits write nothing. Journal
 * lines are tab-separated escaped fields, each appended in one write and read back by readJournal;
 * saveState and loadState do a single locked write or read.
 */
#include "model/store.h"

#include "model/state_io.h"

#include <algorithm>

namespace veksim {

// Gives an empty text when the variable is unset; LockedState turns an empty path into an error
// before any lock is taken.
std::string statePathFromEnv() { return sys::getEnv(STATE_ENV); }
std::string lockPathOf(const std::string& statePath) { return statePath + ".lock"; }
std::string journalPathOf(const std::string& statePath) { return statePath + ".journal"; }

bool readStateFile(const std::string& path, State& out, std::string& error) {
    std::string text;
    if (!sys::readFile(path, text)) {
        error = "cannot read state file " + path;
        return false;
    }
    std::string err;
    if (!parseState(text, out, err)) {
        error = "state file " + path + ": " + err;
        return false;
    }
    return true;
}

// The generation is raised before serializing, so the written file carries the new number; s keeps
// the raised number even when the write fails.
bool writeStateFile(const std::string& path, State& s, std::string& error) {
    ++s.generation;
    if (!sys::writeFileAtomic(path, serializeState(s))) {
        error = "cannot write state file " + path;
        return false;
    }
    return true;
}

LockedState::LockedState(const std::string& path, bool exclusive) : path_(path) {
    if (path.empty()) {
        error_ = std::string("the environment variable ") + STATE_ENV + " names no state file";
        return;
    }
    // The lock lives in its own file because writeFileAtomic replaces the state file by rename,
    // and a flock taken on the state file itself would stay on the replaced inode.
    lock_ = std::make_unique<sys::FileLock>(lockPathOf(path), exclusive);
    if (!lock_->locked()) {
        error_ = lock_->error();
        return;
    }
    // The parser leaves the state indexed: building the index again would
    // double the cost of loading a large state in every tool run.
    if (!readStateFile(path, state_, error_)) return;
    // ok_ is set only after both the lock and the parse succeed; on any earlier failure error_
    // holds the reason, and a lock already taken stays held until the object is destroyed.
    ok_ = true;
}

bool LockedState::commit() {
    // Returns true without writing when nothing changed; a state that failed to load or was
    // released returns false.
    if (!ok_ || !changed_) return ok_;
    // The index is dropped for the write and rebuilt afterwards, even when the write fails, so the
    // in-memory state stays indexed as it was after loading.
    state_.dropIndex();
    bool written = writeStateFile(path_, state_, error_);
    state_.buildIndex();
    changed_ = false;
    return written;
}

void LockedState::release() {
    // Destroying the FileLock unlocks and closes the lock file; ok_ set to false makes any later
    // commit return false without writing.
    lock_.reset();
    ok_ = false;
}

// A tab in a field becomes the two characters backslash and t, so a field never holds a raw tab or
// line break, and each journal line splits and ends correctly.
std::string escapeJournalField(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c; break;
        }
    }
    return out;
}

// Any other escaped character stands for itself, so a doubled backslash gives one backslash; a
// lone backslash at the end is kept as it is.
std::string unescapeJournalField(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char e = s[++i];
            out += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits at every tab, so n tabs give n+1 fields and an empty line gives one empty field; escaped
// tabs are two plain characters and never split.
std::vector<std::string> journalFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(unescapeJournalField(
            line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

// Returns false without writing when no state file is named; the whole line goes out in a single
// appendToFile call.
static bool appendJournal(const std::string& statePath, const std::string& kind,
                          const std::string& name, const std::vector<std::string>& fields) {
    if (statePath.empty()) return false;
    std::string line = kind + "\t" + escapeJournalField(name);
    for (const auto& f : fields) line += "\t" + escapeJournalField(f);
    line += "\n";
    return sys::appendToFile(journalPathOf(statePath), line);
}

bool journalRun(const std::string& statePath, const std::string& tool,
                const std::vector<std::string>& args) {
    return appendJournal(statePath, "run", tool, args);
}

bool journalCall(const std::string& statePath, const std::string& function,
                 const std::vector<std::string>& fields) {
    return appendJournal(statePath, "call", function, fields);
}

// The pid comes first as "pid=<n>", so the tool's arguments start at the fourth field of the line.
bool journalHang(const std::string& statePath, const std::string& tool, int pid,
                 const std::vector<std::string>& args) {
    std::vector<std::string> fields{"pid=" + std::to_string(pid)};
    fields.insert(fields.end(), args.begin(), args.end());
    return appendJournal(statePath, "hang", tool, fields);
}

// A journal that cannot be opened gives an empty list; blank lines are skipped, and a last line
// without a line feed is still read.
std::vector<std::vector<std::string>> readJournal(const std::string& statePath) {
    std::vector<std::vector<std::string>> out;
    std::string text;
    if (!sys::readFile(journalPathOf(statePath), text)) return out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        out.push_back(journalFields(line));
    }
    return out;
}

// Takes the exclusive lock itself; validation runs on the freshly indexed state, and an
// inconsistent state is refused before anything is written.
bool saveState(const std::string& path, State& s, std::string& error) {
    sys::FileLock lock(lockPathOf(path), true);
    if (!lock.locked()) {
        error = lock.error();
        return false;
    }
    s.buildIndex();
    std::string problem = s.validate();
    if (!problem.empty()) {
        error = "inconsistent state: " + problem;
        return false;
    }
    // Continue the generation of the file being replaced, so that readers
    // holding an older copy always see a new number.
    std::string head;
    // Example: with s.generation 3 and generation 7 in the file's head, max keeps 7 and
    // writeStateFile writes 8; a missing file leaves s.generation as it is.
    if (sys::readHead(path, 128, head))
        s.generation = std::max(s.generation, generationOfHead(head));
    // As in commit, the index is dropped for the write, but here it is not rebuilt, so s comes
    // back without its index.
    s.dropIndex();
    return writeStateFile(path, s, error);
}

// A shared lock lets many readers load at once, but none while a writer holds the exclusive lock.
bool loadState(const std::string& path, State& s, std::string& error) {
    sys::FileLock lock(lockPathOf(path), false);
    if (!lock.locked()) {
        error = lock.error();
        return false;
    }
    return readStateFile(path, s, error);
}

}  // namespace veksim
