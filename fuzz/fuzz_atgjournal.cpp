// The journal of an AT group from "Vekrc_query -atg ... -jnl": the first
// input line is the group's name, the rest the output.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "storage/Commands.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzzsupport::HeadAndBody input = fuzzsupport::splitHead(fuzzsupport::text(data, size));
    JNLInfo jnl;
    if (parseATGJournal(input.body, input.name(0), jnl) != 0) return 0;
    FUZZ_CHECK(jnl.ConJnlBufCap.size() <= JNLBUFCAP_LEN &&
               jnl.DisJnlBufCap.size() <= JNLBUFCAP_LEN);
    FUZZ_CHECK(jnl.ConJBVName.size() <= JBVNAME_LEN && jnl.DisJBVName.size() <= JBVNAME_LEN);
    return 0;
}
