// Loading and saving the state file under its lock, and the journal.
//
// The state file is named by VEKSIM_STATE; "<state>.lock" is flocked around
// every read (shared) and every read-modify-write (exclusive); every tool run
// and library call appends one line to "<state>.journal":
//   run<TAB><tool name><TAB><arg 1><TAB>...     one per tool run, its exact argument vector
//   call<TAB><function><TAB>key=value...        one per library call
// Fields escape backslash, tab, line feed and carriage return as \\ \t \n \r.
#pragma once

#include "model/state.h"
#include "model/sysdep.h"

#include <memory>
#include <string>
#include <vector>

namespace veksim {

inline constexpr const char* STATE_ENV = "VEKSIM_STATE";
inline constexpr const char* SITE_ENV = "VEKSIM_SITE";

std::string statePathFromEnv();
std::string lockPathOf(const std::string& statePath);
std::string journalPathOf(const std::string& statePath);

// Reads and parses a state file without locking (callers hold the lock).
bool readStateFile(const std::string& path, State& out, std::string& error);
// Writes the state atomically, its generation raised by one.
bool writeStateFile(const std::string& path, State& s, std::string& error);

// A state held under the lock: shared for reading, exclusive for changing.
// commit() writes the state back when it was marked changed.
class LockedState {
public:
    LockedState(const std::string& path, bool exclusive);
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    State& state() { return state_; }
    void markChanged() { changed_ = true; }
    bool changed() const { return changed_; }
    bool commit();
    // Gives up the lock (the state is kept in memory); nothing is written after it.
    void release();

private:
    std::string path_;
    std::unique_ptr<sys::FileLock> lock_;
    State state_;
    bool ok_ = false;
    bool changed_ = false;
    std::string error_;
};

// Journal lines.
std::string escapeJournalField(const std::string& s);
std::string unescapeJournalField(const std::string& s);
// One journal line split at its tabs, each field unescaped: the kind ("run",
// "call", "hang"), the tool or function, then the arguments.
std::vector<std::string> journalFields(const std::string& line);
bool journalRun(const std::string& statePath, const std::string& tool,
                const std::vector<std::string>& args);
bool journalCall(const std::string& statePath, const std::string& function,
                 const std::vector<std::string>& fields);
// hang<TAB><tool><TAB>pid=<process id><TAB><arg 1>...: a run that blocks from now on
// (written after its state lock is given up, so the lock is free once the line is there).
bool journalHang(const std::string& statePath, const std::string& tool, int pid,
                 const std::vector<std::string>& args);
// Reads the journal back: each line split into its unescaped fields.
std::vector<std::vector<std::string>> readJournal(const std::string& statePath);

// Convenience for tests and scenario generators: write a state file from a
// model, or read one, under the lock.
bool saveState(const std::string& path, State& s, std::string& error);
bool loadState(const std::string& path, State& s, std::string& error);

}  // namespace veksim
