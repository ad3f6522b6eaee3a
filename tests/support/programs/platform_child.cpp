// Child program for the process-runner tests. The first argument picks what
// it does:
//   args A B ...     prints each argument as "[A]" on its own line
//   mixed            writes to stdout and stderr in turn, flushing each line
//   exit N           exits with status N
//   signal N         raises signal N
//   stdin            prints how many bytes standard input held
//   bulk N           writes N bytes of 'x' to stdout
//   fds              prints the target of every open descriptor above 2
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
        return 0;
    }
    if (mode == "mixed") {
        std::fputs("out1\n", stdout);
        std::fflush(stdout);
        std::fputs("err1\n", stderr);
        std::fflush(stderr);
        std::fputs("out2\n", stdout);
        std::fflush(stdout);
        std::fputs("err2\n", stderr);
        std::fflush(stderr);
        return 0;
    }
    if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
    if (mode == "signal" && argc > 2) {
        std::raise(std::atoi(argv[2]));
        return 3;
    }
    if (mode == "stdin") {
        std::size_t count = 0;
        while (std::fgetc(stdin) != EOF) ++count;
        std::printf("%zu\n", count);
        return 0;
    }
    if (mode == "bulk" && argc > 2) {
        const long n = std::atol(argv[2]);
        for (long i = 0; i < n; ++i) std::fputc('x', stdout);
        return 0;
    }
    if (mode == "fds") {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
            const std::string name = entry.path().filename().string();
            if (name == "0" || name == "1" || name == "2") continue;
            std::error_code linkEc;
            const fs::path target = fs::read_symlink(entry.path(), linkEc);
            std::printf("%s -> %s\n", name.c_str(), linkEc ? "?" : target.string().c_str());
        }
        return ec ? 4 : 0;
    }
    return 2;
}
