// The test-failover state reader: one saved entry of tmp.ini. A parsed entry
// written again parses to the same state.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "storage/Commands.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    SavedPairState state;
    if (parseSavedPairState(fuzzsupport::text(data, size), state) != 0) return 0;
    for (int number : {state.LDcopymode, state.LDSyncstate, state.RVRestriction, state.Atgcopymode,
                       state.atgSyncstate})
        FUZZ_CHECK(number >= 0 && number <= 255);
    SavedPairState again;
    FUZZ_CHECK(parseSavedPairState(formatSavedPairState(state), again) == 0);
    FUZZ_CHECK(again.LDcopymode == state.LDcopymode && again.LDSyncstate == state.LDSyncstate &&
               again.RVRestriction == state.RVRestriction &&
               again.Atgcopymode == state.Atgcopymode && again.atgSyncstate == state.atgSyncstate);
    return 0;
}
