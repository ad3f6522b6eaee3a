// Shared set-up of the fuzz programs: one scratch folder per process, the
// trace folder in which the work files lie, made once before the first input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <libxml/parser.h>

#include "frame/log.h"
#include "platform/fs.h"

namespace fuzzsupport {

inline std::string& scratchDirRef() {
    static std::string dir;
    return dir;
}

inline const std::string& scratchDir() { return scratchDirRef(); }

inline void removeScratch() {
    std::error_code ec;
    if (!scratchDir().empty()) std::filesystem::remove_all(scratchDir(), ec);
}

// The trace keeps only its level-1 lines (start-up failures): a line per
// parsed row would make every run a file write.
inline void initOnce() {
    if (!scratchDir().empty()) return;
    // A fresh private folder per process: several fuzz programs run at once,
    // and another user's leftovers never stand in the way.
    const std::string dir = platform::makePrivateTempFolder("veksra-fuzz-");
    if (dir.empty()) {
        std::fprintf(stderr, "fuzz: no scratch folder can be made under TMPDIR\n");
        std::abort();
    }
    scratchDirRef() = dir;
    std::atexit(removeScratch);
    xmlInitParser();
    if (g_log.log_init(SRA_LOG_TRIVIA, 4194304, 2, scratchDir()) != 0) std::abort();
}

inline std::string text(const uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Inputs of parsers that take names besides the output: the first line holds
// the names, separated by '|'; the rest is the output.
struct HeadAndBody {
    std::vector<std::string> names;
    std::string body;
    const std::string& name(std::size_t i) const {
        static const std::string none;
        return i < names.size() ? names[i] : none;
    }
};

inline HeadAndBody splitHead(const std::string& input) {
    HeadAndBody out;
    const std::size_t eol = input.find('\n');
    const std::string head = input.substr(0, eol);
    out.body = eol == std::string::npos ? std::string() : input.substr(eol + 1);
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = head.find('|', start);
        out.names.push_back(head.substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

// Replaces a file of the scratch folder whole.
inline std::string writeScratchFile(const std::string& name, const std::string& content) {
    const std::string path = platform::joinPath(scratchDir(), name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) std::abort();
    return path;
}

}  // namespace fuzzsupport

// A property every answer of the reader must have; a breach is a finding.
#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, \
                         #condition);                                                  \
            std::abort();                                                              \
        }                                                                              \
    } while (0)

#define VEKSRA_FUZZ_INIT                                 \
    extern "C" int LLVMFuzzerInitialize(int*, char***) { \
        fuzzsupport::initOnce();                         \
        return 0;                                        \
    }
