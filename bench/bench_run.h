// What the benchmarks share: running the built adapter once against the
// simulated array and reading what the run cost.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "model/store.h"

extern char** environ;

namespace benchrun {

struct RunFigures {
    double wallSeconds = 0;
    double ownCpuSeconds = 0;    // the adapter, the stand-in library included
    double childCpuSeconds = 0;  // the simulated tools it ran
    long toolProcesses = 0;
    long libraryCalls = 0;
    long responseBytes = 0;
    long devices = 0;  // left to the caller, which knows what to count
    int exitCode = -1;
};

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeAll(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs the adapter in dir (its current folder, trace in dir/trace) on the
// request file against dir/array.state as the given site. The CPU times are
// read from /proc before the process is reaped; tool runs and library calls
// are counted from the journal, so the caller removes the old journal first.
inline RunFigures runAdapterIn(const std::string& dir, const std::string& requestPath,
                               const std::string& site) {
    RunFigures f;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "VEKSIM_", 7) != 0 && std::strncmp(*e, "PATH=", 5) != 0 &&
            std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back(std::string("PATH=") + SIM_BIN_DIR + ":/usr/bin:/bin");
    env.push_back(std::string("LD_LIBRARY_PATH=") + SIM_LIB_DIR);
    env.push_back("VEKSIM_STATE=" + dir + "/array.state");
    env.push_back("VEKSIM_SITE=" + site);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = VEKSRA_BIN, request = requestPath, trace = dir + "/trace";
    std::vector<char*> argv = {bin.data(), request.data(), trace.data(), nullptr};
    // The adapter's administrator test wants root: an ordinary user starts it
    // as root of its own user namespace, as the tests do. unshare execs the
    // adapter in its own process, so the CPU figures stay the adapter's.
    std::string unshare = "unshare", mapRoot = "--map-root-user";
    if (::geteuid() != 0) argv.insert(argv.begin(), {unshare.data(), mapRoot.data()});

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    f.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Fields 14 to 17 of /proc/<pid>/stat: utime, stime, cutime, cstime.
    const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    std::istringstream fields(close == std::string::npos ? "" : stat.substr(close + 2));
    std::vector<std::string> v;
    for (std::string x; fields >> x;) v.push_back(x);
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    if (v.size() > 14) {
        f.ownCpuSeconds = (std::stod(v[11]) + std::stod(v[12])) / tick;
        f.childCpuSeconds = (std::stod(v[13]) + std::stod(v[14])) / tick;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    for (const auto& line : veksim::readJournal(dir + "/array.state")) {
        if (line.empty()) continue;
        if (line[0] == "run") ++f.toolProcesses;
        if (line[0] == "call") ++f.libraryCalls;
    }
    f.responseBytes = static_cast<long>(readAll(dir + "/response.xml").size());
    return f;
}

// Why a run fails its benchmark, or nullptr: by default a non-zero exit.
inline const char* adapterFailed(const RunFigures& f) {
    return f.exitCode != 0 ? "the adapter failed" : nullptr;
}

// The measure of one command of a benchmark: run (one adapter run) once per
// iteration, its wall time less the command's fixed waits as the iteration
// time, then check on the last run and its per-device counters.
inline RunFigures measureCommand(
    benchmark::State& state, int devices, double waitSeconds,
    const std::function<RunFigures()>& run,
    const std::function<const char*(const RunFigures&)>& check = adapterFailed) {
    RunFigures f;
    for (auto _ : state) {
        f = run();
        state.SetIterationTime(f.wallSeconds - waitSeconds);
    }
    if (const char* error = check(f)) state.SkipWithError(error);
    state.counters["own_cpu_us_per_dev"] = 1e6 * f.ownCpuSeconds / devices;
    state.counters["tool_runs_per_dev"] = double(f.toolProcesses) / devices;
    state.counters["lib_calls_per_dev"] = double(f.libraryCalls) / devices;
    return f;
}

// The own-CPU scaling target: per device at 1024 devices against 64, when
// both sizes ran.
inline void printScaling(const std::string& label, const RunFigures* small, const RunFigures* big) {
    if (small == nullptr || big == nullptr || small->ownCpuSeconds <= 0) return;
    const double ratio = (big->ownCpuSeconds / 1024) / (small->ownCpuSeconds / 64);
    std::printf("%s own CPU per device, 1024 against 64: %.2f (target at most 1.5)\n",
                label.c_str(), ratio);
}

// The runs of one command by device count, with the labels of its lines.
struct CommandRuns {
    std::string label;         // of the per-size lines
    std::string scalingLabel;  // of the scaling line
    std::map<int, RunFigures> bySize;
};

inline const RunFigures* sizeRun(const CommandRuns& c, int devices) {
    const auto it = c.bySize.find(devices);
    return it == c.bySize.end() ? nullptr : &it->second;
}

// One line per command and size, then each command's scaling line.
inline void printCommandRuns(const std::vector<CommandRuns>& table) {
    for (const CommandRuns& c : table) {
        for (const auto& [devices, f] : c.bySize) {
            std::printf(
                "%-26s %6d devs: wall %.2f s, own cpu %.3f s (%.3f ms/dev), tool runs %ld "
                "(%.2f/dev), calls %ld (%.2f/dev), exit %d\n",
                c.label.c_str(), devices, f.wallSeconds, f.ownCpuSeconds,
                1e3 * f.ownCpuSeconds / devices, f.toolProcesses, double(f.toolProcesses) / devices,
                f.libraryCalls, double(f.libraryCalls) / devices, f.exitCode);
        }
    }
    for (const CommandRuns& c : table)
        printScaling(c.scalingLabel, sizeRun(c, 64), sizeRun(c, 1024));
}

}  // namespace benchrun
