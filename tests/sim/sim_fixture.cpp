#include "sim_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/store.h"

namespace fs = std::filesystem;

namespace simtest {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string scenarioText(const std::string& name) {
    return readFile(std::string(SIM_SCENARIO_DIR) + "/" + name + ".state");
}

std::string goldenPath(const std::string& name) {
    return std::string(TEST_DATA_DIR) + "/tool-output/" + name + ".txt";
}

void SimTest::SetUp() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/veksim-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    ASSERT_NE(::mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
}

void SimTest::TearDown() {
    std::error_code ec;
    if (!dir_.empty() && !std::getenv("VEKSIM_KEEP_TEST")) fs::remove_all(dir_, ec);
}

void SimTest::useScenario(const std::string& name) {
    std::string text = scenarioText(name);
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

ToolRun SimTest::runTool(const std::vector<std::string>& argv, const std::string& site) const {
    testsupport::Environment env = testsupport::currentEnvironment();
    env[veksim::STATE_ENV] = statePath();
    env[veksim::SITE_ENV] = site;
    std::vector<std::string> args = argv;
    args[0] = std::string(SIM_BIN_DIR) + "/" + argv[0];
    testsupport::SpawnResult r = testsupport::spawn(args, dir_, env, 60);
    EXPECT_TRUE(r.started) << r.error;
    return ToolRun{r.exitCode, r.out, r.err};
}

std::vector<std::vector<std::string>> SimTest::journal() const { return veksim::readJournal(statePath()); }

}  // namespace simtest
