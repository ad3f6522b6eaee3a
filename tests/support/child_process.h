// Test-only process runner: like the adapter's own runner, but with a
// working folder, a complete environment, standard output and standard
// error kept apart, and a time-out that kills a hung child.
#pragma once

#include <map>
#include <string>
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

}  // namespace testsupport
