// LD sets of an array: the set listing and each set's details (paths or
// initiators, LUN table), the mapping of a reported device to the sets that
// present it, and the initiator-group table built from the sets in use.
#include <cctype>
#include <string>
#include <vector>

#include "DiscoverDevices.h"
#include "stdafx.h"
#include "utils.h"

namespace {

// The FC headings are also accepted in their older form without "(FC)"; the iSCSI headings only in
// their own form.
const char* const FC_LIST_TITLE = "--- LD Set(FC) List ---";
const char* const OLD_LIST_TITLE = "--- LD Set List ---";
const char* const ISCSI_LIST_TITLE = "--- LD Set(iSCSI) List ---";
const char* const FC_INFO_TITLE = "--- LD Set(FC) Information ---";
const char* const OLD_INFO_TITLE = "--- LD Set Information ---";
const char* const ISCSI_INFO_TITLE = "--- LD Set(iSCSI) Information ---";
const char* const LUN_LIST_TITLE = "--- LUN/LD List ---";

// Copies one line with its line end (LF, or CR LF) into line and returns the
// position after it. Unlike readLine it never swallows the empty line that
// follows, since an empty line ends a section of these listings.
std::size_t nextLine(const std::string& text, std::size_t pos, std::string& line) {
    line.clear();
    // At or past the end the line stays empty and text.size() comes back, so a caller's pos < size
    // loop stops.
    if (pos >= text.size()) return text.size();
    std::size_t end = text.find('\n', pos);
    // A last line without a line feed runs to the end; "ab\ncd" from 0 gives "ab\n" and 3, then
    // "cd" and 5.
    end = end == std::string::npos ? text.size() : end + 1;
    line.assign(text, pos, end - pos);
    return end;
}

bool startsWith(const std::string& line, const char* prefix) {
    // compare clips the count to the line's remaining length, so a line shorter than the prefix
    // never matches.
    return line.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// A line that ends a section: it starts with a line break or is blank.
bool endsSection(const std::string& line) {
    // Lines keep their line end, so an empty line arrives as "\n" or "\r\n"; the empty string is
    // the end of the text.
    if (line.empty() || line[0] == '\r' || line[0] == '\n') return true;
    return trimmed(line).empty();
}

// The row's text from start up to end (npos: the line's end), trimmed.
std::string cell(const std::string& line, std::size_t start, std::size_t end) {
    // A start past a short row gives an empty cell instead of an out-of-range substr.
    if (start >= line.size()) return "";
    // An end before start, as with header columns out of order, takes the rest of the row; start
    // 10 and end 4 reads from 10 to the line's end.
    const std::size_t len =
        (end == std::string::npos || end < start) ? std::string::npos : end - start;
    return trimmed(line.substr(start, len));
}

// Moves pos past the first line that starts with one of the titles; false
// when the output has none.
bool findTitle(const std::string& text, std::size_t& pos, const char* title1,
               const char* title2 = nullptr) {
    // Each line read is consumed; on failure pos is left at text.size(), on success just after the
    // heading, where the header row starts.
    std::string line;
    while (pos < text.size()) {
        pos = nextLine(text, pos, line);
        if (startsWith(line, title1) || (title2 != nullptr && startsWith(line, title2)))
            return true;
    }
    return false;
}

// The text after the first ':' of the line, trimmed.
std::string valueAfterColon(const std::string& line) {
    // Only the first ':' splits, so "Target Name : a:b" yields "a:b".
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return "";
    return trimmed(line.substr(colon + 1));
}

// Reads the values of the label ("Path List", "Initiator List") in one detail
// section: the value of the label line and of the continuation lines that
// follow it, whose label area is blank. Stops at the section's end. Other
// lines of the section are handed to onOther (which may stop the reading by
// returning false).
template <typename OnValue, typename OnOther>
void readListValues(const std::string& text, std::size_t pos, const char* label, OnValue onValue,
                    OnOther onOther) {
    std::string line;
    // Until the label line is seen the width is 0, so blankLabel stays false and no earlier line
    // counts as a continuation.
    std::size_t labelWidth = 0;
    bool inList = false;
    while (pos < text.size()) {
        pos = nextLine(text, pos, line);
        if (endsSection(line)) return;
        if (startsWith(line, label)) {
            const std::size_t colon = line.find(':');
            // The label area runs through the colon; "Path List      : x" has its colon at 15,
            // width 16, and a later line with 16 or more leading blanks continues the list.
            labelWidth = colon == std::string::npos ? line.size() : colon + 1;
            inList = true;
            // onValue returning false ends the whole read, not only this value.
            if (!onValue(valueAfterColon(line))) return;
            continue;
        }
        const std::size_t area = std::min(labelWidth, line.size());
        // A line whose first non-blank character lies at or past the label area's end has a blank
        // label area.
        const bool blankLabel = labelWidth > 0 && line.find_first_not_of(" \t", 0) >= area;
        if (inList && blankLabel) {
            if (!onValue(trimmed(line))) return;
            continue;
        }
        // A line with a label of its own: continuation lines after it belong to it.
        if (!blankLabel) inList = false;
        if (!onOther(line)) return;
    }
}

bool isPathForm(const std::string& value) {
    // Only the length and the three dash positions are checked: four groups of four characters
    // joined by '-', 4+1+4+1+4+1+4 = 19.
    return value.size() == 19 && value[4] == '-' && value[9] == '-' && value[14] == '-';
}

// Parses one set listing section into sets of the given type.
int parseSetList(const std::string& output, const char* title1, const char* title2,
                 const char* countLabel, uint16_t type, std::vector<LDsetInfo>& out) {
    std::size_t pos = 0;
    // A listing without this section has no sets of this type; that is still success.
    if (!findTitle(output, pos, title1, title2)) return 0;
    std::string header;
    pos = nextLine(output, pos, header);
    // Each row's cells are cut at the header's column positions.
    const std::size_t platformPos = header.find("Platform");
    const std::size_t namePos = header.find("LD Set Name");
    const std::size_t countPos = header.find(countLabel);
    // A missing column appends nothing and reports ERR_VEKVIEW.
    if (platformPos == std::string::npos) {
        TRACE("Result of command[Vekview -a] is error, [Platform] was not found");
        setErrorCode(ERR_VEKVIEW);
        return 1;
    }
    if (namePos == std::string::npos) {
        TRACE("Result of command[Vekview -a] is error, [LD Set Name] was not found");
        setErrorCode(ERR_VEKVIEW);
        return 1;
    }
    if (countPos == std::string::npos) {
        TRACE("Result of command[Vekview -a] is error, [%s] was not found", countLabel);
        setErrorCode(ERR_VEKVIEW);
        return 1;
    }
    std::string line;
    while (pos < output.size()) {
        pos = nextLine(output, pos, line);
        // Rows run to the first blank line or the output's end.
        if (endsSection(line)) break;
        LDsetInfo set;
        set.Valid = 1;
        set.Used = 0;
        set.LdsetType = type;
        // The platform cell ends where the name column starts and the name cell where the count
        // column starts; platform "WN" and name "SET1" give "WN:SET1".
        set.LdsetName = cell(line, platformPos, namePos) + ":" + cell(line, namePos, countPos);
        out.push_back(std::move(set));
    }
    return 0;
}

// Reads the LUN cell: 1 to 4 hexadecimal digits after leading blanks.
bool parseLunCell(const std::string& cellText, unsigned& value) {
    const std::string digits = trimmed(cellText);
    // At most four digits, so the value stays within 0..0xFFFF and cannot overflow.
    if (digits.empty() || digits.size() > 4) return false;
    value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        // Each digit shifts the value one place; "1A" gives 1*16 + 10 = 26.
        value = value * 16 +
                static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                          ? c - '0'
                                          : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return true;
}

void appendEntry(std::shared_ptr<LdsetNameInfo>& head, std::shared_ptr<LdsetNameInfo>*& tail,
                 const LDsetInfo& set, const LunLdInfo& row) {
    auto entry = std::make_shared<LdsetNameInfo>();
    entry->LdsetName = set.LdsetName;
    entry->LUN = row.LUN;
    entry->LdsetType = set.LdsetType;
    // On the first call tail walks from head to the last node's pNext, so new entries go after any
    // existing ones; later calls reuse tail without walking.
    if (tail == nullptr) {
        tail = &head;
        while (*tail) tail = &(*tail)->pNext;
    }
    *tail = std::move(entry);
    // tail now points at the new node's empty pNext, ready for the next entry.
    tail = &(*tail)->pNext;
}

}  // namespace

// ---- Listing and details --------------------------------------------------------

int getFCLDsetInfo(const std::string& output, std::vector<LDsetInfo>& outLDsetInfo) {
    TRACE("getFCLDsetInfo() start");
    // The listing can hold both an FC and an iSCSI section; each getter parses only its own and
    // appends to the same vector.
    const int ret = parseSetList(output, FC_LIST_TITLE, OLD_LIST_TITLE, "Path Count", LDSET_TYPE_FC,
                                 outLDsetInfo);
    if (ret != 0) {
        TRACE("getFCLDsetInfo() error end");
        return 1;
    }
    TRACE("getFCLDsetInfo() normal end");
    return 0;
}

int getiSCSILDsetInfo(const std::string& output, std::vector<LDsetInfo>& outLDsetInfo) {
    TRACE("getiSCSILDsetInfo() start");
    const int ret = parseSetList(output, ISCSI_LIST_TITLE, nullptr, "Initiator Count",
                                 LDSET_TYPE_ISCSI, outLDsetInfo);
    if (ret != 0) {
        TRACE("getiSCSILDsetInfo() error end");
        return 1;
    }
    TRACE("getiSCSILDsetInfo() normal end");
    return 0;
}

std::string formatPathWwpn(const std::string& path) {
    std::string digits;
    // The dashes are dropped, so a 19-character path form reaches formatWwpn as 16 characters.
    for (char c : path) {
        if (c != '-') digits += c;
    }
    return formatWwpn(digits);
}

std::string ldsetUnderscoreName(const std::string& listedName) {
    std::string name = listedName;
    const std::size_t colon = name.find(':');
    // Only the first ':' is replaced; "WN:SET1" becomes "WN_SET1".
    if (colon != std::string::npos) name[colon] = '_';
    return name;
}

int getFCLDsetDetailpath(const std::string& output, LDsetInfo& ldset) {
    TRACE("getFCLDsetDetailpath() start");
    // A set already invalid is skipped and counts as success.
    if (ldset.Valid == 0) {
        TRACE("getFCLDsetDetailpath() normal end");
        return 0;
    }
    if (output.empty()) {
        TRACE("result of command is empty or null ,so error return");
        ldset.Valid = 0;
        setErrorCode(ERR_VEKVIEW);
        TRACE("getFCLDsetDetailpath() error end");
        return 1;
    }
    std::size_t pos = 0;
    // Without the info heading no path is read and 0 is returned; getLDsetInfo then drops the set
    // because its path list is empty.
    if (findTitle(output, pos, FC_INFO_TITLE, OLD_INFO_TITLE)) {
        readListValues(
            output, pos, "Path List",
            [&](const std::string& value) {
                // Values not in the path form are traced and skipped, not treated as errors.
                if (!isPathForm(value)) {
                    TRACE("path is not wwpn, info is [%s]", value.c_str());
                    return true;
                }
                ldset.pPathList.push_back(WwpnInfo{formatPathWwpn(value)});
                return true;
            },
            [](const std::string&) { return true; });
    }
    TRACE("getFCLDsetDetailpath() normal end");
    return 0;
}

int getiSCSILDsetDetailpath(const std::string& output, LDsetInfo& ldset) {
    TRACE("getiSCSILDsetDetailpath() start");
    if (ldset.Valid == 0) {
        TRACE("getiSCSILDsetDetailpath() normal end");
        return 0;
    }
    if (output.empty()) {
        TRACE("result of command is empty or null ,so error return");
        ldset.Valid = 0;
        setErrorCode(ERR_VEKVIEW);
        TRACE("getiSCSILDsetDetailpath() error end");
        return 1;
    }
    std::size_t pos = 0;
    if (findTitle(output, pos, ISCSI_INFO_TITLE)) {
        readListValues(
            output, pos, "Initiator List",
            [&](const std::string& value) {
                if (!value.empty()) ldset.pPathList.push_back(WwpnInfo{value});
                return true;
            },
            [&](const std::string& line) {
                // A multi-target set is marked invalid and the reading stops there.
                if (startsWith(line, "Target Mode") &&
                    line.find("Multi-Target") != std::string::npos) {
                    TRACE("[%s] is multi iSCSI ldset, not support", ldset.LdsetName.c_str());
                    ldset.Valid = 0;
                    return false;
                }
                // The "Target Name" line has a label of its own, so it reaches onOther, not
                // onValue.
                if (startsWith(line, "Target Name")) ldset.TargetName = valueAfterColon(line);
                return true;
            });
    }
    TRACE("getiSCSILDsetDetailpath() normal end");
    return 0;
}

int getLDsetDetailLD(const std::string& output, LDsetInfo& ldset) {
    TRACE("getLDsetDetailLD() start");
    if (ldset.Valid == 0) {
        TRACE("getLDsetDetailLD() normal end");
        return 0;
    }
    if (output.empty()) {
        TRACE("result of command is empty or null ,so error return");
        ldset.Valid = 0;
        setErrorCode(ERR_VEKVIEW);
        TRACE("getLDsetDetailLD() error end");
        return 1;
    }
    std::size_t pos = 0;
    // The LUN table is read from the same detail output as the paths.
    if (findTitle(output, pos, LUN_LIST_TITLE)) {
        std::string header;
        pos = nextLine(output, pos, header);
        const std::size_t lunPos = header.find("LUN(h)");
        const std::size_t ldnPos = header.find("LDN(h)");
        if (lunPos == std::string::npos || ldnPos == std::string::npos) {
            TRACE("Result of command[Vekview -ac] is error, [%s] was not found",
                  lunPos == std::string::npos ? "LUN(h)" : "LDN(h)");
            ldset.Valid = 0;
            setErrorCode(ERR_VEKVIEW);
            TRACE("getLDsetDetailLD() error end");
            return 1;
        }
        std::string line;
        while (pos < output.size()) {
            pos = nextLine(output, pos, line);
            if (endsSection(line)) break;
            // The LUN cell is the four characters from the header's column; a row too short to
            // reach it gives an empty cell and is skipped.
            const std::string lunCell = lunPos < line.size() ? line.substr(lunPos, 4) : "";
            unsigned lun = 0;
            if (!parseLunCell(lunCell, lun)) {
                TRACE("LUN(h) value [%s] is not hexadecimal, row of ldset(%s) skipped: %s",
                      lunCell.c_str(), ldset.LdsetName.c_str(), trimmed(line).c_str());
                continue;
            }
            // The LDN is kept as its trimmed text, four characters at most, and is not parsed.
            const std::string ldn = ldnPos < line.size() ? trimmed(line.substr(ldnPos, 4)) : "";
            // The LUN is stored in decimal; the cell "1A" is stored as "26".
            ldset.pLunLdList.push_back(LunLdInfo{std::to_string(lun), ldn});
        }
    }
    TRACE("getLDsetDetailLD() normal end");
    return 0;
}

int getLDsetInfo(const std::string& diskArrayName, std::vector<LDsetInfo>& outLDsetInfo) {
    TRACE("getLDsetInfo() start");
    if (diskArrayName.empty()) {
        TRACE("parameter error, DiskArrayname is null");
        setErrorCode(ERR_VEKVIEW);
        TRACE("getLDsetInfo() error end");
        return 1;
    }
    std::string output;
    const int ret = SYSTEM(makeCommand("Vekview -a \"%s\"", {diskArrayName}), output);
    if (ret != 0) {
        TRACE("Error, fail to System(), retCode is %d", ret);
        setErrorCode(ERR_VEKVIEW);
        TRACE("getLDsetInfo() error end");
        return 1;
    }
    if (output.empty()) {
        TRACE("result of command is empty or null ,so error return");
        setErrorCode(ERR_VEKVIEW);
        TRACE("getLDsetInfo() error end");
        return 1;
    }
    // Sets already in the vector before this call are left alone; only the ones appended below are
    // detailed.
    const std::size_t first = outLDsetInfo.size();
    (void)getFCLDsetInfo(output, outLDsetInfo);
    (void)getiSCSILDsetInfo(output, outLDsetInfo);

    for (std::size_t i = first; i < outLDsetInfo.size(); ++i) {
        LDsetInfo& set = outLDsetInfo[i];
        if (set.Valid != 1) continue;
        std::string detail;
        // The detail is asked for under the listed "platform:name" form, before the name is
        // rewritten with '_' below.
        const int rc = SYSTEM(
            makeCommand("Vekview -ac \"%s\" \"%s\"", {diskArrayName, set.LdsetName}), detail);
        if (rc != 0) {
            TRACE("Error, fail to System(), retCode is %d", rc);
            continue;
        }
        if (detail.empty()) {
            TRACE("result of command is empty or null ,so error return");
            continue;
        }
        if (set.LdsetType == LDSET_TYPE_FC) {
            (void)getFCLDsetDetailpath(detail, set);
        } else {
            (void)getiSCSILDsetDetailpath(detail, set);
        }
        // A set without any path or initiator is invalidated and so left out of mapping and of the
        // initiator groups.
        if (set.pPathList.empty()) set.Valid = 0;
        // This also skips an iSCSI set invalidated as multi-target.
        if (set.Valid == 0) continue;
        (void)getLDsetDetailLD(detail, set);
        // Only sets still valid get the underscore form; invalid ones keep the ':' form.
        set.LdsetName = ldsetUnderscoreName(set.LdsetName);
    }
    // Failures inside the loop show only as Valid 0 or empty lists; the result stays 0.
    TRACE("getLDsetInfo() normal end");
    return 0;
}

// ---- Device to LD sets ---------------------------------------------------------------

LdsetIndex::LdsetIndex(const std::vector<LDsetInfo>& sets) {
    for (std::size_t s = 0; s < sets.size(); ++s) {
        // Only valid sets are indexed, each row under its LDN text; a Row holds positions, so the
        // indexed vector must not be reordered or resized while the index is used.
        if (sets[s].Valid != 1) continue;
        const std::vector<LunLdInfo>& rows = sets[s].pLunLdList;
        for (std::size_t r = 0; r < rows.size(); ++r) m_rows[rows[r].LDN].push_back(Row{s, r});
    }
}

const std::vector<LdsetIndex::Row>* LdsetIndex::rowsOf(const std::string& ldn) const {
    const auto it = m_rows.find(ldn);
    // Null when no indexed row has that LDN.
    return it == m_rows.end() ? nullptr : &it->second;
}

void mapLdsetNames(const std::string& ldn, std::vector<LDsetInfo>& ldsets, const LdsetIndex* index,
                   std::shared_ptr<LdsetNameInfo>& head) {
    // A null tail makes the first appendEntry find the end of any list already at head.
    std::shared_ptr<LdsetNameInfo>* tail = nullptr;
    if (index != nullptr) {
        const std::vector<LdsetIndex::Row>* rows = index->rowsOf(ldn);
        // An LDN the index lacks appends nothing and marks no set Used.
        if (rows == nullptr) return;
        for (const LdsetIndex::Row& r : *rows) {
            // The positions are read from ldsets, which must be the vector the index was built
            // from.
            LDsetInfo& set = ldsets[r.set];
            // A set invalidated after indexing is skipped.
            if (set.Valid != 1) continue;
            // Used marks the sets that present at least one mapped device; buildInitiatorGroups
            // keeps only those.
            set.Used = 1;
            appendEntry(head, tail, set, set.pLunLdList[r.row]);
        }
        return;
    }
    // Without an index every row of every valid set is scanned, giving the same entries in the
    // same set-then-row order.
    for (LDsetInfo& set : ldsets) {
        if (set.Valid != 1) continue;
        for (const LunLdInfo& row : set.pLunLdList) {
            if (row.LDN != ldn) continue;
            set.Used = 1;
            appendEntry(head, tail, set, row);
        }
    }
}

void getLdsetNameForLDInfo(PatternLDInfo* ldInfo, std::vector<LDsetInfo>* ldsets,
                           const LdsetIndex* index) {
    TRACE("getLdsetNameForLDInfo() start");
    if (ldInfo == nullptr) {
        TRACE("LDInfo parameter is error");
        TRACE("getLdsetNameForLDInfo() error end");
        return;
    }
    if (ldsets == nullptr) {
        TRACE("pLdsetInfoHead parameter is error");
        TRACE("getLdsetNameForLDInfo() error end");
        return;
    }
    // Side 1 maps the source LDN and side 2 the target LDN; any other side returns below with
    // nothing mapped.
    const std::string& ldn = ldInfo->Side == 1 ? ldInfo->SourceLDN : ldInfo->TargetLDN;
    if (ldInfo->Side != 1 && ldInfo->Side != 2) {
        TRACE("getLdsetNameForLDInfo() normal end");
        return;
    }
    mapLdsetNames(ldn, *ldsets, index, ldInfo->LunList);
    TRACE("getLdsetNameForLDInfo() normal end");
}

void getLdsetNameForFailoverLdInfo(FailoverLdInfo* ldInfo, std::vector<LDsetInfo>* ldsets,
                                   const LdsetIndex* index) {
    TRACE("getLdsetNameForFailoverLdInfo() start");
    if (ldInfo == nullptr) {
        TRACE("LDInfo parameter is error");
        TRACE("getLdsetNameForFailoverLdInfo() error end");
        return;
    }
    if (ldsets == nullptr) {
        TRACE("pLdsetInfoHead parameter is error");
        TRACE("getLdsetNameForFailoverLdInfo() error end");
        return;
    }
    // A failover device is always mapped by its own LDN.
    mapLdsetNames(ldInfo->LDN, *ldsets, index, ldInfo->pLunList);
    TRACE("getLdsetNameForFailoverLdInfo() normal end");
}

int countLdsetNames(const std::shared_ptr<LdsetNameInfo>& head) {
    int n = 0;
    // The list ends at the first empty pNext; an empty head gives 0.
    for (const LdsetNameInfo* e = head.get(); e != nullptr; e = e->pNext.get()) ++n;
    return n;
}

int buildInitiatorGroups(const std::vector<LDsetInfo>& ldsets,
                         std::vector<InitiatorGroupInfo>& groups, int& count) {
    TRACE("buildInitiatorGroups() start");
    // The table is rebuilt from scratch on each call.
    groups.clear();
    for (const LDsetInfo& set : ldsets) {
        // Only sets that are valid and present a mapped device become groups.
        if (set.Valid == 0 || set.Used == 0) continue;
        InitiatorGroupInfo g;
        g.GroupType = set.LdsetType;
        g.GroupName = set.LdsetName;
        // The group points into the set's own path list, so the groups stay usable only while
        // ldsets lives unchanged; freeLDsetInfoList ends that.
        g.pPathList = &set.pPathList;
        g.TargetName = set.TargetName;
        groups.push_back(std::move(g));
    }
    count = static_cast<int>(groups.size());
    TRACE("buildInitiatorGroups() normal end");
    return 0;
}

void freeLDsetInfoList(std::vector<LDsetInfo>& ldsets) {
    ldsets.clear();
    // shrink_to_fit asks for the emptied vector's storage to be released as well.
    ldsets.shrink_to_fit();
}
