// Test helper: "exitwith <status> [line...]" prints each line ended by CR LF
// on standard output, then exits with the given status.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) std::printf("%s\r\n", argv[i]);
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
