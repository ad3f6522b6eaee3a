// The syncOnce and querySyncStatus handler and its device reader: a pass per
// device (once per AT group), two samples ten seconds apart, progress lines
// and the per-device results.
#include "maintenance/SyncOnce.h"

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "failover/prepareFailover.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "platform/clock.h"
#include "storage/Commands.h"

namespace {

// Per-position request paths; %d takes the SourceDevice position. The syncId path is read only in
// querySyncStatus mode, beside each key.
const char* const SYNC_DEVICE_PATH =
    "/Command/SyncOnceParameters/SourceDevices/SourceDevice[%d]/@id";
const char* const QUERY_DEVICE_PATH =
    "/Command/QuerySyncStatusParameters/SourceDevices/SourceDevice[%d]/@id";
const char* const QUERY_SYNCID_PATH =
    "/Command/QuerySyncStatusParameters/SourceDevices/SourceDevice[%d]/@syncId";

// Any other pattern value is neither remote nor cascade, so measuredRecord gives null for it.
bool isRemotePattern(int pattern) { return pattern == 1 || pattern == 3 || pattern == 5; }
bool isCascadePattern(int pattern) { return pattern == 2 || pattern == 4; }

// The record whose pair is measured: LD1, or LD2 of a cascade; null for an
// unclassified record.
LDInfo* measuredRecord(LDInfo& ld1) {
    if (isRemotePattern(ld1.PatternType)) return &ld1;
    // For a cascade this is the LD2 link, which can itself be null, so callers check the result.
    if (isCascadePattern(ld1.PatternType)) return ld1.RVInfo.get();
    return nullptr;
}

// Refuses only pattern 4 while the pattern-4 setting is off; both passes call it, so a refused
// record is traced twice.
bool pattern4Refused(const LDInfo& ld, bool pattern4On) {
    if (pattern4On || ld.PatternType != 4) return false;
    SRA_TRACE("Contains the pattern does not support this function.LD:%s Pattern Type:%d",
              ld.LDName.c_str(), ld.PatternType);
    return true;
}

// Pattern and chain of one record from its top volume's tree. 0, or 1 when a
// tree failed while the run's error code is set.
int classify(LDInfo& ld, const std::string& arrayName) {
    // Failures of findPV and of the tree are traced and answered 0, leaving the record
    // unclassified so the other devices go on; only a tree failure after the run's error code is
    // set returns 1, which fails the whole request.
    LDTreeInfo node;
    node.LDName = ld.LDName;
    node.ATGName = ld.ATGName;
    const LDTreeInfo start = node;
    if (findPV(start, node) != 0) {
        SRA_TRACE("Error: findPV() is failed");
        return 0;
    }
    if (getPatternTree(node) != 0) {
        SRA_TRACE("Error: getPatternTree() is failed");
        freeLDTreeInfo(node);
        if (isErrorCodeSet()) {
            SRA_TRACE("Error: ErrorCode has been set, so output error.");
            return 1;
        }
        return 0;
    }
    // Set again after getPatternTree so buildLDChain works with the request record's group name.
    node.ATGName = ld.ATGName;
    // A missing chain link is only traced; classification still returns 0.
    switch (buildLDChain(node, ld, arrayName)) {
        case ChainResult::NoLD2: SRA_TRACE("Error: LD2 Point is null"); break;
        case ChainResult::NoLD3: SRA_TRACE("Error: LD3 Point is null"); break;
        case ChainResult::NoLD4: SRA_TRACE("Error: LD4 Point is null"); break;
        case ChainResult::Built:
        case ChainResult::NotAChainPattern: break;
    }
    freeLDTreeInfo(node);
    return 0;
}

void printSyncStateError(const std::string& name) {
    SRA_CONSOLE("->Replication session [%s] get sync state error", name.c_str());
}

void printComplete(const std::string& name, const std::string& array) {
    SRA_CONSOLE(
        "Complete: Synchronization of replication of [%s] on array [%s] for SyncOnce request is "
        "now COMPLETE",
        name.c_str(), array.c_str());
}

// The first group of atg.ini that lists the pair mv -> rv, in either direction.
const ATGInfo* storedGroupOfPair(const ArrayInfo& stored, const std::string& mv,
                                 const std::string& rv) {
    // The first match in atg.ini order wins, even when a later group lists the same pair.
    for (const ATGInfo& g : stored.pATGList)
        for (const PairInfo& p : g.ATGPairlist)
            if (isPairOf(p, mv, rv)) return &g;
    return nullptr;
}

bool listsDevice(const ATGInfo& group, const std::string& ldName) {
    for (const PairInfo& p : group.ATGPairlist)
        if (p.MV == ldName || p.RV == ldName) return true;
    return false;
}

// syncOnce: a pair that atg.ini lists in an AT group whose build the array
// shows cut short (judgeStoredGroup, the group's rows taken from the export)
// would hide the half-built group if synchronised, so every request device
// that atg.ini lists in that group is answered 2011 and not commanded. The
// records so answered are marked true.
std::vector<bool> refuseCutShortGroups(SyncOnceArrayInfo& info,
                                       const std::vector<PairInfo>& groupRows) {
    // Two passes: the first judges the atg.ini group of each remote-pattern pair, the second marks
    // every request record that a cut-short group lists as MV or RV, whether or not that record
    // was judged. atg.ini is loaded only at the first such pair; if it cannot be read, nothing is
    // refused.
    std::vector<bool> refused(info.LdInfo.size(), false);
    bool loaded = false;
    ArrayInfo stored;
    // A group found cut short is not judged again; other groups are judged for each pair that
    // leads to them.
    std::set<std::string> cutShort;
    for (LDInfo& ld : info.LdInfo) {
        if (!isRemotePattern(ld.PatternType) || !ld.RVInfo) continue;
        if (!loaded) {
            loaded = true;
            if (LoadATGInfo(stored) != 0) {
                SRA_TRACE(
                    "Warning: atg.ini cannot be read, so pairs are not checked against its AT "
                    "groups");
                stored = ArrayInfo{};
            }
        }
        const ATGInfo* group = storedGroupOfPair(stored, ld.LDName, ld.RVInfo->LDName);
        if (group == nullptr || cutShort.count(group->ATGName) != 0) continue;
        std::vector<PairInfo> onArray;
        for (const PairInfo& row : groupRows)
            if (row.ATGName == group->ATGName) onArray.push_back(row);
        // A group without members is not in the export: the sense tells empty from gone.
        const bool there = !onArray.empty() || senseStoredGroupOnArray(group->ATGName) != 2;
        const StoredGroupBuild build =
            judgeStoredGroup(*group, there ? &onArray : nullptr, ld.LDName, ld.RVInfo->LDName);
        if (build == StoredGroupBuild::CutShort) cutShort.insert(group->ATGName);
    }
    for (std::size_t i = 0; i < info.LdInfo.size(); ++i) {
        LDInfo& ld = info.LdInfo[i];
        for (const ATGInfo& group : stored.pATGList) {
            if (cutShort.count(group.ATGName) == 0 || !listsDevice(group, ld.LDName)) continue;
            SRA_TRACE(
                "Error: LD(%s) is in ATG(%s) of atg.ini, whose build was cut short, so it is "
                "not synchronised",
                ld.LDName.c_str(), group.ATGName.c_str());
            // Only the first cut-short group that lists the record is traced; the rest are not
            // checked.
            ld.Status = ERR_REVERSE;
            refused[i] = true;
            break;
        }
    }
    return refused;
}

// First pass: the synchronisation pass (mode 8, once per AT group) and the
// first sample. false when a pass failed while the run's error code is set.
bool firstPass(SyncOnceArrayInfo& info, int mode, bool pattern4On,
               const std::vector<bool>& refused) {
    // A group is claimed before the pattern-4 check and whatever its pass returns: with records A
    // and B of group G, B skips the pass even when A was refused for pattern 4 or its pass failed.
    // Records without a group never skip.
    std::unordered_set<std::string> groupsSeen;  // every earlier record's group counts
    for (int i = 0; i < info.LDCount; ++i) {
        LDInfo& ld = info.LdInfo[std::size_t(i)];
        if (refused[std::size_t(i)]) continue;
        const bool groupDone = !ld.ATGName.empty() && !groupsSeen.insert(ld.ATGName).second;
        if (pattern4Refused(ld, pattern4On)) {
            ld.Status = ERR_UNSUPPORTED_CONFIG;
            continue;
        }
        if (mode == MODE_SYNC_ONCE) {
            if (groupDone) {
                SRA_TRACE(
                    "LD(%s)'s atg has been syncOnced, so skip syncOnce and only get SyncStatus",
                    ld.LDName.c_str());
            } else if (syncOnce(&ld) != 0) {
                SRA_TRACE("Error: syncOnce() is failed");
                if (isErrorCodeSet()) {
                    SRA_TRACE("Error: ErrorCode has been set, so output error.");
                    return false;
                }
                continue;
            }
        }
        // The first sample is taken in both modes; its failure is only traced.
        LDInfo* measured = measuredRecord(ld);
        if (measured != nullptr && getPairStatus(*measured) != 0)
            SRA_TRACE("Error: getPairStatus() is failed");
    }
    return true;
}

// Second pass: the second sample, the estimate and the progress lines.
void secondPass(SyncOnceArrayInfo& info, int mode, bool pattern4On,
                const std::vector<bool>& refused) {
    for (int i = 0; i < info.LDCount; ++i) {
        LDInfo& ld = info.LdInfo[std::size_t(i)];
        // Records refused for a cut-short group keep their ERR_REVERSE status and get no sample.
        if (refused[std::size_t(i)]) continue;
        if (pattern4Refused(ld, pattern4On)) {
            ld.Status = ERR_UNSUPPORTED_CONFIG;
            continue;
        }
        // Progress lines only for a syncOnce request on pattern 1 records, named by
        // getSyncOnceOutPutLDName.
        const bool lines = mode == MODE_SYNC_ONCE && ld.PatternType == 1;
        std::string name;
        if (lines) {
            getSyncOnceOutPutLDName(&ld, name);
            const char* array = info.ArrayName.c_str();
            SRA_CONSOLE(
                "Commence: Synchronizing replication of [%s] on array [%s] for SyncOnce request",
                name.c_str(), array);
            SRA_CONSOLE("->Replication session [%s] to target [%s.001] on array [%s] is synced.",
                        name.c_str(), name.c_str(), array);
            SRA_CONSOLE("->Replication session [%s] methods : [foreground] [sync]", name.c_str());
        }
        LDInfo* measured = measuredRecord(ld);
        // An unclassified record, or a cascade without its LD2 link, fails here.
        if (measured == nullptr) {
            SRA_TRACE("Error: TempPVInfo->PatternType is error");
            ld.Status = LDSTATUS_FAILED;
            continue;
        }
        if (getSyncStatus(measured) != 0) {
            SRA_TRACE("Error: getSyncStatus() is failed");
            // Complete is printed even after a failed sample, so every Commence line gets its
            // closing line.
            if (lines) {
                printSyncStateError(name);
                printComplete(name, info.ArrayName);
            }
            continue;
        }
        if (lines) {
            // A record whose status is LDSTATUS_FAILED at this point gets the error line before
            // Complete.
            if (ld.Status == LDSTATUS_FAILED) printSyncStateError(name);
            printComplete(name, info.ArrayName);
        }
    }
}

}  // namespace

// Reads all request keys, splits each into LDN and LDName, checks syncIds in querySyncStatus mode,
// fetches every record's AT group from the export, then classifies the records whose key passed. A
// key that cannot be split is traced but still kept as a record.
int getSyncOnceLDInfo(SyncOnceArrayInfo* info, int mode, std::vector<PairInfo>* groupRows) {
    FuncTrace t("getSyncOnceLDInfo");
    if (info == nullptr) {
        SRA_TRACE("Error: The input Point is null");
        return t.fail();
    }
    const char* keyPath = mode == MODE_QUERY_SYNC_STATUS ? QUERY_DEVICE_PATH : SYNC_DEVICE_PATH;
    info->LdInfo.clear();
    // Records named by their whole key after a failed syncId check: not looked up.
    std::vector<bool> refused;
    // A querySyncStatus position is one device with its syncId.
    info->request = readRequestDevices(
        keyPath, mode == MODE_QUERY_SYNC_STATUS ? QUERY_SYNCID_PATH : std::string());
    int count = 0;
    // count ends at the number of keys, so count, LdInfo and refused keep the same length.
    for (; count < static_cast<int>(info->request.keys.size()); ++count) {
        const std::string& key = info->request.keys[std::size_t(count)];
        info->LdInfo.emplace_back();
        LDInfo& ld = info->LdInfo.back();
        if (info->request.splitKey(std::size_t(count), ld.LDN, ld.LDName) != 0)
            SRA_TRACE("Error: InputXMLfile LDInfo is null or format error，LD is %s", key.c_str());
        bool keyRefused = false;
        // Checked only when the split gave an LDN; with LDN "12" the syncId must read "12-sync",
        // and a missing or other value refuses the key.
        if (mode == MODE_QUERY_SYNC_STATUS && !ld.LDN.empty()) {
            const std::string& syncId = info->request.extras[std::size_t(count)];
            if (syncId.empty()) {
                SRA_TRACE("Error: LD(%s)'s syncId not found.", ld.LDName.c_str());
                keyRefused = true;
            } else if (syncId != ld.LDN + "-sync") {
                SRA_TRACE("Error: LD(%s)'s syncId is invalid(%s).", key.c_str(), syncId.c_str());
                keyRefused = true;
            }
            if (keyRefused) {
                // Answered 2005 under the key as the request gave it.
                ld.LDN.clear();
                ld.LDName = key;
            }
        }
        refused.push_back(keyRefused);
        ld.ArrayName = info->ArrayName;
    }
    SRA_TRACE("finded out this LD count is %d", count);
    if (count == 0) {
        SRA_TRACE("Error: Input LDInfo is null");
        return t.fail();
    }
    info->LDCount = count;
    // Refused keys are looked up too; a failed lookup fails the whole request.
    if (getSyncATGInfo(info->LdInfo, count, PAIRINFO_MATCH_MV, groupRows) != 0) {
        SRA_TRACE("Error: getSyncATGInfo() is failed");
        return t.fail();
    }
    for (int i = 0; i < count; ++i) {
        if (refused[std::size_t(i)]) continue;
        if (classify(info->LdInfo[std::size_t(i)], info->ArrayName) != 0) return t.fail();
    }
    return t.ok();
}

// Checks the mode, reads the array and then the devices, refuses cut-short groups in syncOnce mode
// only, runs the first pass, waits once, runs the second pass, writes the per-device results and
// answers the request positions. rc holds the code of the first failing step (1 for the first
// pass), and later steps are skipped.
int syncOnceMain(int mode) {
    FuncTrace t("syncOnceMain", {"start", "normal end.", "error end."});
    SyncOnceArrayInfo info;
    std::vector<PairInfo> groupRows;
    int rc = 1;
    if (mode == MODE_SYNC_ONCE) {
        SRA_TRACE("syncOnceMain() SyncOnce start");
    } else if (mode == MODE_QUERY_SYNC_STATUS) {
        SRA_TRACE("syncOnceMain() QuerySyncOnceStatus start");
    } else {
        SRA_TRACE("Error: SyncOnce's mode is not find");
        return t.fail();
    }
    rc = getSyncOnceArraysInfo(&info, mode);
    if (rc != 0) {
        SRA_TRACE("Error: getSyncOnceArraysInfo() is failed");
    } else {
        // Published as the run's current array before the device reader runs.
        g_currentArrayName = info.ArrayName;
        rc = getSyncOnceLDInfo(&info, mode, &groupRows);
        if (rc != 0) SRA_TRACE("Error: getSyncOnceLDInfo() is failed");
    }
    if (rc == 0) {
        // Read once and passed to both passes, so both apply the same pattern-4 rule.
        const bool pattern4On = isConfigFlagTrue(PATTERN4_CONFIG_PATH) != 0;
        const std::vector<bool> refused = mode == MODE_SYNC_ONCE
                                              ? refuseCutShortGroups(info, groupRows)
                                              : std::vector<bool>(info.LdInfo.size(), false);
        if (!firstPass(info, mode, pattern4On, refused)) {
            rc = 1;
        } else {
            platform::sleepMs(SYNC_SAMPLE_WAIT_MS);  // once for the whole request
            secondPass(info, mode, pattern4On, refused);
            rc = outputXMLSyncOnce(&info, mode);
            if (rc != 0) SRA_TRACE("Error: outputXMLSyncOnce() is failed");
            // Positions are answered only after the results were written successfully.
            if (rc == 0)
                rc = answerRequestPositions(mode == MODE_QUERY_SYNC_STATUS
                                                ? "/Response/QuerySyncStatusResults/SourceDevices"
                                                : "/Response/SyncOnceResults/SourceDevices",
                                            "SourceDevice", "id", info.request);
        }
    }
    // Freed after failures too, including a failed array or device read.
    freeSyncOnceArrayInfo(&info);
    return t.result(rc);
}
