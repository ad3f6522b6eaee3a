// LD sets of an array: the set listing and each set's details (paths or
// initiators, LUN table), the mapping of a reported device to the sets that
// present it, and the initiator-group table built from the sets in use.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "discovery/DiscoverDevices.h"
#include "frame/ToolText.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"

namespace {

// The FC listing and FC details are found under either the FC title or the older untyped title,
// and both are read the same way. iSCSI sections are found only under their own titles.
const char* const FC_LIST_TITLE = "--- LD Set(FC) List ---";
const char* const OLD_LIST_TITLE = "--- LD Set List ---";
const char* const ISCSI_LIST_TITLE = "--- LD Set(iSCSI) List ---";
const char* const FC_INFO_TITLE = "--- LD Set(FC) Information ---";
const char* const OLD_INFO_TITLE = "--- LD Set Information ---";
const char* const ISCSI_INFO_TITLE = "--- LD Set(iSCSI) Information ---";
const char* const LUN_LIST_TITLE = "--- LUN/LD List ---";

using cmdtext::Line;

// Index of the line after the first one that starts with one of the titles;
// lines.size() + 1 when the output has none.
std::size_t afterTitle(const std::vector<Line>& lines, const char* title1,
                       const char* title2 = nullptr) {
    // The scan starts at the top and the first matching line wins, so a later repeat of the title
    // is ignored.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (cmdtext::startsWith(lines[i].text, title1) ||
            (title2 != nullptr && cmdtext::startsWith(lines[i].text, title2)))
            return i + 1;
    }
    // The absent case returns size()+1, not size(), because a title on the last line returns
    // size(). Callers treat that as "found, but nothing follows" and test i > size() for absence.
    return lines.size() + 1;
}

// Reads the values of the label ("Path List", "Initiator List") in one detail
// section from line i on: the value of the label line and of the continuation
// lines that follow it, whose label area (up to and including the ':') is
// blank. Stops at the section's end (an empty or blank line). Other lines of
// the section are handed to onOther (which may stop the reading by returning
// false).
template <typename OnValue, typename OnOther>
void readListValues(const std::vector<Line>& lines, std::size_t i, const char* label,
                    OnValue onValue, OnOther onOther) {
    // Holds the width of the label area of the latest label line and recognizes continuation lines
    // by it. It is 0 until a label line is seen, so no earlier line counts as a continuation.
    std::size_t labelWidth = 0;
    bool inList = false;
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i].text;
        if (cmdtext::isBlank(line)) return;
        std::string value;
        if (cmdtext::labelValue(line, label, value)) {
            // Example: for "Path List   : x" with the label at column 0, the search from index 9
            // finds ':' at 12, so labelWidth is 13. With no ':' after the blanks, the width is
            // just the label's length.
            const std::size_t sep = line.find_first_not_of(" \t", std::strlen(label));
            labelWidth = sep < line.size() && line[sep] == ':' ? sep + 1 : std::strlen(label);
            inList = true;
            if (!onValue(value)) return;
            continue;
        }
        // A line shorter than labelWidth is checked whole. With labelWidth 13, a line whose first
        // 13 characters are blank counts as a continuation and its trimmed text becomes a value.
        const bool blankLabel =
            labelWidth > 0 && cmdtext::isBlank(line.substr(0, std::min(labelWidth, line.size())));
        // Blank-label lines are values only while inList holds. After some other labelled line
        // they go to onOther instead.
        if (inList && blankLabel) {
            if (!onValue(cmdtext::trimmedBoth(line))) return;
            continue;
        }
        // A line with a label of its own: continuation lines after it belong to it.
        if (!blankLabel) inList = false;
        if (!onOther(line)) return;
    }
}

// Only the length 19 and the dashes at 4, 9 and 14 are checked, as in "1000-0000-0000-0001". The
// other characters are not validated.
bool isPathForm(const std::string& value) {
    return value.size() == 19 && value[4] == '-' && value[9] == '-' && value[14] == '-';
}

// Parses one set listing section into sets of the given type.
int parseSetList(const std::string& output, const char* title1, const char* title2,
                 const char* countLabel, uint16_t type, std::vector<LDsetInfo>& out) {
    // Returns 0 with nothing added when the title is absent. Returns 1 only when a required column
    // heading is missing, and in that case no set of this listing is added.
    const std::vector<Line> lines = cmdtext::splitLines(output);
    std::size_t i = afterTitle(lines, title1, title2);
    if (i > lines.size()) return 0;
    // The header is the line right after the title. A title on the last line gives an empty
    // header, so every column is missing and the call fails.
    const std::string header = i < lines.size() ? lines[i].text : std::string();
    const cmdtext::Columns cols =
        cmdtext::findColumns(header, {"Platform", "LD Set Name", countLabel});
    for (std::size_t c = 0; c < cols.pos.size(); ++c) {
        if (cols.pos[c] == std::string::npos) {
            SRA_TRACE("Result of command[Vekview -a] is error, [%s] was not found",
                      cols.labels[c].c_str());
            setErrorCode(ERR_VEKVIEW);
            return 1;
        }
    }
    // A set listed again is kept once: each one is queried once.
    std::unordered_set<std::string> seen;
    // Rows start one line below the header and end at the first blank line or at the end of the
    // output.
    for (++i; i < lines.size(); ++i) {
        const std::string& row = lines[i].text;
        if (cmdtext::isBlank(row)) break;
        LDsetInfo set;
        // Every listed set starts valid and unused. The detail parsers may clear Valid, and
        // mapLdsetNames sets Used.
        set.Valid = 1;
        set.Used = 0;
        set.LdsetType = type;
        // The name joins the trimmed cells with a colon, so "A" and "set1" give "A:set1".
        // getLDsetInfo queries with this form and only afterwards turns the colon into '_'.
        set.LdsetName =
            cmdtext::trimmedBoth(cols.cell(row, 0)) + ":" + cmdtext::trimmedBoth(cols.cell(row, 1));
        // seen is local to one call, so a name that appears in both the FC and the iSCSI listing
        // still gives two entries.
        if (!seen.insert(set.LdsetName).second) {
            SRA_TRACE("LD set %s listed again, queried once", set.LdsetName.c_str());
            continue;
        }
        out.push_back(std::move(set));
    }
    return 0;
}

// Reads the LUN cell: 1 to 4 hexadecimal digits after leading blanks.
bool parseLunCell(const std::string& cellText, unsigned& value) {
    // At most four hex digits are accepted, so the largest value is 0xFFFF = 65535. For example,
    // "1A" gives 1*16+10 = 26. An empty cell, more than four characters, or any non-hex character
    // fails, and value may then be partly written.
    const std::string digits = cmdtext::trimmedBoth(cellText);
    if (digits.empty() || digits.size() > 4) return false;
    value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        value = value * 16 +
                static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                          ? c - '0'
                                          : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return true;
}

// tail is the address of the last pNext, so later appends in the same mapLdsetNames call need no
// walk. A null tail first walks from head to the end, so entries already in the list are kept
// ahead of the new ones.
void appendEntry(std::shared_ptr<LdsetNameInfo>& head, std::shared_ptr<LdsetNameInfo>*& tail,
                 const LDsetInfo& set, const LunLdInfo& row) {
    auto entry = std::make_shared<LdsetNameInfo>();
    entry->LdsetName = set.LdsetName;
    entry->LUN = row.LUN;
    entry->LdsetType = set.LdsetType;
    if (tail == nullptr) {
        tail = &head;
        while (*tail) tail = &(*tail)->pNext;
    }
    *tail = std::move(entry);
    // tail now points at the new entry's empty pNext, ready for the next append.
    tail = &(*tail)->pNext;
}

}  // namespace

// ---- Listing and details --------------------------------------------------------

int getFCLDsetInfo(const std::string& output, std::vector<LDsetInfo>& outLDsetInfo) {
    FuncTrace t("getFCLDsetInfo");
    // Requires the columns Platform, LD Set Name and Path Count. Sets already in outLDsetInfo are
    // left as they are; new sets are appended after them.
    const int ret = parseSetList(output, FC_LIST_TITLE, OLD_LIST_TITLE, "Path Count", LDSET_TYPE_FC,
                                 outLDsetInfo);
    if (ret != 0) {
        return t.fail();
    }
    return t.ok();
}

int getiSCSILDsetInfo(const std::string& output, std::vector<LDsetInfo>& outLDsetInfo) {
    FuncTrace t("getiSCSILDsetInfo");
    // The iSCSI listing needs Initiator Count in place of Path Count and has no older title form.
    const int ret = parseSetList(output, ISCSI_LIST_TITLE, nullptr, "Initiator Count",
                                 LDSET_TYPE_ISCSI, outLDsetInfo);
    if (ret != 0) {
        return t.fail();
    }
    return t.ok();
}

// Removes the dashes, then formatWwpn puts ':' between every pair of characters:
// "1000-0000-0000-0001" becomes "10:00:00:00:00:00:00:01".
std::string formatPathWwpn(const std::string& path) {
    std::string digits;
    for (char c : path) {
        if (c != '-') digits += c;
    }
    return formatWwpn(digits);
}

// Only the first ':' is replaced, so "A:b:c" becomes "A_b:c". A name with no colon is returned
// unchanged.
std::string ldsetUnderscoreName(const std::string& listedName) {
    std::string name = listedName;
    const std::size_t colon = name.find(':');
    if (colon != std::string::npos) name[colon] = '_';
    return name;
}

// A set that is already invalid is skipped with success. Empty output invalidates the set and
// fails. A missing title is not an error and leaves pPathList as it was.
int getFCLDsetDetailpath(const std::string& output, LDsetInfo& ldset) {
    FuncTrace t("getFCLDsetDetailpath");
    if (ldset.Valid == 0) {
        return t.ok();
    }
    if (output.empty()) {
        SRA_TRACE("result of command is empty or null ,so error return");
        ldset.Valid = 0;
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    const std::vector<Line> lines = cmdtext::splitLines(output);
    const std::size_t first = afterTitle(lines, FC_INFO_TITLE, OLD_INFO_TITLE);
    if (first <= lines.size()) {
        readListValues(
            lines, first, "Path List",
            [&](const std::string& value) {
                // A value that is not in path form is traced and skipped, and reading goes on.
                if (!isPathForm(value)) {
                    SRA_TRACE("path is not wwpn, info is [%s]", value.c_str());
                    return true;
                }
                ldset.pPathList.push_back(WwpnInfo{formatPathWwpn(value)});
                return true;
            },
            [](const std::string&) { return true; });
    }
    return t.ok();
}

// Initiator names are stored as read, with no WWPN formatting, in the same pPathList that FC sets
// use.
int getiSCSILDsetDetailpath(const std::string& output, LDsetInfo& ldset) {
    FuncTrace t("getiSCSILDsetDetailpath");
    if (ldset.Valid == 0) {
        return t.ok();
    }
    if (output.empty()) {
        SRA_TRACE("result of command is empty or null ,so error return");
        ldset.Valid = 0;
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    const std::vector<Line> lines = cmdtext::splitLines(output);
    const std::size_t first = afterTitle(lines, ISCSI_INFO_TITLE);
    if (first <= lines.size()) {
        readListValues(
            lines, first, "Initiator List",
            [&](const std::string& value) {
                // An empty value, such as a label line with nothing after the colon, adds no
                // initiator.
                if (!value.empty()) ldset.pPathList.push_back(WwpnInfo{value});
                return true;
            },
            [&](const std::string& line) {
                std::string value;
                // A Multi-Target mode invalidates the set and stops the reading. Initiators
                // already collected stay in pPathList, but getLDsetInfo skips invalid sets from
                // then on.
                if (cmdtext::labelValue(line, "Target Mode", value) &&
                    value.find("Multi-Target") != std::string::npos) {
                    SRA_TRACE("[%s] is multi iSCSI ldset, not support", ldset.LdsetName.c_str());
                    ldset.Valid = 0;
                    return false;
                }
                // This name later becomes the group's TargetName, which is written as the iSCSI
                // storage port id.
                if (cmdtext::labelValue(line, "Target Name", value)) ldset.TargetName = value;
                return true;
            });
    }
    return t.ok();
}

// Follows the same skip and empty-output rules as the path parsers. A missing LUN title leaves
// pLunLdList empty with success; a missing column heading invalidates the set and fails.
int getLDsetDetailLD(const std::string& output, LDsetInfo& ldset) {
    FuncTrace t("getLDsetDetailLD");
    if (ldset.Valid == 0) {
        return t.ok();
    }
    if (output.empty()) {
        SRA_TRACE("result of command is empty or null ,so error return");
        ldset.Valid = 0;
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    const std::vector<Line> lines = cmdtext::splitLines(output);
    std::size_t i = afterTitle(lines, LUN_LIST_TITLE);
    if (i <= lines.size()) {
        const std::string header = i < lines.size() ? lines[i].text : std::string();
        const cmdtext::Columns cols = cmdtext::findColumns(header, {"LUN(h)", "LDN(h)"});
        // The positions are taken before the complete() check so the trace can name the missing
        // column. When LUN(h) is present, the trace blames LDN(h).
        const std::size_t lunPos = cols.pos[0];
        const std::size_t ldnPos = cols.pos[1];
        if (!cols.complete()) {
            SRA_TRACE("Result of command[Vekview -ac] is error, [%s] was not found",
                      lunPos == std::string::npos ? "LUN(h)" : "LDN(h)");
            ldset.Valid = 0;
            setErrorCode(ERR_VEKVIEW);
            return t.fail();
        }
        for (++i; i < lines.size(); ++i) {
            const std::string& row = lines[i].text;
            if (cmdtext::isBlank(row)) break;
            // Each cell is a fixed 4-character window at its header position. A row too short to
            // reach the LUN column gives an empty cell, which fails parsing, so that row is
            // skipped.
            const std::string lunCell = lunPos < row.size() ? row.substr(lunPos, 4) : "";
            unsigned lun = 0;
            if (!parseLunCell(lunCell, lun)) {
                SRA_TRACE("LUN(h) value [%s] is not hexadecimal, row of ldset(%s) skipped: %s",
                          lunCell.c_str(), ldset.LdsetName.c_str(),
                          cmdtext::trimmedBoth(row).c_str());
                continue;
            }
            const std::string ldn =
                ldnPos < row.size() ? cmdtext::trimmedBoth(row.substr(ldnPos, 4)) : "";
            // The LUN is stored in decimal ("1A" is stored as "26"). The LDN keeps its printed hex
            // text, trimmed, and may be empty.
            ldset.pLunLdList.push_back(LunLdInfo{std::to_string(lun), ldn});
        }
    }
    return t.ok();
}

// One listing command yields both the FC and the iSCSI sets; then one detail command is run for
// each new valid set. A failing listing command fails the whole call, while a failing detail
// command only skips that set.
int getLDsetInfo(const std::string& diskArrayName, std::vector<LDsetInfo>& outLDsetInfo) {
    FuncTrace t("getLDsetInfo");
    if (diskArrayName.empty()) {
        SRA_TRACE("parameter error, DiskArrayname is null");
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    std::string output;
    const int ret = SYSTEM(makeCommand("Vekview -a \"%s\"", {diskArrayName}), output);
    if (ret != 0) {
        SRA_TRACE("Error, fail to System(), retCode is %d", ret);
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    if (output.empty()) {
        SRA_TRACE("result of command is empty or null ,so error return");
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    // Only the sets appended by this call are queried; entries already in the vector are left
    // alone.
    const std::size_t first = outLDsetInfo.size();
    (void)getFCLDsetInfo(output, outLDsetInfo);
    (void)getiSCSILDsetInfo(output, outLDsetInfo);

    // The sets are queried by their colon-form name, before the rename at the end of the loop.
    for (std::size_t i = first; i < outLDsetInfo.size(); ++i) {
        LDsetInfo& set = outLDsetInfo[i];
        if (set.Valid != 1) continue;
        std::string detail;
        const int rc = SYSTEM(
            makeCommand("Vekview -ac \"%s\" \"%s\"", {diskArrayName, set.LdsetName}), detail);
        if (rc != 0) {
            SRA_TRACE("Error, fail to System(), retCode is %d", rc);
            continue;
        }
        if (detail.empty()) {
            SRA_TRACE("result of command is empty or null ,so error return");
            continue;
        }
        if (set.LdsetType == LDSET_TYPE_FC) {
            (void)getFCLDsetDetailpath(detail, set);
        } else {
            (void)getiSCSILDsetDetailpath(detail, set);
        }
        // A set with no paths or initiators becomes invalid, so it gets no LUN table, is never
        // mapped, and gets no group.
        if (set.pPathList.empty()) set.Valid = 0;
        if (set.Valid == 0) continue;
        (void)getLDsetDetailLD(detail, set);
        // Only the sets that reached this point are renamed; sets made invalid keep the colon
        // form.
        set.LdsetName = ldsetUnderscoreName(set.LdsetName);
    }
    return t.ok();
}

// ---- Device to LD sets ---------------------------------------------------------------

LdsetIndex::LdsetIndex(const std::vector<LDsetInfo>& sets) {
    // Stores (set position, row position) per LDN for the sets that are valid now. These are
    // positions into this vector, so the index is only meaningful while that vector keeps its
    // order and size.
    for (std::size_t s = 0; s < sets.size(); ++s) {
        if (sets[s].Valid != 1) continue;
        const std::vector<LunLdInfo>& rows = sets[s].pLunLdList;
        for (std::size_t r = 0; r < rows.size(); ++r) m_rows[rows[r].LDN].push_back(Row{s, r});
    }
}

// Returns null when no set presents the LDN, rather than an empty vector.
const std::vector<LdsetIndex::Row>* LdsetIndex::rowsOf(const std::string& ldn) const {
    const auto it = m_rows.find(ldn);
    return it == m_rows.end() ? nullptr : &it->second;
}

// Appends one entry for each valid (set, row) whose LDN equals ldn, so a set presenting the device
// under two LUNs adds two entries. The indexed path and the scan both yield entries in set order,
// then row order. Matching sets are marked Used, which decides which sets buildInitiatorGroups
// keeps.
void mapLdsetNames(const std::string& ldn, std::vector<LDsetInfo>& ldsets, const LdsetIndex* index,
                   std::shared_ptr<LdsetNameInfo>& head) {
    std::shared_ptr<LdsetNameInfo>* tail = nullptr;
    if (index != nullptr) {
        const std::vector<LdsetIndex::Row>* rows = index->rowsOf(ldn);
        if (rows == nullptr) return;
        for (const LdsetIndex::Row& r : *rows) {
            LDsetInfo& set = ldsets[r.set];
            // Validity is checked again because a set may have been invalidated after the index
            // was built.
            if (set.Valid != 1) continue;
            set.Used = 1;
            appendEntry(head, tail, set, set.pLunLdList[r.row]);
        }
        return;
    }
    for (LDsetInfo& set : ldsets) {
        if (set.Valid != 1) continue;
        for (const LunLdInfo& row : set.pLunLdList) {
            if (row.LDN != ldn) continue;
            set.Used = 1;
            appendEntry(head, tail, set, row);
        }
    }
}

// Side 1 maps the source LDN and side 2 maps the target LDN. Any other side maps nothing and still
// ends OK. A null argument ends in error with no mapping done.
void getLdsetNameForLDInfo(PatternLDInfo* ldInfo, std::vector<LDsetInfo>* ldsets,
                           const LdsetIndex* index) {
    FuncTrace t("getLdsetNameForLDInfo");
    if (ldInfo == nullptr) {
        SRA_TRACE("LDInfo parameter is error");
        t.endError();
        return;
    }
    if (ldsets == nullptr) {
        SRA_TRACE("pLdsetInfoHead parameter is error");
        t.endError();
        return;
    }
    const std::string& ldn = ldInfo->Side == 1 ? ldInfo->SourceLDN : ldInfo->TargetLDN;
    if (ldInfo->Side != 1 && ldInfo->Side != 2) {
        t.endOk();
        return;
    }
    mapLdsetNames(ldn, *ldsets, index, ldInfo->LunList);
    t.endOk();
}

void getLdsetNameForFailoverLdInfo(FailoverLdInfo* ldInfo, std::vector<LDsetInfo>* ldsets,
                                   const LdsetIndex* index) {
    FuncTrace t("getLdsetNameForFailoverLdInfo");
    if (ldInfo == nullptr) {
        SRA_TRACE("LDInfo parameter is error");
        t.endError();
        return;
    }
    if (ldsets == nullptr) {
        SRA_TRACE("pLdsetInfoHead parameter is error");
        t.endError();
        return;
    }
    // Failover devices carry a single LDN and collect their entries in pLunList.
    mapLdsetNames(ldInfo->LDN, *ldsets, index, ldInfo->pLunList);
    t.endOk();
}

int countLdsetNames(const std::shared_ptr<LdsetNameInfo>& head) {
    int n = 0;
    for (const LdsetNameInfo* e = head.get(); e != nullptr; e = e->pNext.get()) ++n;
    return n;
}

// Clears groups, then adds one group per set that is both valid and used, in ldsets order.
// pPathList points into ldsets, so the groups are valid only while ldsets is neither cleared nor
// resized.
int buildInitiatorGroups(const std::vector<LDsetInfo>& ldsets,
                         std::vector<InitiatorGroupInfo>& groups, int& count) {
    FuncTrace t("buildInitiatorGroups");
    groups.clear();
    for (const LDsetInfo& set : ldsets) {
        if (set.Valid == 0 || set.Used == 0) continue;
        InitiatorGroupInfo g;
        g.GroupType = set.LdsetType;
        g.GroupName = set.LdsetName;
        g.pPathList = &set.pPathList;
        g.TargetName = set.TargetName;
        groups.push_back(std::move(g));
    }
    count = static_cast<int>(groups.size());
    return t.ok();
}

// Releases the sets and their capacity. Groups built by buildInitiatorGroups from these sets must
// not be used after this call.
void freeLDsetInfoList(std::vector<LDsetInfo>& ldsets) {
    ldsets.clear();
    ldsets.shrink_to_fit();
}
