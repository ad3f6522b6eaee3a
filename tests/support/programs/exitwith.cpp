// Test helper: "exitwith <status> [-lf|-stderr] [line...]" prints each line
// and exits with the given status. Lines end with CR LF on standard output;
// -lf ends them with LF alone, -stderr writes them, LF-ended, to standard
// error only.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    int first = 2;
    const char* end = "\r\n";
    std::FILE* stream = stdout;
    if (argc > 2 && std::strcmp(argv[2], "-lf") == 0) {
        end = "\n";
        first = 3;
    } else if (argc > 2 && std::strcmp(argv[2], "-stderr") == 0) {
        end = "\n";
        stream = stderr;
        first = 3;
    }
    for (int i = first; i < argc; ++i) std::fprintf(stream, "%s%s", argv[i], end);
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
