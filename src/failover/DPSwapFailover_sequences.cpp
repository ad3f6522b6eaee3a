// Swap failover: the progress lines and the per-device command sequences
// (swap, group re-creation, target made writable).
#include <algorithm>
#include <cstdlib>

#include "failover/DPSwapFailover.h"
#include "failover/DPSwapFailover_internal.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "storage/Commands_replication.h"

namespace dpswap {

// Keeps one link listing per array name in linkListing(). A different array name resets it, and a
// listing that read successfully is reused by later devices of the same array. For example, with
// two devices on array X, the first call reads the listing and the second returns the cached
// result without reading again.
int linkArraysOf(const std::string& arrayName, const LocalArrayInfo*& out) {
    LinkListing& l = linkListing();
    if (!l.read || l.arrayName != arrayName) {
        l = LinkListing{};
        l.read = true;
        l.arrayName = arrayName;
        // The array name is cut to ARRAYNAME_LEN before it goes into the request.
        l.info.ArrayName = cutText(arrayName, ARRAYNAME_LEN);
        l.result = getLinkArraysInfo(l.info);
        // A failed listing is tried again by the next device.
        if (l.result != 0) l.read = false;
    }
    // out points into the cache even when the listing failed, so callers must check the return
    // value before reading through it.
    out = &l.info;
    return l.result;
}

// Returns 0 or 1. When given, ran reports only whether SYSTEM returned 0, so callers can tell
// "could not run" apart from "ran but did not report success". For example, a command that exits 0
// with empty output, with needsSuccessText set, returns 1 with ran true.
int runTool(const ToolCommand& cmd, bool needsSuccessText, bool* ran) {
    std::string out;
    const bool ok = SYSTEM(cmd, out) == 0;
    if (ran != nullptr) *ran = ok;
    if (!ok) return 1;
    // Some tools must also print "successfully"; a zero exit status alone does not count as
    // success for them.
    if (needsSuccessText && out.find("successfully") == std::string::npos) return 1;
    return 0;
}

// ---- Progress lines ------------------------------------------------------------------------

void openingLines(const std::string& n, const std::string& array) {
    // These four lines are printed before any command runs, so the suspension is reported as
    // complete even when the promotion later fails.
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

// Called only after the target has been made writable, so these lines describe a promotion that
// has actually happened.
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
    // The chap name is a fresh random six-character string on each call and is used only in these
    // progress lines.
    const std::string chap = getRandomString(6);
    // The caller ignores the result of the host lookup, so the initiator name can be empty; in
    // that case the line without a host is printed.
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

// Returns the sensed group state, or -1 when the sense call fails or its subcode is nonzero.
// Callers treat a negative value as an unreadable state. The group name is cut to ATGNAME_LEN
// first.
int sensedGroupState(const std::string& g) {
    cmdlib::AtgSenseAnswer answer;
    const int rc = cmdlib::senseAtg(cutText(g, ATGNAME_LEN), answer);
    return rc == 0 && answer.subcode == 0 ? answer.state : -1;
}

}  // namespace dpswap

using namespace dpswap;

namespace {

// ---- Sequences -------------------------------------------------------------------------------

// The pair brought to synchronisation when needed, then swapped. 0/1.
int swapStep(const FailoverLdInfo& ld) {
    // Any sync state other than 4 first gets a waited replicate from MV to LD. The swap command
    // only runs after that replicate has finished.
    if (ld.LDSyncstate != 4) {
        // The copy mode comes from configuration and defaults to "sync".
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
    // ran separates a tool that could not be run from a swap that ran without printing
    // "successfully"; each case gets its own trace.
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

// Pattern 1 swaps the pair and then starts replication in the new direction. LDStatus is cleared
// only after both steps succeed.
int sequenceP1(FailoverLdInfo& ld) {
    // A pair swapped by an earlier run only lacks its replication.
    if (ld.SwapResume == SWAP_RESUME_PAIR) {
        SRA_TRACE("LD:%s already heads its pair, only its replication is started",
                  ld.LDName.c_str());
    } else if (swapStep(ld) != 0) {
        return 1;
    }
    const std::string mode = configOr(SWAP_COPYMODE_PATTERN1_PATH, "sync");
    // The arguments are the reverse of swapStep's: after the swap, the local LD is the -mv side
    // and the former MV is the -rv side.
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
    // The listing is cached per array by linkArraysOf, so later devices of the same array do not
    // read it again.
    const LocalArrayInfo* links = nullptr;
    if (linkArraysOf(arrayName, links) != 0 || links->LinkArrays.empty()) {
        SRA_TRACE("Error: get linkArraysinfo failed");
        return 1;
    }
    // The first link is the default. It stays chosen when the partner's SAA cannot be read or
    // matches no link.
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
    // The chosen link is also published in g_dpsLinkArrayName, overwritten by each successful
    // call.
    g_dpsLinkArrayName = cutText(link, ARRAYNAME_LEN);
    return 0;
}

// The group's replication in the copy mode of its pattern (a journal group
// only with the reversion switch "on"). 0/1.
int replicateGroup(const std::string& g, bool journal) {
    // mode stays empty for a journal group whose reversion switch is not "on". No command then
    // runs and the call returns 0. For example, pattern 5 with the switch "off" leaves the group
    // unreplicated without reporting an error.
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

// The recorded journal added to the group: the distributor's side becomes
// the new MV's, the concentrator's the new RV's. 0/1.
int addJournal(const std::string& g, const JNLInfo& jnl) {
    // Both capacities are recorded as KB text and are converted to whole MB by journalCapacityMB.
    if (runTool(makeCommand("Vekrc_atg -addjnl -atg \"%s\" -mvjbv \"%s\" -rvjbv \"%s\" "
                            "-mvjbufcap %s -rvjbufcap %s -iopath manager",
                            {g, jnl.DisJBVName, jnl.ConJBVName,
                             std::to_string(journalCapacityMB(jnl.DisJnlBufCap)),
                             std::to_string(journalCapacityMB(jnl.ConJnlBufCap))}),
                false) != 0) {
        SRA_TRACE("Error: Vekrc_atg -addjnl (ATGName: %s) command failed", g.c_str());
        return 1;
    }
    return 0;
}

// An existing group of a journal record: its journal added when the array
// shows none. 0/1 (a journal that cannot be read fails).
int ensureJournal(const std::string& g, const JNLInfo& jnl) {
    int isJournal = 0;
    // Failing to read the journal flag aborts the sequence rather than risking a second journal
    // being added.
    if (IsJnlATG(g, isJournal) != 0) {
        SRA_TRACE("Error: the journal of atg(%s) cannot be read", g.c_str());
        return 1;
    }
    if (isJournal != 0) return 0;
    SRA_TRACE("atg(%s) exists without its journal, the journal is added", g.c_str());
    return addJournal(g, jnl);
}

// Patterns 3 and 5: swap (unless done in an earlier run), re-create the
// group that atg.ini records, add the pair, restart the group once whole.
int sequenceGroup(FailoverLdInfo& ld, const std::string& arrayName, bool journal) {
    // If the type cannot be read, type 0 is assumed, so the device takes the swap path.
    int type = 0;
    if (getLDType(ld.LDName, type) != 0) {
        SRA_TRACE("get LDType failed. Failed ld is %s", ld.LDName.c_str());
        type = 0;
    }
    // Type 1 means the LD already acts as an MV, that is, the swap was done by an earlier run.
    if (type == 1) {
        // Swapped earlier: a separated pair whose replica is writable may be
        // in use on the other site, so nothing is commanded over it.
        if (ld.LDSyncstate != 4 && swapReplicaWritable(ld.LDName, ld.MVName)) {
            SRA_TRACE("Error: LD(%s)'s replica %s is read-write, the group is not rebuilt",
                      ld.LDName.c_str(), ld.MVName.c_str());
            return 1;
        }
        // Sync state 0 needs no separation. A failed separation is only a warning, and the group
        // re-creation goes on.
        if (ld.LDSyncstate != 0 && runTool(makeCommand("Vekrc_separate -mv \"%s\" -mvflg ld -rv "
                                                       "\"%s\" -rvflg ld -wait -iopath manager",
                                                       {ld.LDName, ld.MVName}),
                                           false) != 0) {
            SRA_TRACE("Warning: LD(%s)'s Vekrc_separate command failed", ld.LDName.c_str());
        }
    } else if (swapStep(ld) != 0) {
        return 1;
    }
    // Looks up the recorded group in which this LD is listed as RV; without that record there is
    // nothing to rebuild.
    const ATGInfo* group = findSwapGroupOfRV(ld.LDName);
    if (group == nullptr) {
        SRA_TRACE("Error: loadATGInfoFromRVName() failed");
        return 1;
    }
    const std::string& g = group->ATGName;
    const JNLInfo& jnl = group->JnlInfo;
    // Every journal field is needed to re-create the journal.
    if (journal && !journalRecordComplete(*group)) return 1;
    // The recorded group must list this LD as an RV. If it does not, the call fails without a
    // trace.
    const bool hasPair = std::any_of(group->ATGPairlist.begin(), group->ATGPairlist.end(),
                                     [&](const PairInfo& p) { return p.RV == ld.LDName; });
    if (!hasPair) return 1;

    // 0 creates the group, 1 reuses the existing one, and any other value returns 2, which callers
    // can tell apart from an ordinary failure.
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
            if (journal && addJournal(g, jnl) != 0) return 1;
            // Remembering the groups created in this run lets later devices of the same group skip
            // the journal check.
            if (journal) journalsMadeThisRun().insert(g);
            break;
        }
        case 1:
            SRA_TRACE("ATG is exist. ATG is %s", g.c_str());
            // A run cut short after the creation left the group without it;
            // a group this run made has it.
            if (journal && journalsMadeThisRun().count(g) == 0 && ensureJournal(g, jnl) != 0)
                return 1;
            break;
        default: SRA_TRACE("Sense ATGInfo error! Atg is %s", g.c_str()); return 2;
    }
    // The pair is added in its swapped direction: the local LD as MV and the former MV as RV.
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
    // Replication starts only when the array holds every recorded pair. For example, in a group of
    // 3 pairs, the devices that add pairs 1 and 2 return 0 without replicating, and the device
    // that adds pair 3 starts the group.
    if (members.PairCount == group->PairCount && replicateGroup(g, journal) != 0) return 1;
    // LDStatus is cleared even when the group is still waiting for pairs, because adding the pair
    // is this device's whole task.
    ld.LDStatus = 0;
    return 0;
}

// Patterns 3 and 5, every pair swapped and in its group on this array while
// the group is separated: the recorded journal when the group lacks it, and
// the group's replication, as the run that added the last pair would have
// started it. 0/1.
int finishGroup(FailoverLdInfo& ld, const std::string& arrayName, bool journal) {
    // Used for devices already swapped and grouped by an earlier run (SwapResume equals
    // SWAP_RESUME_GROUP); only the journal and the group start remain to be done.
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
    // A group that is not separated, for example one already started for another device, counts as
    // success for this device.
    if (!isSeparatedGroupState(state)) {
        SRA_TRACE("atg(%s) is not separated (state %d), nothing to start", g.c_str(), state);
        ld.LDStatus = 0;
        return 0;
    }
    // A group that the array shows without the journal atg.ini records.
    if (!journal && !group->JnlInfo.ConJBVName.empty()) {
        if (ensureJournal(g, group->JnlInfo) != 0) return 1;
        journal = true;
    }
    ATGInfo members;
    if (findATGInfoFromName(arrayName, g, members) != 0) {
        SRA_TRACE("Error: findATGInfoFromName failed, arrayname: %s, atgname=%s", arrayName.c_str(),
                  g.c_str());
        return 1;
    }
    // With pairs still missing, success is returned so that the device which adds the last pair
    // starts the group.
    if (members.PairCount != group->PairCount) {
        // The pairs still missing complete the group in the run that adds them.
        SRA_TRACE("atg(%s) holds %d of its %d pairs, not replicated yet", g.c_str(),
                  members.PairCount, group->PairCount);
        ld.LDStatus = 0;
        return 0;
    }
    // A single writable replica is enough to stop the whole group from being replicated.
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

}  // namespace

// ---- Command sequences ----------------------------------------------------------------------

int journalCapacityMB(const std::string& kbText) {
    // Skips leading spaces and tabs, then reads digits up to the first non-digit. Text with no
    // digits gives 0. Once kb reaches 2^40, later digits are ignored. For example, " 2048000K"
    // gives 2000 MB, while "512" gives 0 because of integer division. The result is capped at
    // INT_MAX.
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

// Patterns 2 and 4 make the RV writable. An RV that is already writable gets only the opening
// lines and STATE_TO_PROCESS. Sync state 4 is separated with rw access, with a forced separation
// as the fallback. Any other state only has its access mode switched. On failure the device gets
// STATE_FAILED.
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
        // No command runs, but the device is still marked for processing so that it is reported as
        // failed over.
        ld->LDState = STATE_TO_PROCESS;
        return t.ok();
    }
    // The forced separation is tried only when the plain separation fails.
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

// Dispatches on PatternType. Pattern 1 uses sequenceP1, patterns 2 and 4 use DPSwapFialoverDone,
// and patterns 3 and 5 use the group sequences, with 5 meaning a journal group. An unknown pattern
// leaves rc at 1.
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
                // DPSwapFialoverDone does not clear LDStatus itself, so the success of patterns 2
                // and 4 is recorded here.
                ld->LDStatus = 0;
            } else {
                SRA_TRACE("Error:failover failed LDName is %s", ld->LDName.c_str());
            }
            break;
        case 3:
        case 5:
            // SwapResume selects finishing the existing group or the full swap-and-rebuild.
            rc = ld->SwapResume == SWAP_RESUME_GROUP
                     ? finishGroup(*ld, arrayName, ld->PatternType == 5)
                     : sequenceGroup(*ld, arrayName, ld->PatternType == 5);
            break;
        default: SRA_TRACE("Error: DPSwapFailover Pattern Type error"); break;
    }
    return t.result(rc);
}
