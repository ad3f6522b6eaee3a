/*
 * Backs the simulator tests: scenario and golden files, and a SimTest fixture whose tools run as
 * separate processes against array.state in the fixture's temporary folder. runTool and startTool
 * rewrite argv[0] to the built tool under SIM_BIN_DIR, start it with the temporary folder as
 * working folder, and add the state path and site to the current environment through the
 * simulator's two variables. A test writes the state first, through useScenario or writeState,
 * before it runs any tool. matchGolden diverts output to a scratch folder while
 * VEKSIM_WRITE_GOLDEN is set.
 */
#include "sim_fixture.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "model/store.h"

namespace simtest {

std::string scenarioText(const std::string& name) {
    return readFile(std::string(SIM_SCENARIO_DIR) + "/" + name + ".state");
}

// Adds ".txt"; CSV goldens go straight to testsupport::goldenPath with their own extension.
std::string goldenPath(const std::string& name) { return testsupport::goldenPath(name + ".txt"); }

std::string goldenScratchFolder() {
    // Only whether the variable is defined counts, so even an empty value turns golden writing on.
    const char* value = std::getenv("VEKSIM_WRITE_GOLDEN");
    if (value == nullptr) return "";
    // An absolute folder names the scratch folder; any other value means the default.
    const std::filesystem::path folder =
        value[0] == '/' ? std::filesystem::path(value)
                        : std::filesystem::temp_directory_path() / "veksim-golden";
    // The folder is created on every call, so a first use needs no setup.
    std::filesystem::create_directories(folder);
    return folder.string();
}

bool writeGoldenToScratch(const std::string& path, const std::string& output) {
    const std::string folder = goldenScratchFolder();
    if (folder.empty()) return false;
    // Only the golden file's own name is kept, so all goldens land side by side in one scratch
    // folder.
    const std::string target = folder + "/" + std::filesystem::path(path).filename().string();
    writeFile(target, output);
    std::printf("golden output written to %s\n", target.c_str());
    return true;
}

void matchGolden(const std::string& path, const std::string& output) {
    if (writeGoldenToScratch(path, output)) return;
    const std::string golden = readFile(path);
    // An empty read counts as a missing golden, so an empty golden file can never match.
    if (golden.empty()) {
        ADD_FAILURE() << "missing golden file " << path;
        return;
    }
    EXPECT_EQ(output, golden);
}

std::string testName(const std::string& text) {
    std::string name = text;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

void SimTest::TearDown() {
    // With VEKSIM_KEEP_TEST set, the temporary folder is kept after the test so its state and
    // output can be inspected.
    if (std::getenv("VEKSIM_KEEP_TEST")) dir_.keep();
}

void SimTest::useScenario(const std::string& name) {
    std::string text = scenarioText(name);
    // An empty read is taken as a missing scenario, and the ASSERT stops useScenario before
    // anything is written.
    ASSERT_FALSE(text.empty()) << "no scenario " << name;
    writeState(text);
}

veksim::State SimTest::loadState() const {
    veksim::State s;
    std::string error;
    EXPECT_TRUE(veksim::loadState(statePath(), s, error)) << error;
    return s;
}

void SimTest::saveState(veksim::State& s) const {
    std::string error;
    ASSERT_TRUE(veksim::saveState(statePath(), s, error)) << error;
}

namespace {

testsupport::Environment toolEnvironment(const std::string& statePath, const std::string& site) {
    testsupport::Environment env = testsupport::currentEnvironment();
    // These entries override any inherited values, so each tool sees only this test's state file
    // and the given site.
    env[veksim::STATE_ENV] = statePath;
    env[veksim::SITE_ENV] = site;
    return env;
}

std::vector<std::string> toolArgv(const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv;
    // argv must not be empty; only argv[0] is rewritten, and the other arguments pass through
    // unchanged.
    args[0] = std::string(SIM_BIN_DIR) + "/" + argv[0];
    return args;
}

}  // namespace

std::unique_ptr<testsupport::Child> SimTest::startTool(const std::vector<std::string>& argv,
                                                       const std::string& site) const {
    auto child = std::make_unique<testsupport::Child>(toolArgv(argv), dir(),
                                                      toolEnvironment(statePath(), site));
    // Returned even when the process failed to start; the EXPECT only records the failure.
    EXPECT_TRUE(child->started()) << child->error();
    return child;
}

ToolRun SimTest::runTool(const std::vector<std::string>& argv, const std::string& site) const {
    testsupport::SpawnResult r =
        testsupport::spawn(toolArgv(argv), dir(), toolEnvironment(statePath(), site), 60);
    EXPECT_TRUE(r.started) << r.error;
    return ToolRun{r.exitCode, r.out, r.err};
}

std::vector<std::vector<std::string>> SimTest::journal() const {
    return veksim::readJournal(statePath());
}

}  // namespace simtest
