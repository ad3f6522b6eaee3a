// End-to-end fixture: runs the built adapter as a separate process against
// the simulated array. Each test works in its own temporary folder holding
// oem.xml, the simulator state, the request, the response and the trace
// folder, so tests may run in parallel.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "model/builder.h"
#include "test_files.h"
#include "xmltest.h"

namespace veksim {
class State;
}

namespace e2e {

// The SAAs of the simulator's arrays Array01 and Array02.
inline const std::string SAA1 = veksim::makeSaa(1);
inline const std::string SAA2 = veksim::makeSaa(2);

// One record of the simulator state ("pair", "atg"), its fields named as the
// state text names them; a field at its default value may be absent.
struct StateRecord {
    std::map<std::string, std::string> fields;
    // The field's value; "" when absent.
    std::string field(const std::string& key) const;
};

// The records of a kind ("pair" or "atg") of a state text, read through the
// simulator's own parser; a text it refuses is a test failure and gives none.
std::vector<StateRecord> stateRecords(const std::string& stateText, const std::string& kind);

// Everything one run of the adapter left behind.
struct AdapterRun {
    int exitCode = -1;
    std::string out;               // standard output
    std::string err;               // standard error
    bool responseWritten = false;  // the response file exists
    std::string responseText;
    std::optional<testsupport::XmlElement> response;  // nullopt: none or not XML
    std::string trace;                                // both trace files, file 0 first
    std::map<std::string, std::string> workFiles;     // other files of the trace folder
    std::string state;                                // simulator state after the run
    std::vector<std::string> journal;                 // journal lines written during this run

    // Text at a response path; nullopt when absent.
    std::optional<std::string> value(const std::string& path) const;
    // The code of the error response, or -1 when the response is not exactly
    // one Error element with a code.
    int errorCode() const;
    // Journal lines of this run that record a tool run / a library call.
    std::vector<std::string> toolRuns() const;
    std::vector<std::string> libraryCalls() const;
    // Runs of the tools that change the arrays (Vekrc_pair, _atg, _separate,
    // _replicate, _swap, _rvmode, _change) without the common " -iopath manager".
    std::vector<std::string> changeRuns() const;
    // Standard output's progress lines ("[verbose] "), without their time prefix.
    std::vector<std::string> progressLines() const;
    // Per device of the response's results element ("RestoreReplicationResults"):
    // its @key (or @id) and "ok" (Success), "Warnings", the error code, "rw"
    // (state read-write) or "none".
    std::vector<std::pair<std::string, std::string>> answers(
        const std::string& resultsElement) const;
    // The state's records of a kind after the run (stateRecords).
    std::vector<StateRecord> records(const std::string& kind) const;
    bool traceHas(const std::string& text) const;
};

// The lines that hold one of the texts / that start with one of the prefixes.
std::vector<std::string> linesHolding(const std::vector<std::string>& lines,
                                      const std::vector<std::string>& texts);
std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& prefixes);

// True when one blank-separated field of a tool run or library call entry is
// `word`, or ends in "=" + `word` ("vol=c3"). A plain substring search would
// also find short device names inside the run's temporary folder name.
bool namesField(const std::string& entry, const std::string& word);

// A simulated tool run that hangs ("mode=hang"), from its journal line
// "hang<TAB><tool><TAB>pid=<pid><TAB><arguments...>".
struct HungTool {
    int pid = -1;
    std::string tool;
    std::vector<std::string> args;
    // nullopt when the line is not a hang line.
    static std::optional<HungTool> fromJournalLine(const std::string& line);
};

// An adapter run started in the background (AdapterTest::startCommand): the
// test waits for a journal line, may signal it, and collects it with
// AdapterTest::finishRun. A run never collected is killed (SIGKILL) and
// reaped when this object goes.
struct BackgroundRun {
    std::unique_ptr<testsupport::Child> child;
    std::size_t journalStart = 0;  // size of the journal when it started
    int pid() const { return child ? child->pid() : -1; }
};

struct RunOptions {
    // Run as a caller who is not the administrator: as root, uid/gid 65534
    // through setpriv (with copies of the programs in the test folder); as an
    // ordinary user, that user. Other runs of an ordinary user are made as
    // root of a user namespace.
    bool unprivileged = false;
    // Limit of one adapter run: far above its time under the sanitizers on a
    // heavily loaded machine; it only ends a run that hangs.
    int timeoutSeconds = 600;
    // Changes the run's environment last (e.g. a PATH without the simulated
    // tools, or no replication library on the search path).
    std::function<void(testsupport::Environment&)> editEnvironment;
};

class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::string& dir() const { return m_dir.path(); }
    std::string inDir(const std::string& name) const;
    std::string traceDir() const { return inDir("trace"); }
    std::string requestPath() const { return inDir("request.xml"); }
    std::string responsePath() const { return inDir("response.xml"); }
    std::string statePath() const { return inDir("array.state"); }
    std::string journalPath() const { return statePath() + ".journal"; }

    // Configuration in the test folder (the sample config/oem.xml at start).
    static std::string sampleConfig();
    void writeConfig(const std::string& text);
    std::string config() const;
    void setConfig(const std::string& path, const std::string& value);
    void removeConfig(const std::string& path);

    // Simulator state: a ready-made scenario, a text, or a change of the
    // current state through the simulator's model.
    void useScenario(const std::string& name);
    void writeState(const std::string& text);
    void editState(const std::function<void(veksim::State&)>& change);
    std::string site = "primary";

    void writeRequest(const std::string& xml);
    // Writes a request for the command (OutputFile: responsePath()) in the
    // response namespace and runs the adapter with it.
    AdapterRun runCommand(const std::string& name, const std::string& innerXml = "",
                          const RunOptions& options = {});
    // Runs the adapter with requestPath() and traceDir().
    AdapterRun run(const RunOptions& options = {});
    // Runs the adapter with exactly these arguments.
    AdapterRun runWithArgs(const std::vector<std::string>& args, const RunOptions& options = {});

    // Background runs. startCommand writes the request as runCommand does and
    // starts the adapter without waiting (options.timeoutSeconds then limits
    // finishRun's wait). Two background runs of one test share the request
    // and response files: write the second's request only after the first
    // has read its own (e.g. once its first tool run is journalled).
    BackgroundRun startCommand(const std::string& name, const std::string& innerXml = "",
                               const RunOptions& options = {});
    BackgroundRun startWithArgs(const std::vector<std::string>& args,
                                const RunOptions& options = {});
    // Journal lines written since the run started.
    std::vector<std::string> journalSince(const BackgroundRun& run) const;
    // Polls the journal (at most limitSeconds) until a line written since the
    // run started matches; that line, or nullopt when the limit passed or the
    // run ended without writing one.
    std::optional<std::string> waitForJournal(
        const BackgroundRun& run, const std::function<bool(const std::string&)>& matches,
        int limitSeconds = 600) const;
    // Waits the same way for the first hang line since the run started.
    std::optional<HungTool> waitForHang(const BackgroundRun& run, int limitSeconds = 600) const;
    // Sends the signal (0: none) to a run still going, waits for its end and
    // returns what it left behind, as run() does (exitCode 128 + signal when
    // the signal ended it).
    AdapterRun finishRun(BackgroundRun& run, int signalNumber = 0, const RunOptions& options = {});
    // The usual kill test: starts the command, waits until one of its tool
    // runs hangs (a "mode=hang" fault in the state), sends the signal and
    // collects the run. hung (when given) receives the hung tool; a run that
    // ends or never hangs within the limit is a test failure.
    AdapterRun runUntilHangThenKill(const std::string& name, const std::string& innerXml,
                                    int signalNumber, HungTool* hung = nullptr,
                                    const RunOptions& options = {});

    // The environment of a run: this process's, without its VEKSIM_ settings,
    // with the simulator's tools first on PATH and its library on
    // LD_LIBRARY_PATH.
    testsupport::Environment environment() const;
    testsupport::Environment environmentWith(const std::string& simBin,
                                             const std::string& simLib) const;

    // The command line that starts the built adapter with these arguments: as
    // root of a user namespace (unshare --map-root-user) when this user is not
    // root, since the adapter's administrator test wants root. Every start of
    // the adapter in the tests goes through it (scripts/check refuses another).
    std::vector<std::string> adapterCommand(const std::vector<std::string>& args) const;

private:
    // Command line and environment of an adapter run with these arguments.
    void prepareRun(const std::vector<std::string>& args, const RunOptions& options,
                    std::vector<std::string>& argv, testsupport::Environment& env);
    AdapterRun collectRun(const testsupport::SpawnResult& child, std::size_t journalBefore,
                          int timeoutSeconds);

    testsupport::TempDir m_dir{"veksra-e2e"};
};

using testsupport::readText;
using testsupport::writeText;

}  // namespace e2e
