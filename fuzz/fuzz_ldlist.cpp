// The replicated LD list of "Vekrc_ldlist -de <array>".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "storage/Commands.h"

// Feeds arbitrary text to the replicated LD list parser and, when it succeeds, checks that the
// count and every row's fields stay within bounds.
VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<LDTreeInfo> table;
    int count = 0;
    if (findRCLDList(fuzzsupport::text(data, size), table, count) != 0) return 0;
    // The count may fall short of the table's size but never exceeds it, nor goes negative.
    FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) <= table.size());
    for (const LDTreeInfo& ld : table) {
        FUZZ_CHECK(ld.LDN.size() <= LDN_LEN);
        FUZZ_CHECK(ld.LDName.size() <= LDNAME_LEN);
        FUZZ_CHECK(ld.Attribute.size() <= ATTRIBUTE_LEN);
    }
    return 0;
}
