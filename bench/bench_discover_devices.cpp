// discoverDevices of the built adapter against generated scenarios of 512,
// 2048 and 8192 replicated LDs on the examined array (pattern-1 pairs in
// both directions, pattern-2 and pattern-4 cascades, 100 LD sets of 100 LUNs,
// one target in sixteen under test). Per size: wall time, the adapter's own
// CPU time (the stand-in library runs inside it), the CPU time of its tool
// processes, the tool processes and library calls of the simulator's
// journal, and the response size. The adapter's own CPU time per LD at 8192
// should stay within 1.5 times that at 512.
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
#include "model/hosts_generate.h"
#include "model/store.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using benchrun::RunFigures;

std::map<int, RunFigures> g_results;

using benchrun::readAll;

using benchrun::writeAll;

long countOf(const std::string& text, const std::string& word) {
    long n = 0;
    for (std::size_t p = text.find(word); p != std::string::npos;
         p = text.find(word, p + word.size()))
        ++n;
    return n;
}

// One prepared folder per size: configuration, state, request, tmp.ini.
struct Scenario {
    std::string dir;
    int lds = 0;

    explicit Scenario(int ldCount) : lds(ldCount) {
        char pattern[] = "/tmp/veksra-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        fs::create_directory(dir + "/trace");
        fs::copy_file(std::string(SOURCE_DIR) + "/config/oem.xml", dir + "/oem.xml");

        veksim::DiscoveryScenarioOptions o = veksim::discoveryScenarioForSize(ldCount);
        o.site = "primary";
        veksim::State s = veksim::generateDiscoveryScenario(o);
        std::string error;
        if (!veksim::saveState(dir + "/array.state", s, error)) {
            std::fprintf(stderr, "cannot write the scenario: %s\n", error.c_str());
            std::exit(1);
        }
        // Every sixteenth target of array A is under a test failover.
        std::string ini = "[" + std::string(veksim::GEN_ARRAY_A) + "]\n";
        for (const veksim::LogicalDisk& ld : s.lds) {
            if (ld.array == veksim::GEN_ARRAY_A && ld.name.rfind("ba", 0) == 0 &&
                ld.ldn % 16 == 0) {
                ini += veksim::ldnText(ld.ldn) + "=0,4,2,0,0,\n";
            }
        }
        writeAll(dir + "/trace/tmp.ini", ini);
        writeAll(dir + "/request.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<Command xmlns=\"http://www.example.com/srm/sra/v2\"><Name>discoverDevices</Name>"
                 "<OutputFile>" +
                     dir + "/response.xml</OutputFile><DiscoverDevicesParameters><ArrayId>" +
                     veksim::genArraySaa(0) + "</ArrayId><PeerArrayId>" + veksim::genArraySaa(1) +
                     "</PeerArrayId></DiscoverDevicesParameters></Command>\n");
    }
    ~Scenario() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Starts the adapter in the scenario's folder and reads its own and its
// children's CPU time from /proc before reaping it.
RunFigures runAdapter(const Scenario& sc) {
    RunFigures f;
    fs::remove(sc.dir + "/array.state.journal");
    fs::remove(sc.dir + "/response.xml");
    for (const auto& e : fs::directory_iterator(sc.dir + "/trace")) {
        if (e.path().extension() == ".trc") fs::remove(e.path());
    }

    f = benchrun::runAdapterIn(sc.dir, sc.dir + "/request.xml", "primary");
    const std::string response = readAll(sc.dir + "/response.xml");
    // Every source device holds one TargetDevice element too.
    f.devices = countOf(response, "<TargetDevice ");
    return f;
}

void BM_DiscoverDevices(benchmark::State& state) {
    const int lds = static_cast<int>(state.range(0));
    const Scenario sc(lds);
    RunFigures f;
    for (auto _ : state) {
        f = runAdapter(sc);
        state.SetIterationTime(f.wallSeconds);
    }
    if (f.exitCode != 0) state.SkipWithError("the adapter failed");
    g_results[lds] = f;
    state.counters["own_cpu_s"] = f.ownCpuSeconds;
    state.counters["child_cpu_s"] = f.childCpuSeconds;
    state.counters["own_cpu_us_per_ld"] = 1e6 * f.ownCpuSeconds / lds;
    state.counters["devices"] = static_cast<double>(f.devices);
    state.counters["tool_procs"] = static_cast<double>(f.toolProcesses);
    state.counters["lib_calls"] = static_cast<double>(f.libraryCalls);
    state.counters["response_kB"] = static_cast<double>(f.responseBytes) / 1024.0;
}
BENCHMARK(BM_DiscoverDevices)
    ->Arg(512)
    ->Arg(2048)
    ->Arg(8192)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%8s %8s %10s %12s %12s %14s %10s %10s %12s\n", "LDs", "devices", "wall_s",
                "own_cpu_s", "child_cpu_s", "own_us_per_LD", "tool_runs", "lib_calls",
                "response_B");
    for (const auto& [lds, f] : g_results) {
        std::printf("%8d %8ld %10.2f %12.3f %12.2f %14.1f %10ld %10ld %12ld\n", lds, f.devices,
                    f.wallSeconds, f.ownCpuSeconds, f.childCpuSeconds, 1e6 * f.ownCpuSeconds / lds,
                    f.toolProcesses, f.libraryCalls, f.responseBytes);
    }
    if (g_results.count(512) != 0 && g_results.count(8192) != 0 &&
        g_results[512].ownCpuSeconds > 0) {
        const double ratio =
            (g_results[8192].ownCpuSeconds / 8192) / (g_results[512].ownCpuSeconds / 512);
        std::printf("own CPU per LD, 8192 against 512: %.2f (target at most 1.5)\n", ratio);
    }
    return 0;
}
