// The pair-information export, line by line as its reader takes it: a
// header records the column starts that the later rows are cut at.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/ToolText.h"
#include "fuzz_support.h"
#include "storage/Commands.h"

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string file = fuzzsupport::text(data, size);
    PairInfo row;
    // A header without labels clears the columns of the previous input.
    (void)parsePairInfoLine("#", row);
    std::size_t pos = 0;
    while (pos < file.size()) {
        std::size_t eol = file.find('\n', pos);
        if (eol == std::string::npos) eol = file.size();
        const std::string line = cmdtext::trimmedBoth(file.substr(pos, eol - pos));
        pos = eol + 1;
        if (line.empty()) continue;
        const int kind = parsePairInfoLine(line, row);
        if (kind < 0) break;
        if (kind == 1) continue;
        FUZZ_CHECK(row.MV.size() <= LDNAME_LEN && row.RV.size() <= LDNAME_LEN);
        FUZZ_CHECK(row.ActivityState.size() <= ACTIVITYSTATE_LEN);
        FUZZ_CHECK(row.PairType.size() <= PAIRTYPE_LEN && row.OSType.size() <= PAIR_OSTYPE_LEN);
        FUZZ_CHECK(row.ATGName.size() <= ATGNAME_LEN);
        FUZZ_CHECK(row.MVArrayName.size() <= ARRAYNAME_LEN);
        FUZZ_CHECK(row.RVArrayName.size() <= ARRAYNAME_LEN);
        (void)getPairTypeValue(row.PairType);
    }
    return 0;
}
