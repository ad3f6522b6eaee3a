// The detail listing of one array ("Vekview -d <array>"): every field reader
// over the same output, and the identification of the failover's array. The
// first input line is the array's name, the rest the output.
#include <cstddef>
#include <cstdint>
#include <string>

#include "failover/FailOver.h"
#include "fuzz_support.h"
#include "storage/Commands.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzzsupport::HeadAndBody input = fuzzsupport::splitHead(fuzzsupport::text(data, size));
    const std::string& output = input.body;
    std::string value;
    if (findSAA(output, value) == 0) FUZZ_CHECK(value.size() <= SAA_LEN);
    if (findSerialNumber(output, value) == 0) FUZZ_CHECK(value.size() <= SERIALNUMBER_LEN);
    if (findWWN(output, value) == 0) FUZZ_CHECK(value.size() <= ARRAY_WWN_LEN);
    if (findVendorName(output, value) == 0) FUZZ_CHECK(value.size() <= VENDORID_LEN);
    if (findSerialNo(output, value) == 0) FUZZ_CHECK(value.size() <= FAILOVER_SERIAL_LEN);
    failoverArrayInfo info;
    info.SAA = input.name(1);
    if (chkSaaGetArrayInfo(info, output, input.name(0)) == 0 && info.ArrayFound) {
        FUZZ_CHECK(info.ArrayName.size() <= ARRAYNAME_LEN);
        FUZZ_CHECK(info.SerialNumber.size() <= FAILOVER_SERIAL_LEN);
    }
    return 0;
}
