// Test-only process runner: like the adapter's own runner, but with a
// working folder, a complete environment, standard output and standard
// error kept apart, and a time-out that kills a hung child.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct SpawnResult {
    bool started = false;
    int exitCode = -1;  // exit status; 128 + signal number when killed
    bool timedOut = false;
    std::string out;
    std::string err;
    std::string error;  // why the child could not be started
};

using Environment = std::map<std::string, std::string>;

// The environment of this process.
Environment currentEnvironment();

// Runs argv[0] (a path, or a name found on the PATH of env) in cwd with
// exactly the environment env; standard input is /dev/null.
SpawnResult spawn(const std::vector<std::string>& argv, const std::string& cwd,
                  const Environment& env, int timeoutSeconds = 120);

// A child started like spawn() but not waited for: the test goes on while it
// runs, may signal it, and collects it later. Its output is read all along
// (a child never blocks on a full pipe). The destructor kills (SIGKILL) and
// reaps a child still running, so no test leaves a process behind.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& cwd, const Environment& env);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_started; }
    const std::string& error() const { return m_error; }  // why it could not be started
    int pid() const { return m_pid; }
    // Waits at most limitSeconds for the child to end; true when it has ended.
    bool waitFor(int limitSeconds);
    bool ended();
    // Sends the signal to the child while it runs (never to a reused pid);
    // false when it has already ended.
    bool signal(int signalNumber);
    // Waits for the end (SIGKILL after limitSeconds, then timedOut) and returns
    // exit code, standard output and standard error.
    SpawnResult finish(int limitSeconds = 120);

private:
    void readUntilEnd(int outFd, int errFd);

    bool m_started = false;
    std::string m_error;
    int m_pid = -1;
    std::mutex m_mutex;
    std::condition_variable m_endedCv;
    bool m_ended = false;  // reaped: m_pid is no longer this child
    bool m_timedOut = false;
    int m_exitCode = -1;
    std::string m_out;
    std::string m_err;
    std::thread m_reader;
};

// Whether a process (not necessarily a child of this one) has ended: gone, or
// a zombie that nobody has reaped yet.
bool processEnded(int pid);
// Polls processEnded until it holds or limitSeconds pass; true when it ended.
bool waitUntilProcessEnds(int pid, int limitSeconds);
// Polls the condition every few milliseconds until it holds or limitSeconds
// pass; true when it held. A wait with a limit, never a fixed sleep.
bool waitUntil(const std::function<bool()>& condition, int limitSeconds);

}  // namespace testsupport
