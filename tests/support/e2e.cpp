// End-to-end fixture: temporary folders, files and one adapter process per run.
#include "e2e.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "frame/xmlparser.h"
#include "model/state.h"
#include "model/state_io.h"
#include "model/store.h"
#include "platform/admin.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Lets the unprivileged user of a test reach and change everything in the
// test folder; programs keep their execute bits.
void openUpFolder(const std::string& dir) {
    std::error_code ec;
    fs::permissions(dir, fs::perms::all, ec);
    const auto readWrite = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::group_write | fs::perms::others_read |
                           fs::perms::others_write;
    const auto execute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
        if (entry.is_symlink(ec)) continue;  // its target's bits are set on its own entry
        auto perms = readWrite;
        if (entry.is_directory(ec)) {
            perms = fs::perms::all;
        } else if ((entry.status(ec).permissions() & fs::perms::owner_exec) != fs::perms::none) {
            perms |= execute;
        }
        fs::permissions(entry.path(), perms, ec);
    }
}

// Copies what a run as another user starts (the adapter, the simulator's
// tools and its library) into folder, since that user cannot reach a build
// folder inside a private checkout. Returns "" when done, else the problem.
std::string copyProgramsInto(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder + "/sim", ec);
    if (ec) return folder + ": " + ec.message();
    fs::copy_file(VEKSRA_BIN, folder + "/Veksra", fs::copy_options::overwrite_existing, ec);
    if (ec) return std::string(VEKSRA_BIN) + ": " + ec.message();
    const auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                         fs::copy_options::overwrite_existing;
    fs::copy(SIM_BIN_DIR, folder + "/sim/bin", options, ec);
    if (ec) return std::string(SIM_BIN_DIR) + ": " + ec.message();
    fs::copy(SIM_LIB_DIR, folder + "/sim/lib", options, ec);
    if (ec) return std::string(SIM_LIB_DIR) + ": " + ec.message();
    return "";
}

bool runningAsRoot() { return platform::checkAdministrator() == platform::AdminCheck::Admin; }

std::vector<std::string> journalLinesFrom(const std::string& text, std::size_t offset) {
    std::vector<std::string> lines;
    if (offset > text.size()) offset = 0;  // the journal was replaced
    std::istringstream in(text.substr(offset));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// One journal line as text: its fields after the kind, unescaped and joined
// with blanks ("Vekdrd -ver").
std::string journalEntry(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find('\t', start);
        if (end == std::string::npos) end = line.size();
        fields.push_back(veksim::unescapeJournalField(line.substr(start, end - start)));
        start = end + 1;
    }
    std::string joined;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        if (i > 1) joined += ' ';
        joined += fields[i];
    }
    return joined;
}

std::vector<std::string> entriesOfKind(const std::vector<std::string>& journal,
                                       const std::string& kind) {
    std::vector<std::string> entries;
    for (const std::string& line : journal) {
        if (line.rfind(kind + "\t", 0) == 0) entries.push_back(journalEntry(line));
    }
    return entries;
}

}  // namespace

std::optional<std::string> AdapterRun::value(const std::string& path) const {
    if (!response) return std::nullopt;
    return testsupport::valueAt(*response, path);
}

int AdapterRun::errorCode() const {
    if (!response || response->name != "Response" || response->children.size() != 1) return -1;
    const testsupport::XmlElement& error = response->children[0];
    if (error.name != "Error" || !error.children.empty()) return -1;
    const auto code = error.attribute("code");
    if (!code || code->empty()) return -1;
    return std::atoi(code->c_str());
}

std::vector<std::string> AdapterRun::toolRuns() const { return entriesOfKind(journal, "run"); }

std::vector<std::string> AdapterRun::libraryCalls() const { return entriesOfKind(journal, "call"); }

bool namesField(const std::string& entry, const std::string& word) {
    std::size_t start = 0;
    while (start <= entry.size()) {
        std::size_t end = entry.find(' ', start);
        if (end == std::string::npos) end = entry.size();
        const std::string field = entry.substr(start, end - start);
        if (field == word) return true;
        if (field.size() > word.size() &&
            field.compare(field.size() - word.size(), word.size(), word) == 0 &&
            field[field.size() - word.size() - 1] == '=')
            return true;
        start = end + 1;
    }
    return false;
}

bool AdapterRun::traceHas(const std::string& text) const {
    return trace.find(text) != std::string::npos;
}

void AdapterTest::SetUp() {
    fs::create_directory(traceDir());
    writeConfig(sampleConfig());
    veksim::State empty;
    std::string error;
    ASSERT_TRUE(veksim::saveState(statePath(), empty, error)) << error;
}

void AdapterTest::TearDown() {
    if (std::getenv("VEKSRA_KEEP_E2E") != nullptr) {
        std::cerr << "test folder kept: " << dir() << "\n";
        m_dir.keep();
    }
}

std::string AdapterTest::inDir(const std::string& name) const { return m_dir.file(name); }

std::string AdapterTest::sampleConfig() {
    const std::string text = readText(std::string(SOURCE_DIR) + "/config/oem.xml");
    EXPECT_FALSE(text.empty()) << "config/oem.xml is missing";
    return text;
}

void AdapterTest::writeConfig(const std::string& text) { writeText(inDir("oem.xml"), text); }

std::string AdapterTest::config() const { return readText(inDir("oem.xml")); }

void AdapterTest::setConfig(const std::string& path, const std::string& value) {
    writeConfig(testsupport::editXml(config(), path, value));
}

void AdapterTest::removeConfig(const std::string& path) {
    writeConfig(testsupport::editXml(config(), path, std::nullopt));
}

void AdapterTest::useScenario(const std::string& name) {
    const std::string base = std::string(SIM_SCENARIO_DIR) + "/" + name;
    const std::string source = fs::exists(base) ? base : base + ".state";
    const std::string text = readText(source);
    ASSERT_FALSE(text.empty()) << "no scenario " << name;
    writeState(text);
}

void AdapterTest::writeState(const std::string& text) { writeText(statePath(), text); }

void AdapterTest::editState(const std::function<void(veksim::State&)>& change) {
    veksim::State state;
    std::string error;
    ASSERT_TRUE(veksim::loadState(statePath(), state, error)) << error;
    change(state);
    ASSERT_TRUE(veksim::saveState(statePath(), state, error)) << error;
}

void AdapterTest::writeRequest(const std::string& xml) { writeText(requestPath(), xml); }

AdapterRun AdapterTest::runCommand(const std::string& name, const std::string& innerXml,
                                   const RunOptions& options) {
    writeRequest(testsupport::requestXml(name, responsePath(), innerXml, SRA_RESPONSE_NAMESPACE));
    return run(options);
}

AdapterRun AdapterTest::run(const RunOptions& options) {
    return runWithArgs({requestPath(), traceDir()}, options);
}

testsupport::Environment AdapterTest::environment() const {
    return environmentWith(SIM_BIN_DIR, SIM_LIB_DIR);
}

testsupport::Environment AdapterTest::environmentWith(const std::string& simBin,
                                                      const std::string& simLib) const {
    testsupport::Environment env = testsupport::currentEnvironment();
    for (auto it = env.begin(); it != env.end();) {
        it = it->first.rfind("VEKSIM_", 0) == 0 ? env.erase(it) : std::next(it);
    }
    const auto path = env.find("PATH");
    const std::string systemPath = path == env.end() ? "/usr/bin:/bin" : path->second;
    env["PATH"] = simBin + ":" + systemPath;
    env["LD_LIBRARY_PATH"] = simLib;
    env[veksim::STATE_ENV] = statePath();
    env[veksim::SITE_ENV] = site;
    return env;
}

void AdapterTest::prepareRun(const std::vector<std::string>& args, const RunOptions& options,
                             std::vector<std::string>& argv, testsupport::Environment& env) {
    argv.clear();
    std::string adapter = VEKSRA_BIN;
    env = environment();
    if (options.unprivileged && runningAsRoot()) {
        openUpFolder(dir());
        const std::string programs = inDir("programs");
        const std::string problem = copyProgramsInto(programs);
        EXPECT_EQ(problem, "") << "programs not copied for the unprivileged run";
        adapter = programs + "/Veksra";
        env = environmentWith(programs + "/sim/bin", programs + "/sim/lib");
        argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    } else if (!options.unprivileged && !runningAsRoot()) {
        // The adapter's administrator test wants root: an ordinary user runs
        // it as root of its own user namespace. (An ordinary user is already
        // the unprivileged caller.)
        argv = {"unshare", "--map-root-user"};
    }
    argv.push_back(adapter);
    argv.insert(argv.end(), args.begin(), args.end());
    if (options.editEnvironment) options.editEnvironment(env);
}

AdapterRun AdapterTest::runWithArgs(const std::vector<std::string>& args,
                                    const RunOptions& options) {
    std::vector<std::string> argv;
    testsupport::Environment env;
    prepareRun(args, options, argv, env);
    const std::size_t journalBefore = readText(journalPath()).size();
    fs::remove(responsePath());
    const testsupport::SpawnResult child =
        testsupport::spawn(argv, dir(), env, options.timeoutSeconds);
    return collectRun(child, journalBefore, options.timeoutSeconds);
}

AdapterRun AdapterTest::collectRun(const testsupport::SpawnResult& child, std::size_t journalBefore,
                                   int timeoutSeconds) {
    EXPECT_TRUE(child.started) << "adapter not started: " << child.error;
    EXPECT_FALSE(child.timedOut) << "adapter killed after " << timeoutSeconds << " s";

    AdapterRun result;
    result.exitCode = child.exitCode;
    result.out = child.out;
    result.err = child.err;
    result.responseWritten = fs::exists(responsePath());
    if (result.responseWritten) {
        result.responseText = readText(responsePath());
        result.response = testsupport::parseXml(result.responseText);
    }
    result.trace = readText(traceDir() + "/Veksra0.trc") + readText(traceDir() + "/Veksra1.trc");
    std::error_code ec;
    if (fs::is_directory(traceDir(), ec)) {
        for (const auto& entry : fs::directory_iterator(traceDir(), ec)) {
            const std::string name = entry.path().filename().string();
            if (name == "Veksra0.trc" || name == "Veksra1.trc") continue;
            // Only regular files: a planted FIFO or link would block or lead elsewhere.
            if (!fs::is_regular_file(entry.symlink_status(ec))) continue;
            result.workFiles[name] = readText(entry.path().string());
        }
    }
    result.state = readText(statePath());
    result.journal = journalLinesFrom(readText(journalPath()), journalBefore);
    return result;
}

std::optional<HungTool> HungTool::fromJournalLine(const std::string& line) {
    if (line.rfind("hang\t", 0) != 0) return std::nullopt;
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find('\t', start);
        if (end == std::string::npos) end = line.size();
        fields.push_back(veksim::unescapeJournalField(line.substr(start, end - start)));
        start = end + 1;
    }
    if (fields.size() < 3 || fields[2].rfind("pid=", 0) != 0) return std::nullopt;
    HungTool hung;
    hung.tool = fields[1];
    hung.pid = std::atoi(fields[2].c_str() + 4);
    hung.args.assign(fields.begin() + 3, fields.end());
    return hung;
}

BackgroundRun AdapterTest::startCommand(const std::string& name, const std::string& innerXml,
                                        const RunOptions& options) {
    writeRequest(testsupport::requestXml(name, responsePath(), innerXml, SRA_RESPONSE_NAMESPACE));
    return startWithArgs({requestPath(), traceDir()}, options);
}

BackgroundRun AdapterTest::startWithArgs(const std::vector<std::string>& args,
                                         const RunOptions& options) {
    std::vector<std::string> argv;
    testsupport::Environment env;
    prepareRun(args, options, argv, env);
    BackgroundRun run;
    run.journalStart = readText(journalPath()).size();
    fs::remove(responsePath());
    run.child = std::make_unique<testsupport::Child>(argv, dir(), env);
    EXPECT_TRUE(run.child->started()) << "adapter not started: " << run.child->error();
    return run;
}

std::vector<std::string> AdapterTest::journalSince(const BackgroundRun& run) const {
    return journalLinesFrom(readText(journalPath()), run.journalStart);
}

std::optional<std::string> AdapterTest::waitForJournal(
    const BackgroundRun& run, const std::function<bool(const std::string&)>& matches,
    int limitSeconds) const {
    std::optional<std::string> found;
    auto look = [&] {
        for (const std::string& line : journalSince(run)) {
            if (matches(line)) {
                found = line;
                return true;
            }
        }
        return false;
    };
    testsupport::waitUntil(
        [&] {
            // Read the journal once more after the end: its last lines may
            // have come just before it.
            const bool ended = !run.child || run.child->ended();
            return look() || ended;
        },
        limitSeconds);
    return found;
}

std::optional<HungTool> AdapterTest::waitForHang(const BackgroundRun& run, int limitSeconds) const {
    const auto line = waitForJournal(
        run, [](const std::string& l) { return HungTool::fromJournalLine(l).has_value(); },
        limitSeconds);
    if (!line) return std::nullopt;
    return HungTool::fromJournalLine(*line);
}

AdapterRun AdapterTest::finishRun(BackgroundRun& run, int signalNumber, const RunOptions& options) {
    if (!run.child) {
        ADD_FAILURE() << "finishRun on a run that was never started";
        return AdapterRun{};
    }
    if (signalNumber != 0) run.child->signal(signalNumber);
    const testsupport::SpawnResult child = run.child->finish(options.timeoutSeconds);
    AdapterRun result = collectRun(child, run.journalStart, options.timeoutSeconds);
    run.child.reset();
    return result;
}

AdapterRun AdapterTest::runUntilHangThenKill(const std::string& name, const std::string& innerXml,
                                             int signalNumber, HungTool* hung,
                                             const RunOptions& options) {
    BackgroundRun run = startCommand(name, innerXml, options);
    const std::optional<HungTool> tool = waitForHang(run, options.timeoutSeconds);
    EXPECT_TRUE(tool.has_value()) << "no tool run of " << name << " hung";
    if (tool && hung != nullptr) *hung = *tool;
    EXPECT_FALSE(run.child->ended()) << name << " ended while its tool hung";
    return finishRun(run, signalNumber, options);
}

}  // namespace e2e
