// Replication-maintenance commands of the built adapter against generated
// scenarios of 64, 256 and 1024 source devices, as plain remote pairs and as
// AT groups of sixteen (half of them journal groups), all separated with a
// difference left to copy. Per command, shape and size: wall time less the
// fixed waits, the adapter's own CPU time (the stand-in library runs inside
// it), its tools' CPU time, tool runs, library calls and response bytes, in
// total and per device. Targets: own CPU per device at 1024 within 1.5 times
// that at 64; tool runs and library calls per device constant; one wait per
// run. Further maintenance commands add a row to COMMANDS. BM_Cycle runs the
// whole protection cycle over one generated pair of arrays (see below).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_run.h"
#include "model/builder.h"
#include "model/store.h"
#include "model/sync_generate.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using benchrun::RunFigures;

// One maintenance command: its request element and the seconds it waits on purpose.
struct Command {
    const char* name;
    const char* params;
    bool syncIds;        // each device carries its "<LDN>-sync"
    double waitSeconds;  // fixed waits of one run, taken off the wall time
};

const Command COMMANDS[] = {
    {"syncOnce", "SyncOnceParameters", false, 10.0},
    {"querySyncStatus", "QuerySyncStatusParameters", true, 10.0},
};

enum Shape { PAIRS = 0, GROUPS = 1 };
const char* const SHAPE_NAMES[] = {"pairs", "groups16"};

// (command, shape, devices) -> figures.
std::map<std::tuple<int, int, int>, RunFigures> g_results;

using benchrun::readAll;

using benchrun::writeAll;

std::string hex4(uint32_t v) {
    char buf[16];  // room for any 32-bit value, so the optimiser sees no truncation
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

// A prepared folder: configuration, request and the generated state, written
// again before every run so each run starts from separated pairs.
struct Scenario {
    std::string dir;
    int devices = 0;
    veksim::State state;

    Scenario(const Command& cmd, int shape, int count) : devices(count) {
        char pattern[] = "/tmp/veksra-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        fs::create_directory(dir + "/trace");
        fs::copy_file(std::string(SOURCE_DIR) + "/config/oem.xml", dir + "/oem.xml");
        veksim::SyncScenarioOptions o;
        o.devices = count;
        o.groupSize = shape == GROUPS ? 16 : 0;
        state = veksim::generateSyncScenario(o);
        std::string devicesXml;
        for (int k = 0; k < count; ++k) {
            const std::string ldn = hex4(veksim::genSyncLdn(k));
            devicesXml += "<SourceDevice id=\"(" + ldn + ")" + veksim::genSyncMv(k) + "\"" +
                          (cmd.syncIds ? " syncId=\"" + ldn + "-sync\"" : std::string()) + "/>";
        }
        writeAll(dir + "/request.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<Command xmlns=\"http://www.example.com/srm/sra/v2\"><Name>" +
                     std::string(cmd.name) + "</Name><OutputFile>" + dir +
                     "/response.xml</OutputFile><" + cmd.params + "><ArrayId>" +
                     veksim::makeSaa(1) + "</ArrayId><PeerArrayId>" + veksim::makeSaa(2) +
                     "</PeerArrayId><SourceDevices>" + devicesXml + "</SourceDevices></" +
                     cmd.params + "></Command>\n");
    }
    ~Scenario() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void reset() const {
        std::string error;
        veksim::State copy = state;  // saving stamps the generation into the state
        if (!veksim::saveState(dir + "/array.state", copy, error)) {
            std::fprintf(stderr, "cannot write the scenario: %s\n", error.c_str());
            std::exit(1);
        }
        fs::remove(dir + "/array.state.journal");
        fs::remove(dir + "/response.xml");
        for (const auto& e : fs::directory_iterator(dir + "/trace")) fs::remove_all(e.path());
    }
};

// Starts the adapter in the scenario's folder and reads its own and its
// children's CPU time from /proc before reaping it.
template <typename AnyScenario>
RunFigures runAdapter(const AnyScenario& sc, const char* site = "primary") {
    RunFigures f;
    sc.reset();
    f = benchrun::runAdapterIn(sc.dir, sc.dir + "/request.xml", site);
    return f;
}

void BM_Maintenance(benchmark::State& state) {
    const int command = static_cast<int>(state.range(0));
    const int shape = static_cast<int>(state.range(1));
    const int devices = static_cast<int>(state.range(2));
    const Command& cmd = COMMANDS[command];
    state.SetLabel(std::string(cmd.name) + "/" + SHAPE_NAMES[shape]);
    const Scenario sc(cmd, shape, devices);
    g_results[{command, shape, devices}] =
        benchrun::measureCommand(state, devices, cmd.waitSeconds, [&] { return runAdapter(sc); });
}

// ---- reverse commands ------------------------------------------------------------
// prepareReverseReplication on the primary site over the generated groups of
// sixteen (half journal groups), and reverseReplication on the recovery site
// after it: the old groups gone, atg.ini holding them as a test failover
// records them.
const char* const REVERSE_NAMES[] = {"prepareReverseReplication", "reverseReplication"};
// Per command, its runs by device count.
std::vector<benchrun::CommandRuns> g_reverseRuns = {
    {REVERSE_NAMES[0], std::string(REVERSE_NAMES[0]) + "/groups16", {}},
    {REVERSE_NAMES[1], std::string(REVERSE_NAMES[1]) + "/groups16", {}},
};

struct ReverseScenario {
    std::string dir;
    veksim::State state;
    std::string atgIni;

    ReverseScenario(int command, int count) {
        char pattern[] = "/tmp/veksra-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        fs::create_directory(dir + "/trace");
        fs::copy_file(std::string(SOURCE_DIR) + "/config/oem.xml", dir + "/oem.xml");
        veksim::SyncScenarioOptions o;
        o.devices = count;
        o.groupSize = 16;
        state = veksim::generateSyncScenario(o);
        const bool reverse = command == 1;
        std::string devicesXml;
        for (int k = 0; k < count; ++k) {
            const std::string name = reverse ? veksim::genSyncRv(k) : veksim::genSyncMv(k);
            uint32_t ldn = 0;
            for (const veksim::LogicalDisk& ld : state.lds)
                if (ld.name == name) ldn = ld.ldn;
            devicesXml += "<Device id=\"(" + hex4(ldn) + ")" + name + "\"/>";
        }
        if (reverse) {
            // atg.ini as a test failover wrote it, then the groups taken apart.
            atgIni = "[ATGList]\ncount=" + std::to_string(state.atgs.size()) + "\n";
            for (std::size_t g = 0; g < state.atgs.size(); ++g)
                atgIni += "ATGName_" + std::to_string(g) + "=" + state.atgs[g].name + "\n";
            for (const veksim::AtGroup& a : state.atgs) {
                atgIni += "[" + a.name + "]\n";
                if (a.hasJournal())
                    atgIni += "Con_JBVName=" + a.jbvMv + "\nCon_JNL-BUF=" + a.jbufMv +
                              "\nDis_JBVName=" + a.jbvRv + "\nDis_JNL-BUF=" + a.jbufRv + "\n";
                int n = 0;
                for (const veksim::Pair& p : state.pairs)
                    if (p.atg == a.name)
                        atgIni += "pair_" + std::to_string(n++) + "=" + p.mv + " " + p.rv + "\n";
                atgIni += "count=" + std::to_string(n) + "\n";
            }
            state.pairs.clear();
            state.atgs.clear();
        }
        const char* params =
            reverse ? "ReverseReplicationParameters" : "PrepareReverseReplicationParameters";
        writeAll(dir + "/request.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<Command xmlns=\"http://www.example.com/srm/sra/v2\"><Name>" +
                     std::string(REVERSE_NAMES[command]) + "</Name><OutputFile>" + dir +
                     "/response.xml</OutputFile><" + params + "><ArrayId>" +
                     veksim::makeSaa(reverse ? 2 : 1) + "</ArrayId><PeerArrayId>" +
                     veksim::makeSaa(reverse ? 1 : 2) + "</PeerArrayId><Devices>" + devicesXml +
                     "</Devices></" + params + "></Command>\n");
    }
    ~ReverseScenario() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void reset() const {
        std::string error;
        veksim::State copy = state;
        if (!veksim::saveState(dir + "/array.state", copy, error)) {
            std::fprintf(stderr, "cannot write the scenario: %s\n", error.c_str());
            std::exit(1);
        }
        fs::remove(dir + "/array.state.journal");
        fs::remove(dir + "/response.xml");
        for (const auto& e : fs::directory_iterator(dir + "/trace")) fs::remove_all(e.path());
        if (!atgIni.empty()) writeAll(dir + "/trace/atg.ini", atgIni);
    }
};

void BM_Reverse(benchmark::State& state) {
    const int command = static_cast<int>(state.range(0));
    const int devices = static_cast<int>(state.range(1));
    state.SetLabel(std::string(REVERSE_NAMES[command]) + "/groups16");
    const ReverseScenario sc(command, devices);
    g_reverseRuns[std::size_t(command)].bySize[devices] = benchrun::measureCommand(
        state, devices, 0, [&] { return runAdapter(sc, command == 1 ? "recovery" : "primary"); });
}

void reverseCases(benchmark::internal::Benchmark* b) {
    for (int command : {0, 1})
        for (int devices : {64, 256, 1024}) b->Args({command, devices});
}
BENCHMARK(BM_Reverse)
    ->Apply(reverseCases)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- restoreReplication ------------------------------------------------------------
// restoreReplication on the primary site over the generated separated devices:
// plain pairs (one replicate each) and AT groups of sixteen without journal
// (one group replicate per group; the later devices of a group only query
// their pair again).
const char* const RESTORE_SHAPES[] = {"pairs", "groups16"};
// Per shape, its runs by device count.
std::vector<benchrun::CommandRuns> g_restoreRuns = {
    {"restoreReplication/pairs", "restoreReplication/pairs", {}},
    {"restoreReplication/groups16", "restoreReplication/groups16", {}},
};

struct RestoreScenario {
    std::string dir;
    veksim::State state;

    RestoreScenario(int shape, int count) {
        char pattern[] = "/tmp/veksra-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        fs::create_directory(dir + "/trace");
        fs::copy_file(std::string(SOURCE_DIR) + "/config/oem.xml", dir + "/oem.xml");
        veksim::SyncScenarioOptions o;
        o.devices = count;
        o.groupSize = shape == GROUPS ? 16 : 0;
        state = veksim::generateSyncScenario(o);
        // Every group restorable: journal groups become plain ones.
        for (veksim::AtGroup& g : state.atgs) {
            g.jbvMv.clear();
            g.jbufMv.clear();
            g.jbvRv.clear();
            g.jbufRv.clear();
            g.copyMode = veksim::AtgCopyMode::Sync;
        }
        for (veksim::Pair& p : state.pairs) p.copyControl = veksim::CopyControl::Sync;
        std::string devicesXml;
        for (int k = 0; k < count; ++k)
            devicesXml += "<Device id=\"(" + hex4(veksim::genSyncLdn(k)) + ")" +
                          veksim::genSyncMv(k) + "\"/>";
        writeAll(
            dir + "/request.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Command xmlns=\"http://www.example.com/srm/sra/v2\"><Name>restoreReplication</Name>"
            "<OutputFile>" +
                dir + "/response.xml</OutputFile><RestoreReplicationParameters><ArrayId>" +
                veksim::makeSaa(1) + "</ArrayId><PeerArrayId>" + veksim::makeSaa(2) +
                "</PeerArrayId><Devices>" + devicesXml +
                "</Devices></RestoreReplicationParameters></Command>\n");
    }
    ~RestoreScenario() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void reset() const {
        std::string error;
        veksim::State copy = state;
        if (!veksim::saveState(dir + "/array.state", copy, error)) {
            std::fprintf(stderr, "cannot write the scenario: %s\n", error.c_str());
            std::exit(1);
        }
        fs::remove(dir + "/array.state.journal");
        fs::remove(dir + "/response.xml");
        for (const auto& e : fs::directory_iterator(dir + "/trace")) fs::remove_all(e.path());
    }
};

void BM_Restore(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const int devices = static_cast<int>(state.range(1));
    state.SetLabel(std::string("restoreReplication/") + RESTORE_SHAPES[shape]);
    const RestoreScenario sc(shape, devices);
    const auto everyDeviceRestored = [&](const RunFigures& f) -> const char* {
        const std::string response = readAll(sc.dir + "/response.xml");
        std::size_t restored = 0;
        for (std::size_t at = response.find("<Success"); at != std::string::npos;
             at = response.find("<Success", at + 1))
            ++restored;
        return f.exitCode != 0 || restored != std::size_t(devices) ? "not every device was restored"
                                                                   : nullptr;
    };
    g_restoreRuns[std::size_t(shape)].bySize[devices] = benchrun::measureCommand(
        state, devices, 0, [&] { return runAdapter(sc); }, everyDeviceRestored);
}

void restoreCases(benchmark::internal::Benchmark* b) {
    for (int shape : {PAIRS, GROUPS})
        for (int devices : {64, 256, 1024}) b->Args({shape, devices});
}
BENCHMARK(BM_Restore)
    ->Apply(restoreCases)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- the whole cycle ---------------------------------------------------------------
// The protection cycle as the orchestrator drives it, one command after the
// other on one generated pair of arrays: seven in eight devices in AT groups
// of sixteen (every other group a journal group), the rest half pattern-1
// pairs and half pattern-2 chains (local, remote, local). Each step starts
// from what the previous one left (array state and work files); the fail
// back (restoreReplication) starts from what the failover left. Per step:
// wall time, the adapter's CPU, tool runs per device, and the wall time
// projected at a real array's 1.5 s per tool run against the orchestrator's
// 300 s.
constexpr double kRealToolSeconds = 1.5;
constexpr double kOrchestratorLimit = 300.0;
const char* const CY_ARRAY_A = "CyArrayA";  // protected site "primary"
const char* const CY_ARRAY_B = "CyArrayB";  // recovery site "recovery"

struct CycleStep {
    const char* name;
    const char* request;  // file in the scenario folder
    const char* site;
    double waitSeconds;  // fixed waits of one run
};

const CycleStep CYCLE[] = {
    {"testFailoverStart", "start.xml", "recovery", 0},
    {"testFailoverStop", "stop.xml", "recovery", 0},
    {"failover(split)", "failover.xml", "recovery", 0},
    {"prepareReverseReplication", "prereverse.xml", "primary", 0},
    {"reverseReplication", "reverse.xml", "recovery", 0},
    {"syncOnce", "sync.xml", "recovery", 10.0},
    {"querySyncStatus", "query.xml", "recovery", 10.0},
    {"restoreReplication", "restore.xml", "primary", 0},
};
constexpr int kCycleSteps = int(sizeof CYCLE / sizeof CYCLE[0]);
constexpr int kRestoreStep = kCycleSteps - 1;
constexpr int kFailoverStep = 2;
constexpr int kReverseStep = 4;

struct CycleFigures {
    RunFigures run;
    long errors = 0;                     // device or command errors in the response
    std::map<std::string, long> byTool;  // tool runs by tool and first option
};
std::map<std::pair<int, int>, CycleFigures> g_cycleResults;  // (devices, step)

std::string numbered5(const char* prefix, int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%05d", prefix, n);
    return buf;
}

veksim::State generateCycleScenario(int count) {
    veksim::ScenarioBuilder b;
    b.setting("default_site", "primary");
    b.array(CY_ARRAY_A, "primary");
    b.array(CY_ARRAY_B, "recovery");
    b.link(CY_ARRAY_A, CY_ARRAY_B);
    const int others = count / 8, singles = others / 2, grouped = count - others;
    const int groups = (grouped + 15) / 16;
    for (int g = 0; g < groups; ++g) {
        veksim::AtGroup& atg =
            b.atg(numbered5(g % 2 == 1 ? "CJ" : "CG", g), CY_ARRAY_A, CY_ARRAY_B);
        if (g % 2 == 1) {
            atg.copyMode = veksim::AtgCopyMode::Journal;
            atg.jbvMv = numbered5("jm", g);
            atg.jbvRv = numbered5("jr", g);
            atg.jbufMv = atg.jbufRv = "1048576";
            b.ld(CY_ARRAY_A, uint32_t(0x8000 + g), atg.jbvMv, "1.0 GB");
            b.ld(CY_ARRAY_B, uint32_t(0x8000 + g), atg.jbvRv, "1.0 GB");
        }
    }
    for (int k = 0; k < count; ++k) {
        const std::string mv = numbered5("m", k), rv = numbered5("r", k);
        b.ld(CY_ARRAY_A, uint32_t(0x100 + k), mv);
        b.ld(CY_ARRAY_B, uint32_t(0x100 + k), rv);
        if (k < grouped) {
            const int g = k / 16;
            veksim::Pair& p = b.pair(mv, rv, numbered5(g % 2 == 1 ? "CJ" : "CG", g));
            if (g % 2 == 1) p.copyControl = veksim::CopyControl::Journal;
        } else if (k < grouped + singles) {
            b.pair(mv, rv);
        } else {
            // Pattern 2: mv > ml => rv > rl.
            const std::string ml = numbered5("ml", k), rl = numbered5("rl", k);
            b.ld(CY_ARRAY_A, uint32_t(0x4000 + k), ml);
            b.ld(CY_ARRAY_B, uint32_t(0x4000 + k), rl);
            b.pair(mv, ml);
            b.pair(ml, rv).copyControl = veksim::CopyControl::Background;
            b.pair(rv, rl);
        }
    }
    return b.state();
}

struct CycleScenario {
    std::string dir;
    int devices = 0;

    explicit CycleScenario(int count) : devices(count) {
        char pattern[] = "/tmp/veksra-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        fs::create_directory(dir + "/trace");
        fs::copy_file(std::string(SOURCE_DIR) + "/config/oem.xml", dir + "/oem.xml");
        veksim::State state = generateCycleScenario(count);
        std::string error;
        if (!veksim::saveState(dir + "/array.state", state, error)) {
            std::fprintf(stderr, "cannot write the scenario: %s\n", error.c_str());
            std::exit(1);
        }
        const std::string a = veksim::makeSaa(1), b = veksim::makeSaa(2);
        std::string sources, targets, syncSources, querySources, restoreDevices;
        for (int k = 0; k < count; ++k) {
            const std::string ldn = hex4(uint32_t(0x100 + k));
            const std::string source = "(" + ldn + ")" + numbered5("m", k);
            const std::string target = "(" + ldn + ")" + numbered5("r", k);
            sources += "<Device id=\"" + source + "\"/>";
            targets += "<TargetDevice key=\"" + target + "\"/>";
            // After the reverse the former targets are the sources.
            syncSources += "<SourceDevice id=\"" + target + "\"/>";
            querySources += "<SourceDevice id=\"" + target + "\" syncId=\"" + ldn + "-sync\"/>";
            restoreDevices += "<Device id=\"" + source + "\"/>";
        }
        std::string reverseDevices;
        for (int k = 0; k < count; ++k)
            reverseDevices +=
                "<Device id=\"(" + hex4(uint32_t(0x100 + k)) + ")" + numbered5("r", k) + "\"/>";
        const auto write = [&](const char* file, const char* name, const std::string& inner) {
            writeAll(dir + "/" + file,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<Command xmlns=\"http://www.example.com/srm/sra/v2\"><Name>" +
                         std::string(name) + "</Name><OutputFile>" + dir +
                         "/response.xml</OutputFile>" + inner + "</Command>\n");
        };
        const auto onB = [&](const char* params, const std::string& list) {
            return std::string("<") + params + "><ArrayId>" + b + "</ArrayId>" + list + "</" +
                   params + ">";
        };
        const auto pairOf = [&](const char* params, const std::string& own, const std::string& peer,
                                const std::string& list) {
            return std::string("<") + params + "><ArrayId>" + own + "</ArrayId><PeerArrayId>" +
                   peer + "</PeerArrayId>" + list + "</" + params + ">";
        };
        const std::string targetList = "<TargetDevices>" + targets + "</TargetDevices>";
        write("start.xml", "testFailoverStart", onB("TestFailoverStartParameters", targetList));
        write("stop.xml", "testFailoverStop", onB("TestFailoverStopParameters", targetList));
        write("failover.xml", "failover", onB("FailoverParameters", targetList));
        write("prereverse.xml", "prepareReverseReplication",
              pairOf("PrepareReverseReplicationParameters", a, b,
                     "<Devices>" + sources + "</Devices>"));
        write("reverse.xml", "reverseReplication",
              pairOf("ReverseReplicationParameters", b, a,
                     "<Devices>" + reverseDevices + "</Devices>"));
        write("sync.xml", "syncOnce",
              pairOf("SyncOnceParameters", b, a,
                     "<SourceDevices>" + syncSources + "</SourceDevices>"));
        write("query.xml", "querySyncStatus",
              pairOf("QuerySyncStatusParameters", b, a,
                     "<SourceDevices>" + querySources + "</SourceDevices>"));
        write("restore.xml", "restoreReplication",
              pairOf("RestoreReplicationParameters", a, b,
                     "<Devices>" + restoreDevices + "</Devices>"));
    }
    ~CycleScenario() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // One step from what the previous steps left; the trace files of the
    // earlier runs go, the work files stay.
    CycleFigures run(int step) const {
        fs::remove(dir + "/array.state.journal");
        fs::remove(dir + "/response.xml");
        for (const auto& e : fs::directory_iterator(dir + "/trace"))
            if (e.path().extension() != ".ini") fs::remove_all(e.path());
        CycleFigures f;
        f.run = benchrun::runAdapterIn(dir, dir + "/" + CYCLE[step].request, CYCLE[step].site);
        for (const auto& line : veksim::readJournal(dir + "/array.state"))
            if (line.size() > 1 && line[0] == "run")
                ++f.byTool[line[1] + (line.size() > 2 ? " " + line[2] : std::string())];
        const std::string response = readAll(dir + "/response.xml");
        for (std::size_t at = response.find("<Error"); at != std::string::npos;
             at = response.find("<Error", at + 1))
            ++f.errors;
        return f;
    }
    // reach "site": the former source array answers 'T' on the recovery site,
    // as a site whose storage server is gone does (the reverse run); "" again after.
    void setProtectedReach(const char* reach) const {
        veksim::State s;
        std::string error;
        if (!veksim::loadState(dir + "/array.state", s, error)) return;
        for (veksim::Array& arr : s.arrays)
            if (arr.name == CY_ARRAY_A) arr.reach = reach;
        if (!veksim::saveState(dir + "/array.state", s, error))
            std::fprintf(stderr, "cannot write the state: %s\n", error.c_str());
    }
    // Keeps (or puts back) the array state and work files under a name.
    void snapshot(const std::string& name, bool restore) const {
        const std::string keep = dir + "/" + name;
        if (!restore) {
            fs::remove_all(keep);
            fs::create_directory(keep);
        }
        const auto copy = [](const std::string& from, const std::string& to) {
            std::error_code ec;
            fs::remove(to, ec);
            if (fs::exists(from)) fs::copy_file(from, to, ec);
        };
        for (const char* f : {"tmp.ini", "atg.ini", "pattern.ini"}) {
            const std::string work = dir + "/trace/" + f, kept = keep + "/" + f;
            restore ? copy(kept, work) : copy(work, kept);
        }
        restore ? copy(keep + "/array.state", dir + "/array.state")
                : copy(dir + "/array.state", keep + "/array.state");
    }
};

void BM_Cycle(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    state.SetLabel("whole cycle");
    const CycleScenario sc(devices);
    double wall = 0;
    for (auto _ : state) {
        wall = 0;
        for (int step = 0; step < kCycleSteps; ++step) {
            if (step == kRestoreStep) sc.snapshot("after-failover", true);
            if (step == kReverseStep) sc.setProtectedReach("site");
            const CycleFigures f = sc.run(step);
            if (step == kReverseStep) sc.setProtectedReach("");
            if (step == kFailoverStep) sc.snapshot("after-failover", false);
            wall += f.run.wallSeconds;
            g_cycleResults[{devices, step}] = f;
            // Each step as it ends, so that a long run that is stopped still tells.
            std::fprintf(stderr,
                         "cycle %d: %s exit %d, %ld errors, wall %.1f s, own cpu %.3f s, "
                         "%ld tool runs\n",
                         devices, CYCLE[step].name, f.run.exitCode, f.errors, f.run.wallSeconds,
                         f.run.ownCpuSeconds, f.run.toolProcesses);
        }
        state.SetIterationTime(wall);
    }
}
BENCHMARK(BM_Cycle)->Arg(64)->Arg(256)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

void printCycle() {
    if (g_cycleResults.empty()) return;
    std::printf("\n%-26s %6s %4s %6s %8s %9s %7s %8s %9s %8s %s\n", "cycle step", "devs", "exit",
                "errors", "wall_s", "own_cpu_s", "runs", "runs/dev", "cpu_ms/dev", "proj_s",
                "within 300 s");
    for (const auto& [key, f] : g_cycleResults) {
        const auto [devices, step] = key;
        const double projected = double(f.run.toolProcesses) * kRealToolSeconds +
                                 f.run.ownCpuSeconds + CYCLE[step].waitSeconds;
        std::printf("%-26s %6d %4d %6ld %8.2f %9.3f %7ld %8.2f %10.3f %8.1f %s\n", CYCLE[step].name,
                    devices, f.run.exitCode, f.errors, f.run.wallSeconds, f.run.ownCpuSeconds,
                    f.run.toolProcesses, double(f.run.toolProcesses) / devices,
                    1e3 * f.run.ownCpuSeconds / devices, projected,
                    projected <= kOrchestratorLimit ? "yes" : "NO");
    }
    // Where the tool runs go: per device, by tool and first option.
    for (const auto& [key, f] : g_cycleResults) {
        const auto [devices, step] = key;
        std::printf("%s at %d devices:", CYCLE[step].name, devices);
        for (const auto& [tool, runs] : f.byTool)
            std::printf(" [%s] %.2f", tool.c_str(), double(runs) / devices);
        std::printf("\n");
    }
}

void allCases(benchmark::internal::Benchmark* b) {
    for (int command = 0; command < int(sizeof COMMANDS / sizeof COMMANDS[0]); ++command)
        for (int shape : {PAIRS, GROUPS})
            for (int devices : {64, 256, 1024}) b->Args({command, shape, devices});
}
BENCHMARK(BM_Maintenance)
    ->Apply(allCases)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-16s %-9s %6s %8s %9s %9s %7s %7s %9s | per device: %8s %8s %6s %6s %6s\n",
                "command", "shape", "devs", "wall-w_s", "own_cpu_s", "tool_cpu", "runs", "calls",
                "resp_B", "wall_ms", "cpu_ms", "runs", "calls", "resp_B");
    for (const auto& [key, f] : g_results) {
        const auto [command, shape, devices] = key;
        const double wall = f.wallSeconds - COMMANDS[command].waitSeconds;
        std::printf(
            "%-16s %-9s %6d %8.2f %9.3f %9.2f %7ld %7ld %9ld | %8.2f %8.3f %6.2f %6.2f %6.0f\n",
            COMMANDS[command].name, SHAPE_NAMES[shape], devices, wall, f.ownCpuSeconds,
            f.childCpuSeconds, f.toolProcesses, f.libraryCalls, f.responseBytes,
            1e3 * wall / devices, 1e3 * f.ownCpuSeconds / devices,
            double(f.toolProcesses) / devices, double(f.libraryCalls) / devices,
            double(f.responseBytes) / devices);
    }
    for (int command = 0; command < int(sizeof COMMANDS / sizeof COMMANDS[0]); ++command) {
        for (int shape : {PAIRS, GROUPS}) {
            const auto small = g_results.find({command, shape, 64});
            const auto big = g_results.find({command, shape, 1024});
            benchrun::printScaling(std::string(COMMANDS[command].name) + "/" + SHAPE_NAMES[shape],
                                   small == g_results.end() ? nullptr : &small->second,
                                   big == g_results.end() ? nullptr : &big->second);
        }
    }
    benchrun::printCommandRuns(g_reverseRuns);
    benchrun::printCommandRuns(g_restoreRuns);
    printCycle();
    return 0;
}
