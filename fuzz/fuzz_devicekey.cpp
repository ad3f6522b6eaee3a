// The device-key splitter: a key that splits gives a valid LDN and LD name,
// and the identifier formed from them splits back to the same two parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Commands.h"
#include "fuzz_support.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string key = fuzzsupport::text(data, size);
    std::string ldn;
    std::string name;
    if (getLDNLDName(key, ldn, name) != 0) return 0;
    if (!isValidLDN(ldn) || !isValidLDName(name)) std::abort();
    std::string formed;
    getFormOutPutLDName(&name, &ldn, formed);
    std::string ldn2;
    std::string name2;
    if (getLDNLDName(formed, ldn2, name2) != 0 || ldn2 != ldn || name2 != name) std::abort();
    return 0;
}
