// The journal of an AT group from "Vekrc_query -atg ... -jnl": the first
// input line is the group's name, the rest the output.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Commands.h"
#include "fuzz_support.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzzsupport::HeadAndBody input = fuzzsupport::splitHead(fuzzsupport::text(data, size));
    JNLInfo jnl;
    (void)parseATGJournal(input.body, input.name(0), jnl);
    return 0;
}
