// The host access of a failover device: its LD set from "Vekview -an" and the
// set's target and initiator from "Vekview -ac", each over the same output.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "storage/Commands.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string output = fuzzsupport::text(data, size);
    FailoverLdInfo ld;
    ld.LDN = "0001";
    ld.LDName = "vol01";
    HostInfo host;
    host.pLD = &ld;
    if (findLDSetName(output, host) == 0) FUZZ_CHECK(host.LDSetName.size() <= HOSTINFO_TEXT_LEN);
    HostInfo set;
    set.pLD = &ld;
    set.LDSetName = host.LDSetName;
    if (findTargetInitiatorName(output, set) == 0) {
        FUZZ_CHECK(set.TargetName.size() <= HOSTINFO_TEXT_LEN);
        FUZZ_CHECK(set.InitiatorName.size() <= HOSTINFO_TEXT_LEN);
    }
    return 0;
}
