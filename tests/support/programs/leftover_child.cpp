// Stand-in tool for the runner's end-of-tool tests. What it does depends on
// the environment variable LEFTOVER_MODE:
//   fork (default)  forks a child that keeps standard output and standard
//                   error open and sleeps for 300 s, then carries on below
//   hang            does not fork; sleeps for 300 s itself
// The sleeping process writes its pid to the file named by LEFTOVER_PID_FILE
// ("leftover.pid" in the current folder when unset) before anything else is
// printed, so a test can find it and end it. Then, started under its own
// name, it prints "tool done" and exits 0; started under another name
// (through a link named after a tool), it runs "simtool <that name> <args>"
// from the PATH, so it answers as the simulated tool would.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace {

std::string pidFile() {
    const char* f = std::getenv("LEFTOVER_PID_FILE");
    return f != nullptr && *f != '\0' ? f : "leftover.pid";
}

void writePid() {
    const std::string path = pidFile();
    const std::string temp = path + ".part";
    FILE* out = std::fopen(temp.c_str(), "w");
    if (out == nullptr) return;
    std::fprintf(out, "%d\n", static_cast<int>(::getpid()));
    std::fclose(out);
    std::rename(temp.c_str(), path.c_str());  // seen whole or not at all
}

}  // namespace

int main(int argc, char** argv) {
    const char* modeEnv = std::getenv("LEFTOVER_MODE");
    const std::string mode = modeEnv != nullptr ? modeEnv : "fork";
    if (mode == "hang") {
        writePid();
        ::sleep(300);
        return 0;
    }
    int ready[2];
    if (::pipe(ready) != 0) return 3;
    const pid_t child = ::fork();
    if (child < 0) return 3;
    if (child == 0) {
        ::close(ready[0]);
        writePid();
        (void)!::write(ready[1], "x", 1);
        ::close(ready[1]);
        ::sleep(300);
        ::_exit(0);
    }
    ::close(ready[1]);
    char c;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);

    const char* slash = std::strrchr(argv[0], '/');
    const std::string name = slash != nullptr ? slash + 1 : argv[0];
    if (name == "leftover_child") {
        std::printf("tool done\n");
        return 0;
    }
    std::fflush(stdout);
    std::vector<char*> args;
    std::string simtool = "simtool";
    args.push_back(&simtool[0]);
    std::string tool = name;
    args.push_back(&tool[0]);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("simtool", args.data());
    std::perror("simtool");
    return 127;
}
