// Program start with fork and exec: no shell, stdin from /dev/null, stdout
// and stderr on one close-on-exec pipe, read until the tool ends.
#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>

extern char** environ;

namespace platform {

namespace {

bool isExecutableFile(const std::string& path, int& err) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        err = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        err = EACCES;
        return false;
    }
    if (::access(path.c_str(), X_OK) != 0) {
        err = errno;
        return false;
    }
    return true;
}

void closeQuietly(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

bool findProgram(const std::string& name, const std::string& searchPath, std::string& resolved,
                 int& err) {
    err = ENOENT;
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos) {
        if (!isExecutableFile(name, err)) return false;
        resolved = name;
        return true;
    }
    int firstDenied = 0;
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        std::string dir = searchPath.substr(start, end - start);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        int e = 0;
        if (isExecutableFile(candidate, e)) {
            resolved = candidate;
            return true;
        }
        if (e == EACCES && firstDenied == 0) firstDenied = EACCES;
        start = end + 1;
    }
    err = firstDenied ? firstDenied : ENOENT;
    return false;
}

namespace {

// Everything the child needs, prepared before fork: after it only
// async-signal-safe calls are made.
struct ChildSetup {
    const char* program;
    char* const* args;
    int nullFd;
    int outFd;
    int errorFd;  // close-on-exec pipe: receives errno when exec fails
    pid_t parent;
};

[[noreturn]] void runChild(const ChildSetup& c) {
    // The tool ends with the adapter: when the adapter is killed, its tool
    // gets SIGTERM instead of acting on the array as an orphan.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != c.parent) ::_exit(127);  // the adapter is already gone
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGPIPE, &dfl, nullptr);
    if (::dup2(c.nullFd, STDIN_FILENO) < 0 || ::dup2(c.outFd, STDOUT_FILENO) < 0 ||
        ::dup2(c.outFd, STDERR_FILENO) < 0) {
        const int e = errno;
        (void)!::write(c.errorFd, &e, sizeof e);
        ::_exit(127);
    }
    // No descriptor beyond the standard three reaches the tool.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 4096; ++fd) {
            if (fd != c.errorFd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    ::execve(c.program, c.args, environ);
    const int e = errno;
    (void)!::write(c.errorFd, &e, sizeof e);
    ::_exit(127);
}

int exitStatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, std::size_t maxOutput) {
    ProcessResult result;
    if (argv.empty()) {
        result.err = EINVAL;
        return result;
    }
    std::string program;
    // Resolving the program here means a missing program is always a start
    // failure, never an exit status 127 that a real program could also return.
    const char* pathEnv = std::getenv("PATH");
    if (!findProgram(argv[0], pathEnv ? pathEnv : "/bin:/usr/bin", program, result.err))
        return result;
    result.err = 0;

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int nullFd = -1;
    auto closeAll = [&] {
        closeQuietly(outPipe[0]);
        closeQuietly(outPipe[1]);
        closeQuietly(errPipe[0]);
        closeQuietly(errPipe[1]);
        closeQuietly(nullFd);
    };
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        result.err = errno;
        closeAll();
        return result;
    }
    nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullFd < 0) {
        result.err = errno;
        closeAll();
        return result;
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const ChildSetup setup{program.c_str(), args.data(), nullFd,
                           outPipe[1],      errPipe[1],  ::getpid()};

    const pid_t pid = ::fork();
    if (pid < 0) {
        result.err = errno;
        closeAll();
        return result;
    }
    if (pid == 0) runChild(setup);

    closeQuietly(outPipe[1]);
    closeQuietly(errPipe[1]);
    closeQuietly(nullFd);

    // exec succeeded when the error pipe closes without a word.
    int execErr = 0;
    ssize_t got;
    do {
        got = ::read(errPipe[0], &execErr, sizeof execErr);
    } while (got < 0 && errno == EINTR);
    closeQuietly(errPipe[0]);
    if (got == static_cast<ssize_t>(sizeof execErr)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        closeQuietly(outPipe[0]);
        result.err = execErr;
        return result;
    }
    result.started = true;

    int readFd = outPipe[0];
    outPipe[0] = -1;
    const int fl = ::fcntl(readFd, F_GETFL);
    if (fl >= 0) ::fcntl(readFd, F_SETFL, fl | O_NONBLOCK);
    // The tool's end is watched apart from the pipe: a descendant that keeps
    // the pipe open must not keep the adapter waiting once the tool is gone.
    int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

    bool reaped = false;
    int status = 0;
    char buffer[65536];
    // Reads what the pipe holds now; false at end of file, on an error, or
    // when the output bound is reached.
    auto readAvailable = [&]() -> bool {
        for (;;) {
            const ssize_t n = ::read(readFd, buffer, sizeof buffer);
            if (n > 0) {
                const std::size_t room = maxOutput - result.output.size();
                if (static_cast<std::size_t>(n) > room) {
                    result.output.append(buffer, room);
                    result.outputCut = true;
                    return false;
                }
                result.output.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) return false;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            result.err = errno;
            return false;
        }
    };
    for (;;) {
        struct pollfd fds[2] = {{readFd, POLLIN, 0}, {pidFd, POLLIN, 0}};
        const int n = ::poll(fds, pidFd >= 0 ? 2 : 1, pidFd >= 0 ? -1 : 100);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.err = errno;
            break;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !readAvailable()) break;
        if (pidFd < 0 || (fds[1].revents & POLLIN) != 0) {
            const pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid) {
                // The tool is gone: take what it left in the pipe and stop.
                reaped = true;
                (void)readAvailable();
                break;
            }
        }
    }
    closeQuietly(readFd);
    if (pidFd >= 0) ::close(pidFd);
    if (result.outputCut && !reaped) ::kill(pid, SIGKILL);

    if (!reaped) {
        pid_t w;
        do {
            w = ::waitpid(pid, &status, 0);
        } while (w < 0 && errno == EINTR);
        if (w < 0) {
            result.err = errno;
            result.status = -1;
            return result;
        }
    }
    result.status = exitStatusOf(status);
    return result;
}

int processId() { return static_cast<int>(::getpid()); }

}  // namespace platform
