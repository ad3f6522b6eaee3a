// The OS type of a device from "Vekrc_ldlist -de <array> <ld> -iopath
// manager": the first input line is the array's name, the rest the output.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "storage/Commands.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzzsupport::HeadAndBody input = fuzzsupport::splitHead(fuzzsupport::text(data, size));
    std::string osType;
    if (parseOStype(input.body, input.name(0), osType) == 0)
        FUZZ_CHECK(osType.size() <= OSTYPE_LEN);
    return 0;
}
