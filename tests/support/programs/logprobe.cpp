// Child program for the logger tests. The first argument picks what it does:
//   console [folder]        progress lines (trace opened in folder when given),
//                           then ends without flushing the C streams
//   write FOLDER N TAG [MAX] opens the trace in FOLDER (files of MAX bytes,
//                           4194304 by default) and writes N trace lines
//   empty                   initialises the trace with an empty folder
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/log.h"
#include "frame/stdafx.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "console") {
        if (argc > 2 && g_log.log_init(4, 4194304, 2, argv[2]) != 0) return 3;
        SRA_CONSOLE("rate %d%% done: %s", 50, "a%sb%n%d");
        g_log.log_console(SRA_LOG_ERROR, __FILE__, __LINE__, __func__, "%s", "level five");
        g_log.log_console(42, __FILE__, __LINE__, __func__, "%s", "level unknown");
        const std::string longFile(1000, 'f');
        const int rc =
            g_log.log_console(SRA_LOG_VERBOSE, longFile.c_str(), 1, "fn", "%s", "dropped");
        SRA_CONSOLE("rc %d", rc);
        std::_Exit(0);  // a line that was not flushed is lost here
    }
    if (mode == "write" && (argc == 5 || argc == 6)) {
        const int maxSize = argc == 6 ? std::atoi(argv[5]) : 4194304;
        if (g_log.log_init(4, maxSize, 2, argv[2]) != 0) return 3;
        const int count = std::atoi(argv[3]);
        const std::string payload(60, 'p');
        for (int i = 0; i < count; ++i) SRA_TRACE("%s-%d %s", argv[4], i, payload.c_str());
        return 0;
    }
    if (mode == "empty") {
        const int rc = g_log.log_init(4, 4194304, 2, "");
        std::printf("|rc=%d", rc);
        return 0;
    }
    return 2;
}
