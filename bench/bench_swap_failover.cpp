// The swap failover's two commands of the built adapter against generated
// scenarios of 64, 256 and 1024 devices in 64 AT groups (half of them
// journal groups): prepareFailover on the protected site, and failover with
// the swap switch on at the recovery site, with atg.ini recorded by a
// testFailoverStart and testFailoverStop and the groups released by a
// prepareFailover beforehand. Per command and size: wall time, the adapter's
// own CPU time (the stand-in library runs inside it), its tools' CPU time,
// tool runs and library calls, in total and per device. Targets: own CPU per
// device at 1024 within 1.5 times that at 64; tool runs and library calls
// per device constant (atg.ini and the link listing read once per run).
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

const char* const COMMAND_NAMES[] = {"prepareFailover", "failover(swap)"};
std::map<std::pair<int, int>, RunFigures> g_results;  // (command, devices)

using benchrun::readAll;

using benchrun::writeAll;

std::string hex4(uint32_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

void saveOrDie(const std::string& path, const veksim::State& state) {
    std::string error;
    veksim::State copy = state;  // saving stamps the generation into the state
    if (!veksim::saveState(path, copy, error)) {
        std::fprintf(stderr, "cannot write the scenario: %s\n", error.c_str());
        std::exit(1);
    }
}

// Runs the adapter once in dir with the request file and reads its own and
// its children's CPU time from /proc before reaping it.
RunFigures runAdapter(const std::string& dir, const std::string& request, const char* site) {
    RunFigures f;
    fs::remove(dir + "/array.state.journal");
    fs::remove(dir + "/response.xml");
    f = benchrun::runAdapterIn(dir, dir + "/" + request, site);
    return f;
}

std::string request(const std::string& dir, const char* name, const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Command xmlns=\"http://www.example.com/srm/sra/v2\"><Name>" +
           std::string(name) + "</Name><OutputFile>" + dir + "/response.xml</OutputFile>" + inner +
           "</Command>\n";
}

// The folder of one size: the generated groups replicating, the requests of
// the four commands, and the two starting points (before prepareFailover;
// before the swap, with atg.ini).
struct Scenario {
    std::string dir;
    veksim::State protectedState;
    veksim::State recoveryState;
    std::string atgIni;
    bool ready = false;

    explicit Scenario(int count) {
        char pattern[] = "/tmp/veksra-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        fs::create_directory(dir + "/trace");
        std::string config = readAll(std::string(SOURCE_DIR) + "/config/oem.xml");
        const std::string off = "<DPS>false</DPS>";
        config.replace(config.find(off), off.size(), "<DPS>true</DPS>");
        writeAll(dir + "/oem.xml", config);

        veksim::SyncScenarioOptions o;
        o.devices = count;
        o.groupSize = count / 64;
        veksim::State state = veksim::generateSyncScenario(o);
        for (veksim::Pair& p : state.pairs) {
            p.activity = veksim::Activity::Replicate;
            p.sync = veksim::SyncState::Synchronized;
            p.diff = 0;
            p.rvSide.reset();
        }
        for (veksim::AtGroup& a : state.atgs) {
            a.state = veksim::AtgState::Replicated;
            a.distState.reset();
        }
        protectedState = state;

        std::string sources, targets;
        for (int k = 0; k < count; ++k) {
            const std::string mv = veksim::genSyncMv(k), rv = veksim::genSyncRv(k);
            uint32_t rvLdn = 0;
            for (const veksim::LogicalDisk& ld : state.lds)
                if (ld.name == rv) rvLdn = ld.ldn;
            sources += "<SourceDevice id=\"(" + hex4(veksim::genSyncLdn(k)) + ")" + mv + "\"/>";
            targets += "<TargetDevice key=\"(" + hex4(rvLdn) + ")" + rv + "\"/>";
        }
        const std::string a = veksim::makeSaa(1), b = veksim::makeSaa(2);
        auto withTargets = [&](const char* params) {
            return std::string("<") + params + "><ArrayId>" + b + "</ArrayId><TargetDevices>" +
                   targets + "</TargetDevices></" + params + ">";
        };
        writeAll(dir + "/start.xml",
                 request(dir, "testFailoverStart", withTargets("TestFailoverStartParameters")));
        writeAll(dir + "/stop.xml",
                 request(dir, "testFailoverStop", withTargets("TestFailoverStopParameters")));
        writeAll(dir + "/failover.xml",
                 request(dir, "failover", withTargets("FailoverParameters")));
        writeAll(dir + "/prepare.xml",
                 request(dir, "prepareFailover",
                         "<PrepareFailoverParameters><ArrayId>" + a + "</ArrayId><SourceDevices>" +
                             sources + "</SourceDevices></PrepareFailoverParameters>"));

        // The road to the swap: a test failover records atg.ini, then the
        // protected site releases the groups.
        saveOrDie(dir + "/array.state", protectedState);
        if (runAdapter(dir, "start.xml", "recovery").exitCode != 0) return;
        if (runAdapter(dir, "stop.xml", "recovery").exitCode != 0) return;
        atgIni = readAll(dir + "/trace/atg.ini");
        std::string error;
        if (!veksim::loadState(dir + "/array.state", protectedState, error)) return;
        if (runAdapter(dir, "prepare.xml", "primary").exitCode != 0) return;
        if (!veksim::loadState(dir + "/array.state", recoveryState, error)) return;
        ready = !atgIni.empty();
    }
    ~Scenario() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Puts back the starting point of the command.
    void reset(int command) const {
        saveOrDie(dir + "/array.state", command == 0 ? protectedState : recoveryState);
        for (const auto& e : fs::directory_iterator(dir + "/trace")) fs::remove_all(e.path());
        if (command == 1) writeAll(dir + "/trace/atg.ini", atgIni);
    }
};

void BM_SwapFailover(benchmark::State& state) {
    const int command = static_cast<int>(state.range(0));
    const int devices = static_cast<int>(state.range(1));
    state.SetLabel(std::string(COMMAND_NAMES[command]) + "/64groups");
    const Scenario sc(devices);
    if (!sc.ready) {
        state.SkipWithError("the scenario could not be prepared");
        for (auto _ : state) {
        }
        return;
    }
    g_results[{command, devices}] = benchrun::measureCommand(state, devices, 0, [&] {
        sc.reset(command);
        return runAdapter(sc.dir, command == 0 ? "prepare.xml" : "failover.xml",
                          command == 0 ? "primary" : "recovery");
    });
}

void cases(benchmark::internal::Benchmark* b) {
    for (int command : {0, 1})
        for (int devices : {64, 256, 1024}) b->Args({command, devices});
}
BENCHMARK(BM_SwapFailover)
    ->Apply(cases)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-16s %6s %8s %9s %9s %7s %7s | per device: %8s %8s %6s %6s\n", "command",
                "devs", "wall_s", "own_cpu_s", "tool_cpu", "runs", "calls", "wall_ms", "cpu_ms",
                "runs", "calls");
    for (const auto& [key, f] : g_results) {
        const auto [command, devices] = key;
        std::printf("%-16s %6d %8.2f %9.3f %9.2f %7ld %7ld | %8.2f %8.3f %6.2f %6.2f\n",
                    COMMAND_NAMES[command], devices, f.wallSeconds, f.ownCpuSeconds,
                    f.childCpuSeconds, f.toolProcesses, f.libraryCalls,
                    1e3 * f.wallSeconds / devices, 1e3 * f.ownCpuSeconds / devices,
                    double(f.toolProcesses) / devices, double(f.libraryCalls) / devices);
    }
    for (int command : {0, 1}) {
        const auto small = g_results.find({command, 64});
        const auto big = g_results.find({command, 1024});
        benchrun::printScaling(COMMAND_NAMES[command],
                               small == g_results.end() ? nullptr : &small->second,
                               big == g_results.end() ? nullptr : &big->second);
    }
    return 0;
}
