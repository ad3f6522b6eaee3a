// The AT-group store reader over any atg.ini: the load, and the lookups of a
// group and of a pair by RV name that the failover and reverse commands make.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "storage/Commands.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    (void)fuzzsupport::writeScratchFile("atg.ini", fuzzsupport::text(data, size));
    ArrayInfo stored;
    if (LoadATGInfo(stored) != 0) return 0;
    // The first stored RV of each group, and one name that no group holds.
    FUZZ_CHECK(stored.ATGCount == static_cast<int32_t>(stored.pATGList.size()));
    for (const ATGInfo& group : stored.pATGList) {
        FUZZ_CHECK(group.ATGName.size() <= ATGNAME_LEN && !group.ATGName.empty());
        FUZZ_CHECK(group.PairCount == static_cast<int>(group.ATGPairlist.size()));
        for (const PairInfo& pair : group.ATGPairlist)
            FUZZ_CHECK(pair.MV.size() <= LDNAME_LEN && pair.RV.size() <= LDNAME_LEN);
        if (group.ATGPairlist.empty()) continue;
        const std::string& rv = group.ATGPairlist.front().RV;
        ATGInfo found;
        PairInfo pair;
        JNLInfo jnl;
        // The RV was read from the file: both lookups find it.
        FUZZ_CHECK(rv.empty() || loadATGInfoFromRVName(rv, found) == 0);
        FUZZ_CHECK(rv.empty() || getATGPairFromRVName(rv, pair, jnl) == 0);
    }
    ATGInfo none;
    (void)loadATGInfoFromRVName("no-such-rv", none);
    return 0;
}
