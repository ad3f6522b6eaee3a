// Starting a program with its standard output and standard error on one pipe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
    bool started = false;    // false: the program could not be started (err set)
    int status = 0;          // exit status; 128 + signal number when killed
    int err = 0;             // errno of the failure to start or to wait
    std::string output;      // everything written to stdout and stderr
    bool outputCut = false;  // more than maxOutput bytes came: the program was killed
};

// Runs argv[0] found on PATH (no shell) with standard input from /dev/null
// and reads its output until it ends: at end of file, or once the program
// has exited, with what its pipe still holds (a leftover descendant that
// keeps the pipe open is never waited for). The program gets SIGTERM when
// this process dies. No time-out. Output beyond maxOutput bytes is not
// kept: the program is killed and outputCut set.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         std::size_t maxOutput = static_cast<std::size_t>(-1));

// Finds a program the way execvp would, in the given ':'-separated search
// list (a name holding '/' is taken as a path). err: ENOENT or EACCES.
[[nodiscard]] bool findProgram(const std::string& name, const std::string& searchPath,
                               std::string& resolved, int& err);

int processId();

}  // namespace platform
