// Fixture of the simulator's own tests: a temporary folder holding a state,
// and the built tools run against it as separate processes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/state.h"
#include "child_process.h"

namespace simtest {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
std::string scenarioText(const std::string& name);
std::string goldenPath(const std::string& name);

class SimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string statePath() const { return dir_ + "/array.state"; }
    std::string journalPath() const { return statePath() + ".journal"; }
    const std::string& dir() const { return dir_; }

    void useScenario(const std::string& name);
    void writeState(const std::string& text) { writeFile(statePath(), text); }
    veksim::State loadState() const;
    void saveState(veksim::State& s) const;

    // Runs a simulated tool by name (argv[0] is the tool name).
    ToolRun runTool(const std::vector<std::string>& argv, const std::string& site = "primary") const;
    // The journal as lines of fields (kind, name, arguments...).
    std::vector<std::vector<std::string>> journal() const;

private:
    std::string dir_;
};

}  // namespace simtest
