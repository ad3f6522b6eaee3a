// testFailoverStart, testFailoverStop and failover (split) of the built
// adapter, one after the other, against generated scenarios of 64, 256 and
// 1024 replicas (half single pairs, half in AT groups of eight; 1024: 64
// groups). Per size and command: wall time, the adapter's own CPU time (the
// stand-in library runs inside it), its tool processes' CPU time, tool runs
// and library calls in total and per device, and the response size. The
// adapter's own CPU time per device at 1024 should stay within 1.5 times
// that at 64; tool runs per device should stay constant.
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
#include "model/failover_generate.h"
#include "model/store.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using benchrun::RunFigures;

// Figures per size and command.
std::map<std::pair<int, std::string>, RunFigures> g_results;

using benchrun::readAll;

using benchrun::writeAll;

long countOf(const std::string& text, const std::string& word) {
    long n = 0;
    for (std::size_t p = text.find(word); p != std::string::npos;
         p = text.find(word, p + word.size()))
        ++n;
    return n;
}

// One prepared folder per size: configuration, state, the three requests.
struct Scenario {
    std::string dir;
    int devices = 0;

    explicit Scenario(int count) : devices(count) {
        char pattern[] = "/tmp/veksra-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        fs::create_directory(dir + "/trace");
        fs::copy_file(std::string(SOURCE_DIR) + "/config/oem.xml", dir + "/oem.xml");
        veksim::FailoverScenarioOptions o;
        o.targets = count;
        std::vector<std::string> keys;
        veksim::State s = veksim::generateFailoverScenario(o, keys);
        std::string error;
        if (!veksim::saveState(dir + "/array.state", s, error)) {
            std::fprintf(stderr, "cannot write the scenario: %s\n", error.c_str());
            std::exit(1);
        }
        std::string targets;
        for (const std::string& k : keys) targets += "<TargetDevice key=\"" + k + "\"/>";
        const struct {
            const char* name;
            const char* params;
        } commands[] = {{"testFailoverStart", "TestFailoverStartParameters"},
                        {"testFailoverStop", "TestFailoverStopParameters"},
                        {"failover", "FailoverParameters"}};
        for (const auto& c : commands) {
            writeAll(dir + "/" + c.name + ".xml",
                     std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<Command xmlns=\"http://www.example.com/srm/sra/v2\"><Name>") +
                         c.name + "</Name><OutputFile>" + dir + "/response.xml</OutputFile><" +
                         c.params + "><ArrayId>" + veksim::foArraySaa(1) +
                         "</ArrayId><TargetDevices>" + targets + "</TargetDevices></" + c.params +
                         "></Command>\n");
        }
    }
    ~Scenario() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Starts the adapter in the scenario's folder and reads its own and its
// children's CPU time from /proc before reaping it.
RunFigures runAdapter(const Scenario& sc, const std::string& command) {
    RunFigures f;
    fs::remove(sc.dir + "/array.state.journal");
    fs::remove(sc.dir + "/response.xml");
    for (const auto& e : fs::directory_iterator(sc.dir + "/trace")) {
        if (e.path().extension() == ".trc") fs::remove(e.path());
    }

    f = benchrun::runAdapterIn(sc.dir, sc.dir + "/" + command + ".xml", "recovery");
    const std::string response = readAll(sc.dir + "/response.xml");
    f.devices = countOf(response, "<TargetDevice ");
    return f;
}

const char* const kCommands[] = {"testFailoverStart", "testFailoverStop", "failover"};

void BM_Failover(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    const Scenario sc(devices);
    double wall = 0;
    for (auto _ : state) {
        wall = 0;
        for (const char* command : kCommands) {
            const RunFigures f = runAdapter(sc, command);
            wall += f.wallSeconds;
            if (f.exitCode != 0) state.SkipWithError("the adapter failed");
            g_results[{devices, command}] = f;
        }
        state.SetIterationTime(wall);
    }
    for (const char* command : kCommands) {
        const RunFigures& f = g_results[{devices, command}];
        state.counters[std::string(command) + "_own_us_per_dev"] = 1e6 * f.ownCpuSeconds / devices;
        state.counters[std::string(command) + "_runs_per_dev"] = double(f.toolProcesses) / devices;
    }
}
BENCHMARK(BM_Failover)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%6s %-18s %8s %8s %10s %10s %8s %9s %8s %9s %9s %10s\n", "size", "command",
                "answered", "wall_s", "own_cpu_s", "tool_cpu_s", "own_us/d", "tool_runs", "runs/d",
                "lib_calls", "calls/d", "response_B");
    for (const auto& [key, f] : g_results) {
        const int n = key.first;
        std::printf("%6d %-18s %8ld %8.2f %10.3f %10.2f %8.1f %9ld %8.2f %9ld %9.2f %10ld\n", n,
                    key.second.c_str(), f.devices, f.wallSeconds, f.ownCpuSeconds,
                    f.childCpuSeconds, 1e6 * f.ownCpuSeconds / n, f.toolProcesses,
                    double(f.toolProcesses) / n, f.libraryCalls, double(f.libraryCalls) / n,
                    f.responseBytes);
    }
    for (const char* command : kCommands) {
        const auto small = g_results.find({64, command});
        const auto large = g_results.find({1024, command});
        if (small == g_results.end() || large == g_results.end() ||
            small->second.ownCpuSeconds <= 0)
            continue;
        const double ratio =
            (large->second.ownCpuSeconds / 1024) / (small->second.ownCpuSeconds / 64);
        std::printf("%s: own CPU per device, 1024 against 64: %.2f (target at most 1.5)\n", command,
                    ratio);
    }
    return 0;
}
