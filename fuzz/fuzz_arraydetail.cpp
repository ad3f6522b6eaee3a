// The detail listing of one array ("Vekview -d <array>"): every field reader
// over the same output, and the identification of the failover's array. The
// first input line is the array's name, the rest the output.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Commands.h"
#include "FailOver.h"
#include "fuzz_support.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzzsupport::HeadAndBody input = fuzzsupport::splitHead(fuzzsupport::text(data, size));
    const std::string& output = input.body;
    std::string value;
    (void)findSAA(output, value);
    (void)findSerialNumber(output, value);
    (void)findWWN(output, value);
    (void)findVendorName(output, value);
    (void)findSerialNo(output, value);
    failoverArrayInfo info;
    info.SAA = input.name(1);
    (void)chkSaaGetArrayInfo(info, output, input.name(0));
    return 0;
}
