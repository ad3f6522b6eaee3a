// The chain store reader: the first input line names the device (the
// section), the rest is pattern.ini.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/fs.h"
#include "storage/Commands.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzzsupport::HeadAndBody input = fuzzsupport::splitHead(fuzzsupport::text(data, size));
    const std::string path = fuzzsupport::writeScratchFile("pattern.ini", input.body);
    // The reader keeps the file it read by size and time of change: each
    // input gets a time of its own, so that it is read afresh.
    static long long stamp = 1000000000LL;
    stamp += 1000000000LL;
    if (!platform::setModificationTime(path, stamp)) return 0;
    LDInfo first;
    first.LDN = "0001";
    first.LDName = input.name(0);
    if (loadLDinfo(first, input.name(0)) != 0) return 0;
    // A read chain has all four levels.
    for (int level = 2; level <= PATTERN_CHAIN_LEVELS; ++level) {
        const LDInfo* link = chainLink(first, level);
        FUZZ_CHECK(link != nullptr);
        FUZZ_CHECK(isValidLDN(link->LDN) && isValidLDName(link->LDName));
    }
    return 0;
}
