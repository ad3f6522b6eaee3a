// The AT-group store reader over any atg.ini: the load, and the lookups of a
// group and of a pair by RV name that the failover and reverse commands make.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Commands.h"
#include "fuzz_support.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    (void)fuzzsupport::writeScratchFile("atg.ini", fuzzsupport::text(data, size));
    ArrayInfo stored;
    if (LoadATGInfo(stored) != 0) return 0;
    // The first stored RV of each group, and one name that no group holds.
    for (const ATGInfo& group : stored.pATGList) {
        if (group.ATGPairlist.empty()) continue;
        const std::string& rv = group.ATGPairlist.front().RV;
        ATGInfo found;
        PairInfo pair;
        JNLInfo jnl;
        (void)loadATGInfoFromRVName(rv, found);
        (void)getATGPairFromRVName(rv, pair, jnl);
    }
    ATGInfo none;
    (void)loadATGInfoFromRVName("no-such-rv", none);
    return 0;
}
