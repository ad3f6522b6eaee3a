// LD lists of an array (the replicated LDs) and the capacity of one LD, from
// the replication-control tool's LD listing.
#include <cctype>

#include "frame/ToolText.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "storage/Commands.h"

using cmdtext::Line;

// Runs the LD-list tool with -cr and checks only its exit code, not its output. A nonzero code
// sets ERR_VEKRC and fails.
int UpdateArrayInfo() {
    FuncTrace t("UpdateArrayInfo");
    const ToolCommand cmd = makeCommand("Vekrc_ldlist -cr -iopath manager");
    SRA_TRACE("%s", cmd.display.c_str());
    std::string out;
    const int rc = SYSTEM(cmd, out);
    if (rc != 0) {
        SRA_TRACE("Error, fail to System(), retCode is %d", rc);
        setErrorCode(ERR_VEKRC);
        return t.fail();
    }
    return t.ok();
}

// Collects the array's replicated LDs with a four-state reader. State 0 runs until "[Disk Array
// Name]", 1 takes the very next line as the header and needs all five columns, 2 skips until a
// line starting with "[", and 3 reads rows until a blank line. table and count are reset first,
// and count equals table.size() at the end.
int findRCLDList(const std::string& output, std::vector<LDTreeInfo>& table, int& count) {
    table.clear();
    count = 0;
    const std::vector<Line> lines = cmdtext::splitLines(output);
    int state = 0;
    cmdtext::Columns cols;
    bool sectionEnded = false;
    for (const Line& line : lines) {
        const std::string& text = line.text;
        if (state == 0) {
            if (cmdtext::startsWith(text, "[Disk Array Name]")) state = 1;
        } else if (state == 1) {
            cols =
                cmdtext::findColumns(text, {"LDN", "OS Type", "LD Name", "Attribute", "Capacity"});
            if (!cols.complete()) {
                SRA_TRACE("the LD list header lacks a column: %s", text.c_str());
                SRA_TRACE(" findRCLDList() error return.");
                return 1;
            }
            state = 2;
        } else if (state == 2) {
            if (cmdtext::startsWith(text, "[")) state = 3;
        } else {
            if (cmdtext::isBlank(text)) {
                sectionEnded = true;
                break;
            }
            const std::string ldn = cmdtext::rtrimmed(cols.cell(text, 0));
            const std::string name = cmdtext::trimmedBoth(cols.cell(text, 2));
            const std::string attribute = cmdtext::rtrimmed(cols.cell(text, 3));
            // Rows missing an LDN, name or attribute are skipped rather than failing the list.
            if (ldn.empty() || name.empty() || attribute.empty()) continue;
            const bool mv = attribute.find("MV") != std::string::npos;
            const bool rv = attribute.find("RV") != std::string::npos;
            // Only LDs whose attribute contains "MV" or "RV" are kept. An attribute containing
            // both gets Role ROLE_MV + ROLE_RV.
            if (!mv && !rv) continue;
            // An LDN longer than LDN_LEN is left out rather than cut, since a cut number could
            // name a different LD.
            if (ldn.size() > LDN_LEN) {
                SRA_TRACE(
                    "the LD number(%s) of LD(%s) has more than %d characters, so it is left out",
                    ldn.c_str(), name.c_str(), int(LDN_LEN));
                continue;
            }
            LDTreeInfo ld;
            ld.LDN = ldn;
            ld.LDName = cutText(name, LDNAME_LEN);
            ld.Attribute = cutText(attribute, ATTRIBUTE_LEN);
            ld.Role = (mv ? ROLE_MV : 0) + (rv ? ROLE_RV : 0);
            table.push_back(std::move(ld));
        }
    }
    count = static_cast<int>(table.size());
    // Failure needs both conditions: no blank line closed the rows, and nothing was collected. A
    // section that ends with a blank line and holds no MV or RV is a valid empty list. Rows that
    // run to the end of the output without a blank line are also accepted.
    if (!sectionEnded && count == 0) {
        SRA_TRACE(" findRCLDList() error return.");
        return 1;
    }
    SRA_TRACE(" findRCLDList() normal return.ldNum is 0x%x", unsigned(count));
    return 0;
}

// Lists the named array and parses the result. Either the tool or the parse failing sets
// ERR_VEKRC.
int getRCLDList(const std::string& arrayName, std::vector<LDTreeInfo>& table, int& count) {
    FuncTrace t("getRCLDList");
    const ToolCommand cmd = makeCommand("Vekrc_ldlist -de %s -iopath manager", {arrayName});
    std::string out;
    if (SYSTEM(cmd, out) != 0) {
        SRA_TRACE("call System() failed. input cmd is %s", cmd.display.c_str());
        setErrorCode(ERR_VEKRC);
        return t.fail();
    }
    if (findRCLDList(out, table, count) != 0) {
        SRA_TRACE("call findRCLDList() failed. diskarray is %s", arrayName.c_str());
        setErrorCode(ERR_VEKRC);
        return t.fail();
    }
    return t.ok();
}

// info.LDList must be empty on entry. This is checked only after the tool has run, and a non-empty
// list fails without being touched. Each LD copies LDN, name, attribute and role from the parsed
// table and takes info.SerialNumber.
int getLDList(LocalDevicesInfo& info) {
    FuncTrace ft("getLDList");
    std::vector<LDTreeInfo> table;
    int count = 0;
    if (getRCLDList(info.ArrayName, table, count) != 0) {
        SRA_TRACE("call fromViewGetLDList() failed. RetCode is 0x%x", 1u);
        return ft.fail();
    }
    if (!info.LDList.empty()) {
        SRA_TRACE("array(%s)'s ldSetInfo isn't NULL", info.ArrayName.c_str());
        return ft.fail();
    }
    std::vector<LDTreeInfo> list;
    list.reserve(table.size());
    for (const LDTreeInfo& t : table) {
        LDTreeInfo ld;
        ld.LDN = t.LDN;
        ld.LDName = t.LDName;
        ld.Attribute = t.Attribute;
        ld.Role = t.Role;
        ld.SerialNumber = info.SerialNumber;
        list.push_back(std::move(ld));
    }
    info.LDList = std::move(list);
    info.LDCount = static_cast<int>(info.LDList.size());
    return ft.ok();
}

namespace {

// Capacity text ("1.5GB", "800MB", "2TB") in KB: 0 with size, 1 error,
// 2 no unit (size not set).
int capacityInKB(const std::string& capacity, uint64_t& size) {
    std::size_t u = 0;
    while (u < capacity.size() && !std::isupper(static_cast<unsigned char>(capacity[u]))) ++u;
    // The unit starts at the first uppercase letter. Text like "800kb" has none and returns 2,
    // leaving size untouched.
    if (u == capacity.size()) return 2;
    unsigned __int128 factor = 0;
    const char unit = capacity[u];
    // The unit must be M, G or T directly followed by 'B', so "800KB" or "2T" return 1.
    const bool bytes = u + 1 < capacity.size() && capacity[u + 1] == 'B';
    if (bytes && unit == 'M')
        factor = 1024u;
    else if (bytes && unit == 'G')
        factor = 1024u * 1024u;
    else if (bytes && unit == 'T')
        factor = 1024ull * 1024u * 1024u;
    else
        return 1;
    const std::string number = cmdtext::trimmedBoth(capacity.substr(0, u));
    unsigned __int128 mantissa = 0;
    unsigned __int128 divisor = 1;
    bool point = false;
    int digits = 0;
    // One '.' is allowed. Each digit after it multiplies divisor by 10, so the fraction is kept as
    // an exact ratio. Any other character, a second '.', or more than 30 digits returns 1.
    for (char c : number) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9' || digits >= 30) return 1;
        mantissa = mantissa * 10u + unsigned(c - '0');
        if (point) divisor *= 10u;
        ++digits;
    }
    if (digits == 0) return 1;
    // Worked example: "1.5GB" gives mantissa 15, divisor 10 and factor 1048576, so 15 * 1048576 /
    // 10 = 1572864 KB. The division rounds down, so "0.0001MB" gives 1 * 1024 / 10000 = 0.
    const unsigned __int128 kb = mantissa * factor / divisor;
    if (kb > UINT64_MAX) return 1;
    size = static_cast<uint64_t>(kb);
    return 0;
}

}  // namespace

// Reads the single-LD listing for rows under "[arrayName]". Every row until a blank line must
// carry ldName and a capacity. A header lacking a column, an empty or different name, an empty
// capacity or a bad unit returns 1. size is written only when a capacity converts; a capacity
// without a unit leaves it as passed in.
int parseLDSize(const std::string& output, const std::string& arrayName, const std::string& ldName,
                uint64_t& size) {
    const std::vector<Line> lines = cmdtext::splitLines(output);
    int state = 0;
    cmdtext::Columns cols;
    const std::string section = "[" + arrayName + "]";
    for (const Line& line : lines) {
        const std::string& text = line.text;
        if (state == 0) {
            // The tags are matched after left-trimming, but the header and rows are used as they
            // stand. Column offsets therefore come from the untrimmed header.
            if (cmdtext::startsWith(cmdtext::ltrimmed(text), "[Disk Array Name]")) state = 1;
        } else if (state == 1) {
            cols =
                cmdtext::findColumns(text, {"LDN", "LD Name", "Attribute", "Capacity", "PD Type"});
            if (!cols.complete()) {
                SRA_TRACE("the LD list header lacks a column: %s", text.c_str());
                return 1;
            }
            state = 2;
        } else if (state == 2) {
            if (cmdtext::startsWith(cmdtext::ltrimmed(text), section)) state = 3;
        } else {
            if (cmdtext::isBlank(text)) break;
            const std::string name = cmdtext::rtrimmed(cols.cell(text, 1));
            if (name.empty()) {
                SRA_TRACE("in getLDSize find LD Name is null");
                return 1;
            }
            if (name != ldName) {
                SRA_TRACE("Input the name of the LD and geted different,the input ld name is:%s",
                          ldName.c_str());
                return 1;
            }
            const std::string capacity = cmdtext::rtrimmed(cols.cell(text, 3));
            if (capacity.empty()) {
                SRA_TRACE("in getLDSize find LD Capacity is null");
                return 1;
            }
            const int rc = capacityInKB(capacity, size);
            if (rc == 1) {
                SRA_TRACE("LD(%s) capacity Unit error", ldName.c_str());
                return 1;
            }
            if (rc == 2)
                SRA_TRACE("LD(%s) capacity(%s) has no unit, so the size is not changed",
                          ldName.c_str(), capacity.c_str());
        }
    }
    return 0;
}

int getLDSize(LDInfo& ld) {
    FuncTrace t("getLDSize");
    if (ld.ArrayName.empty()) {
        SRA_TRACE("input ArrayName is NULL,so error end");
        return t.fail();
    }
    if (ld.LDName.empty()) {
        SRA_TRACE("input LDName is empty,so error end");
        return t.fail();
    }
    const ToolCommand cmd =
        makeCommand("Vekrc_ldlist -de %s %s -iopath manager", {ld.ArrayName, ld.LDName});
    std::string out;
    if (SYSTEM(cmd, out) != 0) {
        SRA_TRACE(" System(%s) failed", cmd.display.c_str());
        return t.fail();
    }
    // size starts as the current LDSize, so a parse that converts no capacity stores the old value
    // back.
    uint64_t size = ld.LDSize;
    if (parseLDSize(out, ld.ArrayName, ld.LDName, size) != 0) {
        return t.fail();
    }
    ld.LDSize = size;
    return t.ok();
}
