// Test helper: writes only to standard error and exits 0.
#include <cstdio>

int main() {
    std::fputs("warning: written to standard error only\n", stderr);
    return 0;
}
