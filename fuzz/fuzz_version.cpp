// The version answer of "Vekdrd -ver" and "Vekrc_arrayinfo -ver".
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/Commons.h"
#include "frame/stdafx.h"
#include "fuzz_support.h"

// Parses arbitrary text as version output: a failure must leave the version empty, and a success
// must yield non-empty text no longer than MAX_VERSION_TEXT.
VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string version;
    if (parseVersionOutput(fuzzsupport::text(data, size), version) != 0) {
        FUZZ_CHECK(version.empty());
        return 0;
    }
    FUZZ_CHECK(!version.empty() && version.size() <= MAX_VERSION_TEXT);
    return 0;
}
