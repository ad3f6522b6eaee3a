// The INI reader: any text parses; what it reads back is what a rewrite of
// the file keeps, and a change through set() reads back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/ini.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text = fuzzsupport::text(data, size);
    platform::IniFile ini = platform::IniFile::parse(text);
    const std::string written = ini.serialize();
    const platform::IniFile again = platform::IniFile::parse(written);
    // Writers rewrite the whole file: every section and key must survive it.
    if (again.serialize() != written) std::abort();
    for (const std::string& section : ini.sectionNames()) {
        if (!again.hasSection(section)) std::abort();
        for (const auto& [key, value] : ini.sectionKeys(section)) {
            if (ini.get(section, key) != again.get(section, key)) std::abort();
            (void)value;
        }
    }
    // A value written by a work-file writer reads back as written.
    if (ini.set("Fuzz", "Key", "(0001)vol01")) {
        const platform::IniFile after = platform::IniFile::parse(ini.serialize());
        if (after.get("Fuzz", "Key") != "(0001)vol01") std::abort();
    }
    return 0;
}
