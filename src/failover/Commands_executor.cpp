// Command executor of the split failover commands: makes the replicas
// writable for a test start or a failover, and puts the saved pre-test state
// back for a test stop. Devices first (progress lines, pair commands), then
// each AT group once with one group command.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "failover/FailOver.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "storage/Commands_replication.h"

namespace {

// Config path read only when a failover has to force-separate a journal group; an empty value
// falls back to "all".
const char* const kJnlExpansionModePath = "/Config/AdapterCapabilities/Features/JnlExpansionMode";

// Pair sync states on which only the RV access is changed, with rvmode, instead of a separate or
// replicate command.
bool isSeparatedPair(int syncState) { return syncState == 0 || syncState == 2 || syncState == 3; }
// Group sync states on which the group functions change access or force the separated state; any
// state other than these or ATG_SYNC_REPLICATED fails the group.
bool isSeparatedGroup(int state) { return state == 16 || state == 17 || state == 20; }

// Devices whose key did not split are answered 2005 and never acted on.
bool keyed(const FailoverLdInfo& ld) { return !ld.LDN.empty(); }

// Both conditions must hold, so a device flagged InATG but with no group pointer is handled as a
// lone device; every use of pVolATGInfo in this file follows this check.
bool inGroup(const FailoverLdInfo& ld) { return ld.InATG == 1 && ld.pVolATGInfo != nullptr; }

// Runs one tool command; 0 on exit status 0.
int runCommand(const char* tmpl, const std::vector<std::string>& values) {
    // The template's %s slots are filled from values in order; the tool's output is collected but
    // only the exit status is used.
    const ToolCommand cmd = makeCommand(tmpl, values);
    std::string output;
    return SYSTEM(cmd, output);
}

// A group command is about to run: every member may change with it.
void markToolRan(failoverArrayInfo& info, const std::vector<std::size_t>& members) {
    // Set before the group command runs, so a failed or partial command still leaves every member
    // flagged as possibly changed.
    for (std::size_t i : members) info.LDList[i].ChangeToolRan = true;
}

// Request positions of each group's members, collected once.
std::map<const VolATGInfo*, std::vector<std::size_t>> groupMembers(const failoverArrayInfo& info,
                                                                   int count) {
    // Keyed by group address. Each vector keeps request order. Unkeyed and ungrouped devices are
    // left out, so a group with no keyed members gets no entry at all.
    std::map<const VolATGInfo*, std::vector<std::size_t>> members;
    for (int i = 0; i < count; ++i) {
        const FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        if (keyed(ld) && inGroup(ld))
            members[ld.pVolATGInfo].push_back(static_cast<std::size_t>(i));
    }
    return members;
}

// The device's topology pattern (0 when it could not be classified, traced).
// 0 classified, 1 failed.
int patternOf(const FailoverLdInfo& ld, int& pattern) {
    // Reset first, so a caller sees 0 whenever classification fails.
    pattern = 0;
    LDTreeInfo node;
    node.LDName = ld.LDName;
    LDTreeInfo root;
    // findPV answering 1 is its failure; the tree is freed on each exit path because findPV may
    // already have filled it.
    if (findPV(node, root) == 1) {
        SRA_TRACE("Error: findPV() is failed");
        freeLDTreeInfo(root);
        return 1;
    }
    if (getPatternTree(root) != 0) {
        SRA_TRACE("Error: getPatternTree() is failed");
        freeLDTreeInfo(root);
        return 1;
    }
    // Pattern 4 is only traced here; each caller decides what it means for the device.
    pattern = root.PatternType;
    if (pattern == 4)
        SRA_TRACE("Contains the pattern does not support this function.LD:%s Pattern Type:%d",
                  root.LDName.c_str(), pattern);
    freeLDTreeInfo(root);
    return 0;
}

// Maps a saved RV restriction of 1 to 4 onto the tool's access word; any other value gives
// nullptr, which callers treat as an error.
const char* accessText(int restriction) {
    switch (restriction) {
        case 1: return "rw";
        case 2: return "ro";
        case 3: return "nr";
        case 4: return "na";
        default: return nullptr;
    }
}

// Pair copy modes; groups number sync and semi differently, for example pair mode 0 gives "sync"
// while group mode 0 gives nullptr.
const char* pairCopyModeText(int mode) {
    switch (mode) {
        case 0: return "sync";
        case 1: return "semi";
        case 3: return "bg";
        case 7: return "jnl";
        default: return nullptr;
    }
}

// Group copy modes; 4 and 5 give sync and semi here, where the pair table uses 0 and 1.
const char* groupCopyModeText(int mode) {
    switch (mode) {
        case 4: return "sync";
        case 5: return "semi";
        case 3: return "bg";
        case 7: return "jnl";
        default: return nullptr;
    }
}

// Prints console progress lines only and runs no command. Without an initiator name no target line
// is printed. With one, a fresh random six-character chap name is printed each time.
void printStartSuccess(const std::string& id, const HostInfo& host) {
    SRA_CONSOLE("->Replica of [%s] with key [%s.001] is being cloned from Recovery Point [%s]",
                id.c_str(), id.c_str(), host.PointInTime.c_str());
    SRA_CONSOLE(
        "->Snapshot copy [%s-TestFailoverSnap] has attributes: [r/w] [multihost] [tp] [chap]",
        id.c_str());
    if (host.InitiatorName.empty()) {
        SRA_CONSOLE(
            "->Snapshot copy [%s-TestFailoverSnap] is being exposed to host [%s] using "
            "chapName [dshap]",
            id.c_str(), host.TargetName.c_str());
    } else {
        SRA_CONSOLE(
            "->Snapshot copy [%s-TestFailoverSnap] is being exposed to host [%s] on target "
            "[%s] using chapName [%s]",
            id.c_str(), host.TargetName.c_str(), host.InitiatorName.c_str(),
            getRandomString(6).c_str());
    }
    SRA_CONSOLE(
        "Complete: Temporary Snapshot Copy of [%s.001] has been created and presented to "
        "hosts for testFailoverStart request.",
        id.c_str());
}

// Prints console lines only. It is reached at the end of openDevice only after the device's own
// command succeeded.
void printFailoverSuccess(const std::string& id, const std::string& array, const HostInfo& host) {
    SRA_CONSOLE("->Replica of [%s] with key [%s.001] is being cloned from Recovery Point [%s]",
                id.c_str(), id.c_str(), host.PointInTime.c_str());
    SRA_CONSOLE("->Revert Snapshot copy [%s.001-Revert] has attributes: [r/o] [offline] [tp]",
                id.c_str());
    SRA_CONSOLE(
        "Complete: Revert Snapshot Copy of [%s.001] has been created for potential use by a "
        "restoreReplication request",
        id.c_str());
    SRA_CONSOLE("Commence: Promotion of devices [%s.001] on array [%s] for failover request",
                id.c_str(), array.c_str());
    SRA_CONSOLE("->Replica of [%s] with key [%s.001] is being promoted from Recovery Point [%s]",
                id.c_str(), id.c_str(), host.PointInTime.c_str());
    SRA_CONSOLE("->Promoted target [%s.001] has attributes: [r/w] [tp] [chap]", id.c_str());
    if (host.InitiatorName.empty()) {
        SRA_CONSOLE("->Promoted target [%s.001] is being exposed using chapName [%s]", id.c_str(),
                    getRandomString(6).c_str());
    } else {
        SRA_CONSOLE("->Promoted target [%s.001] is being exposed to  host [%s] using chapName [%s]",
                    id.c_str(), host.InitiatorName.c_str(), getRandomString(6).c_str());
    }
    SRA_CONSOLE("Complete: Promotion is now complete for devices [%s.001] for failover request.",
                id.c_str());
}

// Any mode other than test start gets the revert-copy line, so failover uses this branch.
void printStateError(int mode, const std::string& id) {
    SRA_CONSOLE("->Device [%s] State error", id.c_str());
    if (mode == MODE_TEST_FAILOVER_START) {
        SRA_CONSOLE(
            "Complete: Temporary Snapshot Copy of [%s.001] not created  and presented to "
            "hosts for testFailoverStart request",
            id.c_str());
    } else {
        SRA_CONSOLE(
            "Complete: Revert Snapshot Copy of [%s.001] not  created for potential use by a "
            "restoreReplication request",
            id.c_str());
    }
}

// ---- Modes 1 and 3 ---------------------------------------------------------------------

void openDevice(int mode, failoverArrayInfo& info, FailoverLdInfo& ld, int pattern4Allowed) {
    // Only test start classifies the topology, and only when pattern 4 is not allowed by config. A
    // failed classification, or pattern 4, fails the device before any console output.
    if (mode == MODE_TEST_FAILOVER_START && !pattern4Allowed) {
        int pattern = 0;
        if (patternOf(ld, pattern) != 0) {
            ld.LDState = STATE_FAILED;
            return;
        }
        ld.PatternType = pattern;
        if (pattern == 4) {
            ld.LDState = STATE_FAILED;
            ld.LDStatus = ERR_UNSUPPORTED_CONFIG;
            return;
        }
    }
    // In failover an LD of type 1 is taken as already writable. It is marked to process with no
    // command, and its group is flagged AlreadyRW so openGroup skips the group command. A
    // getLDType failure is only traced; type stays 0 and the device goes on normally.
    if (mode == MODE_FAILOVER) {
        int type = 0;
        if (getLDType(ld.LDName, type) != 0)
            SRA_TRACE("get LDType failed. Failed ld is %s", ld.LDName.c_str());
        if (type == 1) {
            SRA_TRACE(
                "Warning:%s is already RW(Because it's a MV) ,so not need to execute command "
                "\xE3\x80\x82"
                "But need to output because failOver/RUN",
                ld.LDName.c_str());
            ld.LDState = STATE_TO_PROCESS;
            if (inGroup(ld)) {
                ld.pVolATGInfo->ATGState = STATE_TO_PROCESS;
                ld.pVolATGInfo->AlreadyRW = 1;
                SRA_TRACE(
                    " And, it`s in a atg(\"%s\"), so not need to execute atg command. And need "
                    "to output. ",
                    ld.pVolATGInfo->ATGName.c_str());
            }
            return;
        }
    }

    // The host lookup's status is ignored; the console lines print whatever the host fields hold.
    std::string id;
    getFailOverOutPutLDName(&ld, id);
    HostInfo host;
    host.pLD = &ld;
    (void)getHostInfoUseLD(&host, info.ArrayName);

    const char* array = info.ArrayName.c_str();
    if (mode == MODE_TEST_FAILOVER_START) {
        SRA_CONSOLE(
            "Commence: Temporary Snapshot Copy of [%s.001]  is being created for "
            "testFailoverStart request.",
            id.c_str());
    } else {
        SRA_CONSOLE("Commence: Suspending replication of [%s] on array [%s] for failover request",
                    id.c_str(), array);
        SRA_CONSOLE(
            "->Replication session [%s] to target [%s.001] on array [%s] is terminated. "
            "Target is now promotable",
            id.c_str(), id.c_str(), array);
        SRA_CONSOLE(
            "Complete: Suspension of replication of [%s] on array [%s] for failover request "
            "is now COMPLETE",
            id.c_str(), array);
        SRA_CONSOLE(
            "Commence: Revert Snapshot Copy of [%s.001] is being  created for potential "
            "restoreReplication request",
            id.c_str());
    }

    // In test start a member of a group that is not wholly in the request stops after its
    // not-created line. Its LDState is left unchanged and no command runs.
    if (mode == MODE_TEST_FAILOVER_START && inGroup(ld) &&
        ld.pVolATGInfo->ATGComplete != ATG_WHOLE) {
        SRA_CONSOLE("->The input of the LD(%s) not complete", id.c_str());
        SRA_CONSOLE(
            "Complete: Temporary Snapshot Copy of [%s.001] not created and presented to "
            "hosts for testFailoverStart request",
            id.c_str());
        return;
    }
    // A device that reaches this point already failed gets the state-error lines and nothing else.
    if (ld.LDState == STATE_FAILED) {
        SRA_TRACE("Not need to process this volume, RV's name is \"%s\", LDN is \"%s\"",
                  ld.LDName.c_str(), ld.LDN.c_str());
        printStateError(mode, id);
        return;
    }
    if (ld.RVRestriction == RV_ACCESS_RW) {
        // Only this device is settled; whether its group needs a command is
        // decided from all of the group's members in the group loop.
        SRA_TRACE(
            "Warning: array(%s) 's pair(%s:%s)'s restriction(%d) is aleady RW, so not need to "
            "execute command. But need to output because failOver",
            array, ld.MVName.c_str(), ld.LDName.c_str(), ld.RVRestriction);
        // Marked to process, so restoreGroup's separated branch later treats it as opened by the
        // test.
        ld.LDState = STATE_TO_PROCESS;
        return;
    }
    // A group member stops after its Commence lines; its command is the single group command in
    // openGroup, and no completion lines are printed for it here.
    if (inGroup(ld)) return;

    // A synchronised pair is separated with RV access rw. ChangeToolRan is set first, so a failed
    // separate still counts as a possible change.
    if (ld.LDSyncstate == static_cast<uint8_t>(PairSyncState::Synchronised)) {
        ld.ChangeToolRan = true;
        int rc = runCommand(
            "Vekrc_separate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -rvacc rw -wait "
            "-iopath manager",
            {ld.MVName, ld.LDName});
        // Only failover retries, with -force rv; test start fails on the first non-zero status.
        if (rc != 0 && mode == MODE_FAILOVER) {
            rc = runCommand(
                "Vekrc_separate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -rvacc rw -force "
                "rv -wait -iopath manager",
                {ld.MVName, ld.LDName});
            if (rc != 0) {
                SRA_TRACE(
                    "Error, failOver failed to execute force separate,fail to System(), retCode "
                    "is %d",
                    rc);
                ld.LDState = STATE_FAILED;
                return;
            }
        } else if (rc != 0) {
            SRA_TRACE(
                "Error, testfailover/start failed to execute separate,does not try to execute "
                "force rv separate");
            ld.LDState = STATE_FAILED;
            SRA_CONSOLE("->Device [%s] separate error", id.c_str());
            SRA_CONSOLE(
                "Coremplete: Temporary Snapshot Copy of [%s.001] not created and presented to "
                "hosts for testFailoverStart request",
                id.c_str());
            return;
        }
    } else if (isSeparatedPair(ld.LDSyncstate)) {
        SRA_TRACE(
            "START/RUN, Warning, LD(%s) is sep or sepCancel or sepFault, and RVRestriction is "
            "%d, not rw",
            ld.LDName.c_str(), ld.RVRestriction);
        ld.ChangeToolRan = true;
        const int rc =
            runCommand("Vekrc_rvmode -rv \"%s\" -rvflg ld -rvacc rw -iopath manager", {ld.LDName});
        if (rc != 0) {
            SRA_TRACE("Error, fail to System(), retCode is %d", rc);
            ld.LDState = STATE_FAILED;
            return;
        }
    } else {
        // Any other sync state fails the device with no command.
        SRA_TRACE(
            "START/RUN, Error, LD(\"%s\")'s synstate is %d, not replicated, separated, "
            "separateCancel, separateFault",
            ld.LDName.c_str(), ld.LDSyncstate);
        ld.LDState = STATE_FAILED;
        printStateError(mode, id);
        return;
    }

    // Reached only after the separate or rvmode command succeeded.
    if (mode == MODE_TEST_FAILOVER_START)
        printStartSuccess(id, host);
    else
        printFailoverSuccess(id, info.ArrayName, host);
}

void openGroup(int mode, failoverArrayInfo& info, VolATGInfo& group,
               const std::vector<std::size_t>& members) {
    // Runs after every device, so device states and AlreadyRW flags set by openDevice are in place
    // when the group is decided.
    const std::string& name = group.ATGName;
    const std::string& array = info.ArrayName;
    // In failover a group matched by MV is skipped with no trace.
    if (mode == MODE_FAILOVER && group.MatchedByMV == 1) return;
    if (group.ATGState == STATE_FAILED) {
        SRA_TRACE("Not need to process this ATG, ATG's name is \"%s\"", name.c_str());
        return;
    }
    // Set by openDevice in failover when a member LD is of type 1.
    if (group.AlreadyRW == 1) {
        SRA_TRACE(
            "Warning, atg(\"%s\") rv access is already rw, so not need to execute ATG command",
            name.c_str());
        return;
    }
    // A replicated group gets a plain separate first. Test start fails on error. Failover then
    // forces a dist-site separate, with jnldata for a journal group, and then forces the group
    // state to separated.
    if (group.atgSyncstate == ATG_SYNC_REPLICATED) {
        markToolRan(info, members);
        int rc = runCommand("Vekrc_separate -atg \"%s\" -wait -arrayname \"%s\" -iopath manager",
                            {name, array});
        // A plain separate that succeeds ends here; the forced change runs only after a forced
        // separate.
        if (rc == 0) return;
        if (mode == MODE_TEST_FAILOVER_START) {
            SRA_TRACE(
                "Error, testfailover/start failed to execute atg separate,does not try to execute "
                "atg force dist separate");
            group.ATGState = STATE_FAILED;
            return;
        }
        int isJNL = 0;
        // If the journal check itself fails, the group fails and no forced command runs.
        if (IsJnlATG(name, isJNL) != 0) {
            SRA_TRACE("call IsJnlATG() failed");
            group.ATGState = STATE_FAILED;
            return;
        }
        if (isJNL == 1) {
            std::string jnlData = getConfigValue(kJnlExpansionModePath);
            if (jnlData.empty()) jnlData = "all";
            rc = runCommand(
                "Vekrc_separate -atg \"%s\" -force -jnldata \"%s\" -site dist -wait "
                "-arrayname \"%s\" -iopath manager",
                {name, jnlData, array});
        } else {
            rc = runCommand(
                "Vekrc_separate -atg \"%s\" -force -site dist -wait -arrayname \"%s\" "
                "-iopath manager",
                {name, array});
        }
        if (rc != 0) {
            SRA_TRACE("Error, fail to System(), retCode is %d", rc);
            group.ATGState = STATE_FAILED;
            return;
        }
        // The group state is forced to separated even after the forced separate succeeded.
        rc = runCommand(
            "Vekrc_change -atg \"%s\" -force separated -arrayname \"%s\" -iopath manager",
            {name, array});
        if (rc != 0) {
            SRA_TRACE("Error, fail to System(), retCode is %d", rc);
            group.ATGState = STATE_FAILED;
        }
        return;
    }
    // The first member whose saved restriction is not rw triggers one forced change for the whole
    // group. For example, restrictions rw then ro make the second member the trigger. With no
    // members, or only rw members, nothing runs.
    if (isSeparatedGroup(group.atgSyncstate)) {
        const FailoverLdInfo* closed = nullptr;
        for (std::size_t i : members) {
            if (info.LDList[i].RVRestriction != RV_ACCESS_RW) {
                closed = &info.LDList[i];
                break;
            }
        }
        if (closed == nullptr) {
            SRA_TRACE(
                "START/RUN, atg(%s) is sep or sepFault or sepFaultRecov, and RVRestriction is "
                "already rw",
                name.c_str());
            return;
        }
        SRA_TRACE("Error, atg(\"%s\")'s volume(\"%s\")'s rv access is %d, not rw", name.c_str(),
                  closed->LDName.c_str(), closed->RVRestriction);
        markToolRan(info, members);
        const int rc = runCommand(
            "Vekrc_change -atg \"%s\" -force separated -arrayname \"%s\" -iopath manager",
            {name, array});
        if (rc != 0) {
            SRA_TRACE("Error, fail to System(), retCode is %d", rc);
            group.ATGState = STATE_FAILED;
        }
        return;
    }
    // Any other group sync state fails the group with no command.
    SRA_TRACE(
        "Error, atg(\"%s\")'s syncstate is %d, not replicated, seped, sepFault, "
        "sepFaulutRecovering",
        name.c_str(), group.atgSyncstate);
    group.ATGState = STATE_FAILED;
}

// ---- Mode 2 ----------------------------------------------------------------------------

// Whether a pair's entry, as the library answers it, shows the restore: the
// access asked for and, for a pair that was replicated, replicating.
bool entryShowsRestore(const cmdlib::RVEntryView& entry, bool replicating, int access) {
    // The access must match in every case. A separated pair needs nothing more, and a replicating
    // pair must also show replicate activity with a Synchronised or Syncing state.
    if (entry.rvAccess != access) return false;
    if (!replicating) return true;
    return entry.activity == ACTIVITY_REPLICATE &&
           (entry.syncState == static_cast<uint8_t>(PairSyncState::Synchronised) ||
            entry.syncState == static_cast<uint8_t>(PairSyncState::Syncing));
}

// A restore command's exit status alone keeps no promise (a tool may exit 0
// without acting): the pair is read back from the library before the device
// may be answered restored and its entry removed.
bool restoreShown(const FailoverLdInfo& ld, bool replicating, int access) {
    cmdlib::PairAnswer answer;
    // Queried by RV name. If the answer has no entry under that name but is not empty, its first
    // entry is checked instead.
    const int rc = cmdlib::queryPair(ld.LDName, cmdlib::QueryBy::RV, answer);
    const cmdlib::RVEntryView* entry = rc == 0 ? answer.find(ld.LDName) : nullptr;
    if (rc == 0 && entry == nullptr && !answer.entries.empty()) entry = &answer.entries.front();
    // No entry means the query failed or answered nothing.
    if (entry == nullptr) {
        SRA_TRACE(
            "Error, the pair of RV(\"%s\") cannot be read after its restore (retcode %d, "
            "Vekrc_dev's retcode %d), so its entry is kept",
            ld.LDName.c_str(), rc, answer.devRc);
        return false;
    }
    if (entryShowsRestore(*entry, replicating, access)) return true;
    SRA_TRACE(
        "Error, after its restore the pair(%s:%s) reads activity %d, sync state %d, rv access "
        "%d, not %s with rv access %d, so its entry is kept",
        ld.MVName.c_str(), ld.LDName.c_str(), entry->activity, entry->syncState, entry->rvAccess,
        replicating ? "replicating" : "separated", access);
    return false;
}

void restoreDevice(failoverArrayInfo& info, FailoverLdInfo& ld, int pattern4Allowed) {
    std::string id;
    getFailOverOutPutLDName(&ld, id);
    // With pattern 4 not allowed, a failed classification fails the device; pattern 4 returns
    // before any console output.
    if (!pattern4Allowed) {
        int pattern = 0;
        if (patternOf(ld, pattern) != 0) {
            ld.LDState = STATE_FAILED;
            return;
        }
        // Left as it is; its saved entry is kept (FailOver skips it when deleting).
        ld.PatternType = pattern;
        if (pattern == 4) return;
    }
    const char* array = info.ArrayName.c_str();
    SRA_CONSOLE(
        "Commence: Temporary Snapshot Copy of [%s.001] is being destroyed for testFailoverStop "
        "request",
        id.c_str());
    // "->Device [id] <what>", then the not-removed line.
    const auto notRemoved = [&](const char* what) {
        SRA_CONSOLE("->Device [%s] %s", id.c_str(), what);
        SRA_CONSOLE(
            "Complete: Temporary Snapshot Copy of [%s.001] not removed from service and "
            "destroyed for testFailoverStop request.",
            id.c_str());
    };
    // A device failed or marked nothing-to-do before this call gets only the state-error lines.
    if (ld.LDState == STATE_FAILED || ld.LDState == STATE_NOTHING_TO_DO) {
        SRA_TRACE("Not need to process this volume, RV's name is \"%s\"), LDN is \"%s\"",
                  ld.LDName.c_str(), ld.LDN.c_str());
        notRemoved("State error");
        return;
    }
    // The saved restriction must map to an access word; it is also the access every command below
    // restores.
    const char* access = accessText(ld.RVRestriction);
    if (access == nullptr) {
        SRA_TRACE(
            "Error, array(\"%s\")'s RVLD(\"%s\"),MVLDName is \"%s\")'s RVRestriction is %d, not "
            "rw ro nr na ",
            array, ld.LDName.c_str(), ld.MVName.c_str(), ld.RVRestriction);
        ld.LDState = STATE_FAILED;
        notRemoved("rv mode error");
        return;
    }
    if (ld.RVRestriction == RV_ACCESS_RW) {
        // Only this device is settled; its group is still restored for the
        // others unless none of them needs it.
        SRA_TRACE(
            " array(%s) 's pair(%s:%s)'s orig restriction(%d) is RW, so not need to execute "
            "command. But need to output because STOP.",
            array, ld.MVName.c_str(), ld.LDName.c_str(), ld.RVRestriction);
        // The group is flagged only while its state is still STATE_NOTHING_TO_DO.
        if (inGroup(ld) && ld.pVolATGInfo->ATGState == STATE_NOTHING_TO_DO) {
            ld.pVolATGInfo->AlreadyRW = 1;
            SRA_TRACE(
                "And, it`s in a atg(\"%s\"), so not need to execute atg command. But need to "
                "output because STOP.",
                ld.pVolATGInfo->ATGName.c_str());
        }
        // Nothing-to-do, not to-process, so restoreGroup's separated branch leaves this member's
        // access alone.
        ld.LDState = STATE_NOTHING_TO_DO;
        notRemoved("rv attributes error");
        return;
    }
    // Group members stop after the Commence line; restoreGroup restores them as a group.
    if (inGroup(ld)) return;

    // A synchronised pair is replicated back with its own copy mode and saved access, then read
    // back expecting replicating.
    if (ld.LDSyncstate == static_cast<uint8_t>(PairSyncState::Synchronised)) {
        const char* copyMode = pairCopyModeText(ld.LDcopymode);
        if (copyMode == nullptr) {
            SRA_TRACE(
                "Error, array(\"%s\")'s RVLD(\"%s\"), MVLDName is \"%s\")'s Copy Mode is %d, not "
                "sync, semi, bg",
                array, ld.LDName.c_str(), ld.MVName.c_str(), ld.LDcopymode);
            ld.LDState = STATE_FAILED;
            notRemoved("copy mode error");
            return;
        }
        const int rc = runCommand(
            "Vekrc_replicate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -cpmode "
            "\"%s\" -rvacc %s -wait -iopath manager",
            {ld.MVName, ld.LDName, copyMode, access});
        if (rc != 0) {
            SRA_TRACE("Error, fail to System(), retCode is %d", rc);
            ld.LDState = STATE_FAILED;
            notRemoved("replicate error");
            return;
        }
        if (!restoreShown(ld, true, ld.RVRestriction)) {
            ld.LDState = STATE_FAILED;
            notRemoved("replicate error");
            return;
        }
    } else if (isSeparatedPair(ld.LDSyncstate)) {
        const int rc = runCommand("Vekrc_rvmode -rv \"%s\" -rvflg ld -rvacc %s -iopath manager",
                                  {ld.LDName, access});
        if (rc != 0) {
            SRA_TRACE("Error, fail to System(), retCode is %d", rc);
            ld.LDState = STATE_FAILED;
            notRemoved("change rv mode error");
            return;
        }
        if (!restoreShown(ld, false, ld.RVRestriction)) {
            ld.LDState = STATE_FAILED;
            notRemoved("change rv mode error");
            return;
        }
    }
    // A sync state that is neither synchronised nor separated runs no command and still reaches
    // these lines.
    SRA_CONSOLE("->Snapshot copy [%s-TestFailoverSnap] is being offlined", id.c_str());
    SRA_CONSOLE("->Snapshot copy [%s-TestFailoverSnap] is being deleted", id.c_str());
    SRA_CONSOLE(
        "Complete: Temporary Snapshot Copy of [%s.001] has been removed from service and "
        "destroyed for testFailoverStop request.",
        id.c_str());
}

void restoreGroup(failoverArrayInfo& info, VolATGInfo& group,
                  const std::vector<std::size_t>& members) {
    const std::string& name = group.ATGName;
    const std::string& array = info.ArrayName;
    // The access to replicate with is the saved one of the first member that
    // was not read-write: a member that was read-write before the test (the
    // array never lets the replica of a replicating pair be writable) gives none.
    FailoverLdInfo* first = nullptr;
    for (std::size_t i : members) {
        if (info.LDList[i].RVRestriction != RV_ACCESS_RW) {
            first = &info.LDList[i];
            break;
        }
    }
    // Stays nullptr when the group has no members or every member was rw. Only the replicated
    // branch uses it.
    const char* access = nullptr;
    if (first != nullptr) {
        access = accessText(first->RVRestriction);
        if (access == nullptr) {
            SRA_TRACE(
                "Error, array(\"%s\")'s RVLD(\"%s\"),MVLDName is \"%s\")'s RVRestriction is %d, "
                "not rw ro nr na ",
                array.c_str(), first->LDName.c_str(), first->MVName.c_str(), first->RVRestriction);
            // An unmapped restriction fails the first such member and the group, before the
            // group's own state is looked at.
            first->LDState = STATE_FAILED;
            // The group cannot be restored: every member is answered as failed.
            group.ATGState = STATE_FAILED;
            return;
        }
    }
    // Set before this call or by the check above; either way no command runs.
    if (group.ATGState == STATE_FAILED || group.ATGState == STATE_NOTHING_TO_DO) {
        SRA_TRACE("Not need to process this ATG, ATG's name is \"%s\"", name.c_str());
        return;
    }
    // Set by restoreDevice only while the group was nothing-to-do, which the line above already
    // skips.
    if (group.AlreadyRW == 1) {
        SRA_TRACE("Warning, atg(\"%s\") rv access is not rw, so not need to execute ATG command",
                  name.c_str());
        return;
    }
    // A replicated group is replicated back with its copy mode and the first non-rw member's
    // access.
    if (group.atgSyncstate == ATG_SYNC_REPLICATED) {
        const char* copyMode = groupCopyModeText(group.Atgcopymode);
        if (copyMode == nullptr) {
            SRA_TRACE("Error, array(\"%s\")'s atg(\"%s\")'s copymode is %d, not sync semi bg ",
                      array.c_str(), name.c_str(), group.Atgcopymode);
            group.ATGState = STATE_FAILED;
            return;
        }
        // No member needs a restore, so the group is left replicating as it is.
        if (access == nullptr) {
            SRA_TRACE("Not need to process this ATG, ATG's name is \"%s\"", name.c_str());
            return;
        }
        const int rc = runCommand(
            "Vekrc_replicate -atg \"%s\" -cpmode \"%s\" -rvacc \"%s\" -wait "
            "-arrayname \"%s\" -iopath manager",
            {name, copyMode, access, array});
        if (rc != 0) {
            SRA_TRACE("Error, fail to System(), retCode is %d", rc);
            group.ATGState = STATE_FAILED;
            return;
        }
        // Every member is read back; one not shown restored keeps the group's entries.
        const int want = first->RVRestriction;
        for (std::size_t i : members) {
            // The loop does not stop at the first failure, so every member that is not shown
            // restored is traced.
            if (!restoreShown(info.LDList[i], true, want)) group.ATGState = STATE_FAILED;
        }
        return;
    }
    if (isSeparatedGroup(group.atgSyncstate)) {
        // The group stays separated; each member that the test opened gets
        // its own access back, a member read-write before keeps its access.
        const bool opened = std::any_of(members.begin(), members.end(), [&](std::size_t i) {
            // Counts members whose state is STATE_TO_PROCESS when the group is reached;
            // restoreDevice moves rw members to nothing-to-do, so they never count.
            return info.LDList[i].LDState == STATE_TO_PROCESS;
        });
        if (!opened) {
            SRA_TRACE(
                "STOP, atg(%s) is sep or sepFault or sepFaultRecov, do nothing and normal return",
                name.c_str());
            return;
        }
        SRA_TRACE("STOP, atg(%s) is sep or sepFault or sepFaultRecov, restore its rv access",
                  name.c_str());
        for (std::size_t i : members) {
            const FailoverLdInfo& ld = info.LDList[i];
            if (ld.LDState != STATE_TO_PROCESS) continue;
            const char* own = accessText(ld.RVRestriction);
            // An unmapped restriction is counted as status 1 without running a command, and fails
            // the group like a failed command.
            const int rc =
                own == nullptr
                    ? 1
                    : runCommand("Vekrc_rvmode -rv \"%s\" -rvflg ld -rvacc %s -iopath manager",
                                 {ld.LDName, own});
            // A failure marks the group but the loop goes on, so the remaining opened members are
            // still restored.
            if (rc != 0) {
                SRA_TRACE("Error, fail to System(), retCode is %d", rc);
                group.ATGState = STATE_FAILED;
            } else if (!restoreShown(ld, false, ld.RVRestriction)) {
                group.ATGState = STATE_FAILED;
            }
        }
        return;
    }
    SRA_TRACE(
        "Error, atg(\"%s\")'s syncstate is %d, not replicated, seped, sepFault, "
        "sepFaulutRecovering",
        name.c_str(), group.atgSyncstate);
    // Any other group sync state fails the group with no command.
    group.ATGState = STATE_FAILED;
}

}  // namespace

int ExecuteRCCmdFile(int mode, failoverArrayInfo& info) {
    FuncTrace t("ExecuteRCCmdFile");
    // Only the three modes are accepted; anything else fails before any device is touched.
    if (mode != MODE_TEST_FAILOVER_START && mode != MODE_TEST_FAILOVER_STOP &&
        mode != MODE_FAILOVER) {
        SRA_TRACE("Error, nmode is %d, not start and stop", mode);
        return t.fail();
    }
    // Bounded by both the count and the list size, so an LDCount beyond the list is cut to the
    // list; a negative count processes nothing.
    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    // Mode 3 never examines the pattern.
    const int pattern4Allowed = mode == MODE_FAILOVER ? 1 : isConfigFlagTrue(PATTERN4_CONFIG_PATH);

    // The device pass comes first so each group decision can see the states and AlreadyRW flags
    // the device functions set.
    for (int i = 0; i < n; ++i) {
        FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        if (!keyed(ld)) continue;
        if (mode == MODE_TEST_FAILOVER_STOP)
            restoreDevice(info, ld, pattern4Allowed);
        else
            openDevice(mode, info, ld, pattern4Allowed);
    }

    // Membership depends only on keys and group fields, not on states, so building it after the
    // device pass gives the same lists.
    const auto members = groupMembers(info, n);
    // Groups with no keyed members still go through the group functions, with this empty list.
    static const std::vector<std::size_t> kNone;
    for (VolATGInfo& group : info.pATGInfoList) {
        // Looked up by address, so a member is found only if its pVolATGInfo points at this
        // element of pATGInfoList.
        const auto it = members.find(&group);
        const std::vector<std::size_t>& list = it == members.end() ? kNone : it->second;
        if (mode == MODE_TEST_FAILOVER_STOP)
            restoreGroup(info, group, list);
        else
            openGroup(mode, info, group, list);
    }
    // Returns success whatever happened to single devices or groups; their outcome is left in
    // LDState and ATGState for the caller.
    return t.ok();
}
