// Starting a program with its standard output and standard error on one pipe.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
    bool started = false;  // false: the program could not be started (err set)
    int status = 0;        // exit status; 128 + signal number when killed
    int err = 0;           // errno of the failure to start or to wait
    std::string output;    // everything written to stdout and stderr
};

// Runs argv[0] found on PATH (no shell) with standard input from /dev/null,
// reads the pipe to its end and waits for the program.
ProcessResult runProcess(const std::vector<std::string>& argv);

// Finds a program the way execvp would, in the given ':'-separated search
// list (a name holding '/' is taken as a path). err: ENOENT or EACCES.
bool findProgram(const std::string& name, const std::string& searchPath, std::string& resolved,
                 int& err);

int processId();

}  // namespace platform
