// Array inventory (the site's disk arrays with their details) and link
// (partner) arrays of one array.
#include <algorithm>

#include "frame/ToolText.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "storage/Commands.h"

using cmdtext::Line;

// ---- Array inventory -------------------------------------------------------------

int hasQuestionMark(const std::string& text) { return text.find('?') != std::string::npos ? 1 : 0; }

// Returns 0 only when the array is usable and 1 otherwise. The checks run in this order: an empty
// name or product ID, monitoring not exactly "running", then a '?' in the name, then a '?' in the
// product ID. For example, monitoring "running" with name "A?1" passes the first two checks and
// fails at the third.
int checkArrayState(const std::string& monitoring, const std::string& arrayName,
                    const std::string& productId) {
    if (arrayName.empty() || productId.empty()) {
        SRA_TRACE("The diskArrayName or product_id is null");
        return 1;
    }
    if (monitoring != "running") {
        SRA_TRACE("The diskArray(%s)'s monitoring(%s) isn't running", arrayName.c_str(),
                  monitoring.c_str());
        return 1;
    }
    if (hasQuestionMark(arrayName)) {
        SRA_TRACE("The diskArtrayName(%s) is fault", arrayName.c_str());
        return 1;
    }
    if (hasQuestionMark(productId)) {
        SRA_TRACE("The diskArray(%s)'s  product_id(%s) is fault", arrayName.c_str(),
                  productId.c_str());
        return 1;
    }
    return 0;
}

// Truncates the table to count first, treating a negative count as 0. It then drops every entry
// flagged Duplicate and writes the new size back to count. For example, 3 entries with count 5
// keep all 3; if one of them is flagged, count ends at 2.
void removeInvalidArray(std::vector<DiskArrayInfo>& table, int& count) {
    // min keeps resize from ever growing the table when count is larger than its size.
    const std::size_t n = std::min<std::size_t>(table.size(), count < 0 ? 0 : std::size_t(count));
    table.resize(n);
    table.erase(std::remove_if(table.begin(), table.end(),
                               [](const DiskArrayInfo& a) { return a.Duplicate == 1; }),
                table.end());
    count = static_cast<int>(table.size());
}

// Finds the "--- Disk Array List ---" marker and reads the line after it as the header that
// locates the four columns. It then reads one array per row until a blank line. Finding no marker
// or no header line is a success, with count set to the current table size. A header missing any
// column, or an unterminated row, fails the whole parse. Entries already in table stay, and they
// count toward MAX_DISK_ARRAYS and the duplicate check.
int findArrayNameList(const std::string& output, std::vector<DiskArrayInfo>& table, int& count) {
    FuncTrace ft("findArrayNameList");
    const std::vector<Line> lines = cmdtext::splitLines(output);
    std::size_t i = 0;
    while (i < lines.size() && !cmdtext::startsWith(lines[i].text, "--- Disk Array List ---")) ++i;
    if (i >= lines.size()) {
        // No list section: no array is listed.
        count = static_cast<int>(table.size());
        return ft.ok();
    }
    // Steps from the marker line to the header line.
    ++i;
    if (i >= lines.size()) {
        count = static_cast<int>(table.size());
        return ft.ok();
    }
    // Cells of every row are cut at the character offsets found in this header, so rows must be
    // aligned with it.
    const cmdtext::Columns cols = cmdtext::findColumns(
        lines[i].text, {"Product ID", "Disk Array Name", "Resource State", "Monitoring"});
    if (!cols.complete()) {
        SRA_TRACE(
            "header positions: Product ID %d, Disk Array Name %d, Resource State %d, Monitoring %d",
            int(cols.pos[0]), int(cols.pos[1]), int(cols.pos[2]), int(cols.pos[3]));
        return ft.fail();
    }
    // A wrapped monitoring state continues on the next line starting at this column, so the next
    // line is read from here on.
    const std::size_t monitoringCol = cols.pos[3];
    // Keeps the overflow trace to one per call, however many rows are left out.
    bool fullTraced = false;
    for (++i; i < lines.size(); ++i) {
        const Line& row = lines[i];
        // A blank row ends the list; text after it is not read, even if more rows follow.
        if (cmdtext::isBlank(row.text)) break;
        // An unterminated row means the output was cut off, and the whole parse fails instead of
        // keeping a partial list.
        if (!row.ended) {
            SRA_TRACE("posMonitoringEnd = 0x%x", 0u);
            return ft.fail();
        }
        const std::string productId = cmdtext::rtrimmed(cols.cell(row.text, 0));
        const std::string arrayName = cmdtext::rtrimmed(cols.cell(row.text, 1));
        const std::string monitoring = cmdtext::rtrimmed(cols.cell(row.text, 3));

        // When the next line continues the state in the monitoring column, the array counts as not
        // running. This applies to a continuation starting with "(", or to "wait" followed by "
        // recovery" (leading space kept, since only the right side is trimmed). Both lines are
        // skipped: ++i here plus the loop's own ++i.
        if (i + 1 < lines.size() && lines[i + 1].text.size() > monitoringCol) {
            const std::string continuation =
                cmdtext::rtrimmed(lines[i + 1].text.substr(monitoringCol));
            if (cmdtext::startsWith(continuation, "(")) {
                SRA_TRACE("monitor state(%s%s) isn't running, so get next line", monitoring.c_str(),
                          continuation.c_str());
                ++i;
                continue;
            }
            if (cmdtext::startsWith(monitoring, "wait") &&
                cmdtext::startsWith(continuation, " recovery")) {
                SRA_TRACE("monitor state(%s%s) is wait recovery, so get next line",
                          monitoring.c_str(), continuation.c_str());
                ++i;
                continue;
            }
        }
        // A row that fails the state check is skipped alone; the rows after it are still read.
        if (checkArrayState(monitoring, arrayName, productId) != 0) {
            SRA_TRACE("call checkarraystate() to check array(%s) state failed. so check next array",
                      arrayName.c_str());
            continue;
        }
        // The name is cut before the duplicate comparison, so two names that differ only past
        // ARRAYNAME_LEN count as the same array.
        const std::string name = cutText(arrayName, ARRAYNAME_LEN);
        auto same = std::find_if(table.begin(), table.end(),
                                 [&](const DiskArrayInfo& a) { return a.ArrayName == name; });
        // The earlier entry is flagged and this row is dropped. removeInvalidArray later removes
        // the flagged entry, so neither copy of a repeated name reaches the caller.
        if (same != table.end()) {
            SRA_TRACE("array name(%s) is sameness, so not get this array info.", name.c_str());
            same->Duplicate = 1;
            continue;
        }
        // Rows past the limit are still scanned, so a later repeat of a name already kept still
        // flags that entry for removal.
        if (table.size() >= std::size_t(MAX_DISK_ARRAYS)) {
            if (!fullTraced) {
                SRA_TRACE(
                    "more than %d usable arrays are listed; array(%s) and the arrays after it are "
                    "left out",
                    MAX_DISK_ARRAYS, name.c_str());
                fullTraced = true;
            }
            continue;
        }
        DiskArrayInfo info;
        info.ArrayName = name;
        info.ProductID = cutText(productId, PRODUCTID_LEN);
        table.push_back(std::move(info));
    }
    // count must be set before removeInvalidArray, because that function truncates the table to
    // count.
    count = static_cast<int>(table.size());
    removeInvalidArray(table, count);
    return ft.ok();
}

namespace {

// The value line of label inside the detail section: 0 with value (and the
// line index and value column), 1 when the section or the label is missing.
int findDetailValue(const std::vector<Line>& lines, const std::string& label, std::string& value,
                    std::size_t& lineIndex, std::size_t& column) {
    // Without the marker, i ends at size, the loop below never runs, and 1 is returned.
    std::size_t i = 0;
    while (i < lines.size() &&
           !cmdtext::startsWith(lines[i].text, "--- Disk Array Detail Information ---")) {
        ++i;
    }
    // The first line after the marker that carries the label wins. The search runs to the end of
    // the output, not only to the end of the section.
    for (++i; i < lines.size(); ++i) {
        if (cmdtext::labelValue(lines[i].text, label, value, &column)) {
            lineIndex = i;
            return 0;
        }
    }
    return 1;
}

}  // namespace

// The SAA spans two lines: the value after the "SAA" label, plus the right-trimmed text of the
// next line from the same column. The joined value is cut to SAA_LEN and upper-cased. For example,
// "ab12" continued by "cd34" becomes "AB12CD34" when SAA_LEN allows. A missing label, an empty
// value or a missing continuation fails.
int findSAA(const std::string& output, std::string& saa) {
    FuncTrace t("findSAA");
    const std::vector<Line> lines = cmdtext::splitLines(output);
    std::string value;
    std::size_t at = 0;
    std::size_t column = 0;
    if (findDetailValue(lines, "SAA", value, at, column) != 0 || value.empty()) {
        SRA_TRACE(" posSAAStart is 0x%x, posSAAEnd is 0x%x", unsigned(column),
                  unsigned(value.size()));
        return t.fail();
    }
    // The identifier continues on the next line, in the same column.
    if (at + 1 >= lines.size() || cmdtext::isBlank(lines[at + 1].text) ||
        lines[at + 1].text.size() <= column) {
        SRA_TRACE("the SAA(%s) has no continuation line", value.c_str());
        return t.fail();
    }
    const std::string& next = lines[at + 1].text;
    // Anything but blanks left of the value column marks the next line as another label, not as
    // part of the SAA.
    if (!cmdtext::isBlank(next.substr(0, column))) {
        SRA_TRACE("the line after the SAA(%s) is no continuation: %s", value.c_str(), next.c_str());
        return t.fail();
    }
    value += cmdtext::rtrimmed(next.substr(column));
    // parseLinkArrays upper-cases link SAAs the same way, so SAAs from both commands can be
    // compared as exact strings.
    saa = cmdtext::toUpper(cutText(value, SAA_LEN));
    return t.ok();
}

// A single-line value: an empty value fails, and the result is cut to SERIALNUMBER_LEN.
int findSerialNumber(const std::string& output, std::string& serial) {
    FuncTrace t("findSerialNumber");
    const std::vector<Line> lines = cmdtext::splitLines(output);
    std::string value;
    std::size_t at = 0;
    std::size_t column = 0;
    if (findDetailValue(lines, "Serial Number", value, at, column) != 0 || value.empty()) {
        SRA_TRACE(" posSerialStart is 0x%x, posSerialEnd is 0x%x", unsigned(column),
                  unsigned(value.size()));
        return t.fail();
    }
    serial = cutText(value, SERIALNUMBER_LEN);
    return t.ok();
}

// A missing label and an empty value fail separately; the value is cut to ARRAY_WWN_LEN.
int findWWN(const std::string& output, std::string& wwn) {
    FuncTrace t("findWWN");
    const std::vector<Line> lines = cmdtext::splitLines(output);
    std::string value;
    std::size_t at = 0;
    std::size_t column = 0;
    if (findDetailValue(lines, "World Wide Name", value, at, column) != 0) {
        SRA_TRACE("posWWNStart = %d,posWWNEnd = %d", 0, 0);
        return t.fail();
    }
    if (value.empty()) {
        SRA_TRACE("founded WWN is null");
        return t.fail();
    }
    wwn = cutText(value, ARRAY_WWN_LEN);
    return t.ok();
}

// Like findWWN, with the value cut to VENDORID_LEN.
int findVendorName(const std::string& output, std::string& vendor) {
    FuncTrace t("findVendorName");
    const std::vector<Line> lines = cmdtext::splitLines(output);
    std::string value;
    std::size_t at = 0;
    std::size_t column = 0;
    if (findDetailValue(lines, "Vendor ID", value, at, column) != 0) {
        SRA_TRACE("posVendorNameStart = %d,posVendorNameEnd = %d", 0, 0);
        return t.fail();
    }
    if (value.empty()) {
        SRA_TRACE("VendorName is null");
        return t.fail();
    }
    vendor = cutText(value, VENDORID_LEN);
    return t.ok();
}

// Runs the detail query for one array name, then fills SAA, serial number, WWN and vendor in that
// order. The first failing field stops the chain: fields before it are already overwritten and
// fields after it keep their earlier values. Both a failed command and a failed parse set
// ERR_VEKVIEW.
int getSAAWWNSerialNumber(DiskArrayInfo& info) {
    FuncTrace t("getSAAWWNSerialNumber");
    const ToolCommand cmd = makeCommand("Vekview -d %s", {info.ArrayName});
    std::string out;
    if (SYSTEM(cmd, out) != 0) {
        SRA_TRACE(" System(%s) failed", cmd.display.c_str());
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    const char* failure = nullptr;
    if (findSAA(out, info.SAA) != 0) {
        failure = "call findSAA() failed";
    } else if (findSerialNumber(out, info.SerialNumber) != 0) {
        failure = "call findSeialNumber() failed";
    } else if (findWWN(out, info.WWN) != 0) {
        failure = "call findWWN() failed";
    } else if (findVendorName(out, info.VendorID) != 0) {
        failure = "call findVendorName() failed";
    }
    if (failure != nullptr) {
        SRA_TRACE("%s", failure);
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    SRA_TRACE("Input diskarray name is: %s, founded SAA is:%s, SerialNum is %s, WWN is %s",
              info.ArrayName.c_str(), info.SAA.c_str(), info.SerialNumber.c_str(),
              info.WWN.c_str());
    return t.ok();
}

// Returns fail for a failed command, parse or detail query, result code 2 when no usable array is
// listed, and ok otherwise. A nonzero skipDetail leaves only name and product ID filled. list and
// count are written only on success. One failing detail query discards the whole table.
int getDiskArrayList(std::vector<DiskArrayInfo>& list, int& count, int skipDetail) {
    FuncTrace t("getDiskArrayList");
    const ToolCommand cmd = makeCommand("Vekview -d");
    std::string out;
    if (SYSTEM(cmd, out) != 0) {
        SRA_TRACE(" System(%s) failed", cmd.display.c_str());
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    SRA_TRACE("%s", out.c_str());
    std::vector<DiskArrayInfo> table;
    int kept = 0;
    const int rc = findArrayNameList(out, table, kept);
    if (rc != 0) {
        SRA_TRACE(" findArrayNameList() failed. RetCode is 0x%x", unsigned(rc));
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    // An empty inventory gets result code 2, apart from the fail code used for command and parse
    // errors, though ERR_VEKVIEW is set in both cases.
    if (kept == 0) {
        SRA_TRACE("geted array number is 0, so error return");
        setErrorCode(ERR_VEKVIEW);
        return t.result(2);
    }
    if (skipDetail == 0) {
        for (DiskArrayInfo& info : table) {
            if (getSAAWWNSerialNumber(info) != 0) {
                SRA_TRACE("call getSAAandSerialNum() failed");
                return t.fail();
            }
        }
    }
    list = std::move(table);
    count = kept;
    return t.ok();
}

// ---- Link arrays ---------------------------------------------------------------------

int getCommandLineCount(const std::string& text) {
    // Counts non-blank lines; getLinkArraysInfo only tests the count against 0 to reject empty
    // output.
    int n = 0;
    for (const Line& line : cmdtext::splitLines(text)) {
        if (!cmdtext::isBlank(line.text)) ++n;
    }
    return n;
}

// Looks up kv.Key in line. Returns 1 when the key is absent or its value is empty, leaving
// kv.Value untouched. On success, kv.Value is cut to KEYVALUE_VALUE_LEN.
int getKeyArrayValue(const std::string& line, KeyValueInfo& kv) {
    std::string value;
    if (!cmdtext::labelValue(line, kv.Key, value)) {
        SRA_TRACE("in %s Not Find Key:%s", line.c_str(), kv.Key.c_str());
        return 1;
    }
    if (value.empty()) {
        SRA_TRACE("in %s Lang Key:%s ", line.c_str(), kv.Key.c_str());
        SRA_TRACE("Get Value is %s", value.c_str());
        return 1;
    }
    kv.Value = cutText(value, KEYVALUE_VALUE_LEN);
    return 0;
}

// Returns 1 when saa already appears among the first count entries, or when count is negative;
// returns 0 for a new SAA. A count larger than the table is clamped to its size.
int checkLinkArraysInfo(const std::vector<LinkArrayInfo>& table, int count,
                        const std::string& saa) {
    if (count < 0) {
        SRA_TRACE("Check Link Arrays Saa ERROR and m_count is %d", count);
        SRA_TRACE("checkLinkArraysInfo() error end");
        return 1;
    }
    const std::size_t n = std::min(table.size(), std::size_t(count));
    for (std::size_t i = 0; i < n; ++i) {
        if (table[i].SAA == saa) {
            SRA_TRACE("checkLinkArraysInfo %s exist", saa.c_str());
            SRA_TRACE("checkLinkArraysInfo() error end");
            return 1;
        }
    }
    return 0;
}

// A two-state scan. It first looks for a "Link Disk Array Name" line, then for the next "Link SAA"
// line, ignoring all other lines. Name lines seen while waiting for an SAA are ignored, so a name
// pairs with the first SAA after it. A repeated SAA keeps its first name: Name A, SAA x, Name B,
// SAA x gives one link, x with A. Output ending while an SAA is awaited clears links and fails.
int parseLinkArrays(const std::string& output, std::vector<LinkArrayInfo>& links) {
    links.clear();
    bool waitingForSaa = false;
    std::string pendingName;
    for (const Line& raw : cmdtext::splitLines(output)) {
        const std::string line = cmdtext::trimmedBoth(raw.text);
        if (line.empty()) continue;
        if (!waitingForSaa) {
            KeyValueInfo kv{"Link Disk Array Name", ""};
            if (!cmdtext::startsWith(line, kv.Key)) continue;
            // A name line with an empty value leaves the scan still looking for a name.
            if (getKeyArrayValue(line, kv) == 0) {
                pendingName = cutText(kv.Value, ARRAYNAME_LEN);
                waitingForSaa = true;
            }
        } else {
            KeyValueInfo kv{"Link SAA", ""};
            if (!cmdtext::startsWith(line, kv.Key)) continue;
            // An SAA line with an empty value leaves the scan waiting for another SAA line for the
            // same name.
            if (getKeyArrayValue(line, kv) == 0) {
                const std::string saa = cutText(cmdtext::toUpper(kv.Value), SAA_LEN);
                if (checkLinkArraysInfo(links, int(links.size()), saa) == 0) {
                    links.push_back(LinkArrayInfo{saa, pendingName});
                }
                waitingForSaa = false;
            }
        }
    }
    if (waitingForSaa) {
        SRA_TRACE("Link Number is %d, Stop is %d \n%s", int(links.size()), 1, output.c_str());
        links.clear();
        return 1;
    }
    return 0;
}

// Runs the link query for info.ArrayName. It fails on a failed command, on blank output, or on a
// name with no SAA after it. Zero links is a success that only gets a warning trace. m_count and
// LinkArrays are replaced only on success.
int getLinkArraysInfo(LocalArrayInfo& info) {
    FuncTrace t("getLinkArraysInfo");
    const ToolCommand cmd =
        makeCommand("Vekrc_arrayinfo -arrayname \"%s\"  -linfo -iopath manager", {info.ArrayName});
    std::string out;
    if (SYSTEM(cmd, out) != 0) {
        SRA_TRACE("Call System(%s) failed!", cmd.display.c_str());
        return t.fail();
    }
    if (getCommandLineCount(out) == 0) {
        SRA_TRACE("Command Line is NULL");
        return t.fail();
    }
    std::vector<LinkArrayInfo> links;
    if (parseLinkArrays(out, links) != 0) {
        return t.fail();
    }
    info.m_count = static_cast<int>(links.size());
    info.LinkArrays = std::move(links);
    if (info.m_count == 0) {
        SRA_TRACE("Warning: LinkArray count is 0.");
    } else {
        SRA_TRACE("Link Number is %d", info.m_count);
    }
    return t.ok();
}

// Returns ok only when peerSAA exactly equals a link's SAA. Link SAAs are upper-cased and the
// comparison is case-sensitive, so a lower-case peerSAA matches nothing.
int checkPeerArraySAA(const std::string& localArrayName, const std::string& peerSAA) {
    FuncTrace t("checkPeerArraySAA");
    LocalArrayInfo local;
    local.ArrayName = cutText(localArrayName, ARRAYNAME_LEN);
    int rc = 1;
    if (localArrayName.empty()) {
        SRA_TRACE("input is NULL ,so error return");
    } else if (getLinkArraysInfo(local) != 0) {
        SRA_TRACE("getLinkArraysInfo is faild!");
    } else {
        for (const LinkArrayInfo& link : local.LinkArrays) {
            if (link.SAA == peerSAA) {
                rc = 0;
                break;
            }
        }
        if (rc != 0) {
            SRA_TRACE("The peer array SAA is wrong,the local arrayname is %s",
                      localArrayName.c_str());
        }
    }
    if (rc != 0) {
        SRA_TRACE("checkPeerArrayInfo fun error end ,the local arrayname is %s",
                  localArrayName.c_str());
        return t.fail();
    }
    return t.ok();
}

// Reads the peer ID from the request XML path chosen by commandType; only the two
// reverse-replication modes are accepted. Returns the name of the first link whose SAA equals that
// ID. An empty peer ID never matches, and outName is written only on success.
int getLinkArrayName(const std::string& localArrayName, int commandType, std::string& outName) {
    FuncTrace t("getLinkArrayName");
    if (localArrayName.empty()) {
        SRA_TRACE("Local Array Name is NULL");
        SRA_TRACE("getLinkArrayName is faild!");
        return t.fail();
    }
    std::string peer;
    if (commandType == MODE_REVERSE_REPLICATION) {
        peer = getXmlValue("/Command/ReverseReplicationParameters/PeerArrayId");
    } else if (commandType == MODE_PREPARE_REVERSE_REPLICATION) {
        peer = getXmlValue("/Command/PrepareReverseReplicationParameters/PeerArrayId");
    } else {
        SRA_TRACE("getLinkArrayName mode is Error!");
        SRA_TRACE("getLinkArrayName is faild!");
        return t.fail();
    }
    LocalArrayInfo local;
    local.ArrayName = cutText(localArrayName, ARRAYNAME_LEN);
    if (getLinkArraysInfo(local) != 0) {
        SRA_TRACE("getLinkArraysInfo is faild!");
        SRA_TRACE("getLinkArrayName is faild!");
        return t.fail();
    }
    for (const LinkArrayInfo& link : local.LinkArrays) {
        if (!peer.empty() && link.SAA == peer) {
            outName = link.ArrayName;
            return t.ok();
        }
    }
    SRA_TRACE("Link Array Name no find!");
    SRA_TRACE("getLinkArrayName is faild!");
    return t.fail();
}
