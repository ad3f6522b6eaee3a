// The device-key splitter: a key that splits gives a valid LDN and LD name,
// and the identifier formed from them splits back to the same two parts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "storage/Commands.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string key = fuzzsupport::text(data, size);
    std::string ldn;
    std::string name;
    if (getLDNLDName(key, ldn, name) != 0) {
        // The whole key still names the device in the answer.
        FUZZ_CHECK(ldn.empty() && name == key);
        return 0;
    }
    FUZZ_CHECK(isValidLDN(ldn) && isValidLDName(name));
    FUZZ_CHECK(ldn.size() <= LDN_LEN && name.size() <= LDNAME_LEN);
    std::string formed;
    getFormOutPutLDName(&name, &ldn, formed);
    FUZZ_CHECK(formed.size() <= DEVICE_ID_LEN);
    std::string ldn2;
    std::string name2;
    FUZZ_CHECK(getLDNLDName(formed, ldn2, name2) == 0 && ldn2 == ldn && name2 == name);
    return 0;
}
