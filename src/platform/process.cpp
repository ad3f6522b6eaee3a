// Program start with posix_spawn: no shell, stdin from /dev/null, stdout and
// stderr on one close-on-exec pipe that is read to its end.
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

class SpawnSetup {
public:
    SpawnSetup() {
        m_actionsOk = ::posix_spawn_file_actions_init(&m_actions) == 0;
        m_attrOk = ::posix_spawnattr_init(&m_attr) == 0;
    }
    ~SpawnSetup() {
        if (m_actionsOk) ::posix_spawn_file_actions_destroy(&m_actions);
        if (m_attrOk) ::posix_spawnattr_destroy(&m_attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ok() const { return m_actionsOk && m_attrOk; }
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;

private:
    bool m_actionsOk = false;
    bool m_attrOk = false;
};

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

ProcessResult runProcess(const std::vector<std::string>& argv) {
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

    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.err = errno;
        return result;
    }
    int readFd = fds[0];
    int writeFd = fds[1];

    SpawnSetup setup;
    if (!setup.ok()) {
        result.err = ENOMEM;
        closeQuietly(readFd);
        closeQuietly(writeFd);
        return result;
    }
    int rc = ::posix_spawn_file_actions_addopen(&setup.m_actions, STDIN_FILENO, "/dev/null",
                                                O_RDONLY, 0);
    // dup2 clears close-on-exec on the copies; the originals close at exec.
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&setup.m_actions, writeFd, STDOUT_FILENO);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&setup.m_actions, writeFd, STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Belt and braces: no descriptor beyond the standard three reaches the tool.
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&setup.m_actions, 3);
#endif
    sigset_t mask;
    sigemptyset(&mask);
    // The tool starts with no blocked signal and the default SIGPIPE action,
    // whatever this process has set for itself.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&setup.m_attr, &mask);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&setup.m_attr, &defaults);
    if (rc == 0)
        rc = ::posix_spawnattr_setflags(&setup.m_attr,
                                        POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc != 0) {
        result.err = rc;
        closeQuietly(readFd);
        closeQuietly(writeFd);
        return result;
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    rc = ::posix_spawn(&pid, program.c_str(), &setup.m_actions, &setup.m_attr, args.data(),
                       environ);
    closeQuietly(writeFd);
    if (rc != 0) {
        result.err = rc;
        closeQuietly(readFd);
        return result;
    }
    result.started = true;

    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(readFd, buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            result.err = errno;
            break;
        }
    }
    closeQuietly(readFd);

    int status = 0;
    pid_t w;
    do {
        w = ::waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    if (w < 0) {
        result.err = errno;
        result.status = -1;
        return result;
    }
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    else
        result.status = -1;
    return result;
}

int processId() { return static_cast<int>(::getpid()); }

}  // namespace platform
