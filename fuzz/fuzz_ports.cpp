// The storage ports: the host directors of "Vekview -c" and the host-port
// WWPNs of "Vekview -cn".
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "discovery/DiscoverDevices.h"
#include "fuzz_support.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string output = fuzzsupport::text(data, size);
    std::vector<std::string> directors;
    (void)parseHostDirectors(output, directors);
    std::vector<WwpnInfo> wwpns;
    (void)parsePortWwpns(output, wwpns);
    (void)formatWwpn(output.substr(0, 64));
    (void)formatPathWwpn(output.substr(0, 64));
    return 0;
}
