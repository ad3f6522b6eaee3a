// fork/exec runner for the end-to-end tests; reads both pipes with poll so
// that neither can fill up and block the child.
#include "child_process.h"

#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>

// Starts programs for end-to-end tests with fork and execve, with /dev/null as standard input and
// the program found through the PATH of the given environment. A close-on-exec pipe tells the
// parent whether execve succeeded. spawn runs a child to the end in the caller's thread, polling
// both output pipes until they close or a deadline passes, and then reaps it. Child starts the
// same way but hands the pipes to a reader thread that collects output and polls waitpid. Its
// m_mutex guards the collected text and the ended flag, so tests can signal, wait with a limit and
// finish. processEnded and waitUntil poll /proc for processes that are not this process's
// children.
extern char** environ;

namespace testsupport {

Environment currentEnvironment() {
    Environment env;
    // Entries without '=' are skipped. The split is at the first '=', so "A=b=c" gives key A and
    // value "b=c".
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

namespace {

std::string findOnPath(const std::string& name, const Environment& env) {
    const auto it = env.find("PATH");
    std::string resolved;
    int err = 0;
    // Without PATH in env it searches /usr/bin:/bin. An unresolved name is returned as given, so
    // execve fails and its errno comes back through the exec pipe.
    return platform::findProgram(name, it == env.end() ? "/usr/bin:/bin" : it->second, resolved,
                                 err)
               ? resolved
               : name;
}

// Starts argv in cwd with env; the child's standard output and error are the
// returned read ends. pid -1 when it could not even be forked; started false
// (with the reason) when the exec failed, the child then already ended.
struct Started {
    pid_t pid = -1;
    bool started = false;
    std::string error;
    int outFd = -1;
    int errFd = -1;
};

Started startChild(const std::vector<std::string>& argv, const std::string& cwd,
                   const Environment& env) {
    Started result;
    if (argv.empty()) {
        result.error = "empty argument vector";
        return result;
    }
    // Resolved with the child's environment, not this process's.
    const std::string program = findOnPath(argv[0], env);
    // All argument and environment arrays are built before fork, so the child needs no allocation
    // before execve. The char pointers point into argv and envStrings, which stay alive across the
    // fork.
    std::vector<std::string> envStrings;
    for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    int execPipe[2];  // reports a failed exec to the parent
    // O_CLOEXEC closes every pipe end in the child when execve succeeds; the dup2 copies on
    // descriptors 1 and 2 do not carry the flag and stay open.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(execPipe, O_CLOEXEC) != 0) return result;

    const pid_t pid = ::fork();
    if (pid < 0) {
        result.error = std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        // Standard input comes from /dev/null, so a child that reads input sees end of file at
        // once.
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        int e = 0;
        // A failed chdir is reported the same way as a failed execve: its errno goes into the exec
        // pipe and the child exits 127.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
            e = errno;
        } else {
            ::execve(program.c_str(), args.data(), envp.data());
            e = errno;
        }
        // _exit leaves the forked copy of this process without running exit handlers or flushing
        // stdio buffers it shares with the parent.
        ssize_t ignored = ::write(execPipe[1], &e, sizeof e);
        (void)ignored;
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::close(execPipe[1]);

    int childErrno = 0;
    ssize_t n;
    do {
        // This blocks until the child either execs, which closes the write end and gives end of
        // file, or writes an errno and exits; the parent has already closed its own write end so
        // end of file can arrive.
        n = ::read(execPipe[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    ::close(execPipe[0]);
    result.pid = pid;
    // n == 0 means execve succeeded. In the failed case the pid is still returned so the caller
    // reaps the child.
    result.started = n == 0;
    if (!result.started) result.error = std::strerror(childErrno);
    result.outFd = outPipe[0];
    result.errFd = errPipe[0];
    return result;
}

// A signal death maps to 128 plus the signal number, as shells do: SIGKILL (9) gives 137. Any
// other status gives -1.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

SpawnResult spawn(const std::vector<std::string>& argv, const std::string& cwd,
                  const Environment& env, int timeoutSeconds) {
    SpawnResult result;
    const Started child = startChild(argv, cwd, env);
    result.started = child.started;
    result.error = child.error;
    // Only a failed fork or pipe returns here. After a failed exec the pipes are still drained and
    // the child reaped, so it does not stay a zombie.
    if (child.pid < 0) return result;
    const pid_t pid = child.pid;
    int outPipe[2] = {child.outFd, -1};
    int errPipe[2] = {child.errFd, -1};

    // One deadline covers the whole run; each poll waits only for the time left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // Counts the pipes that have not yet reached end of file or a read error.
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // After SIGKILL the loop stops; the open pipes are closed below and waitpid reaps the
        // killed child.
        if (left <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe has fd -1, which poll also ignores.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
    int status = 0;
    pid_t w;
    do {
        w = ::waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    // If waitpid fails, exitCode keeps its default.
    if (w == pid) result.exitCode = exitCodeOf(status);
    return result;
}

Child::Child(const std::vector<std::string>& argv, const std::string& cwd, const Environment& env) {
    const Started child = startChild(argv, cwd, env);
    m_started = child.started;
    m_error = child.error;
    m_pid = child.pid;
    if (m_pid < 0) {
        m_ended = true;
        return;
    }
    // The reader thread captures this, so the Child must stay at one address while the thread
    // runs; the descriptors are copied into the lambda.
    m_reader =
        std::thread([this, out = child.outFd, err = child.errFd] { readUntilEnd(out, err); });
}

Child::~Child() {
    // Kills a child still running (signal does nothing once it has ended) so that the reader
    // thread sees it reaped and the join returns.
    signal(SIGKILL);
    if (m_reader.joinable()) m_reader.join();
}

// Reads both pipes until the child ends, then what is left in them without
// waiting: a grandchild that kept the pipes open cannot hold the collection up.
void Child::readUntilEnd(int outFd, int errFd) {
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&m_out, &m_err};
    // Returns true while the pipe may still have data; false once it is empty in non-blocking mode
    // or has been closed.
    auto readSome = [&](int i) {
        char buffer[4096];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
            return true;
        }
        if (got < 0 && errno == EINTR) return true;
        // EAGAIN can only occur in the drain phase below, after O_NONBLOCK is set; it means the
        // pipe is empty for now.
        if (got < 0 && errno == EAGAIN) return false;
        ::close(fds[i].fd);
        fds[i].fd = -1;
        return false;
    };
    for (;;) {
        // The 20 ms timeout lets waitpid be checked regularly even while the child prints nothing
        // or both pipes are closed.
        const int ready = ::poll(fds, 2, 20);
        if (ready > 0) {
            for (int i = 0; i < 2; ++i)
                if (fds[i].fd >= 0 && fds[i].revents != 0) readSome(i);
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        int status = 0;
        // Never blocking here: signal() takes the same mutex.
        const pid_t w = ::waitpid(m_pid, &status, WNOHANG);
        if (w == m_pid) {
            m_exitCode = exitCodeOf(status);
            m_ended = true;
            lock.unlock();
            break;
        }
        // Any error other than EINTR ends the loop with m_exitCode left at its default.
        if (w < 0 && errno != EINTR) {  // no such child any more
            m_ended = true;
            lock.unlock();
            break;
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0) continue;
        ::fcntl(fds[i].fd, F_SETFL, ::fcntl(fds[i].fd, F_GETFL) | O_NONBLOCK);
        while (fds[i].fd >= 0 && readSome(i)) {
        }
        if (fds[i].fd >= 0) ::close(fds[i].fd);
    }
    m_endedCv.notify_all();
}

bool Child::waitFor(int limitSeconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate form also returns at once for a child that has already ended, and ignores
    // spurious wakeups.
    return m_endedCv.wait_for(lock, std::chrono::seconds(limitSeconds), [this] { return m_ended; });
}

bool Child::ended() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ended;
}

bool Child::signal(int signalNumber) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended) return false;  // reaped: the pid may belong to another process now
    return ::kill(m_pid, signalNumber) == 0;
}

SpawnResult Child::finish(int limitSeconds) {
    // On timeout the child is marked timed out and killed; the reader then reaps it and ends, so
    // the join below returns.
    if (!waitFor(limitSeconds)) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_timedOut = true;
        }
        signal(SIGKILL);
    }
    // After the join the reader thread has finished, so m_out and m_err are complete and can be
    // copied without the mutex.
    if (m_reader.joinable()) m_reader.join();
    SpawnResult result;
    result.started = m_started;
    result.error = m_error;
    result.exitCode = m_exitCode;
    result.timedOut = m_timedOut;
    result.out = m_out;
    result.err = m_err;
    return result;
}

bool processEnded(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // A missing /proc entry counts as ended, since the process is gone.
    if (!stat) return true;
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter follows the parenthesised command name.
    const std::size_t close = text.rfind(')');
    // rfind is used because the command name may itself contain ')'; the state letter sits two
    // characters after the last ')'. In "12 (a) b) S 1", that is S. Z (zombie) and X (dead) count
    // as ended.
    if (close == std::string::npos || close + 2 >= text.size()) return true;
    const char state = text[close + 2];
    return state == 'Z' || state == 'X';
}

bool waitUntil(const std::function<bool()>& condition, int limitSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    for (;;) {
        // The condition is checked before the deadline, so a condition that already holds returns
        // true even with a limit of 0; otherwise it is polled every 10 ms.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool waitUntilProcessEnds(int pid, int limitSeconds) {
    return waitUntil([pid] { return processEnded(pid); }, limitSeconds);
}

}  // namespace testsupport
