// The pair list of an AT group from "Vekrc_query -atg": the first input line
// is the group's name, the rest the output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "storage/Commands.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzzsupport::HeadAndBody input = fuzzsupport::splitHead(fuzzsupport::text(data, size));
    ATGInfo info;
    if (analysisATGInfo(input.body, input.name(0), info) != 0) return 0;
    FUZZ_CHECK(info.PairCount >= 0 &&
               static_cast<std::size_t>(info.PairCount) <= info.ATGPairlist.size());
    FUZZ_CHECK(info.ATGName.size() <= ATGNAME_LEN);
    for (const PairInfo& pair : info.ATGPairlist) {
        FUZZ_CHECK(pair.MV.size() <= LDNAME_LEN);
        FUZZ_CHECK(pair.RV.size() <= LDNAME_LEN);
    }
    return 0;
}
