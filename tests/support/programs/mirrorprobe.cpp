// Test helper: loads the replication-control library the way the adapter
// does (by name, through the loader's search) and prints the outcome.
#include <cstdio>

#include "frame/mirror.h"

int main() {
    const bool loaded = loadMirrorApi();
    const int init = initVekrcOptions();
    std::printf("loaded=%d init=%d\n", loaded ? 1 : 0, init);
    return 0;
}
