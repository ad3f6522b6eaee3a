// Swap failover: request reader and classification, the per-device command
// sequences, the handler and its response.
#include "failover/DPSwapFailover.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <unordered_map>

#include "failover/FailOver.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "storage/Commands_internal.h"

std::string g_dpsLinkArrayName;

namespace {

const char* const RESULT_DEVICE = "/Response/FailoverResults/TargetDevices/TargetDevice[%d]";

// ---- Run state: atg.ini and the link listing, each read once ------------------------------

SwapAtgIndex& atgIndex() {
    static SwapAtgIndex index;
    return index;
}

struct LinkListing {
    bool read = false;
    int result = 1;
    std::string arrayName;
    LocalArrayInfo info;
};

LinkListing& linkListing() {
    static LinkListing listing;
    return listing;
}

// The link arrays of arrayName, from the run's one listing. 0/1.
int linkArraysOf(const std::string& arrayName, const LocalArrayInfo*& out) {
    LinkListing& l = linkListing();
    if (!l.read || l.arrayName != arrayName) {
        l = LinkListing{};
        l.read = true;
        l.arrayName = arrayName;
        l.info.ArrayName = cutText(arrayName, ARRAYNAME_LEN);
        l.result = getLinkArraysInfo(l.info);
        // A failed listing is tried again by the next device.
        if (l.result != 0) l.read = false;
    }
    out = &l.info;
    return l.result;
}

std::string configOr(const char* path, const char* fallback) {
    const std::string value = getConfigValue(path);
    return value.empty() ? fallback : value;
}

// The device name of progress lines: the identifier, else "<LDName>.001".
std::string progressName(const FailoverLdInfo& ld) {
    std::string name;
    getFormOutPutLDName(&ld.LDName, &ld.LDN, name);
    name = cutText(name, DEVICE_ID_LEN);
    if (name.empty()) name = cutText(ld.LDName + ".001", DEVICE_ID_LEN);
    return name;
}

// A tool run: 0 for exit status 0 (and "successfully" in the output when
// asked). ran tells whether it exited 0.
int runTool(const ToolCommand& cmd, bool needsSuccessText, bool* ran = nullptr) {
    std::string out;
    const bool ok = SYSTEM(cmd, out) == 0;
    if (ran != nullptr) *ran = ok;
    if (!ok) return 1;
    if (needsSuccessText && out.find("successfully") == std::string::npos) return 1;
    return 0;
}

// ---- Progress lines ------------------------------------------------------------------------

void openingLines(const std::string& n, const std::string& array) {
    SRA_CONSOLE("Commence: Suspending replication of [%s] on array [%s] for failover request",
                n.c_str(), array.c_str());
    SRA_CONSOLE(
        "->Replication session [%s] to target [%s.001] on array [%s] is terminated. Target is "
        "now promotable",
        n.c_str(), n.c_str(), array.c_str());
    SRA_CONSOLE(
        "Complete: Suspension of replication of [%s] on array [%s] for failover request is now "
        "COMPLETE",
        n.c_str(), array.c_str());
    SRA_CONSOLE(
        "Commence: Revert Snapshot Copy of [%s.001] is being  created for potential "
        "restoreReplication request",
        n.c_str());
}

void closingLines(const std::string& n, const std::string& array, const HostInfo& host) {
    const char* t = host.PointInTime.c_str();
    SRA_CONSOLE("->Replica of [%s] with key [%s.001] is being cloned from Recovery Point [%s]",
                n.c_str(), n.c_str(), t);
    SRA_CONSOLE("->Revert Snapshot copy [%s.001-Revert] has attributes: [r/o] [offline] [tp]",
                n.c_str());
    SRA_CONSOLE(
        "Complete: Revert Snapshot Copy of [%s.001] has been created for potential use by a "
        "restoreReplication request",
        n.c_str());
    SRA_CONSOLE("Commence: Promotion of devices [%s.001] on array [%s] for failover request",
                n.c_str(), array.c_str());
    SRA_CONSOLE("->Replica of [%s] with key [%s.001] is being promoted from Recovery Point [%s]",
                n.c_str(), n.c_str(), t);
    SRA_CONSOLE("->Promoted target [%s.001] has attributes: [r/w] [tp] [chap]", n.c_str());
    const std::string chap = getRandomString(6);
    if (!host.InitiatorName.empty()) {
        SRA_CONSOLE("->Promoted target [%s.001] is being exposed to  host [%s] using chapName [%s]",
                    n.c_str(), host.InitiatorName.c_str(), chap.c_str());
    } else {
        SRA_CONSOLE("->Promoted target [%s.001] is being exposed using chapName [%s]", n.c_str(),
                    chap.c_str());
    }
    SRA_CONSOLE("Complete: Promotion is now complete for devices [%s.001] for failover request.",
                n.c_str());
}

void failureLines(const std::string& n) {
    SRA_CONSOLE("->Device [%s] State error", n.c_str());
    SRA_CONSOLE(
        "Complete: Revert Snapshot Copy of [%s.001] not  created for potential use by a "
        "restoreReplication request",
        n.c_str());
}

// ---- Sequences -------------------------------------------------------------------------------

// The pair brought to synchronisation when needed, then swapped. 0/1.
int swapStep(const FailoverLdInfo& ld) {
    if (ld.LDSyncstate != 4) {
        const std::string mode = configOr(SWAP_COPYMODE_PATTERN1_PATH, "sync");
        if (runTool(makeCommand(
                        "Vekrc_replicate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -cpmode \"%s\" "
                        "-wait -iopath manager",
                        {ld.MVName, ld.LDName, mode}),
                    false) != 0) {
            SRA_TRACE("Error:Vekrc_replicate  -wait failed.MVInfo is %s, SyncState is %d",
                      ld.MVName.c_str(), ld.LDSyncstate);
            return 1;
        }
    }
    bool ran = false;
    if (runTool(makeCommand("Vekrc_swap -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -iopath manager",
                            {ld.MVName, ld.LDName}),
                true, &ran) != 0) {
        if (!ran) {
            SRA_TRACE("Error: failed to excute Vekrc_swap mv is %s", ld.MVName.c_str());
        } else {
            SRA_TRACE("Error: Vekrc_swap failed, mv is %s, rv is %s", ld.MVName.c_str(),
                      ld.LDName.c_str());
        }
        return 1;
    }
    return 0;
}

int sequenceP1(FailoverLdInfo& ld) {
    // A pair swapped by an earlier run only lacks its replication.
    if (ld.SwapResume == SWAP_RESUME_PAIR) {
        SRA_TRACE("LD:%s already heads its pair, only its replication is started",
                  ld.LDName.c_str());
    } else if (swapStep(ld) != 0) {
        return 1;
    }
    const std::string mode = configOr(SWAP_COPYMODE_PATTERN1_PATH, "sync");
    if (runTool(
            makeCommand("Vekrc_replicate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -cpmode \"%s\" "
                        "-iopath manager",
                        {ld.LDName, ld.MVName, mode}),
            false) != 0) {
        SRA_TRACE("Error: Vekrc_replicate is failed, MVInfo is %s ,LD1->SyncState is %d",
                  ld.LDName.c_str(), ld.LDSyncstate);
        return 1;
    }
    ld.LDStatus = 0;
    return 0;
}

// The link array toward which a group is created: the one whose SAA is the
// partner volume's array, else the first link. 0/1.
int chooseLinkArray(const FailoverLdInfo& ld, const std::string& arrayName, std::string& link) {
    const LocalArrayInfo* links = nullptr;
    if (linkArraysOf(arrayName, links) != 0 || links->LinkArrays.empty()) {
        SRA_TRACE("Error: get linkArraysinfo failed");
        return 1;
    }
    link = links->LinkArrays.front().ArrayName;
    LDTreeInfo partner;
    partner.LDName = ld.MVName;
    if (getLDSaa(partner) == 0) {
        for (const LinkArrayInfo& l : links->LinkArrays) {
            if (l.SAA == partner.SAA) {
                link = l.ArrayName;
                break;
            }
        }
    }
    g_dpsLinkArrayName = cutText(link, ARRAYNAME_LEN);
    return 0;
}

// The group's state from the library's sense, or -1 when it cannot be read.
int sensedGroupState(const std::string& g) {
    cmdlib::AtgSenseAnswer answer;
    const int rc = cmdlib::senseAtg(cutText(g, ATGNAME_LEN), answer);
    return rc == 0 && answer.subcode == 0 ? answer.state : -1;
}

// Separated (16), separated by a fault (17), recovering from one (20).
bool isSeparatedGroupState(int state) { return state == 16 || state == 17 || state == 20; }

// The group's replication in the copy mode of its pattern (a journal group
// only with the reversion switch "on"). 0/1.
int replicateGroup(const std::string& g, bool journal) {
    std::string mode;
    if (!journal) {
        mode = configOr(SWAP_COPYMODE_PATTERN3_PATH, "semi");
    } else if (configOr(SWAP_REVERSION_PATTERN5_PATH, "off") == "on") {
        mode = configOr(SWAP_COPYMODE_PATTERN5_PATH, "jnl");
    }
    if (!mode.empty() &&
        runTool(
            makeCommand("Vekrc_replicate -atg \"%s\" -cpmode \"%s\" -iopath manager", {g, mode}),
            false) != 0) {
        SRA_TRACE("Error: atg(%s) Vekrc_replicate is failed", g.c_str());
        return 1;
    }
    return 0;
}

// Patterns 3 and 5: swap (unless done in an earlier run), re-create the
// group that atg.ini records, add the pair, restart the group once whole.
int sequenceGroup(FailoverLdInfo& ld, const std::string& arrayName, bool journal) {
    int type = 0;
    if (getLDType(ld.LDName, type) != 0) {
        SRA_TRACE("get LDType failed. Failed ld is %s", ld.LDName.c_str());
        type = 0;
    }
    if (type == 1) {
        // Swapped earlier: a separated pair whose replica is writable may be
        // in use on the other site, so nothing is commanded over it.
        if (ld.LDSyncstate != 4 && swapReplicaWritable(ld.LDName, ld.MVName)) {
            SRA_TRACE("Error: LD(%s)'s replica %s is read-write, the group is not rebuilt",
                      ld.LDName.c_str(), ld.MVName.c_str());
            return 1;
        }
        if (ld.LDSyncstate != 0 && runTool(makeCommand("Vekrc_separate -mv \"%s\" -mvflg ld -rv "
                                                       "\"%s\" -rvflg ld -wait -iopath manager",
                                                       {ld.LDName, ld.MVName}),
                                           false) != 0) {
            SRA_TRACE("Warning: LD(%s)'s Vekrc_separate command failed", ld.LDName.c_str());
        }
    } else if (swapStep(ld) != 0) {
        return 1;
    }
    const ATGInfo* group = findSwapGroupOfRV(ld.LDName);
    if (group == nullptr) {
        SRA_TRACE("Error: loadATGInfoFromRVName() failed");
        return 1;
    }
    const std::string& g = group->ATGName;
    const JNLInfo& jnl = group->JnlInfo;
    if (journal) {
        // Every journal field is needed to re-create the journal.
        bool complete = false;
        if (jnl.ConJBVName.empty()) {
            SRA_TRACE("Error: In atg.ini, ATG[%s]'s CON JBV NAME is null", g.c_str());
        } else if (jnl.ConJnlBufCap.empty()) {
            SRA_TRACE("Error: In atg.ini, ATG[%s]'s CON JNL BUF CAP is null", g.c_str());
        } else if (jnl.DisJBVName.empty()) {
            SRA_TRACE("Error: In atg.ini, ATG[%s]'s Dis JBV NAME is null", g.c_str());
        } else if (jnl.DisJnlBufCap.empty()) {
            SRA_TRACE("Error: In atg.ini, ATG[%s]'s Dis JNL BUF CAP is null", g.c_str());
        } else {
            complete = true;
        }
        if (!complete) return 1;
    }
    const bool hasPair = std::any_of(group->ATGPairlist.begin(), group->ATGPairlist.end(),
                                     [&](const PairInfo& p) { return p.RV == ld.LDName; });
    if (!hasPair) return 1;

    switch (checkATGNotExistDPS(g)) {
        case 0: {
            std::string link;
            if (chooseLinkArray(ld, arrayName, link) != 0) return 1;
            if (runTool(makeCommand(
                            "Vekrc_atg -create -atg \"%s\" -arrayname \"%s\" -linkarrayname \"%s\" "
                            "-iopath manager",
                            {g, arrayName, link}),
                        false) != 0) {
                SRA_TRACE("Error: Vekrc_atg -create (ATGName: %s) command failed", g.c_str());
                return 1;
            }
            if (journal &&
                runTool(
                    makeCommand(
                        "Vekrc_atg -addjnl -atg \"%s\" -mvjbv \"%s\" -rvjbv \"%s\" -mvjbufcap %s "
                        "-rvjbufcap %s -iopath manager",
                        {g, jnl.DisJBVName, jnl.ConJBVName,
                         std::to_string(journalCapacityMB(jnl.DisJnlBufCap)),
                         std::to_string(journalCapacityMB(jnl.ConJnlBufCap))}),
                    false) != 0) {
                SRA_TRACE("Error: Vekrc_atg -addjnl (ATGName: %s) command failed", g.c_str());
                return 1;
            }
            break;
        }
        case 1: SRA_TRACE("ATG is exist. ATG is %s", g.c_str()); break;
        default: SRA_TRACE("Sense ATGInfo error! Atg is %s", g.c_str()); return 2;
    }
    if (runTool(makeCommand("Vekrc_atg -add -atg \"%s\" -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld "
                            "-iopath manager",
                            {g, ld.LDName, ld.MVName}),
                false) != 0) {
        SRA_TRACE("Error: Vekrc_atg -add (MV: %s, RV:%s) command failed", ld.LDName.c_str(),
                  ld.MVName.c_str());
        return 1;
    }
    ATGInfo members;
    if (findATGInfoFromName(arrayName, g, members) != 0) {
        SRA_TRACE("Error: findATGInfoFromName failed, arrayname: %s, atgname=%s", arrayName.c_str(),
                  g.c_str());
        return 1;
    }
    if (members.PairCount == group->PairCount && replicateGroup(g, journal) != 0) return 1;
    ld.LDStatus = 0;
    return 0;
}

// Patterns 3 and 5, every pair swapped and in its group on this array while
// the group is separated: the group's replication, as the run that added the
// last pair would have started it. 0/1.
int finishGroup(FailoverLdInfo& ld, const std::string& arrayName, bool journal) {
    const ATGInfo* group = findSwapGroupOfRV(ld.LDName);
    if (group == nullptr) {
        SRA_TRACE("Error: loadATGInfoFromRVName() failed");
        return 1;
    }
    const std::string& g = group->ATGName;
    // An earlier device of this run may have started the group already.
    const int state = sensedGroupState(g);
    if (state < 0) {
        SRA_TRACE("Error: the state of atg(%s) cannot be read", g.c_str());
        return 1;
    }
    if (!isSeparatedGroupState(state)) {
        SRA_TRACE("atg(%s) is not separated (state %d), nothing to start", g.c_str(), state);
        ld.LDStatus = 0;
        return 0;
    }
    ATGInfo members;
    if (findATGInfoFromName(arrayName, g, members) != 0) {
        SRA_TRACE("Error: findATGInfoFromName failed, arrayname: %s, atgname=%s", arrayName.c_str(),
                  g.c_str());
        return 1;
    }
    if (members.PairCount != group->PairCount) {
        // The pairs still missing complete the group in the run that adds them.
        SRA_TRACE("atg(%s) holds %d of its %d pairs, not replicated yet", g.c_str(),
                  members.PairCount, group->PairCount);
        ld.LDStatus = 0;
        return 0;
    }
    for (const PairInfo& p : members.ATGPairlist) {
        if (swapReplicaWritable(p.MV, p.RV)) {
            SRA_TRACE("Error: atg(%s)'s replica %s is read-write, the group is not replicated",
                      g.c_str(), p.RV.c_str());
            return 1;
        }
    }
    if (replicateGroup(g, journal) != 0) return 1;
    ld.LDStatus = 0;
    return 0;
}

// ---- Response --------------------------------------------------------------------------------

int setText(const std::string& path, const std::string& text) {
    if (setXmlValue(path, text) != 0) {
        SRA_TRACE("Error: set xml path(%s) value(%s)", path.c_str(), text.c_str());
        return 1;
    }
    return 0;
}

int setCode(const std::string& path, int code) {
    if (setXmlValue(path, code) != 0) {
        SRA_TRACE("Error: set xml path(%s) value(%d)", path.c_str(), code);
        return 1;
    }
    return 0;
}

// The writable form of a device: @id, @state, LUNs and recovery point.
int writeWritable(const std::string& device, const std::string& key, FailoverLdInfo& ld) {
    if (setText(device + "/@id", key) != 0) return 1;
    if (setText(device + "/@state", "read-write") != 0) return 1;
    int k = 0;
    for (const LdsetNameInfo* lun = ld.pLunList.get(); lun != nullptr;
         lun = lun->pNext.get(), ++k) {
        const std::string lunPath = device + "/Identity/Lun[" + std::to_string(k) + "]";
        if (setText(lunPath + "/@initiatorGroupId", lun->LdsetName) != 0) return 1;
        if (setText(lunPath, cutText(lun->LUN, 4)) != 0) return 1;
    }
    if (setText(device + "/RecoveryPoint/@id", key) != 0) return 1;
    // Patterns 2 and 4: the pair just separated is the one below the target;
    // MVName names the local pair above it. Otherwise the swapped pair's RV.
    const bool cascade = ld.PatternType == 2 || ld.PatternType == 4;
    if (GetTimeFromRVName(cascade ? ld.LDName : ld.MVName, ld.RecoveryPoint) != 0) {
        SRA_TRACE("Error: GetTimeFromRVName() is failed. Time is default(2012-01-01T00:00:00.0).");
        ld.RecoveryPoint = DEFAULT_RECOVERY_TIME;
    }
    return setText(device + "/RecoveryPoint/Time", ld.RecoveryPoint);
}

}  // namespace

// ---- Run state --------------------------------------------------------------------------------

const SwapAtgIndex& swapAtgIndex() {
    SwapAtgIndex& index = atgIndex();
    if (index.loaded) return index;
    index.loaded = true;
    ArrayInfo stored;
    if (LoadATGInfo(stored) != 0) {
        SRA_TRACE("Error: atg.ini cannot be used, so no AT group is known");
        index.unusable = true;
        return index;
    }
    index.groups = std::move(stored.pATGList);
    for (std::size_t g = 0; g < index.groups.size(); ++g) {
        for (const PairInfo& p : index.groups[g].ATGPairlist) {
            if (!p.RV.empty()) index.groupOfRV.emplace(p.RV, g);
        }
    }
    return index;
}

const ATGInfo* findSwapGroupOfRV(const std::string& rvName) {
    const SwapAtgIndex& index = swapAtgIndex();
    const auto it = index.groupOfRV.find(rvName);
    return it == index.groupOfRV.end() ? nullptr : &index.groups[it->second];
}

void resetSwapFailoverRun() {
    atgIndex() = SwapAtgIndex{};
    linkListing() = LinkListing{};
    g_dpsLinkArrayName.clear();
}

// ---- Request and classification ------------------------------------------------------------

int getSwapFailoverArraysInfo(failoverArrayInfo* info) {
    FuncTrace t("getSwapFailoverArraysInfo");
    if (info == nullptr) {
        SRA_TRACE("Error: failoverArrayInfo Point is null");
        return t.fail();
    }
    const std::string arrayId = getXmlValue("/Command/FailoverParameters/ArrayId");
    if (arrayId.empty()) {
        SRA_TRACE("Error: InputXMLfile ArrayIdSAA is null");
        setErrorCode(ERR_REQUEST);
        return t.fail();
    }
    std::vector<DiskArrayInfo> arrays;
    int count = 0;
    if (getDiskArrayList(arrays, count, 0) != 0) {
        SRA_TRACE("Error: getDiskArrayList() is failed");
        return t.fail();
    }
    for (int i = 0; i < count && i < static_cast<int>(arrays.size()); ++i) {
        const DiskArrayInfo& a = arrays[static_cast<std::size_t>(i)];
        if (a.SAA != arrayId) continue;
        info->ArrayName = cutText(a.ArrayName, ARRAYNAME_LEN);
        info->SerialNumber = cutText(a.SerialNumber, FAILOVER_SERIAL_LEN);
        info->SAA = cutText(a.SAA, SAA_LEN);
        info->WWN = cutText(a.WWN, FAILOVER_WWN_LEN);
        return t.ok();
    }
    SRA_TRACE("Error: finding the input array failed.");
    setErrorCode(ERR_REQUEST);
    return t.fail();
}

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
    info->LDList.clear();
    info->request =
        readRequestDevices("/Command/FailoverParameters/TargetDevices/TargetDevice[%d]/@key");
    int read = 0;
    for (const std::string& key : info->request.keys) {
        ++read;
        info->LDList.emplace_back();
        FailoverLdInfo& ld = info->LDList.back();
        if (getLDNLDName(key, ld.LDN, ld.LDName) != 0) {
            SRA_TRACE("Error: XML file LDInfo is null or format error. LD is %s", key.c_str());
            // Never queried nor commanded; answered 2005 by its key.
            ld.LDState = STATE_FAILED;
        }
    }
    SRA_TRACE("finded out this LD count is %d", read);
    if (read == 0) {
        SRA_TRACE("Error, LD Info is null");
        return t.fail();
    }
    info->LDCount = read;
    info->LDList.shrink_to_fit();
    for (FailoverLdInfo& ld : info->LDList) {
        getWWN(info->SerialNumber, ld.LDN, ld.LDWWN);
        SRA_TRACE("Serialno + LDN is \"%s\"", ld.LDWWN.c_str());
    }

    std::vector<LDInfo> temp(info->LDList.size());
    for (std::size_t i = 0; i < temp.size(); ++i) {
        // A key that did not split takes no part in the export's matching.
        if (!info->LDList[i].LDN.empty()) temp[i].LDName = info->LDList[i].LDName;
        temp[i].ArrayName = info->ArrayName;
    }
    if (getSyncATGInfo(temp, read, PAIRINFO_MATCH_RV_THEN_MV) != 0) {
        SRA_TRACE("Error: getSyncATGInfo() is failed");
        return t.fail();
    }
    info->pATGInfoList.clear();
    info->ATGCount = 0;
    for (std::size_t i = 0; i < temp.size(); ++i) {
        if (temp[i].ATGName.empty()) continue;
        VolATGInfo group;
        group.ATGName = temp[i].ATGName;
        if (!temp[i].JnlInfo.ConJBVName.empty()) group.JnlInfo = temp[i].JnlInfo;
        info->pATGInfoList.push_back(std::move(group));
        info->LDList[i].pVolATGInfo = &info->pATGInfoList.back();
    }

    LDTreeInfo top;
    for (FailoverLdInfo& ld : info->LDList) {
        if (ld.LDState == STATE_FAILED) continue;
        LDTreeInfo query;
        query.LDName = ld.LDName;
        freeLDTreeInfo(top);
        top = LDTreeInfo{};
        if (findPV(query, top) != 0) {
            SRA_TRACE("findPV is Failed. Failed LD is %s", ld.LDName.c_str());
            ld.LDState = STATE_FAILED;
            continue;
        }
        if (ld.pVolATGInfo != nullptr) top.ATGName = ld.pVolATGInfo->ATGName;
        if (getPatternTree(top) != 0) {
            SRA_TRACE("getPatternTree is Failed. Failed LD is %s", ld.LDName.c_str());
            ld.LDState = STATE_FAILED;
            freeLDTreeInfo(top);
            continue;
        }
        const ATGInfo* recorded = findSwapGroupOfRV(ld.LDName);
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
            if (const cmdlib::RVEntryView* own = answer.find(ld.LDName)) entry = own;
            ld.MVName = cutText(answer.mvName, LDNAME_LEN);
            SRA_TRACE("RV \"%s\"'s MV name is \"%s\"", ld.LDName.c_str(), ld.MVName.c_str());
        }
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
        ld.LDcopymode = entry->copyControl;
        ld.LDSyncstate = entry->syncState;
        ld.RVRestriction = entry->rvAccess;
        const int s = ld.LDSyncstate;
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

bool swapReplicaWritable(const std::string& mv, const std::string& rv) {
    for (const cmdlib::QueryBy by : {cmdlib::QueryBy::MV, cmdlib::QueryBy::RV}) {
        cmdlib::PairAnswer answer;
        if (cmdlib::queryPair(by == cmdlib::QueryBy::MV ? mv : rv, by, answer) != 0) continue;
        const cmdlib::RVEntryView* entry = answer.find(rv);
        if (entry != nullptr && entry->rvAccess == RV_ACCESS_RW) return true;
    }
    return false;
}

int checkSwappedDevices(failoverArrayInfo* info) {
    FuncTrace t("checkSwappedDevices");
    if (info == nullptr) return t.ok();
    // Group states sensed in this call, by name (-1: the sense failed).
    std::unordered_map<std::string, int> groupState;
    for (FailoverLdInfo& ld : info->LDList) {
        if (ld.LDState == STATE_FAILED || ld.LDStatus != LDSTATUS_ALREADY) continue;
        const bool journal = ld.PatternType == 5;
        if (ld.PatternType == 1) {
            if (ld.LDSyncstate == 4) continue;
        } else if (ld.PatternType == 3 || journal) {
            const ATGInfo* recorded = findSwapGroupOfRV(ld.LDName);
            // Only a group that atg.ini records is one that this failover rebuilt.
            if (ld.pVolATGInfo == nullptr || recorded == nullptr ||
                recorded->ATGName != ld.pVolATGInfo->ATGName)
                continue;
            // With the reversion switch off a journal group stays separated.
            if (journal && configOr(SWAP_REVERSION_PATTERN5_PATH, "off") != "on") continue;
            const std::string& g = recorded->ATGName;
            auto known = groupState.find(g);
            if (known == groupState.end()) known = groupState.emplace(g, sensedGroupState(g)).first;
            if (known->second < 0) {
                SRA_TRACE("Error: the state of atg(%s) of LD:%s cannot be read", g.c_str(),
                          ld.LDName.c_str());
                ld.LDState = STATE_FAILED;
                ld.LDStatus = ERR_SWAP;
                continue;
            }
            if (!isSeparatedGroupState(known->second)) continue;
        } else {
            continue;
        }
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
        ld.SwapResume = ld.PatternType == 1 ? SWAP_RESUME_PAIR : SWAP_RESUME_GROUP;
    }
    return t.ok();
}

int atgExistenceFromSubcode(int32_t subcode) {
    if (subcode == 16) return 0;
    if (subcode == 0) return 1;
    return 2;
}

int checkATGNotExistDPS(const std::string& atgName) {
    FuncTrace t("checkATGNotExistDPS");
    SRA_TRACE("before Vekrc_atgsense(),  atg name is \"%s\"", atgName.c_str());
    cmdlib::AtgSenseAnswer answer;
    const int rc = cmdlib::senseAtg(cutText(atgName, ATGNAME_LEN), answer);
    if (rc != 0) {
        SRA_TRACE(
            "failed to Vekrc_atgsense(), retcode is %d, Vekrc_atgsense's retcode is %d, subcode is "
            "%d",
            rc, answer.rc, answer.subcode);
    }
    // Both "absent" and "exists" are answers; only the third is an error.
    const int exists = atgExistenceFromSubcode(answer.subcode);
    if (exists == 2) {
        (void)t.fail();
        return 2;
    }
    (void)t.ok();
    return exists;
}

// ---- Command sequences
// ---------------------------------------------------------------------------

int journalCapacityMB(const std::string& kbText) {
    std::size_t i = 0;
    while (i < kbText.size() && (kbText[i] == ' ' || kbText[i] == '\t')) ++i;
    long long kb = 0;
    bool any = false;
    for (; i < kbText.size() && kbText[i] >= '0' && kbText[i] <= '9'; ++i) {
        any = true;
        if (kb < (1LL << 40)) kb = kb * 10 + (kbText[i] - '0');
    }
    if (!any) return 0;
    const long long mb = kb / 1024;
    return mb > 0x7fffffff ? 0x7fffffff : static_cast<int>(mb);
}

int DPSwapFialoverDone(FailoverLdInfo* ld, const std::string& arrayName) {
    FuncTrace t("DPSwapFialoverDone", {"start", "end, Normal, ", "end, Error, "});
    if (ld == nullptr) return t.fail();
    const std::string n = progressName(*ld);
    HostInfo host;
    host.pLD = ld;
    (void)getHostInfoUseLD(&host, arrayName);
    openingLines(n, arrayName);
    if (ld->RVRestriction == RV_ACCESS_RW) {
        SRA_TRACE(
            "Warning: array(%s) 's pair(%s:%s)'s restriction(%d) is aleady RW, so not need to "
            "execute "
            "command. But need to output because failOver/RUN",
            arrayName.c_str(), ld->MVName.c_str(), ld->LDName.c_str(), ld->RVRestriction);
        ld->LDState = STATE_TO_PROCESS;
        return t.ok();
    }
    if (ld->LDSyncstate == 4) {
        if (runTool(makeCommand(
                        "Vekrc_separate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -rvacc rw -wait "
                        "-iopath manager",
                        {ld->MVName, ld->LDName}),
                    false) != 0 &&
            runTool(
                makeCommand(
                    "Vekrc_separate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -rvacc rw -force rv "
                    "-wait -iopath manager",
                    {ld->MVName, ld->LDName}),
                false) != 0) {
            SRA_TRACE(
                "Error, failOver failed to execute force separate,fail to System(), retCode is %d",
                1);
            ld->LDState = STATE_FAILED;
            return t.fail();
        }
    } else if (runTool(makeCommand("Vekrc_rvmode -rv \"%s\" -rvflg ld -rvacc rw -iopath manager",
                                   {ld->LDName}),
                       false) != 0) {
        // Separated but not writable: reported promoted only once it is open.
        SRA_TRACE("Error: failed to make RV(%s) read-write", ld->LDName.c_str());
        ld->LDState = STATE_FAILED;
        return t.fail();
    }
    closingLines(n, arrayName, host);
    return t.ok();
}

int DPSwapFailover(FailoverLdInfo* ld, const std::string& arrayName) {
    FuncTrace t("DPSwapFailover");
    if (ld == nullptr) {
        SRA_TRACE("Error: LD1 Point is null");
        return t.fail();
    }
    int rc = 1;
    switch (ld->PatternType) {
        case 1: rc = sequenceP1(*ld); break;
        case 2:
        case 4:
            rc = DPSwapFialoverDone(ld, arrayName);
            if (rc == 0) {
                ld->LDStatus = 0;
            } else {
                SRA_TRACE("Error:failover failed LDName is %s", ld->LDName.c_str());
            }
            break;
        case 3:
        case 5:
            rc = ld->SwapResume == SWAP_RESUME_GROUP
                     ? finishGroup(*ld, arrayName, ld->PatternType == 5)
                     : sequenceGroup(*ld, arrayName, ld->PatternType == 5);
            break;
        default: SRA_TRACE("Error: DPSwapFailover Pattern Type error"); break;
    }
    return t.result(rc);
}

// ---- Handler and response
// -------------------------------------------------------------------------

int outputXMLDPSWapFailOver(failoverArrayInfo* info, const std::vector<InitiatorGroupInfo>& table,
                            int count, const std::vector<WwpnInfo>& wwpnList) {
    FuncTrace t("outputXMLDPSWapFailOver");
    if (info == nullptr) {
        SRA_TRACE("Error: InputInfo Point is null");
        return t.fail();
    }
    if (info->LDCount < 1) {
        const std::string path = "/Response/FailoverResults/TargetDevices";
        if (setXmlValue(path, std::string()) != 0) {
            SRA_TRACE("Error: set xml path(%s) value is null", path.c_str());
            return t.fail();
        }
        return t.ok();
    }
    if (info->LDList.empty()) {
        SRA_TRACE("Error: LDList is null");
        return t.fail();
    }
    if (outputXmlInitiatorGroupsForFailover(table, count) != 0) {
        SRA_TRACE("Error: falied to outputXmlInitiatorGroupsForTestFailoverStart()");
        return t.fail();
    }
    if (outputXmlStoragePortsForFailover(table, count, wwpnList) != 0) {
        SRA_TRACE("Error: falied to outputXmlStoragePortsForForTestFailoverStart()");
        return t.fail();
    }
    const int n = std::min(info->LDCount, static_cast<int>(info->LDList.size()));
    for (int i = 0; i < n; ++i) {
        FailoverLdInfo& ld = info->LDList[static_cast<std::size_t>(i)];
        const std::string device = getXMLPath(RESULT_DEVICE, i);
        if (ld.LDN.empty()) {
            if (setText(device + "/@key", ld.LDName) != 0) return t.fail();
            if (setCode(device + "/Error/@code", ERR_REQUEST) != 0) return t.fail();
            continue;
        }
        const std::string key = "(" + ld.LDN + ")" + ld.LDName;
        if (setText(device + "/@key", key) != 0) return t.fail();
        if (ld.LDState == STATE_FAILED) {
            const int code = ld.LDStatus >= ERR_INTERNAL ? ld.LDStatus : ERR_SWAP;
            if (setCode(device + "/Error/@code", code) != 0) return t.fail();
            continue;
        }
        if (writeWritable(device, key, ld) != 0) return t.fail();
        if (ld.PatternType == 2 && saveLDinfo(ld.LDName) == 1) {
            SRA_TRACE("Error: saveLDinfo() failed. LDNAME is %s", ld.LDName.c_str());
        }
    }
    return t.ok();
}

int DPSwapFailoverMain() {
    FuncTrace t("DPSwapFailoverMain");
    failoverArrayInfo info;
    FailoverHostAccess access;
    const int result = [&]() -> int {
        if (getSwapFailoverArraysInfo(&info) != 0) {
            SRA_TRACE("Error:getSwapFailoverArraysInfo failed");
            return 1;
        }
        g_currentArrayName = info.ArrayName;
        if (getSwapFailoverLDInfo(&info) != 0) {
            SRA_TRACE("Error:getSwapFailoverLDInfo failed");
            return 1;
        }
        if (getSwapVolinfo(&info) != 0) {
            SRA_TRACE("Error:getSwapVolinfo failed");
            return 1;
        }
        if (checkSwappedDevices(&info) != 0) return 1;
        // A group's replication is finished at its last device in the request;
        // the earlier ones wait for that outcome.
        const auto groupOf = [](const FailoverLdInfo& d) {
            return d.SwapResume == SWAP_RESUME_GROUP && d.pVolATGInfo != nullptr
                       ? d.pVolATGInfo->ATGName
                       : std::string();
        };
        std::vector<std::size_t> waiting;
        std::unordered_map<std::string, int> groupResult;
        const bool pattern4 = isConfigFlagTrue(PATTERN4_CONFIG_PATH) != 0;
        for (std::size_t i = 0; i < info.LDList.size(); ++i) {
            FailoverLdInfo& ld = info.LDList[i];
            if (!pattern4 && ld.PatternType == 4) {
                SRA_TRACE(
                    "Contains the pattern does not support this function.LD:%s Pattern Type:%d",
                    ld.LDName.c_str(), ld.PatternType);
                ld.LDState = STATE_FAILED;
                ld.LDStatus = ERR_UNSUPPORTED_CONFIG;
                continue;
            }
            const std::string n = progressName(ld);
            if (ld.LDState == STATE_FAILED) {
                if (ld.PatternType == 1) failureLines(n);
                SRA_TRACE("LD:%s failed. ErrorCode is %d.", ld.LDName.c_str(), ld.LDState);
                continue;
            }
            if (ld.LDStatus == LDSTATUS_ALREADY) {
                if (ld.PatternType == 1) {
                    SRA_CONSOLE(
                        "->Promoted target devices [%s]  has been executed, so does not any action",
                        n.c_str());
                    SRA_CONSOLE(
                        "Complete: Promotion is now complete for devices [%s.001] for failover "
                        "request.",
                        n.c_str());
                }
                SRA_TRACE(
                    "No need to process this LD:%s(already is MV).But need to output for "
                    "DPSwapFailover.",
                    ld.LDName.c_str());
                continue;
            }
            const std::string group = groupOf(ld);
            if (!group.empty() && std::any_of(info.LDList.begin() + std::ptrdiff_t(i) + 1,
                                              info.LDList.end(), [&](const FailoverLdInfo& d) {
                                                  return d.LDState != STATE_FAILED &&
                                                         groupOf(d) == group;
                                              })) {
                SRA_TRACE("LD:%s waits for the replication of atg(%s)", ld.LDName.c_str(),
                          group.c_str());
                waiting.push_back(i);
                continue;
            }
            HostInfo host;
            if (ld.PatternType == 1) {
                host.pLD = &ld;
                (void)getHostInfoUseLD(&host, info.ArrayName);
                openingLines(n, info.ArrayName);
            }
            const int rc = DPSwapFailover(&ld, info.ArrayName);
            if (!group.empty()) groupResult[group] = rc;
            if (rc != 0) {
                SRA_TRACE("LD:%s DPSwapFailover failed.", ld.LDName.c_str());
                ld.LDState = STATE_FAILED;
                ld.LDStatus = ERR_SWAP;
                failureLines(n);
                continue;
            }
            if (ld.PatternType == 1) closingLines(n, info.ArrayName, host);
        }
        for (const std::size_t i : waiting) {
            FailoverLdInfo& ld = info.LDList[i];
            const auto done = groupResult.find(groupOf(ld));
            if (done != groupResult.end() && done->second == 0) continue;
            SRA_TRACE("LD:%s DPSwapFailover failed.", ld.LDName.c_str());
            ld.LDState = STATE_FAILED;
            ld.LDStatus = ERR_SWAP;
            failureLines(progressName(ld));
        }
        if (gatherFailoverHostAccess(info, access) != 0) return 1;
        const int rc =
            outputXMLDPSWapFailOver(&info, access.groups, access.groupCount, access.wwpns);
        if (rc != 0) {
            SRA_TRACE("Error: call outputXMLDPSWapFailOver() failed. RetCode is 0x%x",
                      unsigned(rc));
            return 1;
        }
        return answerRequestPositions("/Response/FailoverResults/TargetDevices", "TargetDevice",
                                      "key", info.request);
    }();
    freeFailoverHostAccess(info, access);
    freeSpaceFailOver(&info);
    return t.result(result);
}
