// End-to-end fixture: runs the built adapter as a separate process against
// the simulated array. Each test works in its own temporary folder holding
// oem.xml, the simulator state, the request, the response and the trace
// folder, so tests may run in parallel.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "test_files.h"
#include "xmltest.h"

namespace veksim {
class State;
}

namespace e2e {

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
    bool traceHas(const std::string& text) const;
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

    // The environment of a run: this process's, without its VEKSIM_ settings,
    // with the simulator's tools first on PATH and its library on
    // LD_LIBRARY_PATH.
    testsupport::Environment environment() const;
    testsupport::Environment environmentWith(const std::string& simBin,
                                             const std::string& simLib) const;

private:
    testsupport::TempDir m_dir{"veksra-e2e"};
};

using testsupport::readText;
using testsupport::writeText;

}  // namespace e2e
