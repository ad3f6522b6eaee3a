// The LD sets: the set listings of "Vekview -a" and the detail parsers of
// one set ("Vekview -ac"), each over the same output.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "discovery/DiscoverDevices.h"
#include "fuzz_support.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string output = fuzzsupport::text(data, size);
    std::vector<LDsetInfo> sets;
    (void)getFCLDsetInfo(output, sets);
    (void)getiSCSILDsetInfo(output, sets);
    for (LDsetInfo& set : sets) (void)ldsetUnderscoreName(set.LdsetName);
    LDsetInfo fc;
    (void)getFCLDsetDetailpath(output, fc);
    LDsetInfo iscsi;
    iscsi.LdsetType = LDSET_TYPE_ISCSI;
    (void)getiSCSILDsetDetailpath(output, iscsi);
    (void)getLDsetDetailLD(output, fc);
    (void)getLDsetDetailLD(output, iscsi);
    return 0;
}
