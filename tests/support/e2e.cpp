// End-to-end fixture: temporary folders, files and one adapter process per run.
#include "e2e.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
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
    // Opening the folder itself to all (0777) comes first: without search and write rights on it
    // the other user could not reach any entry below it. Errors go into ec and are ignored, so a
    // folder that cannot be changed leaves the run to fail on its own.
    std::error_code ec;
    fs::permissions(dir, fs::perms::all, ec);
    const auto readWrite = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::group_write | fs::perms::others_read |
                           fs::perms::others_write;
    const auto execute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // Each entry's bits are replaced, not added to: directories get 0777, files 0666, and files
    // whose owner could execute them get 0777 so the copied adapter and tools still run.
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
    // Every step stops at the first error and names the path that failed; folder/sim is created
    // first because both copies below write inside it.
    std::error_code ec;
    fs::create_directories(folder + "/sim", ec);
    if (ec) return folder + ": " + ec.message();
    // overwrite_existing lets a second unprivileged run in the same test replace the copies left
    // by the first instead of failing.
    fs::copy_file(VEKSRA_BIN, folder + "/Veksra", fs::copy_options::overwrite_existing, ec);
    if (ec) return std::string(VEKSRA_BIN) + ": " + ec.message();
    // copy_symlinks copies library links as links rather than as second copies of their targets;
    // recursive takes the whole bin and lib trees.
    const auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                         fs::copy_options::overwrite_existing;
    fs::copy(SIM_BIN_DIR, folder + "/sim/bin", options, ec);
    if (ec) return std::string(SIM_BIN_DIR) + ": " + ec.message();
    fs::copy(SIM_LIB_DIR, folder + "/sim/lib", options, ec);
    if (ec) return std::string(SIM_LIB_DIR) + ": " + ec.message();
    return "";
}

// True only when the platform's administrator check answers Admin; any other answer, including a
// failed check, counts as not root.
bool runningAsRoot() { return platform::checkAdministrator() == platform::AdminCheck::Admin; }

// Keeps only the part of the journal written after offset, the journal's size taken before the
// run, and drops empty lines. Example: 120 bytes before and 180 after gives the lines in the last
// 60 bytes.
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
    // fields[0] is the kind ("run", "call"), so joining starts at index 1; a line of only its kind
    // gives "".
    const std::vector<std::string> fields = veksim::journalFields(line);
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
        // The tab after the kind makes this an exact kind match: kind "run" does not pick up a
        // line whose kind merely begins with "run".
        if (line.rfind(kind + "\t", 0) == 0) entries.push_back(journalEntry(line));
    }
    return entries;
}

// An unset point in time reads "none"; a set one is zero-padded (four digits of year, two of each
// other part) so equal times compare equal as text.
std::string pitText(const veksim::PointInTime& p) {
    if (!p.set) return "none";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second);
    return text;
}

// A pair's fields as the state text writes them: the record, then the RV
// side's own fields ("rv_<field>") where they differ from it.
StateRecord pairRecord(const veksim::Pair& p) {
    StateRecord r;
    auto& f = r.fields;
    f["mv"] = p.mv;
    f["rv"] = p.rv;
    f["activity"] = veksim::activityName(p.activity);
    f["sync"] = veksim::syncStateName(p.sync);
    f["cc"] = veksim::copyControlName(p.copyControl);
    f["rvacc"] = veksim::rvAccessName(p.rvAccess);
    f["diff"] = std::to_string(p.diff);
    f["unit"] = std::to_string(p.diffUnit);
    f["pit"] = pitText(p.pointInTime);
    if (!p.atg.empty()) f["atg"] = p.atg;
    if (!p.pairType.empty()) f["ptype"] = p.pairType;
    // With one record left, "gone" names the missing side: MvOnly means the RV record is gone, any
    // other single-side value means the MV record is gone.
    if (p.records != veksim::PairRecords::Both)
        f["gone"] = p.records == veksim::PairRecords::MvOnly ? "rv" : "mv";
    // RV-side fields are compared only when both records exist; each key was already set from the
    // MV side, so the lookup inside the lambda finds a value. Example: MV diff "0", RV diff "5"
    // adds rv_diff "5"; equal values add nothing, so a test checks for absence.
    if (p.records == veksim::PairRecords::Both && p.rvSide) {
        const veksim::PairSide& v = *p.rvSide;
        const auto differing = [&f](const std::string& key, const std::string& value) {
            if (value != f[key]) f["rv_" + key] = value;
        };
        differing("activity", veksim::activityName(v.activity));
        differing("sync", veksim::syncStateName(v.sync));
        differing("cc", veksim::copyControlName(v.copyControl));
        differing("rvacc", veksim::rvAccessName(v.rvAccess));
        differing("diff", std::to_string(v.diff));
        differing("unit", std::to_string(v.diffUnit));
        differing("pit", pitText(v.pointInTime));
    }
    return r;
}

StateRecord atgRecord(const veksim::AtGroup& g) {
    StateRecord r;
    auto& f = r.fields;
    f["name"] = g.name;
    f["array"] = g.array;
    f["link"] = g.linkArray;
    f["mode"] = veksim::atgCopyModeName(g.copyMode);
    f["state"] = veksim::atgStateName(g.state);
    // dist_state and the four journal volume fields are written only when set or non-empty,
    // matching "a field at its default value may be absent".
    if (g.distState) f["dist_state"] = veksim::atgStateName(*g.distState);
    for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"jbv_mv", &g.jbvMv},
                                     {"jbuf_mv", &g.jbufMv},
                                     {"jbv_rv", &g.jbvRv},
                                     {"jbuf_rv", &g.jbufRv}})
        if (!value->empty()) f[key] = *value;
    return r;
}

}  // namespace

// nullopt both when no response file was written and when it was not parseable XML.
std::optional<std::string> AdapterRun::value(const std::string& path) const {
    if (!response) return std::nullopt;
    return testsupport::valueAt(*response, path);
}

// Only the exact shape Response with a single childless Error counts. Example: <Response><Error
// code="7"/></Response> gives 7; an added sibling element gives -1. atoi turns a non-numeric code
// into 0.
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

std::vector<std::string> AdapterRun::changeRuns() const {
    // The seven tools whose runs change the arrays; any other tool run is left out of the result.
    static const char* const kChangeTools[] = {"Vekrc_pair",      "Vekrc_atg",  "Vekrc_separate",
                                               "Vekrc_replicate", "Vekrc_swap", "Vekrc_rvmode",
                                               "Vekrc_change"};
    const std::string tail = " -iopath manager";
    std::vector<std::string> out;
    // line is a copy, so trimming the tail below does not touch the journal-derived list.
    for (std::string line : toolRuns()) {
        // The tool is the text before the first blank; a run with no arguments is its whole line.
        const std::string tool = line.substr(0, line.find(' '));
        if (std::find(std::begin(kChangeTools), std::end(kChangeTools), tool) ==
            std::end(kChangeTools))
            continue;
        // The tail is cut only when the line is longer than it and ends with it. Example:
        // "Vekrc_swap -g g1 -iopath manager" becomes "Vekrc_swap -g g1"; a run with another iopath
        // keeps its whole line.
        if (line.size() > tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            line.resize(line.size() - tail.size());
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> AdapterRun::progressLines() const {
    const std::string mark = "[verbose] ";
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // The mark may sit anywhere in the line; whatever precedes it (the time prefix) is dropped
        // along with the mark.
        const std::size_t at = line.find(mark);
        if (at != std::string::npos) lines.push_back(line.substr(at + mark.size()));
    }
    return lines;
}

std::vector<std::pair<std::string, std::string>> AdapterRun::answers(
    const std::string& resultsElement) const {
    std::vector<std::pair<std::string, std::string>> out;
    if (!response) return out;
    const testsupport::XmlElement* results = response->child(resultsElement);
    if (results == nullptr) return out;
    // The device lists (Devices, SourceDevices, TargetDevices) and their devices.
    for (const testsupport::XmlElement& list : results->children) {
        // Only the three device lists are read; any other child of the results element is skipped.
        if (list.name != "Devices" && list.name != "SourceDevices" && list.name != "TargetDevices")
            continue;
        for (const testsupport::XmlElement& device : list.children) {
            // key is preferred over id; a device with neither is not reported at all.
            auto id = device.attribute("key");
            if (!id) id = device.attribute("id");
            if (!id) continue;
            // Later checks override earlier ones, so the precedence is Error, then read-write
            // state, then Warnings, then Success. Example: a device with both Success and Error
            // code 12 yields "12"; an Error without a code yields "?".
            std::string outcome = "none";
            if (device.child("Success") != nullptr) outcome = "ok";
            if (device.child("Warnings") != nullptr) outcome = "Warnings";
            if (device.attribute("state") == std::optional<std::string>("read-write"))
                outcome = "rw";
            if (const testsupport::XmlElement* error = device.child("Error"))
                outcome = error->attribute("code").value_or("?");
            out.emplace_back(*id, outcome);
        }
    }
    return out;
}

std::vector<StateRecord> AdapterRun::records(const std::string& kind) const {
    return stateRecords(state, kind);
}

std::string StateRecord::field(const std::string& key) const {
    // An absent key and a key stored with an empty value both give "", so a test cannot tell them
    // apart through this call.
    const auto it = fields.find(key);
    return it == fields.end() ? "" : it->second;
}

std::vector<StateRecord> stateRecords(const std::string& stateText, const std::string& kind) {
    veksim::State s;
    std::string error;
    // ADD_FAILURE is non-fatal: the test goes on with an empty list, so checks on the records fail
    // visibly rather than crash.
    if (!veksim::parseState(stateText, s, error)) {
        ADD_FAILURE() << "simulator state not readable: " << error;
        return {};
    }
    std::vector<StateRecord> out;
    if (kind == "pair") {
        for (const veksim::Pair& p : s.pairs) out.push_back(pairRecord(p));
    } else if (kind == "atg") {
        for (const veksim::AtGroup& g : s.atgs) out.push_back(atgRecord(g));
    } else {
        // Only "pair" and "atg" have readers; any other kind is a failure and yields no records.
        ADD_FAILURE() << "no reader for state records of kind " << kind;
    }
    return out;
}

std::vector<std::string> linesHolding(const std::vector<std::string>& lines,
                                      const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    // Output keeps input order, and the break puts a line in at most once even when it holds
    // several of the texts.
    for (const std::string& line : lines) {
        for (const std::string& text : texts) {
            if (line.find(text) == std::string::npos) continue;
            out.push_back(line);
            break;
        }
    }
    return out;
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        for (const std::string& prefix : prefixes) {
            // rfind with start 0 is a prefix test: it only looks for the prefix at position 0.
            if (line.rfind(prefix, 0) != 0) continue;
            out.push_back(line);
            break;
        }
    }
    return out;
}

bool namesField(const std::string& entry, const std::string& word) {
    std::size_t start = 0;
    // The <= condition also checks the empty field after a trailing blank; start = end + 1 passes
    // the size after the last field and ends the loop. Example: "Vekrc_pair -vol=c3" with word
    // "c3" matches via '='; with word "3" it does not, since 'c' precedes it.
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
    // create_directory without an error code throws on failure, so a test never starts without its
    // trace folder.
    fs::create_directory(traceDir());
    writeConfig(sampleConfig());
    veksim::State empty;
    std::string error;
    // An empty state is saved so every run finds a state file even when the test sets no scenario;
    // a failed save ends SetUp fatally.
    ASSERT_TRUE(veksim::saveState(statePath(), empty, error)) << error;
}

void AdapterTest::TearDown() {
    // Any value of the variable, even an empty one, keeps the folder, and its path is printed so
    // it can be inspected.
    if (std::getenv("VEKSRA_KEEP_E2E") != nullptr) {
        std::cerr << "test folder kept: " << dir() << "\n";
        m_dir.keep();
    }
}

std::string AdapterTest::inDir(const std::string& name) const { return m_dir.file(name); }

std::string AdapterTest::sampleConfig() {
    const std::string text = readText(std::string(SOURCE_DIR) + "/config/oem.xml");
    // EXPECT, not ASSERT: a missing sample still lets SetUp write an empty config, and the test is
    // marked failed.
    EXPECT_FALSE(text.empty()) << "config/oem.xml is missing";
    return text;
}

void AdapterTest::writeConfig(const std::string& text) { writeText(inDir("oem.xml"), text); }

std::string AdapterTest::config() const { return readText(inDir("oem.xml")); }

// Read, edit, write back: each call starts from the current oem.xml, so successive edits
// accumulate; removeConfig passes nullopt to drop the path.
void AdapterTest::setConfig(const std::string& path, const std::string& value) {
    writeConfig(testsupport::editXml(config(), path, value));
}

void AdapterTest::removeConfig(const std::string& path) {
    writeConfig(testsupport::editXml(config(), path, std::nullopt));
}

void AdapterTest::useScenario(const std::string& name) {
    const std::string base = std::string(SIM_SCENARIO_DIR) + "/" + name;
    // A name is tried as given first, then with ".state" added. Example: "two_pairs" reads
    // "two_pairs.state" when no file named "two_pairs" exists.
    const std::string source = fs::exists(base) ? base : base + ".state";
    const std::string text = readText(source);
    // ASSERT returns from this function only; on an empty scenario the state file is left as it
    // was.
    ASSERT_FALSE(text.empty()) << "no scenario " << name;
    writeState(text);
}

void AdapterTest::writeState(const std::string& text) { writeText(statePath(), text); }

void AdapterTest::editState(const std::function<void(veksim::State&)>& change) {
    veksim::State state;
    std::string error;
    // Load, change, save through the simulator's own model; a failed load returns before the
    // change or save runs.
    ASSERT_TRUE(veksim::loadState(statePath(), state, error)) << error;
    change(state);
    ASSERT_TRUE(veksim::saveState(statePath(), state, error)) << error;
}

void AdapterTest::writeRequest(const std::string& xml) { writeText(requestPath(), xml); }

AdapterRun AdapterTest::runCommand(const std::string& name, const std::string& innerXml,
                                   const RunOptions& options) {
    // The request names responsePath() as its output, which runWithArgs and collectRun later
    // remove and read.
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
    // erase returns the next iterator, so the loop advances without skipping entries; this clears
    // every inherited VEKSIM_ variable.
    for (auto it = env.begin(); it != env.end();) {
        it = it->first.rfind("VEKSIM_", 0) == 0 ? env.erase(it) : std::next(it);
    }
    const auto path = env.find("PATH");
    // Without an inherited PATH, "/usr/bin:/bin" is used, so simBin still comes first. Example:
    // PATH "/usr/bin" becomes simBin + ":/usr/bin".
    const std::string systemPath = path == env.end() ? "/usr/bin:/bin" : path->second;
    env["PATH"] = simBin + ":" + systemPath;
    // LD_LIBRARY_PATH is replaced, not extended: only the given simulator library folder is
    // searched.
    env["LD_LIBRARY_PATH"] = simLib;
    // The state and site variables are set after the VEKSIM_ sweep, so they survive it whatever
    // their names.
    env[veksim::STATE_ENV] = statePath();
    env[veksim::SITE_ENV] = site;
    return env;
}

std::vector<std::string> AdapterTest::adapterCommand(const std::vector<std::string>& args) const {
    std::vector<std::string> argv;
    // A non-root user gets the unshare prefix so the adapter sees itself as root inside a user
    // namespace; as root the adapter runs directly.
    if (!runningAsRoot()) argv = {"unshare", "--map-root-user"};
    argv.push_back(VEKSRA_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

void AdapterTest::prepareRun(const std::vector<std::string>& args, const RunOptions& options,
                             std::vector<std::string>& argv, testsupport::Environment& env) {
    env = environment();
    // Three cases: a normal run through adapterCommand; an unprivileged run as root, which drops
    // to uid/gid 65534 via setpriv using copies; an unprivileged run as an ordinary user, which
    // runs the built adapter as that user.
    if (!options.unprivileged) {
        argv = adapterCommand(args);
    } else if (runningAsRoot()) {
        openUpFolder(dir());
        const std::string programs = inDir("programs");
        const std::string problem = copyProgramsInto(programs);
        // A failed copy is only a non-fatal failure; the run still starts and its outcome shows
        // the problem.
        EXPECT_EQ(problem, "") << "programs not copied for the unprivileged run";
        env = environmentWith(programs + "/sim/bin", programs + "/sim/lib");
        argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                programs + "/Veksra"};
        argv.insert(argv.end(), args.begin(), args.end());
    } else {
        // An ordinary user is already the unprivileged caller.
        argv = {VEKSRA_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
    }
    // Applied last so it can override anything set above, including PATH and LD_LIBRARY_PATH.
    if (options.editEnvironment) options.editEnvironment(env);
}

AdapterRun AdapterTest::runWithArgs(const std::vector<std::string>& args,
                                    const RunOptions& options) {
    std::vector<std::string> argv;
    testsupport::Environment env;
    prepareRun(args, options, argv, env);
    // The journal size before the start separates this run's journal lines from earlier ones.
    const std::size_t journalBefore = readText(journalPath()).size();
    // Removing the old response makes responseWritten mean this run wrote one.
    fs::remove(responsePath());
    const testsupport::SpawnResult child =
        testsupport::spawn(argv, dir(), env, options.timeoutSeconds);
    return collectRun(child, journalBefore, options.timeoutSeconds);
}

AdapterRun AdapterTest::collectRun(const testsupport::SpawnResult& child, std::size_t journalBefore,
                                   int timeoutSeconds) {
    // Both checks are non-fatal, so the result is still collected and the test can report what the
    // run left.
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
    // Trace file 0 comes first, then file 1, as the trace field promises.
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
    // The line must start with "hang", have a tool field and a "pid=" field; anything else is not
    // a hang line.
    if (line.rfind("hang\t", 0) != 0) return std::nullopt;
    const std::vector<std::string> fields = veksim::journalFields(line);
    if (fields.size() < 3 || fields[2].rfind("pid=", 0) != 0) return std::nullopt;
    HungTool hung;
    hung.tool = fields[1];
    // Skipping the four characters of "pid=" leaves the number. Example:
    // "hang<TAB>Vekrc_pair<TAB>pid=4321<TAB>-g<TAB>g1" gives tool Vekrc_pair, pid 4321, args {-g,
    // g1}.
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
    // The journal size is taken before the child starts, so journalSince and waitForJournal see
    // only this run's lines.
    run.journalStart = readText(journalPath()).size();
    fs::remove(responsePath());
    // The child is always created; a failed start is reported through started() and error(), not
    // by a null pointer.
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
    // Each poll rereads the whole journal since the start and keeps the first matching line in
    // journal order.
    auto look = [&] {
        for (const std::string& line : journalSince(run)) {
            if (matches(line)) {
                found = line;
                return true;
            }
        }
        return false;
    };
    // The return value of waitUntil is not needed: found alone tells a match from a time-out or an
    // end without one. With no child, the first poll looks once and stops.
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
    // The line is parsed twice: once to match, once to build the result from the line found.
    const auto line = waitForJournal(
        run, [](const std::string& l) { return HungTool::fromJournalLine(l).has_value(); },
        limitSeconds);
    if (!line) return std::nullopt;
    return HungTool::fromJournalLine(*line);
}

AdapterRun AdapterTest::finishRun(BackgroundRun& run, int signalNumber, const RunOptions& options) {
    // A run already finished (child reset) or never started is a failure and gives an empty
    // result.
    if (!run.child) {
        ADD_FAILURE() << "finishRun on a run that was never started";
        return AdapterRun{};
    }
    // The return of signal is ignored: a run that already ended is simply collected.
    if (signalNumber != 0) run.child->signal(signalNumber);
    const testsupport::SpawnResult child = run.child->finish(options.timeoutSeconds);
    AdapterRun result = collectRun(child, run.journalStart, options.timeoutSeconds);
    // Releasing the child after collecting leaves nothing for its destructor to kill; a second
    // finishRun on this run takes the failure path above.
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
    // The adapter must still be running while its tool hangs, otherwise the signal would not test
    // its handling of a kill.
    EXPECT_FALSE(run.child->ended()) << name << " ended while its tool hung";
    return finishRun(run, signalNumber, options);
}

}  // namespace e2e
