// A run killed with SIGKILL while any one of its tool runs hangs: afterwards
// every lock is free, every work file reads back, no response is half
// written, and running the command again reaches what an undisturbed run
// leaves (array state and work files) - except where the command's own
// sequence leaves a change that nothing records, which is pinned below.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini.h"
#include "platform/lock.h"
#include "requests.h"
#include "reverse_fixture.h"
#include "work_file_damage.h"

namespace fs = std::filesystem;

namespace {

using namespace revtest;
using e2e::HungTool;

const char* const DPS = "/Config/AdapterCapabilities/Features/DPS";

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

const std::vector<std::string> kTargetP1 = {"(0200)q1"};
const std::vector<std::string> kTargetG3 = {"(0201)b1", "(0202)b2", "(0203)b3"};
const std::vector<std::string> kSourceP1 = {"(0100)p1"};
const std::vector<std::string> kSourceG3 = {"(0101)a1", "(0102)a2", "(0103)a3"};
// G3 and the journal group G5.
const std::vector<std::string> kTargetGroups = {"(0201)b1", "(0202)b2", "(0203)b3", "(0204)k1"};
const std::vector<std::string> kSourceGroups = {"(0101)a1", "(0102)a2", "(0103)a3", "(0104)j1"};

using WorkFiles = std::map<std::string, std::string>;

// What a run leaves that a rerun must reach: the pair and group records
// (without the synchronisation clock) and the work files (the tools' export
// files and lock files left out).
struct Outcome {
    std::vector<std::string> replication;
    WorkFiles workFiles;
};

// What every shard of a scenario starts from: the state and work files the
// set-up leaves, the tool runs of the undisturbed run and the outcome that
// it (and its stop) leaves.
struct Baseline {
    std::string state;
    WorkFiles files;
    std::vector<std::string> toolRuns;
    Outcome expected;
    // The pair and group records after the scenario's next command (none
    // when it has none).
    std::vector<std::string> expectedNext;
};

// The shards of a scenario share its baseline through a file per scenario in
// a folder of this user: the first shard makes it under the scenario's lock,
// the others read it. A file of another run of the suite, of other programs
// or with any damage is never used: that shard makes the baseline itself.
namespace shared {

const char* const kHeader = "veksra-kill-baseline 1\n";
// Stands for the test's own folder, which tool runs and work files may name.
const char* const kFolder = "@TESTFOLDER@";

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string checksum(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// The folder of this user's baselines, or "" when it is not safely its own
// (another owner, open to others, or not a folder).
std::string folder() {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (ec) return "";
    const std::string path =
        (tmp / ("veksra-kill-baseline-" + std::to_string(::getuid()))).string();
    ::mkdir(path.c_str(), 0700);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return "";
    return path;
}

std::string fileIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return path + " missing";
    return path + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// The process that started this one (ctest, or a shell) with its start
// time: a baseline serves one run of the suite at most.
std::string runIdentity() {
    const std::string parent = std::to_string(::getppid());
    const std::string stat = readText("/proc/" + parent + "/stat");
    const std::size_t close = stat.rfind(") ");
    std::istringstream in(close == std::string::npos ? "" : stat.substr(close + 2));
    std::string field, started;
    for (int i = 3; i <= 22 && in >> field; ++i) started = field;  // field 22: start time
    return parent + "@" + started;
}

// One record: "<tag> <size>\n<text>\n".
void put(std::string& out, const std::string& tag, const std::string& text) {
    out += tag + " " + std::to_string(text.size()) + "\n" + text + "\n";
}
bool take(const std::string& in, std::size_t& pos, const std::string& tag, std::string& text) {
    const std::size_t eol = in.find('\n', pos);
    if (eol == std::string::npos || in.compare(pos, tag.size() + 1, tag + " ") != 0) return false;
    const std::string size = in.substr(pos + tag.size() + 1, eol - pos - tag.size() - 1);
    if (size.empty() || size.size() > 9 ||
        size.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const std::size_t n = std::stoul(size);
    if (n >= in.size() - eol - 1 || in[eol + 1 + n] != '\n') return false;
    text = in.substr(eol + 1, n);
    pos = eol + 2 + n;
    return true;
}
bool next(const std::string& in, std::size_t pos, const std::string& tag) {
    return in.compare(pos, tag.size() + 1, tag + " ") == 0;
}

std::string encode(const Baseline& b, const std::string& key, const std::string& testFolder) {
    const auto own = [&](const std::string& t) { return replacedAll(t, testFolder, kFolder); };
    std::string body = kHeader;
    put(body, "key", key);
    put(body, "state", own(b.state));
    for (const auto& [name, text] : b.files) {
        put(body, "file", name);
        put(body, "text", own(text));
    }
    for (const std::string& run : b.toolRuns) put(body, "run", own(run));
    for (const std::string& line : b.expected.replication) put(body, "record", own(line));
    for (const auto& [name, text] : b.expected.workFiles) {
        put(body, "outfile", name);
        put(body, "outtext", own(text));
    }
    for (const std::string& line : b.expectedNext) put(body, "nextrecord", own(line));
    return body + "checksum " + checksum(body) + "\n";
}

// false when the text is not a whole baseline of this key.
bool decode(const std::string& in, const std::string& key, const std::string& testFolder,
            Baseline& b) {
    const std::size_t sum = in.rfind("checksum ");
    if (sum == std::string::npos || in.compare(0, std::strlen(kHeader), kHeader) != 0 ||
        in.substr(sum) != "checksum " + checksum(in.substr(0, sum)) + "\n")
        return false;
    const std::string body = in.substr(0, sum);
    const auto own = [&](const std::string& t) { return replacedAll(t, kFolder, testFolder); };
    std::size_t pos = std::strlen(kHeader);
    std::string text, name;
    if (!take(body, pos, "key", text) || text != key) return false;
    if (!take(body, pos, "state", text)) return false;
    b = Baseline();
    b.state = own(text);
    while (next(body, pos, "file")) {
        if (!take(body, pos, "file", name) || !take(body, pos, "text", text)) return false;
        b.files[name] = own(text);
    }
    while (next(body, pos, "run")) {
        if (!take(body, pos, "run", text)) return false;
        b.toolRuns.push_back(own(text));
    }
    while (next(body, pos, "record")) {
        if (!take(body, pos, "record", text)) return false;
        b.expected.replication.push_back(own(text));
    }
    while (next(body, pos, "outfile")) {
        if (!take(body, pos, "outfile", name) || !take(body, pos, "outtext", text)) return false;
        b.expected.workFiles[name] = own(text);
    }
    while (next(body, pos, "nextrecord")) {
        if (!take(body, pos, "nextrecord", text)) return false;
        b.expectedNext.push_back(own(text));
    }
    return pos == body.size() && b.state.rfind("veksim-state ", 0) == 0 && !b.toolRuns.empty();
}

// Written whole or not at all: a reader finds the old file or the new one.
void store(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return;
    }
    std::error_code ec;
    fs::rename(part, path, ec);
}

}  // namespace shared

// Each pair record's point in time, by the record's "mv=... rv=..." fields.
using Stamps = std::map<std::string, std::string>;
std::string pairKey(const std::string& line) {
    return line.substr(0, std::min(line.find(" activity="), line.size()));
}
std::string stampOf(const std::string& line) {
    const std::size_t pit = line.find(" pit=");
    if (pit == std::string::npos) return "";
    const std::size_t end = std::min(line.find(' ', pit + 1), line.size());
    return line.substr(pit + 1, end - pit - 1);
}
Stamps stampsOf(const std::string& stateText) {
    Stamps out;
    std::istringstream in(stateText);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("pair ", 0) == 0) out[pairKey(line)] = stampOf(line);
    return out;
}

// Each AT group as one line "group <name> on <array>: <mv>><rv> ...": its
// record's arrays and the pairs that name it, by the array of their MV. A
// group left empty, half-made or without its record thus differs from the
// undisturbed run as a whole, beside its pairs' own lines.
std::vector<std::string> groupLines(const std::string& stateText) {
    veksim::State s;
    std::string error;
    if (!veksim::parseState(stateText, s, error)) {
        ADD_FAILURE() << "simulator state not readable: " << error;
        return {};
    }
    std::map<std::pair<std::string, std::string>, std::string> members;
    for (const veksim::Pair& p : s.pairs)
        if (!p.atg.empty()) members[{p.atg, s.arrayOfLd(p.mv)}] += " " + p.mv + ">" + p.rv;
    std::vector<std::string> out;
    for (const veksim::AtGroup& g : s.atgs) {
        const auto key = std::make_pair(g.name, g.array);
        out.push_back("group " + g.name + " on " + g.array + " to " + g.linkArray + ":" +
                      members[key]);
        members.erase(key);
    }
    for (const auto& [key, pairs] : members)
        out.push_back("group " + key.first + " on " + key.second + " without its record:" + pairs);
    return out;
}

// A point in time that the run stamped on a pair (other than that pair's
// before the run) reads as "pit=<stamped>": the clock differs between runs.
Outcome outcomeOf(const AdapterRun& r, const Stamps& before) {
    Outcome o;
    for (const std::string& line : groupLines(r.state)) o.replication.push_back(line);
    for (std::string line : revtest::replication(r)) {
        const std::size_t since = line.find(" since=");
        if (since != std::string::npos) line.resize(since);
        const std::string value = stampOf(line);
        if (!value.empty() && value != "pit=none") {
            const auto was = before.find(pairKey(line));
            if (was == before.end() || was->second != value) {
                const std::size_t pit = line.find(" " + value);
                line.replace(pit + 1, value.size(), "pit=<stamped>");
            }
        }
        o.replication.push_back(line);
    }
    for (const auto& [name, text] : r.workFiles) {
        if (name.rfind("PairInfo_", 0) == 0) continue;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) continue;
        o.workFiles[name] = text;
    }
    return o;
}

// Returns once the wall clock's second has changed (the simulator stamps in
// whole seconds of the wall clock).
void waitForNextSecond() {
    using namespace std::chrono;
    const auto second = floor<seconds>(system_clock::now());
    while (floor<seconds>(system_clock::now()) == second) std::this_thread::sleep_for(10ms);
}

// What differs between the undisturbed run's outcome and the rerun's, line
// by line; "" when they are alike.
std::string differences(const Outcome& clean, const Outcome& rerun) {
    std::ostringstream out;
    const auto lines = [&out](const char* what, const std::vector<std::string>& a,
                              const std::vector<std::string>& b) {
        for (const std::string& l : a)
            if (std::find(b.begin(), b.end(), l) == b.end())
                out << "  " << what << " clean only: " << l << "\n";
        for (const std::string& l : b)
            if (std::find(a.begin(), a.end(), l) == a.end())
                out << "  " << what << " rerun only: " << l << "\n";
    };
    lines("array", clean.replication, rerun.replication);
    const auto split = [](const std::string& text) {
        std::vector<std::string> v;
        std::istringstream in(text);
        std::string line, section;
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] == '[') section = line;
            v.push_back(line.empty() || line[0] == '[' ? line : section + " " + line);
        }
        return v;
    };
    std::map<std::string, std::string> files = clean.workFiles;
    for (const auto& f : rerun.workFiles) files.emplace(f.first, "");
    for (const auto& [name, text] : files) {
        const auto other = rerun.workFiles.find(name);
        if (clean.workFiles.count(name) == 0) {
            out << "  " << name << " only after the rerun\n";
        } else if (other == rerun.workFiles.end()) {
            out << "  " << name << " missing after the rerun\n";
        } else if (other->second != text) {
            lines(name.c_str(), split(text), split(other->second));
            if (split(text) == split(other->second)) out << "  " << name << ": order differs\n";
        }
    }
    return out.str();
}

// The value of a record line's " key=value" field; "" when absent.
std::string fieldOf(const std::string& line, const std::string& key) {
    const std::string mark = " " + key + "=";
    const std::size_t at = line.find(mark);
    if (at == std::string::npos) return "";
    const std::size_t from = at + mark.size();
    return line.substr(from, line.find(' ', from) - from);
}

// Every device answered without an error code (Success, warnings or no
// result) although a pair or group record that concerns it differs from the
// undisturbed run's: "" when there is none. A record concerns every volume
// linked to its own by pairs and group memberships (at the start or after
// either run): a syncOnce of c1 answers for its whole chain, a group member
// for its group.
std::string successOverDifference(const std::vector<std::string>& clean,
                                  const std::vector<std::string>& got,
                                  const std::string& startState, const AdapterRun& run,
                                  const std::string& results) {
    std::vector<std::string> differing;
    for (const auto* side : {&clean, &got}) {
        const auto* other = side == &clean ? &got : &clean;
        for (const std::string& l : *side)
            if (std::find(other->begin(), other->end(), l) == other->end()) differing.push_back(l);
    }
    if (differing.empty()) return "";
    std::map<std::string, std::string> parent;  // volumes and "group:<name>", linked
    const std::function<std::string(const std::string&)> root = [&](const std::string& n) {
        auto it = parent.find(n);
        if (it == parent.end() || it->second == n) return n;
        const std::string r = root(it->second);
        parent[n] = r;
        return r;
    };
    const auto link = [&](const std::string& a, const std::string& b) {
        parent[root(a)] = root(b);
    };
    std::vector<std::string> pairs;
    std::istringstream start(startState);
    for (std::string line; std::getline(start, line);)
        if (line.rfind("pair ", 0) == 0) pairs.push_back(line);
    for (const auto* side : {&clean, &got})
        for (const std::string& l : *side)
            if (l.rfind("pair ", 0) == 0) pairs.push_back(l);
    for (const std::string& p : pairs) {
        link(fieldOf(p, "mv"), fieldOf(p, "rv"));
        if (!fieldOf(p, "atg").empty()) link(fieldOf(p, "mv"), "group:" + fieldOf(p, "atg"));
    }
    std::map<std::string, std::string> concerned;  // linked volumes' root -> a differing record
    for (const std::string& l : differing) {
        if (l.rfind("pair ", 0) == 0) concerned.emplace(root(fieldOf(l, "mv")), l);
        if (l.rfind("atg ", 0) == 0) concerned.emplace(root("group:" + fieldOf(l, "name")), l);
        if (l.rfind("group ", 0) == 0)
            concerned.emplace(root("group:" + l.substr(6, l.find(' ', 6) - 6)), l);
    }
    std::ostringstream out;
    for (const auto& [id, outcome] : run.answers(results)) {
        if (!outcome.empty() && outcome.find_first_not_of("0123456789") == std::string::npos)
            continue;
        const auto it = concerned.find(root(id.substr(id.find(')') + 1)));
        if (it != concerned.end())
            out << "  " << id << " answered " << outcome << " over: " << it->second << "\n";
    }
    return out.str();
}

// What a lost, stale or unreadable record cannot tell: the cases in which a
// Success still stands over arrays that differ from the undisturbed run's.
// Each listed case must still show it, and fails once it no longer does, so
// the list stays exact; every case not listed must show none.
struct ExpectedFault {
    const char* scenario;        // the scenario, or the record sweep
    const char* damage;          // what was done to the record file; "" for the plain rerun
    std::vector<int> positions;  // empty: every position at which the case runs
    const char* fault;
};
const char* const kEmptiedGroupLeft =
    "atg.ini unreadable when prepareFailover is killed at a group's last query or its delete: the "
    "rerun cannot tell the group's former members from plain pairs and answers them Success with "
    "the "
    "emptied group still on the protected array (the trace names the file)";
const char* const kRemovalRecordGone =
    "prereverse.ini lost or stale: prepareReverse answers a member already out of G3 Success as a "
    "plain pair; the reverse that follows answers the group 2011, since atg.ini still lists it";
const char* const kModeRecordGone =
    "syncmode.ini lost after the switch to background mode: nothing else records the former mode, "
    "c2 => c3 stays in background mode, c1 answered without an error";
const char* const kGroupRecordGone =
    "atg.ini lost or emptied after prepareFailover: the swap failover swaps the former group "
    "members as plain pairs and answers them read-write, the groups are never made again";
const char* const kGroupRecordStale =
    "atg.ini of an earlier cycle (G3 without a3 -> b3): the group is made again without a3, its "
    "other members answered Success";
const std::vector<ExpectedFault> kExpectedFaults = {
    {"PrepareFailoverGroupRecord",
     "cut short inside its last record",
     {18, 19, 24, 25},
     kEmptiedGroupLeft},
    {"PrepareFailoverGroupRecord", "link to a whole file", {19}, kEmptiedGroupLeft},
    {"PrepareFailoverGroupRecord", "FIFO", {18, 24}, kEmptiedGroupLeft},
    {"PrepareFailoverGroupRecord", "lost", {}, kGroupRecordGone},
    {"PrepareFailoverGroupRecord", "emptied", {}, kGroupRecordGone},
    {"PrepareFailoverGroupRecord", "stale", {}, kGroupRecordStale},
    {"PrepareReverseGroupRecord", "stale", {}, kGroupRecordStale},
    {"PrepareReverseRemovalRecord", "lost", {14, 17, 20}, kRemovalRecordGone},
    {"PrepareReverseRemovalRecord", "emptied", {17}, kRemovalRecordGone},
    {"PrepareReverseRemovalRecord", "stale", {20}, kRemovalRecordGone},
    {"SyncOnceModeRecord", "lost", {8}, kModeRecordGone},
    {"SyncOnceModeRecord", "emptied", {8}, kModeRecordGone},
};

const ExpectedFault* expectedFault(const std::string& scenario, const std::string& damage,
                                   int position) {
    for (const ExpectedFault& f : kExpectedFaults)
        if (scenario == f.scenario && damage == f.damage &&
            (f.positions.empty() ||
             std::find(f.positions.begin(), f.positions.end(), position) != f.positions.end()))
            return &f;
    return nullptr;
}

// Problems of a work file's text: a line that is neither blank, a section
// header nor "key=value", or a text the INI reader does not read back whole.
std::string iniProblems(const std::string& name, const std::string& text) {
    std::ostringstream out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const bool header = line.size() >= 2 && line.front() == '[' && line.back() == ']';
        const std::size_t eq = line.find('=');
        if (!line.empty() && !header && (eq == std::string::npos || eq == 0))
            out << name << ": torn line \"" << line << "\"\n";
    }
    if (!text.empty() && text.back() != '\n') out << name << ": no line end at its end\n";
    if (platform::IniFile::parse(text).serialize() != text)
        out << name << ": does not read back as written\n";
    return out.str();
}

struct Scenario {
    const char* name;
    const char* site;  // where the command runs
    bool swap;         // the swap switch of oem.xml
    // Brings the arrays and work files to the state before the command;
    // returns the work files its last run left (none when it runs nothing).
    std::function<WorkFiles(class KillTest&)> setup;
    std::string command;
    std::function<std::string()> request;
    // Devices of the testFailoverStop that follows the command before the
    // comparison (a killed test start is ended by a stop); empty: none.
    std::vector<std::string> stopTargets;
    int shards;  // positions are split over this many test cases
    // The command that uses what this one leaves (the swap failover after
    // prepareFailover), run after it by the record-file test; none when empty.
    std::string nextCommand = "";
    std::function<AdapterRun(class KillTest&)> next = nullptr;
};

// The results element of a command's response ("SyncOnceResults").
std::string resultsOf(const std::string& command) {
    std::string results = command + "Results";
    results[0] = char(std::toupper(static_cast<unsigned char>(results[0])));
    return results;
}

class KillTest : public e2e::AdapterTest,
                 public ::testing::WithParamInterface<std::pair<int, int>> {
public:
    AdapterRun on(const char* where, const std::string& command, const std::string& inner) {
        site = where;
        return runCommand(command, inner);
    }
    void ok(const AdapterRun& r, const char* what) {
        ASSERT_EQ(r.exitCode, 0) << what << ": " << r.responseText;
    }
    // ok() for the last run of a set-up, which hands on what it left.
    WorkFiles okLast(const AdapterRun& r, const char* what) {
        ok(r, what);
        return r.workFiles;
    }
    AdapterRun testStart(const std::vector<std::string>& targets) {
        return on("recovery", "testFailoverStart", requests::testFailoverStart(SAA2, targets));
    }
    AdapterRun testStop(const std::vector<std::string>& targets) {
        return on("recovery", "testFailoverStop", requests::testFailoverStop(SAA2, targets));
    }
    AdapterRun failover(const std::vector<std::string>& targets) {
        return on("recovery", "failover", requests::failover(SAA2, targets));
    }
    AdapterRun prepareFailover(const std::vector<std::string>& sources) {
        return on("primary", "prepareFailover", requests::prepareFailover(SAA1, sources));
    }
    AdapterRun prepareReverse(const std::vector<std::string>& sources) {
        return on("primary", "prepareReverseReplication",
                  requests::prepareReverseReplication(SAA1, SAA2, sources));
    }
    void setState(const std::string& text) { writeState(text); }
    void farSiteOutOfReach() {
        editState([](veksim::State& s) {
            for (veksim::Array& a : s.arrays)
                if (a.name == "Array01") a.reach = "site";
        });
    }

protected:
    // The scenario's set-up and undisturbed run in this test's folder.
    void prepare(const Scenario& sc, Baseline& b) {
        writeState(kCycleState);
        b.files = sc.setup(*this);
        if (HasFatalFailure()) return;
        b.state = readText(statePath());
        const Stamps startStamps = stampsOf(b.state);
        // Every run below stamps in a later clock second than the set-up did, so
        // a pair the set-up stamped and a run stamps again reads as stamped.
        waitForNextSecond();

        // The undisturbed run, and the run after it.
        const AdapterRun clean = on(sc.site, sc.command, sc.request());
        ok(clean, "undisturbed run");
        b.toolRuns = clean.toolRuns();
        b.expected = outcomeOf(clean, startStamps);
        if (!sc.stopTargets.empty()) {
            const AdapterRun stop = testStop(sc.stopTargets);
            ok(stop, "undisturbed stop");
            b.expected = outcomeOf(stop, startStamps);
        }
        if (sc.next) {
            const AdapterRun next = sc.next(*this);
            ok(next, "undisturbed next command");
            b.expectedNext = outcomeOf(next, startStamps).replication;
        }
    }

    // The scenario's baseline as its first shard made it, or made here (and
    // shared) when there is none to trust. The configuration is set first.
    void baseline(const Scenario& sc, Baseline& b) {
        const std::string folder = shared::folder();
        std::string key = std::string("scenario ") + sc.name + "\nrun " + shared::runIdentity() +
                          "\nconfig " +
                          shared::checksum(shared::replacedAll(config(), dir(), shared::kFolder));
        for (const std::string& program :
             {std::string(VEKSRA_BIN), std::string(SIM_BIN_DIR) + "/simtool",
              std::string(SIM_LIB_DIR) + "/libmirror_api.so", std::string("/proc/self/exe")})
            key += "\nprogram " + shared::fileIdentity(program);
        const std::string path = folder + "/" + sc.name + ".baseline";
        platform::FileLock lock;
        const bool locked = !folder.empty() && lock.lock(folder + "/" + sc.name + ".lock");
        if (locked && shared::decode(readText(path), key, dir(), b)) {
            std::cout << "[kill] " << sc.name << ": baseline read from " << path << std::endl;
            return;
        }
        prepare(sc, b);
        if (locked && !HasFailure()) shared::store(path, shared::encode(b, key, dir()));
    }

    void restore(const std::string& state, const WorkFiles& files) {
        for (const auto& entry : fs::directory_iterator(traceDir())) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".trc") == 0) continue;
            fs::remove_all(entry.path());
        }
        for (const auto& [name, text] : files) e2e::writeText(traceDir() + "/" + name, text);
        writeState(state);
        fs::remove(responsePath());
    }

    // Runs the command with its (k+1)-th tool run hanging and kills the
    // adapter with SIGKILL once that run hangs.
    AdapterRun runKilledAt(const Scenario& sc, const std::string& inner, int k, HungTool& hung) {
        std::string state = readText(statePath());
        if (!state.empty() && state.back() != '\n') state += '\n';
        writeState(state + "fault tool=* after=" + std::to_string(k) + " count=1 mode=hang\n");
        site = sc.site;
        return runUntilHangThenKill(sc.command, inner, SIGKILL, &hung);
    }

    // Locks that must be free after the kill: the simulator's state lock and
    // every lock file in the trace folder (the export lock among them).
    std::string heldLocks() const {
        std::vector<std::string> paths = {statePath() + ".lock"};
        for (const auto& entry : fs::directory_iterator(traceDir())) {
            const std::string p = entry.path().string();
            if (p.size() > 5 && p.compare(p.size() - 5, 5, ".lock") == 0) paths.push_back(p);
        }
        std::string held;
        for (const std::string& p : paths) {
            platform::FileLock lock;
            if (!lock.tryLock(p)) held += p + " ";
        }
        return held;
    }
};

// The scenarios: every command of the reverse cycle on its own site,
// each for the plain pair p1 -> q1 and for the group G3 of three pairs.
std::vector<Scenario> scenarios() {
    const auto testStartSetup = [](KillTest&) { return WorkFiles(); };
    const auto splitSetup = [](const std::vector<std::string>& targets) {
        return [targets](KillTest& t) {
            t.ok(t.testStart(targets), "test start");
            return t.okLast(t.testStop(targets), "test stop");
        };
    };
    const auto swapSetup = [](const std::vector<std::string>& targets,
                              const std::vector<std::string>& sources) {
        return [targets, sources](KillTest& t) {
            t.ok(t.testStart(targets), "test start");
            t.ok(t.testStop(targets), "test stop");
            return t.okLast(t.prepareFailover(sources), "prepareFailover");
        };
    };
    const auto prepareSetup = [](const std::vector<std::string>& targets) {
        return [targets](KillTest& t) {
            t.ok(t.testStart(targets), "test start");
            t.ok(t.testStop(targets), "test stop");
            return t.okLast(t.failover(targets), "failover");
        };
    };
    const auto reverseSetup = [](const std::vector<std::string>& targets,
                                 const std::vector<std::string>& sources) {
        return [targets, sources](KillTest& t) {
            t.ok(t.testStart(targets), "test start");
            t.ok(t.testStop(targets), "test stop");
            t.ok(t.failover(targets), "failover");
            const WorkFiles files =
                t.okLast(t.prepareReverse(sources), "prepareReverseReplication");
            t.farSiteOutOfReach();
            return files;
        };
    };
    return {
        {"TestStartPattern1", "recovery", false, testStartSetup, "testFailoverStart",
         [] { return requests::testFailoverStart(SAA2, kTargetP1); }, kTargetP1, 2},
        {"TestStartGroup", "recovery", false, testStartSetup, "testFailoverStart",
         [] { return requests::testFailoverStart(SAA2, kTargetG3); }, kTargetG3, 4},
        {"SplitPattern1",
         "recovery",
         false,
         splitSetup(kTargetP1),
         "failover",
         [] { return requests::failover(SAA2, kTargetP1); },
         {},
         2},
        {"SplitGroup",
         "recovery",
         false,
         splitSetup(kTargetG3),
         "failover",
         [] { return requests::failover(SAA2, kTargetG3); },
         {},
         3},
        {"SwapPattern1",
         "recovery",
         true,
         swapSetup(kTargetP1, kSourceP1),
         "failover",
         [] { return requests::failover(SAA2, kTargetP1); },
         {},
         2},
        {"SwapGroup",
         "recovery",
         true,
         swapSetup(kTargetG3, kSourceG3),
         "failover",
         [] { return requests::failover(SAA2, kTargetG3); },
         {},
         5},
        {"PrepareReversePattern1",
         "primary",
         false,
         prepareSetup(kTargetP1),
         "prepareReverseReplication",
         [] { return requests::prepareReverseReplication(SAA1, SAA2, kSourceP1); },
         {},
         2},
        {"PrepareReverseGroup",
         "primary",
         false,
         prepareSetup(kTargetG3),
         "prepareReverseReplication",
         [] { return requests::prepareReverseReplication(SAA1, SAA2, kSourceG3); },
         {},
         4,
         "reverseReplication",
         [](KillTest& t) {
             t.farSiteOutOfReach();
             return t.on("recovery", "reverseReplication",
                         requests::reverseReplication(SAA2, SAA1, kTargetG3));
         }},
        // prepareFailover of G3 and G5 on the protected site, then the swap
        // failover that takes them up from atg.ini.
        {"PrepareFailoverGroups",
         "primary",
         true,
         splitSetup(kTargetGroups),
         "prepareFailover",
         [] { return requests::prepareFailover(SAA1, kSourceGroups); },
         {},
         4,
         "failover",
         [](KillTest& t) { return t.failover(kTargetGroups); }},
        {"ReversePattern1",
         "recovery",
         false,
         reverseSetup(kTargetP1, kSourceP1),
         "reverseReplication",
         [] { return requests::reverseReplication(SAA2, SAA1, kTargetP1); },
         {},
         3},
        {"ReverseGroup",
         "recovery",
         false,
         reverseSetup(kTargetG3, kSourceG3),
         "reverseReplication",
         [] { return requests::reverseReplication(SAA2, SAA1, kTargetG3); },
         {},
         5},
        // c1 > c2 => c3 > c4 with the local pair separated and the remote one
        // in sync mode: the pass switches the remote pair to background and back.
        {"SyncOncePattern2",
         "primary",
         false,
         [](KillTest& t) {
             std::string s = kCycleState;
             s = replaced(s, "pair mv=c1 rv=c2 activity=replicate sync=sync cc=sync rvacc=ro",
                          "pair mv=c1 rv=c2 activity=separate sync=separated cc=sync rvacc=rw");
             s = replaced(s, "pair mv=c2 rv=c3 activity=replicate sync=sync cc=bg",
                          "pair mv=c2 rv=c3 activity=replicate sync=sync cc=sync");
             t.setState(s);
             return WorkFiles();
         },
         "syncOnce",
         [] { return requests::syncOnce(SAA1, SAA2, {"(0105)c1"}); },
         {},
         6},
        // p1 -> q1 separated on the RV side only, G3 separated on both sides.
        {"RestorePairAndGroup",
         "primary",
         false,
         [](KillTest& t) {
             std::string s = kCycleState;
             s = replaced(s, "pit=2024-05-01T10:20:30",
                          "pit=2024-05-01T10:20:30 rv_activity=separate rv_sync=separated "
                          "rv_rvacc=rw");
             for (const char* rv : {"b1", "b2", "b3"})
                 s = replaced(
                     s, std::string("rv=") + rv + " activity=replicate sync=sync cc=semi rvacc=ro",
                     std::string("rv=") + rv +
                         " activity=separate sync=separated cc=semi rvacc=rw");
             s = replaced(s, "mode=semi state=replicated", "mode=semi state=separated");
             t.setState(s);
             return WorkFiles();
         },
         "restoreReplication",
         [] {
             return requests::restoreReplication(SAA1, SAA2,
                                                 {"(0100)p1", "(0101)a1", "(0102)a2", "(0103)a3"});
         },
         {},
         3},
        // A failover while the test is still in progress: it ends the test of
        // each device it promotes, so a rerun after a kill between the
        // promotion and the removal of the test entry still removes it.
        {"SplitUnderTestGroup",
         "recovery",
         false,
         [](KillTest& t) { return t.okLast(t.testStart(kTargetG3), "test start"); },
         "failover",
         [] { return requests::failover(SAA2, kTargetG3); },
         {},
         2},
        {"SwapUnderTestPattern1",
         "recovery",
         true,
         [](KillTest& t) {
             t.ok(t.testStart(kTargetP1), "test start");
             return t.okLast(t.prepareFailover(kSourceP1), "prepareFailover");
         },
         "failover",
         [] { return requests::failover(SAA2, kTargetP1); },
         {},
         2},
    };
}

// Positions whose rerun cannot reach the undisturbed outcome because of the
// commands' own rules: the killed run left a change that the rerun's reading
// of the arrays takes for a finished (or foreign) state.
struct KnownLoss {
    const char* scenario;
    int position;             // -1: wherever the hung run comes
    const char* hungRun;      // the hung tool run's command line starts so
    const char* difference;   // a line of what differs
    bool mayRecover = false;  // seen both ways: some reruns do take it up
    // When set, the rerun that leaves the loss answers every device with this
    // error code (no Success while the arrays differ).
    const char* rerunCode = nullptr;
};
const KnownLoss kKnownLosses[] = {
    // The old pair's last record removed, the new pair not yet made: q1 has
    // no pair and nothing records its former primary, so the rerun cannot
    // classify it, makes no pair and answers it 2009.
    {"ReversePattern1", 6, "Vekrc_pair -pair -mv q1 -mvflg ld -rv p1",
     "clean only: pair mv=q1 rv=p1 activity=replicate", false, "2009"},
    // The new pair made but not yet replicating: its RV is writable as the
    // pair command leaves it, so the rerun starts nothing over it and
    // answers q1 2009.
    {"ReversePattern1", 7, "Vekrc_replicate -mv q1 -mvflg ld -rv p1",
     "rerun only: pair mv=q1 rv=p1 activity=separate sync=separated", false, "2009"},
};

const KnownLoss* knownLoss(const std::string& scenario, int position, const std::string& hungRun) {
    for (const KnownLoss& l : kKnownLosses)
        if (scenario == l.scenario && (l.position < 0 || position == l.position) &&
            hungRun.rfind(l.hungRun, 0) == 0)
            return &l;
    return nullptr;
}

const std::vector<Scenario>& allScenarios() {
    static const std::vector<Scenario> all = scenarios();
    return all;
}

// One line per position: "K: recovered" or what differs.
TEST_P(KillTest, EveryToolRunPositionIsTakenUpByARerun) {
    const Scenario& sc = allScenarios()[std::size_t(GetParam().first)];
    const int shard = GetParam().second;
    if (sc.swap) setConfig(DPS, "true");
    Baseline base;
    baseline(sc, base);
    if (HasFatalFailure()) return;
    const std::string& startState = base.state;
    const WorkFiles& startFiles = base.files;
    const Stamps startStamps = stampsOf(startState);
    const Outcome& expected = base.expected;
    const std::vector<std::string>& cleanRuns = base.toolRuns;
    // A baseline read from the shared file was stamped before now: the runs
    // below stamp in a later second, as they do after a set-up made here.
    waitForNextSecond();
    const std::string inner = sc.request();
    const int positions = int(cleanRuns.size());
    ASSERT_GT(positions, 0);

    for (int k = shard; k < positions; k += sc.shards) {
        SCOPED_TRACE(std::string(sc.name) + " killed at tool run " + std::to_string(k) + ": " +
                     cleanRuns[std::size_t(k)]);
        restore(startState, startFiles);
        HungTool hung;
        const AdapterRun killed = runKilledAt(sc, inner, k, hung);
        ASSERT_EQ(killed.exitCode, 128 + SIGKILL);
        std::string hungText = hung.tool;
        for (const std::string& a : hung.args) hungText += " " + a;
        EXPECT_EQ(hungText, cleanRuns[std::size_t(k)]);
        // The tool ends with the adapter that started it.
        EXPECT_TRUE(testsupport::waitUntilProcessEnds(hung.pid, 60)) << hungText;

        EXPECT_EQ(heldLocks(), "");
        for (const auto& [name, text] : killed.workFiles)
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ini") == 0) {
                EXPECT_EQ(iniProblems(name, text), "");
            }
        if (killed.responseWritten) {
            EXPECT_TRUE(killed.response.has_value())
                << "half-written response: " << killed.responseText;
        }
        EXPECT_EQ(readText(statePath()).find("\nfault "), std::string::npos)
            << "the hang was not used";

        AdapterRun rerun = on(sc.site, sc.command, inner);
        EXPECT_EQ(rerun.exitCode, 0) << rerun.responseText;
        if (!sc.stopTargets.empty()) rerun = testStop(sc.stopTargets);
        const Outcome got = outcomeOf(rerun, startStamps);
        const std::string diff = differences(expected, got);
        const std::string hungRun = cleanRuns[std::size_t(k)];
        const std::string unsafe = successOverDifference(
            expected.replication, got.replication, startState, rerun,
            resultsOf(sc.stopTargets.empty() ? sc.command : "testFailoverStop"));
        if (const ExpectedFault* fault = expectedFault(sc.name, "", k)) {
            EXPECT_NE(unsafe, "") << "expected fault no longer shows (" << fault->fault
                                  << "): take it off kExpectedFaults";
        } else if (const KnownLoss* loss = knownLoss(sc.name, k, hungRun)) {
            if (!(loss->mayRecover && diff.empty())) {
                EXPECT_NE(diff.find(loss->difference), std::string::npos) << diff;
            }
            if (loss->rerunCode != nullptr && !diff.empty()) {
                const std::vector<std::string> given =
                    answers(rerun, resultsOf(sc.command).c_str());
                EXPECT_FALSE(given.empty()) << rerun.responseText;
                for (const std::string& a : given)
                    EXPECT_EQ(a.substr(a.rfind(' ') + 1), loss->rerunCode) << a;
            }
        } else {
            EXPECT_EQ(diff, "");
        }
        EXPECT_TRUE(unsafe.empty() || expectedFault(sc.name, "", k) != nullptr) << unsafe;
        // The report of the position, for the reliability figures.
        std::cout << "[kill] " << sc.name << " " << k << " " << hungRun << ": "
                  << (diff.empty() ? "recovered" : "differs\n" + diff) << std::endl;
    }
}

std::vector<std::pair<int, int>> cases() {
    std::vector<std::pair<int, int>> all;
    for (std::size_t i = 0; i < allScenarios().size(); ++i)
        for (int s = 0; s < allScenarios()[i].shards; ++s) all.emplace_back(int(i), s);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Commands, KillTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                             return std::string(
                                        allScenarios()[std::size_t(info.param.first)].name) +
                                    "_" + std::to_string(info.param.second);
                         });

// A record file that a rerun takes up, damaged, lost or stale between the
// kill and the rerun, for one scenario. One damage runs at every position,
// each other one at every stride-th position (a different set per damage).
struct RecordSweep {
    const char* name;
    const char* scenario;
    const char* file;
    const char* everyPosition;  // nullptr: none
    int stride;
    int shards;
    // A stale copy made from the file's text after the kill (the record of an
    // earlier cycle); nullptr: the text an earlier position of the shard's
    // sweep left, where it differs.
    std::string (*stale)(const std::string& whole) = nullptr;
};

// atg.ini of an earlier cycle, in which G3 did not yet hold a3 -> b3.
std::string atgIniWithoutA3(const std::string& whole) {
    platform::IniFile ini = platform::IniFile::parse(whole);
    if (ini.get("G3", "pair_2") != "a3 b3") return whole;
    ini.removeKey("G3", "pair_2");
    EXPECT_TRUE(ini.set("G3", "count", "2"));
    return ini.serialize();
}

const std::vector<RecordSweep>& recordSweeps() {
    static const std::vector<RecordSweep> all = {
        {"SyncOnceModeRecord", "SyncOncePattern2", "syncmode.ini", "link to a whole file", 4, 2},
        {"PrepareReverseRemovalRecord", "PrepareReverseGroup", "prereverse.ini", "lost", 5, 4},
        {"PrepareReverseGroupRecord", "PrepareReverseGroup", "atg.ini", nullptr, 12, 3,
         atgIniWithoutA3},
        {"PrepareFailoverGroupRecord", "PrepareFailoverGroups", "atg.ini",
         "cut short inside its last record", 12, 6, atgIniWithoutA3},
    };
    return all;
}

// What is done to a record file after the kill: lost (deleted), stale, or one
// of the shared damages.
struct RecordDamage {
    std::string what;
    std::function<void(const std::string& path, const std::string& whole)> plant;
    bool refused;    // the strict reader refuses it: the rerun keeps it as it is
    bool needsFile;  // only where the killed run left the file
};
const std::vector<RecordDamage>& recordDamages() {
    static const std::vector<RecordDamage> all = [] {
        std::vector<RecordDamage> v = {
            {"lost", [](const std::string& p, const std::string&) { fs::remove(p); }, false, true},
            {"stale", [](const std::string& p, const std::string& w) { e2e::writeText(p, w); },
             false, false},
        };
        for (const testsupport::WorkFileDamage& d : testsupport::workFileDamages()) {
            const std::string what = d.what;
            const bool fromText =
                what.rfind("cut short", 0) == 0 || d.emptied || what.rfind("byte order", 0) == 0;
            v.push_back({what, d.plant, d.refused, fromText});
        }
        return v;
    }();
    return all;
}

// What stands at a path: its kind and, for a file or a link's target, a
// checksum of the text.
std::string fingerprint(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        return "link to " + fs::read_symlink(path, ec).string() + " holding " +
               shared::checksum(readText(testsupport::linkTarget(path)));
    }
    if (S_ISFIFO(st.st_mode)) return "FIFO";
    if (S_ISDIR(st.st_mode)) return "folder";
    if (!S_ISREG(st.st_mode)) return "other";
    const std::string size = std::to_string(st.st_size);
    return "file of " + size +
           (st.st_size <= (1 << 20) ? " " + shared::checksum(readText(path)) : "");
}

class KillRecordTest : public KillTest {};

// One line per case: "<position> <damage>: recovered", "differs, answered
// with errors" or what was answered Success over a difference.
TEST_P(KillRecordTest, DamagedLostOrStaleRecordNeverGivesSuccessOverADifference) {
    const RecordSweep& sweep = recordSweeps()[std::size_t(GetParam().first)];
    const int shard = GetParam().second;
    const auto sc =
        std::find_if(allScenarios().begin(), allScenarios().end(),
                     [&](const Scenario& s) { return sweep.scenario == std::string(s.name); });
    ASSERT_NE(sc, allScenarios().end()) << sweep.scenario;
    if (sc->swap) setConfig(DPS, "true");
    Baseline base;
    baseline(*sc, base);
    if (HasFatalFailure()) return;
    const Stamps startStamps = stampsOf(base.state);
    waitForNextSecond();
    const std::string inner = sc->request();
    const int positions = int(base.toolRuns.size());
    ASSERT_GT(positions, 0);
    const std::string path = traceDir() + "/" + sweep.file;
    std::string earlier;  // the file's text at an earlier position of this sweep
    bool earlierSeen = false;

    for (int k = shard; k < positions; k += sweep.shards) {
        const std::string hungRun = base.toolRuns[std::size_t(k)];
        SCOPED_TRACE(std::string(sweep.name) + " killed at tool run " + std::to_string(k) + ": " +
                     hungRun);
        restore(base.state, base.files);
        HungTool hung;
        const AdapterRun killed = runKilledAt(*sc, inner, k, hung);
        ASSERT_EQ(killed.exitCode, 128 + SIGKILL);
        EXPECT_TRUE(testsupport::waitUntilProcessEnds(hung.pid, 60));
        const std::string afterKill = readText(statePath());
        const auto left = killed.workFiles.find(sweep.file);
        const bool present = left != killed.workFiles.end();
        const std::string whole = present ? left->second : "";
        std::string staleText;
        if (sweep.stale != nullptr) {
            if (present) staleText = sweep.stale(whole);
        } else if (earlierSeen) {
            staleText = earlier;
        }
        const bool staleDiffers = !staleText.empty() && (!present || staleText != whole);
        if (present) {
            earlier = whole;
            earlierSeen = true;
        }

        const std::vector<RecordDamage>& damages = recordDamages();
        int other = 0;
        for (const RecordDamage& d : damages) {
            const bool every = sweep.everyPosition != nullptr && d.what == sweep.everyPosition;
            if (!every && (k + other++) % sweep.stride != 0) continue;
            if ((d.needsFile && !present) || (d.what == "stale" && !staleDiffers)) continue;
            SCOPED_TRACE(std::string(sweep.file) + " " + d.what);
            restore(afterKill, killed.workFiles);
            fs::remove(path);
            d.plant(path, d.what == "stale" ? staleText : whole);
            const std::string planted = fingerprint(path);

            std::string problems;
            const AdapterRun rerun = on(sc->site, sc->command, inner);
            if (rerun.exitCode < 0 || rerun.exitCode > 2 || !rerun.response)
                problems += "  no whole response, exit " + std::to_string(rerun.exitCode) + "\n";
            const Outcome got = outcomeOf(rerun, startStamps);
            bool recovered = got.replication == base.expected.replication;
            problems += successOverDifference(base.expected.replication, got.replication,
                                              base.state, rerun, resultsOf(sc->command));
            if (sc->next) {
                const AdapterRun next = sc->next(*this);
                const Outcome after = outcomeOf(next, startStamps);
                recovered = recovered && after.replication == base.expectedNext;
                const std::string unsafe =
                    successOverDifference(base.expectedNext, after.replication, base.state, next,
                                          resultsOf(sc->nextCommand));
                if (!unsafe.empty()) problems += "  then " + sc->nextCommand + ":\n" + unsafe;
            }
            if (d.refused && fingerprint(path) != planted)
                problems += "  the refused file was not kept: " + fingerprint(path) + "\n";

            const ExpectedFault* fault = expectedFault(sweep.name, d.what, k);
            if (fault != nullptr) {
                EXPECT_NE(problems, "") << "expected fault no longer shows (" << fault->fault
                                        << "): take it off kExpectedFaults";
            } else {
                EXPECT_EQ(problems, "");
            }
            std::cout << "[kill-record] " << sweep.name << " " << k << " " << d.what << ": "
                      << (!problems.empty()
                              ? "FAULT" + std::string(fault ? " (expected)" : "") + "\n" + problems
                          : recovered ? "recovered"
                                      : "differs, answered with errors")
                      << std::endl;
        }
    }
}

std::vector<std::pair<int, int>> recordCases() {
    std::vector<std::pair<int, int>> all;
    for (std::size_t i = 0; i < recordSweeps().size(); ++i)
        for (int s = 0; s < recordSweeps()[i].shards; ++s) all.emplace_back(int(i), s);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Records, KillRecordTest, ::testing::ValuesIn(recordCases()),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                             return std::string(
                                        recordSweeps()[std::size_t(info.param.first)].name) +
                                    "_" + std::to_string(info.param.second);
                         });

}  // namespace

namespace {

// A shared baseline is used only whole, of the same key, and with the test
// folder of the reader; every damage makes the shard set up by itself.
TEST(KillBaselineFile, IsReadOnlyWhenWholeAndOfTheSameKey) {
    Baseline b;
    b.state = "veksim-state 1 generation=3\npair mv=p1 rv=q1\n";
    b.files = {{"atg.ini", "[ATGList]\ncount=0\n"}, {"pattern.ini", ""}};
    b.toolRuns = {"Vekview -d", "Vekpairinfo -arrayname Array01 -out /tmp/t-AAAAAA/trace"};
    b.expected.replication = {"pair mv=p1 rv=q1 activity=separate"};
    b.expected.workFiles = {{"tmp.ini", "[Array02]\n0200=1\n"}};
    const std::string text = shared::encode(b, "scenario X\nrun 1@2", "/tmp/t-AAAAAA");
    EXPECT_EQ(text.find("/tmp/t-AAAAAA"), std::string::npos) << text;

    Baseline read;
    ASSERT_TRUE(shared::decode(text, "scenario X\nrun 1@2", "/tmp/t-BBBBBB", read));
    EXPECT_EQ(read.state, b.state);
    EXPECT_EQ(read.files, b.files);
    EXPECT_EQ(read.toolRuns.back(), "Vekpairinfo -arrayname Array01 -out /tmp/t-BBBBBB/trace");
    EXPECT_EQ(read.expected.replication, b.expected.replication);
    EXPECT_EQ(read.expected.workFiles, b.expected.workFiles);

    struct Damage {
        const char* what;
        std::string text;
        std::string key;
    };
    std::string flipped = text;
    flipped[text.find("activity")] = 'A';
    std::string resummed = text.substr(0, text.rfind("checksum "));
    resummed.replace(resummed.find("\nstate 45\n"), 10, "\nstate 46\n");  // sizes do not add up
    resummed += "checksum " + shared::checksum(resummed) + "\n";
    const Damage damages[] = {
        {"empty", "", "scenario X\nrun 1@2"},
        {"another run", text, "scenario X\nrun 1@3"},
        {"cut short", text.substr(0, text.size() / 2), "scenario X\nrun 1@2"},
        {"without its last byte", text.substr(0, text.size() - 1), "scenario X\nrun 1@2"},
        {"a changed byte", flipped, "scenario X\nrun 1@2"},
        {"records that do not add up", resummed, "scenario X\nrun 1@2"},
        {"another format", "veksra-kill-baseline 2" + text.substr(text.find('\n')),
         "scenario X\nrun 1@2"},
    };
    for (const Damage& d : damages) {
        Baseline out;
        EXPECT_FALSE(shared::decode(d.text, d.key, "/tmp/t-BBBBBB", out)) << d.what;
    }
}

}  // namespace
