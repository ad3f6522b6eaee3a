// The version answer of "Vekdrd -ver" and "Vekrc_arrayinfo -ver".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Commons.h"
#include "fuzz_support.h"
#include "stdafx.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string version;
    if (parseVersionOutput(fuzzsupport::text(data, size), version) != 0) return 0;
    if (version.size() > MAX_VERSION_TEXT) std::abort();
    return 0;
}
