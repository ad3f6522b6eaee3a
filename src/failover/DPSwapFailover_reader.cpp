// Swap failover: the run state read once per run (atg.ini), the request
// reader and the classification of each device.
#include <algorithm>
#include <unordered_map>

#include "failover/DPSwapFailover.h"
#include "failover/DPSwapFailover_internal.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "storage/Commands_replication.h"

using namespace dpswap;

// ---- Run state --------------------------------------------------------------------------------

const SwapAtgIndex& swapAtgIndex() {
    // atgIndex() is process-wide run state. loaded is set before atg.ini is read, so a failed read
    // is not retried in the same run, and unusable stays true until resetSwapFailoverRun.
    SwapAtgIndex& index = atgIndex();
    if (index.loaded) return index;
    index.loaded = true;
    ArrayInfo stored;
    // On failure groups and groupOfRV stay empty, so every lookup in this run returns null.
    if (LoadATGInfo(stored) != 0) {
        SRA_TRACE("Error: atg.ini cannot be used, so no AT group is known");
        index.unusable = true;
        return index;
    }
    index.groups = std::move(stored.pATGList);
    for (std::size_t g = 0; g < index.groups.size(); ++g) {
        // RVs with an empty name are not indexed, so an empty rvName never finds a group.
        for (const PairInfo& p : index.groups[g].ATGPairlist) {
            if (!p.RV.empty()) index.groupOfRV.emplace(p.RV, g);
        }
    }
    return index;
}

const ATGInfo* findSwapGroupOfRV(const std::string& rvName) {
    const SwapAtgIndex& index = swapAtgIndex();
    const auto it = index.groupOfRV.find(rvName);
    // The pointer refers into index.groups and remains valid until resetSwapFailoverRun replaces
    // the index.
    return it == index.groupOfRV.end() ? nullptr : &index.groups[it->second];
}

void resetSwapFailoverRun() {
    // Assigning fresh defaults clears loaded, so the next swapAtgIndex call reads atg.ini again.
    atgIndex() = SwapAtgIndex{};
    linkListing() = LinkListing{};
    journalsMadeThisRun().clear();
    g_dpsLinkArrayName.clear();
}

// ---- Request and classification ------------------------------------------------------------

int getSwapFailoverArraysInfo(failoverArrayInfo* info) {
    FuncTrace t("getSwapFailoverArraysInfo");
    if (info == nullptr) {
        SRA_TRACE("Error: failoverArrayInfo Point is null");
        return t.fail();
    }
    // The request's ArrayId is compared with each listed array's SAA.
    const std::string arrayId = getXmlValue("/Command/FailoverParameters/ArrayId");
    if (arrayId.empty()) {
        SRA_TRACE("Error: InputXMLfile ArrayIdSAA is null");
        setErrorCode(ERR_REQUEST);
        return t.fail();
    }
    std::vector<DiskArrayInfo> arrays;
    int count = 0;
    // A failed listing returns here without setting the request error code.
    if (getDiskArrayList(arrays, count, 0) != 0) {
        SRA_TRACE("Error: getDiskArrayList() is failed");
        return t.fail();
    }
    // Bounded by both the reported count and the vector's size.
    for (int i = 0; i < count && i < static_cast<int>(arrays.size()); ++i) {
        const DiskArrayInfo& a = arrays[static_cast<std::size_t>(i)];
        if (a.SAA != arrayId) continue;
        // Each identity field is truncated to its fixed length before it is stored.
        info->ArrayName = cutText(a.ArrayName, ARRAYNAME_LEN);
        info->SerialNumber = cutText(a.SerialNumber, FAILOVER_SERIAL_LEN);
        info->SAA = cutText(a.SAA, SAA_LEN);
        info->WWN = cutText(a.WWN, FAILOVER_WWN_LEN);
        return t.ok();
    }
    SRA_TRACE("Error: finding the input array failed.");
    // An ArrayId that matches no listed array is a request error.
    setErrorCode(ERR_REQUEST);
    return t.fail();
}

// Worked cases: tree pattern 1 recorded in atg.ini becomes 5 with a journal or 3 without one, and
// the recorded check wins over isTop. Pattern 1 not recorded but top is answered as done. Pattern
// 1 neither recorded nor top stays 1, waiting to be swapped. Patterns 3 and 5 are done at the top
// and failed below it. Every other pattern keeps its number and its status.
void classifySwapDevice(FailoverLdInfo& ld, int treePattern, bool isTop, bool recorded,
                        bool journalGroup) {
    ld.PatternType = treePattern;
    switch (treePattern) {
        case 1:
            if (recorded) {
                ld.PatternType = journalGroup ? 5 : 3;
            } else if (isTop) {
                ld.LDStatus = LDSTATUS_ALREADY;
            }
            break;
        case 3:
        case 5:
            if (isTop) {
                ld.LDStatus = LDSTATUS_ALREADY;
            } else {
                // Still in a group on the array and not yet swapped.
                ld.LDState = STATE_FAILED;
                ld.LDStatus = ERR_SWAP;
            }
            break;
        default: break;
    }
}

int getSwapFailoverLDInfo(failoverArrayInfo* info) {
    FuncTrace t("getSwapFailoverLDInfo");
    if (info == nullptr) return t.fail();
    // LDCount is set only when at least one key was read.
    info->LDList.clear();
    info->request =
        readRequestDevices("/Command/FailoverParameters/TargetDevices/TargetDevice[%d]/@key");
    int read = 0;
    // One entry per key, including keys that fail to split, so LDList indices match request key
    // positions.
    for (std::size_t k = 0; k < info->request.keys.size(); ++k) {
        const std::string& key = info->request.keys[k];
        ++read;
        info->LDList.emplace_back();
        FailoverLdInfo& ld = info->LDList.back();
        if (info->request.splitKey(k, ld.LDN, ld.LDName) != 0) {
            SRA_TRACE("Error: XML file LDInfo is null or format error. LD is %s", key.c_str());
            // Never queried nor commanded; answered 2005 by its key.
            ld.LDState = STATE_FAILED;
        }
    }
    SRA_TRACE("finded out this LD count is %d", read);
    // An empty request fails without a request error code.
    if (read == 0) {
        SRA_TRACE("Error, LD Info is null");
        return t.fail();
    }
    info->LDCount = read;
    // Releases spare capacity once the list is complete.
    info->LDList.shrink_to_fit();
    for (FailoverLdInfo& ld : info->LDList) {
        // Every entry gets a WWN, including entries whose keys failed to split.
        getWWN(info->SerialNumber, ld.LDN, ld.LDWWN);
        SRA_TRACE("Serialno + LDN is \"%s\"", ld.LDWWN.c_str());
    }

    // temp runs parallel to LDList by index. An entry with an empty LDName cannot be matched by
    // the export.
    std::vector<LDInfo> temp(info->LDList.size());
    for (std::size_t i = 0; i < temp.size(); ++i) {
        // A key that did not split takes no part in the export's matching.
        if (!info->LDList[i].LDN.empty()) temp[i].LDName = info->LDList[i].LDName;
        temp[i].ArrayName = info->ArrayName;
    }
    // Fills ATGName and JnlInfo of each temp entry whose pair is found.
    if (getSyncATGInfo(temp, read, PAIRINFO_MATCH_RV_THEN_MV) != 0) {
        SRA_TRACE("Error: getSyncATGInfo() is failed");
        return t.fail();
    }
    info->pATGInfoList.clear();
    info->ATGCount = 0;
    // Only devices with a group on the array get a record. The journal is copied only when its
    // ConJBVName is set.
    for (std::size_t i = 0; i < temp.size(); ++i) {
        if (temp[i].ATGName.empty()) continue;
        VolATGInfo group;
        group.ATGName = temp[i].ATGName;
        if (!temp[i].JnlInfo.ConJBVName.empty()) group.JnlInfo = temp[i].JnlInfo;
        info->pATGInfoList.push_back(std::move(group));
        // Links the device to its group record, which the later checks and the command loop read.
        info->LDList[i].pVolATGInfo = &info->pATGInfoList.back();
    }

    LDTreeInfo top;
    for (FailoverLdInfo& ld : info->LDList) {
        if (ld.LDState == STATE_FAILED) continue;
        LDTreeInfo query;
        query.LDName = ld.LDName;
        // top is reused across devices, so it is freed and reset before each query.
        freeLDTreeInfo(top);
        top = LDTreeInfo{};
        if (findPV(query, top) != 0) {
            SRA_TRACE("findPV is Failed. Failed LD is %s", ld.LDName.c_str());
            ld.LDState = STATE_FAILED;
            continue;
        }
        // The tree carries the device's group before its pattern is computed.
        if (ld.pVolATGInfo != nullptr) top.ATGName = ld.pVolATGInfo->ATGName;
        if (getPatternTree(top) != 0) {
            SRA_TRACE("getPatternTree is Failed. Failed LD is %s", ld.LDName.c_str());
            ld.LDState = STATE_FAILED;
            freeLDTreeInfo(top);
            continue;
        }
        const ATGInfo* recorded = findSwapGroupOfRV(ld.LDName);
        // isTop holds when the device itself is the tree's top volume.
        classifySwapDevice(ld, top.PatternType, ld.LDName == top.LDName, recorded != nullptr,
                           recorded != nullptr && !recorded->JnlInfo.ConJBVName.empty());
        // A pair whose group atg.ini cannot tell would be swapped as a plain pair.
        if (ld.PatternType == 1 && (swapAtgIndex().unusable || ld.pVolATGInfo != nullptr)) {
            SRA_TRACE("Error: no usable atg.ini record of LD(%s), so it is not swapped",
                      ld.LDName.c_str());
            ld.LDState = STATE_FAILED;
            ld.LDStatus = ERR_SWAP;
        }
        freeLDTreeInfo(top);
    }
    return t.ok();
}

int getSwapVolinfo(failoverArrayInfo* info) {
    FuncTrace t("getSwapVolinfo");
    // A null info is accepted as success.
    if (info == nullptr) return t.ok();
    for (FailoverLdInfo& ld : info->LDList) {
        if (ld.LDState == STATE_FAILED) {
            SRA_TRACE("Not need to query this volume, LD name is \"%s\"), LDN is \"%s\"",
                      ld.LDName.c_str(), ld.LDN.c_str());
            continue;
        }
        int type = 0;
        if (getLDType(ld.LDName, type) != 0) {
            SRA_TRACE("get LDType failed. Failed ld is %s", ld.LDName.c_str());
            ld.LDState = STATE_FAILED;
            continue;
        }
        // Type 1 queries the volume as an MV; every other type queries it as an RV.
        const bool mvOnly = type == 1;
        SRA_TRACE(mvOnly ? "before Vekrc_queryEx(), MV's name is \"%s\"), LDN is \"%s\""
                         : "before Vekrc_queryEx(), RV's name is \"%s\"), LDN is \"%s\"",
                  ld.LDName.c_str(), ld.LDN.c_str());
        cmdlib::PairAnswer answer;
        const int rc = cmdlib::queryPair(
            ld.LDName, mvOnly ? cmdlib::QueryBy::MV : cmdlib::QueryBy::RV, answer);
        if (rc != 0) {
            SRA_TRACE("failed to Vekrc_queryEx() , retcode is %d, Vekrc_dev's retcode is %d", rc,
                      answer.devRc);
            ld.LDState = STATE_FAILED;
            continue;
        }
        const cmdlib::RVEntryView* entry =
            answer.entries.empty() ? nullptr : &answer.entries.front();
        if (mvOnly) {
            // The partner is the RV on another array: a local RV listed
            // first is another pair of this volume.
            for (const cmdlib::RVEntryView& e : answer.entries) {
                LDTreeInfo rv;
                rv.LDName = e.rvName;
                const int where = getLDSaa(rv);
                if (where == 2 || (where == 0 && rv.SAA != info->SAA)) {
                    entry = &e;
                    break;
                }
            }
            ld.MVName = entry != nullptr ? cutText(entry->rvName, LDNAME_LEN) : "";
            SRA_TRACE("MV \"%s\"'s RV name is \"%s\"", ld.LDName.c_str(), ld.MVName.c_str());
        } else {
            // An RV prefers its own entry and otherwise falls back to the first one.
            if (const cmdlib::RVEntryView* own = answer.find(ld.LDName)) entry = own;
            ld.MVName = cutText(answer.mvName, LDNAME_LEN);
            SRA_TRACE("RV \"%s\"'s MV name is \"%s\"", ld.LDName.c_str(), ld.MVName.c_str());
        }
        // An empty partner name is replaced by a fixed placeholder rather than left empty.
        if (ld.MVName.empty()) {
            SRA_TRACE("Warning, MV name is \"%s\", empty", ld.MVName.c_str());
            ld.MVName = mvOnly ? "RVDefault" : "MVDefault";
        }
        if (entry == nullptr) {
            // No entry tells no state: never act on zeros.
            SRA_TRACE("Error, the answer for \"%s\" holds no RV entry", ld.LDName.c_str());
            ld.LDState = STATE_FAILED;
            continue;
        }
        // These three values come from the chosen entry and are used by checkSwappedDevices and
        // checkRecordedJournals.
        ld.LDcopymode = entry->copyControl;
        ld.LDSyncstate = entry->syncState;
        ld.RVRestriction = entry->rvAccess;
        const int s = ld.LDSyncstate;
        // Only sync states 4, 0, 2 and 3 proceed; any other state fails the device.
        if (s != 4 && s != 0 && s != 2 && s != 3) {
            SRA_TRACE(
                "Error, failover(start), MV(\"%s\") and RV(\"%s\")'s sync state is %d, not "
                "rep(sync), "
                "seped, sepCancel, sepFault",
                ld.MVName.c_str(), ld.LDName.c_str(), s);
            ld.LDState = STATE_FAILED;
        }
    }
    return t.ok();
}

// Asks the MV side first and then the RV side. The first readable answer showing rv as
// RV_ACCESS_RW returns true, and a failed query is skipped.
bool swapReplicaWritable(const std::string& mv, const std::string& rv) {
    for (const cmdlib::QueryBy by : {cmdlib::QueryBy::MV, cmdlib::QueryBy::RV}) {
        cmdlib::PairAnswer answer;
        if (cmdlib::queryPair(by == cmdlib::QueryBy::MV ? mv : rv, by, answer) != 0) continue;
        const cmdlib::RVEntryView* entry = answer.find(rv);
        if (entry != nullptr && entry->rvAccess == RV_ACCESS_RW) return true;
    }
    return false;
}

// Only devices answered as done are re-examined. They either stay done, are failed, or get
// LDStatus 0 with a SwapResume so the command loop finishes them.
int checkSwappedDevices(failoverArrayInfo* info) {
    FuncTrace t("checkSwappedDevices");
    if (info == nullptr) return t.ok();
    // Group states sensed in this call, by name (-1: the sense failed).
    std::unordered_map<std::string, int> groupState;
    for (FailoverLdInfo& ld : info->LDList) {
        if (ld.LDState == STATE_FAILED || ld.LDStatus != LDSTATUS_ALREADY) continue;
        const bool journal = ld.PatternType == 5;
        if (ld.PatternType == 1) {
            // A plain pair in sync state 4 stays done.
            if (ld.LDSyncstate == 4) continue;
        } else if (ld.PatternType == 3 || journal) {
            const ATGInfo* recorded = findSwapGroupOfRV(ld.LDName);
            // Only a group that atg.ini records is one that this failover rebuilt.
            if (ld.pVolATGInfo == nullptr || recorded == nullptr ||
                recorded->ATGName != ld.pVolATGInfo->ATGName)
                continue;
            // With the reversion switch off a journal group stays separated. A
            // group shown without the journal that atg.ini records is not done.
            if (journal && configOr(SWAP_REVERSION_PATTERN5_PATH, "off") != "on") continue;
            const std::string& g = recorded->ATGName;
            auto known = groupState.find(g);
            // Each group is sensed at most once per call, and a failed sense is cached as -1 as
            // well.
            if (known == groupState.end()) known = groupState.emplace(g, sensedGroupState(g)).first;
            if (known->second < 0) {
                SRA_TRACE("Error: the state of atg(%s) of LD:%s cannot be read", g.c_str(),
                          ld.LDName.c_str());
                ld.LDState = STATE_FAILED;
                ld.LDStatus = ERR_SWAP;
                continue;
            }
            // A group that is not separated stays done.
            if (!isSeparatedGroupState(known->second)) continue;
        } else {
            continue;
        }
        // The device's own RV restriction is checked first; swapReplicaWritable asks about the
        // partner, with this device as the MV.
        if (ld.RVRestriction == RV_ACCESS_RW || swapReplicaWritable(ld.LDName, ld.MVName)) {
            SRA_TRACE("Error: LD:%s heads a separated pair whose replica %s is read-write",
                      ld.LDName.c_str(), ld.MVName.c_str());
            ld.LDState = STATE_FAILED;
            ld.LDStatus = ERR_SWAP;
            continue;
        }
        SRA_TRACE("LD:%s heads a separated pair (pattern %d), its replication is finished",
                  ld.LDName.c_str(), ld.PatternType);
        ld.LDStatus = 0;
        // The command loop in DPSwapFailoverMain waits on SWAP_RESUME_GROUP devices until the last
        // member of their group runs.
        ld.SwapResume = ld.PatternType == 1 ? SWAP_RESUME_PAIR : SWAP_RESUME_GROUP;
    }
    return t.ok();
}

// The fields are checked in a fixed order and only the first empty one is traced. All four must be
// non-empty for the record to count as complete.
bool dpswap::journalRecordComplete(const ATGInfo& group) {
    const std::string& g = group.ATGName;
    const JNLInfo& jnl = group.JnlInfo;
    if (jnl.ConJBVName.empty()) {
        SRA_TRACE("Error: In atg.ini, ATG[%s]'s CON JBV NAME is null", g.c_str());
    } else if (jnl.ConJnlBufCap.empty()) {
        SRA_TRACE("Error: In atg.ini, ATG[%s]'s CON JNL BUF CAP is null", g.c_str());
    } else if (jnl.DisJBVName.empty()) {
        SRA_TRACE("Error: In atg.ini, ATG[%s]'s Dis JBV NAME is null", g.c_str());
    } else if (jnl.DisJnlBufCap.empty()) {
        SRA_TRACE("Error: In atg.ini, ATG[%s]'s Dis JNL BUF CAP is null", g.c_str());
    } else {
        return true;
    }
    return false;
}

namespace {

// Whether a recorded journal lacks one of its fields (traced), or atg.ini
// records no journal for a group whose pair or array group shows one: a
// record cut short, from which the group would be rebuilt without it.
bool recordedJournalDamaged(const ATGInfo& group, const FailoverLdInfo& ld) {
    // With no recorded journal, the record counts as damaged only when the pair's copy mode is
    // journal or the array group carries a journal.
    if (group.JnlInfo.ConJBVName.empty()) {
        const bool journalPair =
            ld.LDcopymode == static_cast<uint8_t>(PairCopyControl::Journal) ||
            (ld.pVolATGInfo != nullptr && !ld.pVolATGInfo->JnlInfo.ConJBVName.empty());
        if (journalPair) {
            SRA_TRACE("Error: In atg.ini, ATG[%s] has no journal, while LD(%s)'s pair has one",
                      group.ATGName.c_str(), ld.LDName.c_str());
        }
        return journalPair;
    }
    return !journalRecordComplete(group);
}

// A device whose group the command loop would rebuild or start from atg.ini.
bool rebuiltFromRecord(const FailoverLdInfo& ld) {
    // Includes devices resumed by checkSwappedDevices, whose LDStatus was reset to 0.
    return ld.LDState != STATE_FAILED && ld.LDStatus != LDSTATUS_ALREADY &&
           (ld.PatternType == 3 || ld.PatternType == 5);
}

}  // namespace

int checkRecordedJournals(failoverArrayInfo* info) {
    FuncTrace t("checkRecordedJournals");
    if (info == nullptr) return t.ok();
    // Once a damaged group is found, all of its members are failed together. Later members are
    // then already failed, so each group is checked once.
    for (FailoverLdInfo& ld : info->LDList) {
        if (!rebuiltFromRecord(ld)) continue;
        const ATGInfo* group = findSwapGroupOfRV(ld.LDName);
        if (group == nullptr || !recordedJournalDamaged(*group, ld)) continue;
        for (FailoverLdInfo& member : info->LDList) {
            // Members are matched by identity of the same atg.ini record.
            if (!rebuiltFromRecord(member) || findSwapGroupOfRV(member.LDName) != group) continue;
            SRA_TRACE("Error: LD(%s)'s atg(%s) record in atg.ini is damaged, so it is not swapped",
                      member.LDName.c_str(), group->ATGName.c_str());
            member.LDState = STATE_FAILED;
            member.LDStatus = ERR_SWAP;
        }
    }
    return t.ok();
}

// For example, subcode 16 gives 0, subcode 0 gives 1, and subcode 5 gives 2.
int atgExistenceFromSubcode(int32_t subcode) {
    if (subcode == 16) return 0;
    if (subcode == 0) return 1;
    return 2;
}

int checkATGNotExistDPS(const std::string& atgName) {
    FuncTrace t("checkATGNotExistDPS");
    SRA_TRACE("before Vekrc_atgsense(),  atg name is \"%s\"", atgName.c_str());
    cmdlib::AtgSenseAnswer answer;
    // The group name is truncated to ATGNAME_LEN before it is sensed.
    const int rc = cmdlib::senseAtg(cutText(atgName, ATGNAME_LEN), answer);
    // A nonzero return is only traced; the answer is read from the subcode alone.
    if (rc != 0) {
        SRA_TRACE(
            "failed to Vekrc_atgsense(), retcode is %d, Vekrc_atgsense's retcode is %d, subcode is "
            "%d",
            rc, answer.rc, answer.subcode);
    }
    // Both "absent" and "exists" are answers; only the third is an error.
    const int exists = atgExistenceFromSubcode(answer.subcode);
    // Only the third answer is traced as a failure.
    if (exists == 2) {
        (void)t.fail();
        return 2;
    }
    (void)t.ok();
    return exists;
}
