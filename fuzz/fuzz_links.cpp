// The link listing of an array ("Vekrc_arrayinfo -linfo"): the link records,
// and the line reader of labelled values used on it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/ToolText.h"
#include "frame/utils.h"
#include "fuzz_support.h"
#include "storage/Commands.h"

// Feeds arbitrary text to the link listing parser and to a labelled-value reader: parsed link
// records must keep their fields within length limits, and each line, read one at a time, is
// searched for two labels.
VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string output = fuzzsupport::text(data, size);
    // Inputs that getCommandLineCount counts as zero lines are skipped.
    if (getCommandLineCount(output) == 0) return 0;
    std::vector<LinkArrayInfo> links;
    if (parseLinkArrays(output, links) == 0) {
        for (const LinkArrayInfo& link : links) {
            FUZZ_CHECK(link.SAA.size() <= SAA_LEN);
            FUZZ_CHECK(link.ArrayName.size() <= ARRAYNAME_LEN);
        }
        (void)checkLinkArraysInfo(links, static_cast<int>(links.size()), "SAA");
    }
    std::size_t pos = 0;
    std::string line;
    while (pos < output.size()) {
        const std::size_t next = cmdtext::readLine(output, pos, line);
        // A read that does not move past pos would loop forever, so the walk stops there.
        if (next <= pos) break;
        pos = next;
        KeyValueInfo kv;
        for (const char* label : {"Disk Array Name", "SAA"}) {
            kv.Key = label;
            if (getKeyArrayValue(line, kv) == 0) FUZZ_CHECK(kv.Value.size() <= KEYVALUE_VALUE_LEN);
        }
    }
    return 0;
}
