// The capacity of one LD from "Vekrc_ldlist -de <array> <ld>": the first
// input line is "<array>|<LD name>", the rest the output.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "storage/Commands.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzzsupport::HeadAndBody input = fuzzsupport::splitHead(fuzzsupport::text(data, size));
    uint64_t capacity = 0;
    (void)parseLDSize(input.body, input.name(0), input.name(1), capacity);
    return 0;
}
