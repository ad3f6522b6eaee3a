// Writes <count> keys "<prefix>_<i>" = "value_<prefix>_<i>" into one section
// of an INI file, one locked write per key:
//   platform_ini_writer <file> <section> <prefix> <count>
#include "platform/ini.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: platform_ini_writer file section prefix count\n", stderr);
        return 2;
    }
    const std::string file = argv[1], section = argv[2], prefix = argv[3];
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
        const std::string key = prefix + "_" + std::to_string(i);
        if (!platform::iniWrite(file, section, key, "value_" + key)) {
            std::fprintf(stderr, "write of %s failed\n", key.c_str());
            return 1;
        }
    }
    return 0;
}
