// Pair-information export: the array's pair list written by "Vekpairinfo"
// into the trace folder and read back under the cross-process lock
// MutexGetPairInfo, to learn each device's AT group and journal.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "frame/ToolText.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "storage/Commands.h"

// Start offsets of the eight columns, in kPairInfoLabels order. They come from the last header
// accepted by parsePairInfoLine and are used by cellAt for every later data row; a rejected header
// zeroes them.
int g_pairInfoColumnPos[PAIRINFO_COLUMNS] = {0, 0, 0, 0, 0, 0, 0, 0};
// Length of that header line, which is the right edge of the last column.
int g_pairInfoHeaderLen = 0;

namespace {

const char* const kPairInfoLabels[PAIRINFO_COLUMNS] = {"#Type:MV",           "Type:RV",
                                                       "Activity State",     "Pair Type",
                                                       "ATgroup Name",       "MV Disk Array Name",
                                                       "RV Disk Array Name", "OS Type"};

// Characters stripped from both ends of a cell, so separators and a header's '#' do not stay in
// the values.
const char* const kCellTrimSet = " \t,#";
// The MV and RV cells carry a platform prefix of this many characters.
constexpr std::size_t kVolumePrefixLen = 3;

// Cell k spans from column k's start to column k+1's start, or to the header's length for the last
// column, clipped to the line. With offsets 0 and 12, cell 0 of a data row is its first 12
// characters, trimmed.
std::string cellAt(const std::string& line, int column) {
    const std::size_t start = static_cast<std::size_t>(std::max(0, g_pairInfoColumnPos[column]));
    const int endPos =
        column + 1 < PAIRINFO_COLUMNS ? g_pairInfoColumnPos[column + 1] : g_pairInfoHeaderLen;
    const std::size_t end = std::min(static_cast<std::size_t>(std::max(0, endPos)), line.size());
    return cmdtext::trimmed(cmdtext::cellBetween(line, start, end), kCellTrimSet);
}

std::string volumeName(std::string cell) {
    // A cell shorter than the prefix gives an empty name, which no device lookup matches.
    if (cell.size() < kVolumePrefixLen) return std::string();
    return cutText(cell.substr(kVolumePrefixLen), LDNAME_LEN);
}

void clearColumns() {
    std::fill(std::begin(g_pairInfoColumnPos), std::end(g_pairInfoColumnPos), 0);
    g_pairInfoHeaderLen = 0;
}

// Why reading an export failed.
enum class ReadResult { Ok, OpenFailed, BadHeader };

// Every data row of the export at path, in file order. Each line is read
// whole; a header without all eight labels in order, or a data row before
// any header, makes the file unreadable.
ReadResult readPairInfoRows(const std::string& path, std::vector<PairInfo>& rows) {
    // rows is emptied first. On BadHeader it still holds the rows read before the bad line.
    rows.clear();
    std::string content;
    if (!platform::readFile(path, content)) return ReadResult::OpenFailed;

    bool headerSeen = false;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t eol = content.find('\n', pos);
        if (eol == std::string::npos) eol = content.size();
        std::string line = content.substr(pos, eol - pos);
        pos = eol + 1;
        // Trimmed before parsing, so a header indented by spaces still starts with '#'.
        line = cmdtext::trimmedBoth(line);
        if (line.empty()) continue;

        PairInfo row;
        // parsePairInfoLine returns -1 for a rejected header, 1 for an accepted header and 0 for a
        // data row. A later header replaces the offsets for the rows after it.
        const int kind = parsePairInfoLine(line, row);
        if (kind < 0) {
            SRA_TRACE("Error: the header of %s lacks a column label or has them out of order: %s",
                      path.c_str(), line.c_str());
            return ReadResult::BadHeader;
        }
        if (kind == 1) {
            headerSeen = true;
            continue;
        }
        if (!headerSeen) {
            SRA_TRACE("Error: %s has a data row before its header: %s", path.c_str(), line.c_str());
            return ReadResult::BadHeader;
        }
        rows.push_back(std::move(row));
    }
    return ReadResult::Ok;
}

// The row of a device: the first row that has it as RV, else the first row
// that has it as MV (a volume that is the RV of one pair and the MV of
// another belongs to the pair in which it is the RV).
const PairInfo* findDeviceRow(const std::vector<const PairInfo*>& rows, const std::string& name,
                              bool& matchedByMV) {
    matchedByMV = false;
    if (name.empty()) return nullptr;
    for (const PairInfo* row : rows)
        if (row->RV == name) return row;
    for (const PairInfo* row : rows) {
        if (row->MV == name) {
            matchedByMV = true;
            return row;
        }
    }
    return nullptr;
}

}  // namespace

// '/' in the array name becomes '_', so "a/b" gives "PairInfo_a_b.csv" and the name stays a single
// path component.
std::string getPairInfoFileName(const std::string& arrayName) {
    std::string name = arrayName;
    std::replace(name.begin(), name.end(), '/', '_');
    return "PairInfo_" + name + ".csv";
}

// A line starting with '#' is a header. Each label is found at its first occurrence and must lie
// after the previous one; otherwise the offsets are cleared and -1 is returned. Any other line is
// split into a row using the current offsets, and row is reset first so no field from an earlier
// call remains.
int parsePairInfoLine(const std::string& line, PairInfo& row) {
    row = PairInfo();
    if (!line.empty() && line[0] == '#') {
        int positions[PAIRINFO_COLUMNS];
        for (int k = 0; k < PAIRINFO_COLUMNS; ++k) {
            const std::size_t at = line.find(kPairInfoLabels[k]);
            if (at == std::string::npos || (k > 0 && static_cast<int>(at) <= positions[k - 1])) {
                clearColumns();
                return -1;
            }
            positions[k] = static_cast<int>(at);
        }
        std::copy(std::begin(positions), std::end(positions), std::begin(g_pairInfoColumnPos));
        g_pairInfoHeaderLen = static_cast<int>(line.size());
        return 1;
    }
    // The MV and RV cells lose their platform prefix; the other cells are cut to their field
    // widths.
    row.MV = volumeName(cellAt(line, 0));
    row.RV = volumeName(cellAt(line, 1));
    row.ActivityState = cutText(cellAt(line, 2), ACTIVITYSTATE_LEN);
    row.PairType = cutText(cellAt(line, 3), PAIRTYPE_LEN);
    row.ATGName = cutText(cellAt(line, 4), ATGNAME_LEN);
    row.MVArrayName = cutText(cellAt(line, 5), ARRAYNAME_LEN);
    row.RVArrayName = cutText(cellAt(line, 6), ARRAYNAME_LEN);
    row.OSType = cutText(cellAt(line, 7), PAIR_OSTYPE_LEN);
    return 0;
}

// Exact, case-sensitive comparison; any other text, including empty text, gives PAIRTYPE_OTHER.
int getPairTypeValue(const std::string& cell) {
    if (cell == "LCX") return PAIRTYPE_LCX;
    if (cell == "WCX") return PAIRTYPE_WCX;
    if (cell == "WCX/CX") return PAIRTYPE_WCX_CX;
    return PAIRTYPE_OTHER;
}

// path is set to the export's full path before removal, so the caller has it even when 1 is
// returned.
int removeOldPairInfoFile(const std::string& folder, const std::string& arrayName,
                          std::string& path) {
    path = platform::joinPath(folder, getPairInfoFileName(arrayName));
    if (platform::removeFile(path)) return 0;
    SRA_TRACE("Error: failed to remove the previous export %s", path.c_str());
    return 1;
}

// folder is both input and output: the export directory on entry, the export's file path on
// success. The old export is removed first, so a file left by an earlier call is not read as this
// call's. The tool runs up to PAIRINFO_MAX_RUNS times, waiting PAIRINFO_RETRY_WAIT_MS after each
// failed run, and lastOutput, when given, receives the last run's output.
int VekpairinfoExecute(const std::string& arrayName, std::string& folder, std::string* lastOutput) {
    FuncTrace t("VekpairinfoExecute");
    std::string path;
    if (removeOldPairInfoFile(folder, arrayName, path) != 0) {
        setErrorCode(ERR_PAIRINFO);
        return t.fail();
    }

    const ToolCommand cmd =
        makeCommand("Vekpairinfo -arrayname \"%s\" -out \"%s\"", {arrayName, folder});
    if (!cmd.valid) {
        // A refused command would be refused again on every retry.
        SRA_TRACE("Error: Vekpairinfo command refused: %s", cmd.error.c_str());
        setErrorCode(ERR_PAIRINFO);
        return t.fail();
    }

    int retCode = 1;
    std::string output;
    for (int run = 1; run <= PAIRINFO_MAX_RUNS; ++run) {
        retCode = SYSTEM(cmd, output);
        if (retCode == 0) break;
        platform::sleepMs(PAIRINFO_RETRY_WAIT_MS);
    }
    if (lastOutput != nullptr) *lastOutput = output;
    if (retCode != 0) {
        SRA_TRACE("in pairinfoExecute(), failed to System(), retCode is %d", retCode);
        SRA_TRACE("VekpairinfoExecute() error return. retCode is %d", retCode);
        setErrorCode(ERR_PAIRINFO);
        return t.fail();
    }
    folder = path;
    return t.ok();
}

// Fills ATGName and the journal fields of the first n entries of ldList, where n is the smaller of
// count and the list size; the array name is taken from the first entry. The named lock is held
// from before the export is written until the last journal query, and each return after acquire()
// releases it.
int getSyncATGInfo(std::vector<LDInfo>& ldList, int count, int matchMode,
                   std::vector<PairInfo>* groupRowsOut) {
    FuncTrace t("getSyncATGInfo");
    const int n = std::min(count, static_cast<int>(ldList.size()));
    if (n <= 0 || ldList[0].ArrayName.empty()) {
        SRA_TRACE("input info is null,so error return");
        return t.fail();
    }
    if (matchMode != PAIRINFO_MATCH_MV && matchMode != PAIRINFO_MATCH_RV_THEN_MV) {
        SRA_TRACE("Error: match mode %d is not supported", matchMode);
        return t.fail();
    }
    const std::string arrayName = ldList[0].ArrayName;

    platform::NamedLock lock(getLogDir(), PAIRINFO_LOCK_NAME);
    if (!lock.acquire()) {
        SRA_TRACE("Create mutex error.");
        setErrorCode(ERR_SYSTEM);
        return t.fail();
    }

    std::string path = getLogDir();
    const int retCode = VekpairinfoExecute(arrayName, path);
    if (retCode != 0) {
        lock.release();
        SRA_TRACE(
            " in getSyncATGInfo(), call VekpairinfoExecute to execute Vekpairinfo failed. "
            "retCode is %d, inputAryName is %s, path is %s",
            retCode, arrayName.c_str(), path.c_str());
        return t.fail();
    }
    SRA_TRACE("in getSyncATGInfo(), geted Vekpairinfo's csv file path is %s", path.c_str());

    std::vector<PairInfo> rows;
    const ReadResult read = readPairInfoRows(path, rows);
    if (read == ReadResult::OpenFailed) {
        lock.release();
        SRA_TRACE(" in getSyncATGInfo(), _tfopen() failed, path is %s", path.c_str());
        setErrorCode(ERR_SYSTEM);
        return t.fail();
    }
    if (read == ReadResult::BadHeader) {
        lock.release();
        setErrorCode(ERR_PAIRINFO);
        return t.fail();
    }

    // Only pairs of an AT group between two arrays with the disaster-recovery option.
    std::vector<const PairInfo*> groupRows;
    // groupRowsOut is appended to, not cleared, and receives copies of the kept rows in file
    // order.
    for (const PairInfo& row : rows)
        if (!row.ATGName.empty() && row.PairType == "WCX/CX") groupRows.push_back(&row);
    if (groupRowsOut != nullptr)
        for (const PairInfo* row : groupRows) groupRowsOut->push_back(*row);

    // Rows by MV name, the first row of a name kept: one look-up per device.
    std::unordered_map<std::string, const PairInfo*> rowByMV;
    if (matchMode == PAIRINFO_MATCH_MV) {
        rowByMV.reserve(groupRows.size());
        // emplace does not replace an existing key, so when two rows share one MV the earlier row
        // wins, as in findDeviceRow.
        for (const PairInfo* row : groupRows) rowByMV.emplace(row->MV, row);
    }
    for (int i = 0; i < n; ++i) {
        LDInfo& ld = ldList[static_cast<std::size_t>(i)];
        // Devices that already have a group, or have no name, are left as they are.
        if (!ld.ATGName.empty() || ld.LDName.empty()) continue;
        const PairInfo* found = nullptr;
        if (matchMode == PAIRINFO_MATCH_MV) {
            const auto it = rowByMV.find(ld.LDName);
            if (it != rowByMV.end()) found = it->second;
        } else {
            bool byMV = false;
            found = findDeviceRow(groupRows, ld.LDName, byMV);
        }
        if (found != nullptr) ld.ATGName = found->ATGName;
    }

    // One journal query per group; every device of the group gets its answer.
    struct Journal {
        JNLInfo jnl;
        int result = 0;
    };
    std::map<std::string, Journal> journals;
    for (int i = 0; i < n; ++i) {
        LDInfo& ld = ldList[static_cast<std::size_t>(i)];
        if (ld.ATGName.empty()) continue;
        auto it = journals.find(ld.ATGName);
        if (it == journals.end()) {
            // A failed query is cached as well. Later devices of the group get the same JnlInfo
            // with JnlQueryFailed set, and no second query is made.
            Journal j;
            j.result = getATGJBufAndJBV(ld.ATGName, j.jnl);
            if (j.result != 0) SRA_TRACE("call getATGJBufAndJBV() failed");
            it = journals.emplace(ld.ATGName, j).first;
        }
        ld.JnlInfo = it->second.jnl;
        ld.JnlQueryFailed = it->second.result != 0;
    }

    lock.release();
    return t.ok();
}

// Reads an export already written at path, without taking the lock, and links each of the first
// LDCount devices (at most the list size) to its AT group. Devices with no row are marked
// STATE_FAILED but do not fail the call. Each group is created once per name, with one journal
// query.
int ParsePairInfoFile(const std::string& path, failoverArrayInfo& info) {
    FuncTrace t("ParsePairInfoFile");
    std::vector<PairInfo> rows;
    const ReadResult read = readPairInfoRows(path, rows);
    if (read == ReadResult::OpenFailed) {
        SRA_TRACE("Error: File \"%s\" Open Fail!", path.c_str());
        setErrorCode(ERR_SYSTEM);
        return t.fail();
    }
    if (read == ReadResult::BadHeader) {
        setErrorCode(ERR_PAIRINFO);
        return t.fail();
    }

    // The first row of each RV name and of each MV name, so that a device is
    // matched without scanning every row.
    std::unordered_map<std::string, const PairInfo*> byRV;
    std::unordered_map<std::string, const PairInfo*> byMV;
    for (const PairInfo& row : rows) {
        if (!row.RV.empty()) byRV.emplace(row.RV, &row);
        if (!row.MV.empty()) byMV.emplace(row.MV, &row);
    }
    const auto findRow = [&](const std::string& name, bool& matchedByMV) -> const PairInfo* {
        matchedByMV = false;
        if (name.empty()) return nullptr;
        if (auto it = byRV.find(name); it != byRV.end()) return it->second;
        if (auto it = byMV.find(name); it != byMV.end()) {
            matchedByMV = true;
            return it->second;
        }
        return nullptr;
    };

    // The group list and every device's link are cleared first, so links from an earlier parse do
    // not survive; only devices within n are linked again.
    info.pATGInfoList.clear();
    for (FailoverLdInfo& ld : info.LDList) {
        ld.pVolATGInfo = nullptr;
        ld.InATG = 0;
    }

    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    for (int i = 0; i < n; ++i) {
        FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        bool matchedByMV = false;
        const PairInfo* row = findRow(ld.LDName, matchedByMV);
        if (row == nullptr) {
            SRA_TRACE("Error, does not find the volume,volume name is \"%s\", arrayname is \"%s\"",
                      ld.LDName.c_str(), info.ArrayName.c_str());
            ld.LDState = STATE_FAILED;
            continue;
        }
        ld.PairInfoFound = 1;
        // A pair outside any AT group records only its pair type value, and the device stays at
        // InATG 0.
        if (row->ATGName.empty()) {
            ld.PairTypeValue = static_cast<uint8_t>(getPairTypeValue(row->PairType));
            continue;
        }

        VolATGInfo* group = nullptr;
        for (VolATGInfo& g : info.pATGInfoList) {
            if (g.ATGName == row->ATGName) {
                group = &g;
                break;
            }
        }
        if (group == nullptr) {
            info.pATGInfoList.emplace_back();
            group = &info.pATGInfoList.back();
            group->ATGName = row->ATGName;
            if (getATGJBufAndJBV(group->ATGName, group->JnlInfo) != 0) {
                SRA_TRACE("call getATGJBufAndJBV() failed");
                group->JnlQueryFailed = true;
            }
            // MatchedByMV comes from the device that created the group; later devices of the same
            // group do not change it.
            group->MatchedByMV = matchedByMV ? 1 : 0;
            SRA_TRACE("Find valid ATG name is %s", group->ATGName.c_str());
        }
        ld.pVolATGInfo = group;
        ld.InATG = 1;
    }

    // ATGCount is the number of distinct group names found among the matched devices.
    info.ATGCount = static_cast<int32_t>(info.pATGInfoList.size());
    SRA_TRACE("Find valid ATG count is %d", info.ATGCount);
    return t.ok();
}
