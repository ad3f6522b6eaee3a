// Device reader of the reverse commands: each request device's chain LD1 ->
// LD2 [-> LD3 -> LD4], from its live replication tree or, after a failover
// has split the pairs, from the work files the failover commands wrote.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "maintenance/reverseReplication.h"
#include "storage/Commands.h"

namespace {

const char* keyPath(int mode) {
    return mode == MODE_REVERSE_REPLICATION
               ? "/Command/ReverseReplicationParameters/Devices/Device[%d]/@id"
               : "/Command/PrepareReverseReplicationParameters/Devices/Device[%d]/@id";
}

// The request keys into records of info and their copies in xmlInfo. 0/1.
int readReverseKeys(ArrayInfo& info, ArrayInfo& xmlInfo, int mode) {
    info.LdInfo.clear();
    info.LDCount = 0;
    info.request = readRequestDevices(keyPath(mode));
    int count = 0;
    for (std::size_t k = 0; k < info.request.keys.size(); ++k) {
        const std::string& key = info.request.keys[k];
        LDInfo ld;
        if (info.request.splitKey(k, ld.LDN, ld.LDName) != 0)
            SRA_TRACE("Error: InputXMLfile LDInfo is null or format error,LD is %s", key.c_str());
        ld.ArrayName = info.ArrayName;
        info.LdInfo.push_back(std::move(ld));
        ++count;
    }
    SRA_TRACE("finded out this LD count is %d", count);
    if (count == 0) {
        SRA_TRACE("Error: Input LDInfo is null");
        return 1;
    }
    info.LDCount = count;
    xmlInfo.LdInfo.clear();
    xmlInfo.LdInfo.resize(info.LdInfo.size());
    for (std::size_t i = 0; i < info.LdInfo.size(); ++i) {
        xmlInfo.LdInfo[i].LDN = info.LdInfo[i].LDN;
        xmlInfo.LdInfo[i].LDName = info.LdInfo[i].LDName;
    }
    xmlInfo.LDCount = count;
    return 0;
}

// Traces why a tree's chain could not be built; true when it was.
bool chainFromTree(const LDTreeInfo& root, LDInfo& ld, const std::string& arrayName) {
    switch (buildLDChain(root, ld, arrayName)) {
        case ChainResult::Built: return true;
        case ChainResult::NoLD2: SRA_TRACE("Error: LD2 is null"); return false;
        case ChainResult::NoLD3: SRA_TRACE("Error: LD3 point is null"); return false;
        case ChainResult::NoLD4: SRA_TRACE("Error: LD4 point is null"); return false;
        case ChainResult::NotAChainPattern: break;
    }
    return false;
}

// Mode 6, the top volume reached is managed outside: it is the former
// primary (LD1, a name only) and the device becomes LD2 of a pattern-1 chain.
void pattern1FromOutside(LDInfo& ld, const LDTreeInfo& pv, const std::string& arrayName) {
    auto device = std::make_unique<LDInfo>();
    device->LDN = ld.LDN;
    device->LDName = ld.LDName;
    device->ArrayName = arrayName;
    ld.PatternType = 1;
    ld.LDN = pv.LDN;
    ld.LDName = pv.LDName;
    ld.RVInfo = std::move(device);
}

// Mode 6, the device is the RV of a pair recorded in atg.ini: LD1 holds the
// pair's MV and group, LD2 is the device.
void groupChainFromStore(LDInfo& ld, const PairInfo& pair, const JNLInfo& jnl,
                         const std::string& arrayName) {
    const int pattern = jnl.ConJBVName.empty() ? 3 : 5;
    ld.ATGName = pair.ATGName;
    if (pattern == 5) ld.JnlInfo = jnl;
    auto device = std::make_unique<LDInfo>(std::move(ld));
    ld = LDInfo{};
    ld.PatternType = pattern;
    ld.LDName = pair.MV;
    ld.ATGName = pair.ATGName;
    if (pattern == 5) ld.JnlInfo = jnl;
    device->ATGName = pair.ATGName;
    device->ArrayName = arrayName;
    ld.RVInfo = std::move(device);
}

// Mode 6, a device that atg.ini lists as the RV of a pair of a group whose
// build the array shows cut short (storedBuildOf): a cut-short pre-reverse or
// reverse left it so. It becomes that group's device with the outcome 2011,
// and the whole group is left alone (no command for it).
void refuseOutsideGroup(LDInfo& ld, const PairInfo& pair, const JNLInfo& jnl,
                        const std::string& partner, const std::string& arrayName) {
    SRA_TRACE(
        "Error: LD(%s) is in ATG(%s) of atg.ini, whose build was cut short (its pair with "
        "%s), so the group is not reversed",
        ld.LDName.c_str(), pair.ATGName.c_str(), partner.c_str());
    groupChainFromStore(ld, pair, jnl, arrayName);
    ld.RVInfo->Status = ERR_REVERSE;
    reverseRefuseGroup(pair.ATGName);
}

// The build of the group that atg.ini lists the pair mv -> rv in, as the
// request's array shows it (judgeStoredGroup).
StoredGroupBuild storedBuildOf(const std::string& arrayName, const ATGInfo& stored,
                               const std::string& mv, const std::string& rv) {
    ATGInfo onArray;
    const int there = storedGroupOnArray(arrayName, stored.ATGName, onArray);
    return judgeStoredGroup(stored, there == 2 ? nullptr : &onArray.ATGPairlist, mv, rv);
}

// True when the remote pair of a classified tree whose top is the device
// replicates (patterns 1, 3, 5: the top's first child; 2: LD2 -> LD3). A pair
// made by a reverse but never started leaves the device at the top as well.
bool remotePairReplicates(const LDTreeInfo& root) {
    if (root.pLDPairRVInfo.empty()) return false;
    const LDTreeInfo* mv = &root;
    const LDTreeInfo* rv = &root.pLDPairRVInfo[0];
    if (root.PatternType == 2) {
        if (rv->pLDPairRVInfo.empty()) return false;
        mv = rv;
        rv = &rv->pLDPairRVInfo[0];
    }
    LDInfo state;
    return getMVSidePairState(mv->LDName, rv->LDName, state) == 0 &&
           state.Activity == ACTIVITY_REPLICATE;
}

// The one RV of the device's pairs when it lies out of reach ("" otherwise):
// a reverse made the pair device -> former primary, whose tree this site
// cannot classify.
std::string sinkOutOfReach(const std::string& ldName) {
    std::vector<std::string> rvs;
    int devRc = 0;
    if (getRVNamesOfMV(ldName, rvs, devRc) != 0 || rvs.size() != 1) return std::string();
    LDTreeInfo rv;
    rv.LDName = cutText(rvs[0], LDNAME_LEN);
    return getLDSaa(rv) == 2 ? rv.LDName : std::string();
}

// One mode-6 device. 0 go on, 1 the reader ends.
int readReverseDevice(LDInfo& ld, const std::string& arrayName) {
    LDTreeInfo node;
    node.LDName = ld.LDName;
    LDTreeInfo pv;
    const int found = findPV(node, pv);
    if (found == 2) {
        if (pv.LDName.empty()) return 0;
        // The device itself is out of reach: pairing it with itself would be nonsense.
        if (pv.LDName == ld.LDName) {
            SRA_TRACE("Warning: LD(%s) is managed outside, so it is not classified",
                      ld.LDName.c_str());
            return 0;
        }
        // A member of a group that atg.ini lists is never reversed as a plain
        // pair, unless the group was dissolved.
        const PairInfo* pair = nullptr;
        const ATGInfo* group = reverseStoredGroupOfRV(ld.LDName, &pair);
        if (group != nullptr &&
            storedBuildOf(arrayName, *group, pv.LDName, ld.LDName) != StoredGroupBuild::Dissolved) {
            refuseOutsideGroup(ld, *pair, group->JnlInfo, pv.LDName, arrayName);
            return 0;
        }
        pattern1FromOutside(ld, pv, arrayName);
        return 0;
    }
    if (found != 0) return 0;

    // getPatternTree builds the tree under the top volume before classifying it.
    // newRV: the RV of a pair the device tops that does not replicate yet.
    std::string newRV;
    const bool classified = getPatternTree(pv) == 0;
    if (classified) {
        if (pv.PatternType == 4) {
            chainFromTree(pv, ld, arrayName);
            freeLDTreeInfo(pv);
            return 0;
        }
        if (pv.LDName == ld.LDName) {
            if (remotePairReplicates(pv)) {
                // Done, unless atg.ini lists the device in a group whose build was cut short.
                const std::string rv = pv.PatternType == 2 ? "" : pv.pLDPairRVInfo[0].LDName;
                const PairInfo* pair = nullptr;
                const ATGInfo* group =
                    rv.empty() ? nullptr : reverseStoredGroupOfRV(ld.LDName, &pair);
                if (group != nullptr &&
                    storedBuildOf(arrayName, *group, ld.LDName, rv) == StoredGroupBuild::CutShort) {
                    freeLDTreeInfo(pv);
                    refuseOutsideGroup(ld, *pair, group->JnlInfo, rv, arrayName);
                    return 0;
                }
                ld.Status = LDSTATUS_ALREADY;
                freeLDTreeInfo(pv);
                return 0;
            }
            SRA_TRACE("Warning: LD(%s) is the top volume of a pair that does not replicate",
                      ld.LDName.c_str());
            if (pv.PatternType != 2 && !pv.pLDPairRVInfo.empty())
                newRV = pv.pLDPairRVInfo[0].LDName;
        }
    }
    const bool isTop = pv.LDName == ld.LDName;
    freeLDTreeInfo(pv);

    if (loadLDinfo(ld, ld.LDName) == 0) {
        ld.PatternType = 2;
        LDInfo* ld3 = chainLink(ld, 3);
        LDInfo* ld4 = chainLink(ld, 4);
        if (ld3 != nullptr) ld3->ArrayName = arrayName;
        if (ld4 != nullptr) ld4->ArrayName = arrayName;
        return 0;
    }
    if (isErrorCodeSet()) {
        SRA_TRACE("Error: ErrorCode has been set, so goto error exit.");
        return 1;
    }
    const PairInfo* pair = nullptr;
    const ATGInfo* group = reverseStoredGroupOfRV(ld.LDName, &pair);
    if (group == nullptr) {
        SRA_TRACE("Error: getATGPairFromRVName() is failed");
        if (isErrorCodeSet()) {
            SRA_TRACE("Error: ErrorCode has been set, so goto error exit.");
            return 1;
        }
        // The device already tops the pair toward its former primary: a
        // pattern-1 chain, which the sequence takes up where it stands.
        if (isTop && newRV.empty() && !classified) newRV = sinkOutOfReach(ld.LDName);
        if (!newRV.empty()) {
            LDTreeInfo former;
            former.LDName = newRV;
            pattern1FromOutside(ld, former, arrayName);
        }
        return 0;
    }
    groupChainFromStore(ld, *pair, group->JnlInfo, arrayName);
    return 0;
}

// The group fields of a device that a cut-short run took out of its group.
void asLeftGroupMember(LDInfo& ld, int pattern, const std::string& group,
                       const std::string& arrayName) {
    if (ld.RVInfo == nullptr) ld.RVInfo = std::make_unique<LDInfo>();
    ld.PatternType = pattern;
    ld.ATGName = group;
    ld.ArrayName = arrayName;
    // The group's integrity is not asked of a pair that is out of it.
    ld.ATGChecked = ATG_WHOLE;
    ld.RVInfo->ATGName = group;
    ld.RVInfo->ATGChecked = ATG_WHOLE;
}

// Mode 7: a plain pair (or a device without pair) that prereverse.ini names as
// taken out of its group by an earlier run becomes that group's device again,
// so that its unpair from both sides and the group's delete are done. A
// record that cannot be used makes it a group device that gets no command.
// Always 0.
int takeUpGroupRemoval(LDInfo& ld, const std::string& arrayName) {
    const bool plain = ld.PatternType == 1 && ld.RVInfo != nullptr;
    if (!plain && (ld.PatternType != 0 || ld.RVInfo != nullptr)) return 0;
    GroupRemoval removal;
    const int found = findGroupRemoval(arrayName, ld.LDName, removal);
    if (found == REMOVAL_NONE) return 0;
    if (found == REMOVAL_DAMAGED) {
        // Neither a plain pair nor a group pair for sure: no command goes over it.
        LeftGroupPair left;
        left.unusable = true;
        asLeftGroupMember(ld, removal.pattern == 5 ? 5 : 3, removal.group, arrayName);
        markLeftGroup(ld.LDName, left);
        return 0;
    }
    if (plain && ld.RVInfo->LDName != removal.rv) {
        SRA_TRACE("LD(%s)'s pair with %s is not the one that left ATG(%s)", ld.LDName.c_str(),
                  ld.RVInfo->LDName.c_str(), removal.group.c_str());
        return 0;
    }
    LeftGroupPair left;
    left.paired = plain;
    left.journal = removal.journal;
    ATGInfo group;
    if (findATGInfoFromName(arrayName, removal.group, group) != 0) {
        if (!removal.deleting) {
            // Gone by other hands, or a record of an earlier cycle: it steers nothing.
            SRA_TRACE(
                "ATG(%s) that %s records LD(%s) as taken out of is not on the array, and "
                "no run of this adapter deleted it: the record does not apply",
                removal.group.c_str(), "prereverse.ini", ld.LDName.c_str());
            return 0;
        }
        SRA_TRACE("ATG(%s) that LD(%s) left is not on the array", removal.group.c_str(),
                  ld.LDName.c_str());
        left.groupGone = true;
    }
    if (!plain) {
        ld.RVInfo = std::make_unique<LDInfo>();
        ld.RVInfo->LDName = removal.rv;
    }
    asLeftGroupMember(ld, removal.pattern, removal.group, arrayName);
    markLeftGroup(ld.LDName, left);
    return 0;
}

// One mode-7 device. 0 go on, 1 the reader ends.
int readPrepareDevice(LDInfo& ld, const std::string& arrayName) {
    LDTreeInfo node;
    node.LDName = ld.LDName;
    LDTreeInfo pv;
    const int found = findPV(node, pv);
    if (found == 0 && pv.LDName != ld.LDName) {
        ld.Status = LDSTATUS_ALREADY;
        return 0;
    }
    freeLDTreeInfo(pv);
    pv = LDTreeInfo{};
    pv.Role = ROLE_MV;
    pv.LDName = ld.LDName;
    pv.ATGName = ld.ATGName;
    // A journal that could not be read is not "no journal": the group's
    // device is not classified, before any command.
    if (!ld.ATGName.empty() && ld.JnlQueryFailed) {
        SRA_TRACE("Error: the journal of ATG(%s) cannot be read, so LD(%s) is not classified",
                  ld.ATGName.c_str(), ld.LDName.c_str());
        if (isErrorCodeSet()) {
            SRA_TRACE("Error: ErrorCode has been set, so output error.");
            return 1;
        }
        return 0;
    }
    if (getPatternTree(pv) != 0) {
        SRA_TRACE("Error: getPatternTree() is failed");
        freeLDTreeInfo(pv);
        if (isErrorCodeSet()) {
            SRA_TRACE("Error: ErrorCode has been set, so output error.");
            return 1;
        }
        return takeUpGroupRemoval(ld, arrayName);
    }
    chainFromTree(pv, ld, arrayName);
    freeLDTreeInfo(pv);
    return takeUpGroupRemoval(ld, arrayName);
}

// Mode 6, after every device is read: a device taken as a plain pair of a
// dissolved group (done, or a pattern-1 chain from outside) whose group
// another device showed half built is refused with the group.
void refuseMembersOfRefusedGroups(std::vector<LDInfo>& devices, const std::string& arrayName) {
    for (LDInfo& ld : devices) {
        const bool done = ld.Status == LDSTATUS_ALREADY;
        if (!done && !(ld.PatternType == 1 && ld.RVInfo)) continue;
        const std::string device = done ? ld.LDName : ld.RVInfo->LDName;
        const PairInfo* pair = nullptr;
        const ATGInfo* group = reverseStoredGroupOfRV(device, &pair);
        if (group == nullptr || !reverseGroupRefused(group->ATGName)) continue;
        const std::string partner = done ? pair->MV : ld.LDName;
        if (!done) {
            LDInfo own;
            own.LDN = ld.RVInfo->LDN;
            own.LDName = device;
            ld = std::move(own);
        }
        ld.Status = 0;
        refuseOutsideGroup(ld, *pair, group->JnlInfo, partner, arrayName);
    }
}

}  // namespace

int getReverseReplicationLDInfo(ArrayInfo& info, ArrayInfo& xmlInfo, int mode) {
    FuncTrace t("getReverseReplicationLDInfo");
    if (mode != MODE_REVERSE_REPLICATION && mode != MODE_PREPARE_REVERSE_REPLICATION) {
        SRA_TRACE("Error: ReveseReplication's mode not find");
        return t.fail();
    }
    if (readReverseKeys(info, xmlInfo, mode) != 0) return t.fail();

    if (mode == MODE_PREPARE_REVERSE_REPLICATION &&
        getSyncATGInfo(info.LdInfo, info.LDCount, PAIRINFO_MATCH_MV) != 0) {
        SRA_TRACE("Error: getSyncATGInfo() is failed");
        return t.fail();
    }
    for (LDInfo& ld : info.LdInfo) {
        const int rc = mode == MODE_REVERSE_REPLICATION ? readReverseDevice(ld, info.ArrayName)
                                                        : readPrepareDevice(ld, info.ArrayName);
        if (rc != 0) return t.fail();
    }
    if (mode == MODE_REVERSE_REPLICATION) refuseMembersOfRefusedGroups(info.LdInfo, info.ArrayName);
    return t.ok();
}
