// Test helper: prints each argument on its own line between brackets, so a
// test sees exactly how the arguments arrived.
#include <cstdio>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    return 0;
}
