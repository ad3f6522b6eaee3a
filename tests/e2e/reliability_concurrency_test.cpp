// Concurrent adapter processes on one trace folder and one simulated array:
// each process works on its own array pair and runs a fixed sequence of
// commands. Checked afterwards: every trace line whole and carrying the id of
// one of the runs, each process's entries in tmp.ini, atg.ini and
// pattern.ini exactly what its own runs leave (and nothing else lost), every
// response equal to the one the same step gave when run alone, and every
// pair export run while its adapter held the export lock.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"
#include "frame/xmlparser.h"
#include "model/builder.h"
#include "model/state.h"
#include "model/state_io.h"
#include "model/sysdep_lockholder.h"
#include "platform/ini.h"
#include "storage/Commands.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readText;
using testsupport::writeText;

// Processes and runs per process. The CI run is smaller than the full
// figure (16 processes x 50 runs, run by hand with
// VEKSRA_CONCURRENCY_PROCESSES=16 VEKSRA_CONCURRENCY_RUNS=50): every run
// starts some ten simulated tools, and 800 runs under the sanitizers take
// far longer than a test should. Five processes start at the five places
// of the cycle; twelve runs pass every step.
constexpr int kDefaultProcesses = 5;
constexpr int kDefaultRuns = 12;

int countFromEnv(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    const int value = std::atoi(text);
    return value > 0 ? value : fallback;
}

std::string hex4(unsigned n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", n);
    return buf;
}

std::string twoDigits(int n) {
    char buf[16];  // room for any int, so the optimiser sees no truncation
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// One process's array pair and devices: a pattern-1 pair and an AT group of
// two pairs (a journal group for odd processes), sources on array A
// (primary site), replicas on array B (recovery site).
struct Proc {
    int index = 0;
    std::string arrayA, arrayB, saaA, saaB;
    std::string group;
    std::vector<std::string> mvs, rvs;  // [0] pattern 1, [1..2] the group
    std::vector<unsigned> ldns;
    std::string keepChain;  // pattern.ini section nobody touches
    // Each name and array identity of this process with the placeholder that
    // stands for it in every process: processes of one shape then answer alike.
    std::vector<std::pair<std::string, std::string>> own;

    std::string key(const std::string& name, std::size_t i) const {
        return "(" + hex4(ldns[i]) + ")" + name;
    }
    // Processes differ in shape only by the journal group of odd ones.
    std::size_t shape() const { return std::size_t(index % 2); }
    // The text with this process's names as placeholders, and back.
    std::string placeheld(std::string text) const {
        for (const auto& [name, placeholder] : own) text = replacedAll(text, name, placeholder);
        return text;
    }
    std::string named(std::string text) const {
        for (const auto& [name, placeholder] : own) text = replacedAll(text, placeholder, name);
        return text;
    }

private:
    static std::string replacedAll(std::string text, const std::string& from,
                                   const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    }
};

Proc makeProc(int p) {
    Proc d;
    d.index = p;
    d.arrayA = "CcA" + twoDigits(p);
    d.arrayB = "CcB" + twoDigits(p);
    d.group = "CG" + twoDigits(p);
    for (int i = 1; i <= 3; ++i) {
        d.mvs.push_back("c" + twoDigits(p) + "m" + std::to_string(i));
        d.rvs.push_back("c" + twoDigits(p) + "r" + std::to_string(i));
        d.ldns.push_back(0x10u + unsigned(i - 1));
    }
    d.keepChain = "c" + twoDigits(p) + "keep";
    return d;
}

// Adds a name of the process; longer names come first, so that no name is
// replaced inside a longer one.
void addOwn(Proc& d, const std::string& name, const std::string& placeholder) {
    d.own.emplace_back(name, "@" + placeholder + "@");
    std::stable_sort(d.own.begin(), d.own.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

void addNames(Proc& d) {
    for (const auto& [name, placeholder] : std::vector<std::pair<std::string, std::string>>{
             {d.arrayA, "arrayA"}, {d.arrayB, "arrayB"}, {d.group, "group"}, {d.keepChain, "keep"}})
        addOwn(d, name, placeholder);
    for (std::size_t i = 0; i < 3; ++i) {
        addOwn(d, d.mvs[i], "mv" + std::to_string(i + 1));
        addOwn(d, d.rvs[i], "rv" + std::to_string(i + 1));
    }
    // The other volumes of the chains that seedWorkFiles writes.
    addOwn(d, "(00a1)x" + twoDigits(d.index), "chainX");
    addOwn(d, "(00a3)y" + twoDigits(d.index), "chainY");
}

// An identity ("1000-00CA-0001-0001", "2100000000000004") as the discovery
// names initiators and ports: "10:00:00:CA:00:01:00:01".
std::string colonForm(const std::string& identity) {
    std::string digits, out;
    for (char c : identity)
        if (c != '-') digits += c;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out += (i == 0 ? "" : ":") + digits.substr(i, 2);
    return out;
}

veksim::State buildScenario(std::vector<Proc>& procs) {
    veksim::ScenarioBuilder b;
    b.setting("default_site", "primary");
    for (Proc& d : procs) {
        for (const bool onA : {true, false}) {
            const veksim::Array& a =
                b.array(onA ? d.arrayA : d.arrayB, onA ? "primary" : "recovery");
            const std::string side = onA ? "A" : "B";
            (onA ? d.saaA : d.saaB) = a.saa;
            addOwn(d, a.saa, "saa" + side);
            addOwn(d, a.serial, "serial" + side);
            addOwn(d, a.wwn, "wwn" + side);
        }
        addNames(d);
        b.link(d.arrayA, d.arrayB);
        const bool journal = d.index % 2 == 1;
        for (std::size_t i = 0; i < 3; ++i) {
            b.ld(d.arrayA, d.ldns[i], d.mvs[i]);
            b.ld(d.arrayB, d.ldns[i], d.rvs[i]);
            veksim::Pair& pair = b.pair(d.mvs[i], d.rvs[i], i == 0 ? "" : d.group);
            if (i > 0 && journal) pair.copyControl = veksim::CopyControl::Journal;
        }
        veksim::AtGroup& g = b.atg(d.group, d.arrayA, d.arrayB);
        g.state = veksim::AtgState::Replicated;
        g.copyMode = journal ? veksim::AtgCopyMode::Journal : veksim::AtgCopyMode::Sync;
        if (journal) {
            g.jbvMv = "c" + twoDigits(d.index) + "jm";
            g.jbufMv = "1048576";
            g.jbvRv = "c" + twoDigits(d.index) + "jr";
            g.jbufRv = "1048576";
            b.ld(d.arrayA, 0x1f0, g.jbvMv, "1.0 GB").attribute = "JV";
            b.ld(d.arrayB, 0x1f0, g.jbvRv, "1.0 GB").attribute = "JV";
            addOwn(d, g.jbvMv, "jbvA");
            addOwn(d, g.jbvRv, "jbvB");
        }
        for (const std::string* array : {&d.arrayA, &d.arrayB}) {
            const bool onA = array == &d.arrayA;
            const std::string side = onA ? "A" : "B";
            veksim::LdSet& set =
                b.ldset(*array, "LX", (onA ? "sa" : "sb") + twoDigits(d.index), false);
            set.paths.push_back("1000-00C" + std::string(onA ? "A" : "B") + "-00" +
                                twoDigits(d.index) + "-0001");
            addOwn(d, set.name, "ldset" + side);
            addOwn(d, set.paths.back(), "path" + side);
            addOwn(d, colonForm(set.paths.back()), "initiator" + side);
            for (std::size_t i = 0; i < 3; ++i) set.luns.push_back({unsigned(i), d.ldns[i]});
            b.director(*array, "00");
            const std::string wwpn = veksim::makeWwpn(2 * d.index + (onA ? 0 : 1));
            b.port(*array, "00", "00", wwpn);
            addOwn(d, wwpn, "wwpn" + side);
            addOwn(d, colonForm(wwpn), "port" + side);
        }
    }
    return b.state();
}

// The steps of a process, in a cycle of ten runs; the tenth run is syncOnce
// in even cycles and querySyncStatus in odd ones.
enum class Step {
    DiscoverRecovery,
    TestStart,
    DiscoverUnderTest,
    TestStop,
    Restore,
    DiscoverPrimary,
    TestStartAgain,
    TestStopAgain,
    RestoreAgain,
    SyncOnce,
    QuerySync
};
constexpr int kCycle = 10;

const char* stepName(Step s) {
    switch (s) {
        case Step::DiscoverRecovery: return "discoverDevices (recovery)";
        case Step::TestStart: return "testFailoverStart";
        case Step::DiscoverUnderTest: return "discoverDevices (under test)";
        case Step::TestStop: return "testFailoverStop";
        case Step::Restore: return "restoreReplication";
        case Step::DiscoverPrimary: return "discoverDevices (primary)";
        case Step::TestStartAgain: return "testFailoverStart (again)";
        case Step::TestStopAgain: return "testFailoverStop (again)";
        case Step::RestoreAgain: return "restoreReplication (again)";
        case Step::SyncOnce: return "syncOnce";
        case Step::QuerySync: return "querySyncStatus";
    }
    return "?";
}

// Processes start at different places of the cycle (each one where no test
// is open), so that different commands meet.
constexpr int kOffsets[] = {0, 4, 5, 8, 9};

Step stepOf(int run, int offset) {
    const int position = run + offset;
    const int inCycle = position % kCycle;
    if (inCycle == 9) return (position / kCycle) % 2 == 0 ? Step::SyncOnce : Step::QuerySync;
    return static_cast<Step>(inCycle);
}

bool isStart(Step s) { return s == Step::TestStart || s == Step::TestStartAgain; }
bool isStop(Step s) { return s == Step::TestStop || s == Step::TestStopAgain; }
bool exports(Step s) {
    return s != Step::DiscoverRecovery && s != Step::DiscoverUnderTest &&
           s != Step::DiscoverPrimary;
}

// A step asks what an earlier step of the cycle asked, from the same state.
Step referenceOf(Step s) {
    switch (s) {
        case Step::TestStartAgain: return Step::TestStart;
        case Step::TestStopAgain: return Step::TestStop;
        case Step::RestoreAgain: return Step::Restore;
        default: return s;
    }
}

// The order of the runs alone: each distinct request once, a test start
// right before the two steps that need one.
constexpr Step kSoloOrder[] = {Step::DiscoverRecovery,  Step::DiscoverPrimary, Step::Restore,
                               Step::SyncOnce,          Step::QuerySync,       Step::TestStart,
                               Step::DiscoverUnderTest, Step::TestStop};

struct Request {
    std::string command;
    std::string site;
    std::string inner;
};

Request requestFor(const Proc& d, Step step) {
    std::string targets = "<TargetDevices>";
    for (std::size_t i = 0; i < 3; ++i)
        targets += "<TargetDevice key=\"" + d.key(d.rvs[i], i) + "\"/>";
    targets += "</TargetDevices>";
    const std::string pair =
        "<ArrayId>" + d.saaA + "</ArrayId><PeerArrayId>" + d.saaB + "</PeerArrayId>";
    const auto sources = [&](const std::string& element, bool withSyncId) {
        std::string xml;
        for (std::size_t i = 0; i < 3; ++i) {
            xml += "<" + element + " id=\"" + d.key(d.mvs[i], i) + "\"";
            if (withSyncId) xml += " syncId=\"" + hex4(d.ldns[i]) + "-sync\"";
            xml += "/>";
        }
        return xml;
    };
    switch (step) {
        case Step::DiscoverRecovery:
        case Step::DiscoverUnderTest:
            return {"discoverDevices", "recovery",
                    "<DiscoverDevicesParameters><ArrayId>" + d.saaB + "</ArrayId><PeerArrayId>" +
                        d.saaA + "</PeerArrayId></DiscoverDevicesParameters>"};
        case Step::DiscoverPrimary:
            return {"discoverDevices", "primary",
                    "<DiscoverDevicesParameters>" + pair + "</DiscoverDevicesParameters>"};
        case Step::TestStart:
        case Step::TestStartAgain:
            return {"testFailoverStart", "recovery",
                    "<TestFailoverStartParameters><ArrayId>" + d.saaB + "</ArrayId>" + targets +
                        "</TestFailoverStartParameters>"};
        case Step::TestStop:
        case Step::TestStopAgain:
            return {"testFailoverStop", "recovery",
                    "<TestFailoverStopParameters><ArrayId>" + d.saaB + "</ArrayId>" + targets +
                        "</TestFailoverStopParameters>"};
        case Step::Restore:
        case Step::RestoreAgain:
            return {"restoreReplication", "primary",
                    "<RestoreReplicationParameters>" + pair + "<Devices>" +
                        sources("Device", false) + "</Devices></RestoreReplicationParameters>"};
        case Step::SyncOnce:
            return {"syncOnce", "primary",
                    "<SyncOnceParameters>" + pair + "<SourceDevices>" +
                        sources("SourceDevice", false) + "</SourceDevices></SyncOnceParameters>"};
        case Step::QuerySync:
            return {"querySyncStatus", "primary",
                    "<QuerySyncStatusParameters>" + pair + "<SourceDevices>" +
                        sources("SourceDevice", true) +
                        "</SourceDevices></QuerySyncStatusParameters>"};
    }
    return {};
}

// The responses that differ between two runs of the same step (of two
// processes of one shape) only where the array's clock shows and in the
// process's own names: recovery-point and separation times (stamped when a
// test separates a pair) become "@time@", the names their placeholders.
std::string normalised(const std::string& response, const Proc& d) {
    static const std::regex time(R"(\d{4}[-/]\d{2}[-/]\d{2}[T ]\d{2}:\d{2}:\d{2}(\.\d+)?Z?)");
    return d.placeheld(std::regex_replace(response, time, "@time@"));
}

struct RunRecord {
    Step step = Step::DiscoverRecovery;
    int pid = -1;
    int exitCode = -1;
    bool responseWritten = false;
    std::string response;
    std::string err;
    double seconds = 0;
};

using Keys = std::map<std::string, std::string>;

// The keys of a section, in any order.
Keys keysOf(const platform::IniFile& ini, const std::string& section) {
    Keys keys;
    for (const auto& k : ini.sectionKeys(section)) keys.insert(k);
    return keys;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

// One process's own part of the three work files.
struct OwnView {
    Keys tmpSection;      // [array B]
    int groupListed = 0;  // times in ATGList
    Keys groupSection;
    std::map<std::string, Keys> chains;

    bool operator==(const OwnView& o) const {
        return tmpSection == o.tmpSection && groupListed == o.groupListed &&
               groupSection == o.groupSection && chains == o.chains;
    }
};

// The view with each text (section, key, value) changed by the function.
template <class Change>
OwnView renamed(const OwnView& v, const Change& change) {
    const auto keys = [&](const Keys& from) {
        Keys to;
        for (const auto& [k, value] : from) to[change(k)] = change(value);
        return to;
    };
    OwnView out;
    out.tmpSection = keys(v.tmpSection);
    out.groupListed = v.groupListed;
    out.groupSection = keys(v.groupSection);
    for (const auto& [section, chain] : v.chains) out.chains[change(section)] = keys(chain);
    return out;
}

std::string describe(const Keys& keys) {
    std::string s = "{";
    for (const auto& k : keys) s += " " + k.first + "=" + k.second;
    return s + " }";
}

std::string describe(const OwnView& v) {
    std::string s = "tmp.ini " + describe(v.tmpSection) + "; listed " +
                    std::to_string(v.groupListed) + "; atg.ini " + describe(v.groupSection);
    for (const auto& c : v.chains) s += "; pattern.ini [" + c.first + "] " + describe(c.second);
    return s;
}

int timesListed(const platform::IniFile& atg, const std::string& group) {
    int n = 0;
    for (const auto& k : atg.sectionKeys("ATGList"))
        if (k.first.rfind("ATGName_", 0) == 0 && k.second == group) ++n;
    return n;
}

class ConcurrencyTest : public e2e::AdapterTest {
protected:
    std::string tmpIni() const { return traceDir() + "/tmp.ini"; }
    std::string atgIni() const { return traceDir() + "/atg.ini"; }
    std::string patternIni() const { return traceDir() + "/pattern.ini"; }
    std::string lockFile() const {
        return traceDir() + "/" + std::string(PAIRINFO_LOCK_NAME) + ".lock";
    }

    // Work files as a run finds them at the start of each phase: besides the
    // processes' own entries, a section of an array no process uses, a
    // stored group, and chains that no process records.
    void seedWorkFiles(const std::vector<Proc>& procs) {
        writeText(tmpIni(), "[IdleArray]\n0100=0,4,2,7,34,IDLEG\n");
        writeText(atgIni(),
                  "[ATGList]\ncount=1\nATGName_0=IDLEG\n[IDLEG]\ncount=1\npair_0=idm idr\n");
        std::string chains = "[idr]\nLD1=(0100)idm\nLD2=(0101)idl\nLD3=(0200)idr\nLD4=(0201)idrl\n";
        for (const Proc& d : procs) {
            // A group device's chain is dropped by its first test start; the
            // other one stays.
            for (const std::string& section : {d.rvs[1], d.keepChain})
                chains += "[" + section + "]\nLD1=(00a0)" + d.mvs[1] + "\nLD2=(00a1)x" +
                          twoDigits(d.index) + "\nLD3=(00a2)" + section + "\nLD4=(00a3)y" +
                          twoDigits(d.index) + "\n";
        }
        writeText(patternIni(), chains);
    }

    OwnView ownView(const Proc& d) const {
        OwnView v;
        const platform::IniFile tmp = platform::iniLoad(tmpIni());
        const platform::IniFile atg = platform::iniLoad(atgIni());
        const platform::IniFile pattern = platform::iniLoad(patternIni());
        v.tmpSection = keysOf(tmp, d.arrayB);
        v.groupListed = timesListed(atg, d.group);
        v.groupSection = keysOf(atg, d.group);
        for (const std::string& section : {d.rvs[1], d.rvs[2], d.keepChain})
            if (pattern.hasSection(section)) v.chains[section] = keysOf(pattern, section);
        return v;
    }

    testsupport::Environment envFor(const std::string& runSite) {
        site = runSite;
        testsupport::Environment env = environment();
        env[veksim::EXPORT_LOCK_ENV] = std::string(PAIRINFO_LOCK_NAME) + ".lock";
        return env;
    }

    // One adapter run of a process; its pid comes from the shell that
    // execs the adapter's command (unshare, too, execs it: the same process).
    RunRecord runOne(const Proc& d, Step step, const testsupport::Environment& env) const {
        const Request req = requestFor(d, step);
        const std::string folder = inDir("p" + twoDigits(d.index));
        const std::string request = folder + "/request.xml";
        const std::string response = folder + "/response.xml";
        writeText(request, testsupport::requestXml(req.command, response, req.inner,
                                                   SRA_RESPONSE_NAMESPACE));
        std::error_code ec;
        fs::remove(response, ec);
        const auto began = std::chrono::steady_clock::now();
        std::vector<std::string> argv = {"/bin/sh", "-c", "echo $$ >&2; exec \"$0\" \"$@\""};
        const std::vector<std::string> adapter = adapterCommand({request, traceDir()});
        argv.insert(argv.end(), adapter.begin(), adapter.end());
        const testsupport::SpawnResult child = testsupport::spawn(argv, dir(), env, 600);
        RunRecord r;
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        r.step = step;
        r.exitCode = child.started && !child.timedOut ? child.exitCode : -1;
        r.err = child.err;
        r.pid = std::atoi(child.err.c_str());
        r.responseWritten = fs::exists(response, ec);
        if (r.responseWritten) r.response = readText(response);
        return r;
    }
};

struct ProcResult {
    std::vector<RunRecord> runs;
    std::vector<std::string> problems;
};

TEST_F(ConcurrencyTest, ManyAdaptersOnOneTraceFolderLoseNothing) {
    const int processes = countFromEnv("VEKSRA_CONCURRENCY_PROCESSES", kDefaultProcesses);
    const int runs = countFromEnv("VEKSRA_CONCURRENCY_RUNS", kDefaultRuns);
    std::vector<Proc> procs;
    for (int p = 0; p < processes; ++p) procs.push_back(makeProc(p));
    const std::string initialState = veksim::serializeState(buildScenario(procs));
    setConfig("/Config/AdapterCapabilities/Features/DPS", "true");
    for (const Proc& d : procs) fs::create_directory(inDir("p" + twoDigits(d.index)));
    const testsupport::Environment recoveryEnv = envFor("recovery");
    const testsupport::Environment primaryEnv = envFor("primary");
    const auto envOf = [&](const Proc& d, Step s) -> const testsupport::Environment& {
        return requestFor(d, s).site == "recovery" ? recoveryEnv : primaryEnv;
    };
    const auto offsetOf = [](const Proc& d) {
        return kOffsets[d.index % (sizeof kOffsets / sizeof kOffsets[0])];
    };

    // Alone: the first process of each shape runs each distinct request
    // once, one process after the other. Its responses and the work-file
    // entries of its test start, with its names as placeholders, are the
    // reference of every process of its shape.
    writeState(initialState);
    seedWorkFiles(procs);
    const std::size_t shapes = std::min<std::size_t>(2, procs.size());
    std::vector<std::map<Step, std::string>> solo(shapes);
    std::vector<std::map<Step, int>> soloExit(shapes);
    std::vector<OwnView> startedView(shapes);
    std::map<Step, double> soloSeconds;  // mean over the solo processes
    for (std::size_t shape = 0; shape < shapes; ++shape) {
        const Proc& d = procs[shape];
        ASSERT_EQ(d.shape(), shape);
        for (Step s : kSoloOrder) {
            const RunRecord r = runOne(d, s, envOf(d, s));
            soloSeconds[s] += r.seconds / double(shapes);
            ASSERT_TRUE(r.responseWritten) << stepName(s) << " of process " << d.index << "\n"
                                           << r.err;
            solo[shape][s] = normalised(r.response, d);
            soloExit[shape][s] = r.exitCode;
            if (isStart(s))
                startedView[shape] =
                    renamed(ownView(d), [&d](const std::string& t) { return d.placeheld(t); });
        }
        ASSERT_FALSE(startedView[shape].tmpSection.empty())
            << "the test start saved no state of process " << d.index;
        ASSERT_FALSE(startedView[shape].groupSection.empty())
            << "the test start recorded no group of process " << d.index;
    }

    // Together, on the array and work files as they were before.
    writeState(initialState);
    for (const char* name : {"Veksra0.trc", "Veksra1.trc"}) fs::remove(traceDir() + "/" + name);
    seedWorkFiles(procs);
    const std::string seededTmp = readText(tmpIni());
    const std::size_t journalBefore = readText(journalPath()).size();
    std::vector<ProcResult> results(procs.size());
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (const Proc& d : procs) {
        threads.emplace_back([&, d] {
            ProcResult& out = results[std::size_t(d.index)];
            OwnView expected = ownView(d);
            for (int k = 0; k < runs; ++k) {
                const Step s = stepOf(k, offsetOf(d));
                RunRecord r = runOne(d, s, envOf(d, s));
                const std::string where = "process " + std::to_string(d.index) + " run " +
                                          std::to_string(k) + " (" + stepName(s) + ")";
                const std::string& reference = solo[d.shape()].at(referenceOf(s));
                if (r.exitCode != soloExit[d.shape()].at(referenceOf(s)))
                    out.problems.push_back(where + ": exit code " + std::to_string(r.exitCode));
                if (!r.responseWritten) {
                    out.problems.push_back(where + ": no response");
                } else if (normalised(r.response, d) != reference) {
                    out.problems.push_back(
                        where + ": response differs from the solo run of its shape:\n" +
                        testsupport::xmlDiff(reference, normalised(r.response, d)));
                }
                // What this process's own runs leave in the work files.
                if (isStart(s)) {
                    expected = renamed(startedView[d.shape()],
                                       [&d](const std::string& t) { return d.named(t); });
                } else if (isStop(s)) {
                    expected.tmpSection.clear();
                }
                const OwnView seen = ownView(d);
                if (!(seen == expected))
                    out.problems.push_back(where + ": work files hold " + describe(seen) +
                                           ", expected " + describe(expected));
                out.runs.push_back(std::move(r));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("[ figures  ] %d processes x %d runs in %.1f s\n", processes, runs, seconds);

    std::map<Step, std::pair<double, int>> together;
    for (const ProcResult& result : results)
        for (const RunRecord& r : result.runs) {
            together[referenceOf(r.step)].first += r.seconds;
            ++together[referenceOf(r.step)].second;
        }
    for (const auto& step : together)
        std::printf("[ figures  ] %-30s alone %6.1f s, together %6.1f s (mean of %d)\n",
                    stepName(step.first), soloSeconds[step.first],
                    step.second.first / step.second.second, step.second.second);

    std::set<int> pids;
    for (std::size_t p = 0; p < results.size(); ++p) {
        for (const std::string& problem : results[p].problems) ADD_FAILURE() << problem;
        for (const RunRecord& r : results[p].runs) {
            EXPECT_GT(r.pid, 0) << "no process id of a run of process " << p << ": " << r.err;
            pids.insert(r.pid);
        }
    }

    // Trace: every line whole, with its prefix and the id of one of the runs
    // of this phase; nothing after the last line end.
    const std::regex prefix(R"(^\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} :\[(\d{4,})_\d{3}_\d{5}\] )");
    const std::regex another(R"(\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} :\[\d{4,}_\d{3}_\d{5}\] )");
    std::size_t lines = 0, traceBytes = 0, badLines = 0;
    for (const char* name : {"Veksra0.trc", "Veksra1.trc"}) {
        const std::string text = readText(traceDir() + "/" + name);
        traceBytes += text.size();
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t end = text.find("\r\n", pos);
            if (end == std::string::npos) {
                ADD_FAILURE() << name << ": text after the last line end: " << text.substr(pos);
                break;
            }
            const std::string line = text.substr(pos, end - pos);
            pos = end + 2;
            ++lines;
            std::smatch m;
            const bool whole =
                std::regex_search(line, m, prefix) && line.find('\r') == std::string::npos &&
                !std::regex_search(line.begin() + m.length(0), line.end(), another) &&
                pids.count(std::atoi(m[1].str().c_str())) == 1;
            if (!whole && ++badLines <= 10) ADD_FAILURE() << name << ": torn line: " << line;
        }
    }
    EXPECT_EQ(badLines, 0u) << "torn or foreign trace lines out of " << lines;
    std::printf("[ figures  ] %zu trace lines (%zu bytes left in the two files), %zu torn\n", lines,
                traceBytes, badLines);

    // What each process's runs leave: a test opened and not yet stopped
    // keeps its tmp.ini section and its separated pairs; a test start records
    // the group and drops the chain of its group device.
    std::vector<bool> started(procs.size(), false), testOpen(procs.size(), false);
    std::set<int> exportingPids;
    for (std::size_t p = 0; p < procs.size(); ++p) {
        for (const RunRecord& r : results[p].runs) {
            if (isStart(r.step)) started[p] = testOpen[p] = true;
            if (isStop(r.step)) testOpen[p] = false;
            if (exports(r.step)) exportingPids.insert(r.pid);
        }
    }

    // Work files: each process's part is checked after every run above; here
    // the whole files, with the entries of no process as seeded.
    const platform::IniFile tmp = platform::iniLoad(tmpIni());
    EXPECT_EQ(keysOf(tmp, "IdleArray"), keysOf(platform::IniFile::parse(seededTmp), "IdleArray"));
    std::set<std::string> expectedTmpSections = {"IdleArray"};
    std::set<std::string> expectedGroups = {"IDLEG"};
    std::set<std::string> expectedChains = {"idr"};
    for (std::size_t p = 0; p < procs.size(); ++p) {
        if (testOpen[p]) expectedTmpSections.insert(procs[p].arrayB);
        if (started[p]) expectedGroups.insert(procs[p].group);
        if (!started[p]) expectedChains.insert(procs[p].rvs[1]);
        expectedChains.insert(procs[p].keepChain);
    }
    const std::vector<std::string> tmpSections = tmp.sectionNames();
    EXPECT_EQ(std::set<std::string>(tmpSections.begin(), tmpSections.end()), expectedTmpSections);

    const platform::IniFile atg = platform::iniLoad(atgIni());
    std::multiset<std::string> listed;
    for (const auto& k : atg.sectionKeys("ATGList"))
        if (k.first.rfind("ATGName_", 0) == 0) listed.insert(k.second);
    EXPECT_EQ(listed, std::multiset<std::string>(expectedGroups.begin(), expectedGroups.end()));
    EXPECT_EQ(atg.get("ATGList", "count"), std::to_string(expectedGroups.size()));
    EXPECT_EQ(keysOf(atg, "IDLEG"), (Keys{{"count", "1"}, {"pair_0", "idm idr"}}));

    const platform::IniFile pattern = platform::iniLoad(patternIni());
    const std::vector<std::string> chainSections = pattern.sectionNames();
    EXPECT_EQ(std::set<std::string>(chainSections.begin(), chainSections.end()), expectedChains);
    EXPECT_EQ(keysOf(pattern, "idr"), (Keys{{"LD1", "(0100)idm"},
                                            {"LD2", "(0101)idl"},
                                            {"LD3", "(0200)idr"},
                                            {"LD4", "(0201)idrl"}}));

    // The export lock: every export ran while its own adapter held it, and
    // every run that reads the export made one.
    std::size_t exportLines = 0;
    std::set<int> exportedBy;
    for (const std::string& line : splitLines(readText(journalPath()).substr(journalBefore))) {
        if (line.rfind("export\t", 0) != 0) continue;
        ++exportLines;
        EXPECT_NE(line.find("\tlock=held"), std::string::npos) << line;
        const std::size_t at = line.find("adapter=");
        const int pid = at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 8);
        EXPECT_EQ(pids.count(pid), 1u) << "an export started by no run of this test: " << line;
        exportedBy.insert(pid);
    }
    for (int pid : exportingPids)
        EXPECT_EQ(exportedBy.count(pid), 1u) << "run " << pid << " made no export";
    std::printf("[ figures  ] %zu exports, each under its adapter's lock\n", exportLines);

    // The array: every pair back as it was, except those of an open test.
    veksim::State after, before;
    std::string error;
    ASSERT_TRUE(veksim::parseState(readText(statePath()), after, error)) << error;
    ASSERT_TRUE(veksim::parseState(initialState, before, error)) << error;
    ASSERT_EQ(after.pairs.size(), before.pairs.size());
    const auto pairText = [](const veksim::Pair& p) {
        return p.mv + ">" + p.rv + " " + veksim::activityName(p.activity) + " rvacc " +
               std::to_string(int(p.rvAccess)) + " " + p.atg;
    };
    for (std::size_t i = 0; i < after.pairs.size(); ++i) {
        const std::size_t owner = std::size_t(std::atoi(before.pairs[i].mv.c_str() + 1));
        if (owner < testOpen.size() && testOpen[owner]) continue;
        EXPECT_EQ(pairText(after.pairs[i]), pairText(before.pairs[i]));
    }
}

}  // namespace
