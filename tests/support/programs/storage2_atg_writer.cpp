// Records AT groups into atg.ini of a trace folder, one merge per group, as
// an adapter process after a test failover does:
//   storage2_atg_writer <trace-folder> <prefix> <count>
// Group "<prefix>_<i>" gets the one pair "m_<prefix>_<i> r_<prefix>_<i>".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "storage/Commands.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: storage2_atg_writer trace-folder prefix count\n", stderr);
        return 2;
    }
    const std::string folder = argv[1], prefix = argv[2];
    const int count = std::atoi(argv[3]);
    if (g_log.log_init(SRA_LOG_WARNING, 4194304, 2, folder) != LOG_OK) {
        std::fprintf(stderr, "cannot open the trace in %s\n", folder.c_str());
        return 3;
    }
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + "_" + std::to_string(i);
        PairInfo pair;
        pair.MV = "m_" + name;
        pair.RV = "r_" + name;
        ATGInfo group;
        group.ATGName = name;
        group.ATGPairlist.push_back(pair);
        group.PairCount = 1;
        ArrayInfo groups;
        groups.pATGList.push_back(group);
        groups.ATGCount = 1;
        if (saveATGInfo(groups) != 0) {
            std::fprintf(stderr, "recording %s failed\n", name.c_str());
            return 1;
        }
    }
    return 0;
}
