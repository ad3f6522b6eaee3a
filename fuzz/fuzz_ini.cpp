// The INI reader: any text parses; what it reads back is what a rewrite of
// the file keeps (repeated names too), and a change through set() reads back
// exactly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/ini.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text = fuzzsupport::text(data, size);
    platform::IniFile ini = platform::IniFile::parse(text);
    const std::string written = ini.serialize();
    // A byte order mark that a rewrite would put first is read as damage, and
    // damaged text is never rewritten.
    if (written.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        FUZZ_CHECK(ini.damaged());
        return 0;
    }
    const platform::IniFile again = platform::IniFile::parse(written);
    // Writers rewrite the whole file: every section and key must survive it.
    FUZZ_CHECK(again.serialize() == written);
    // A name held twice stays held twice: a record file refusing it refuses the rewrite too.
    FUZZ_CHECK(again.repeats() == ini.repeats());
    for (const std::string& section : ini.sectionNames()) {
        FUZZ_CHECK(again.hasSection(section));
        for (const auto& entry : ini.sectionKeys(section))
            FUZZ_CHECK(ini.get(section, entry.first) == again.get(section, entry.first));
    }
    // A value written by a work-file writer reads back as written.
    if (ini.set("Fuzz", "Key", "(0001)vol01")) {
        const platform::IniFile after = platform::IniFile::parse(ini.serialize());
        FUZZ_CHECK(after.get("Fuzz", "Key") == "(0001)vol01");
    }
    return 0;
}
