// Fixture of the simulator's own tests: a temporary folder holding a state,
// and the built tools run against it as separate processes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "model/state.h"
#include "test_files.h"

namespace simtest {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string readFile(const std::string& path) { return testsupport::readText(path); }
inline void writeFile(const std::string& path, const std::string& text) {
    testsupport::writeText(path, text);
}
std::string scenarioText(const std::string& name);
// tests/data/tool-output/<name>.txt
std::string goldenPath(const std::string& name);
// The output against the golden file at path. With VEKSIM_WRITE_GOLDEN set,
// the output is written to a scratch folder instead (the variable's value when
// it is an absolute folder, else $TMPDIR/veksim-golden) under the golden
// file's name, for a person to compare; the golden files themselves are never
// written by a test, so the simulator and the parsers cannot drift together.
void matchGolden(const std::string& path, const std::string& output);
// With VEKSIM_WRITE_GOLDEN set: writes the output to the scratch folder and
// returns true; else false.
bool writeGoldenToScratch(const std::string& path, const std::string& output);
// The text with every character but letters and digits as '_' (a test name).
std::string testName(const std::string& text);

class SimTest : public ::testing::Test {
protected:
    void TearDown() override;

    std::string statePath() const { return dir_.file("array.state"); }
    std::string journalPath() const { return statePath() + ".journal"; }
    const std::string& dir() const { return dir_.path(); }

    void useScenario(const std::string& name);
    void writeState(const std::string& text) { writeFile(statePath(), text); }
    veksim::State loadState() const;
    void saveState(veksim::State& s) const;

    // Runs a simulated tool by name (argv[0] is the tool name).
    ToolRun runTool(const std::vector<std::string>& argv,
                    const std::string& site = "primary") const;
    // Starts a simulated tool the same way without waiting for it.
    std::unique_ptr<testsupport::Child> startTool(const std::vector<std::string>& argv,
                                                  const std::string& site = "primary") const;
    // The journal as lines of fields (kind, name, arguments...).
    std::vector<std::vector<std::string>> journal() const;

private:
    testsupport::TempDir dir_{"veksim-test"};
};

}  // namespace simtest
