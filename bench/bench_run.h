// What the benchmarks share: running the built adapter once against the
// simulated array and reading what the run cost.
#pragma once

#include <chrono>
#include <cstring>
#include <fstream>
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

}  // namespace benchrun
