// The disk-array list of "Vekview -d": the parse, then the state test and the
// removal of repeated names that the inventory applies to what it kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "storage/Commands.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<DiskArrayInfo> table;
    int count = 0;
    if (findArrayNameList(fuzzsupport::text(data, size), table, count) != 0) return 0;
    FUZZ_CHECK(count >= 0 && count <= MAX_DISK_ARRAYS);
    for (const DiskArrayInfo& array : table) {
        FUZZ_CHECK(array.ArrayName.size() <= ARRAYNAME_LEN);
        FUZZ_CHECK(array.ProductID.size() <= PRODUCTID_LEN);
        FUZZ_CHECK(array.SAA.size() <= SAA_LEN);
        (void)checkArrayState("running", array.ArrayName, array.ProductID);
    }
    removeInvalidArray(table, count);
    FUZZ_CHECK(static_cast<std::size_t>(count) == table.size());
    return 0;
}
