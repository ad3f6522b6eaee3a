// Test helper: claims success in its output but exits with status 1.
#include <cstdio>

int main() {
    std::puts("Command completed successfully.");
    return 1;
}
