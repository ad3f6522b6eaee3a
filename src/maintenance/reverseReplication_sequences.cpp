// Command sequences of the reverse commands, one device at a time: mode 7
// separates and deletes the old pair (and empties and deletes its AT group),
// mode 6 creates the pair the other way round and starts it (re-creating the
// AT group from atg.ini and starting it once its last pair is in).
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "failover/prepareFailover.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "maintenance/SyncOnce.h"
#include "maintenance/reverseReplication.h"
#include "storage/Commands.h"
#include "storage/Commands_replication.h"

// Name of the link array, looked up once per run by linkArrayOf and passed to group create
// commands; empty means not yet looked up. resetReverseReplicationRun clears it for the next run.
std::string g_linkArrayName;

namespace {

// Command lines; every value is one argument.
const char* const kUnpairForceRv =
    "Vekrc_pair -unpair -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -force rv -iopath manager";
// The MV value comes first. In mode 6 the caller passes LD2 as MV and LD1 as RV, which is what
// turns the pair around.
const char* const kPair =
    "Vekrc_pair -pair -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -iopath manager";
// The copy mode value comes from configuration (configOr); kReplicateBg below fixes it to
// background copy instead.
const char* const kReplicate =
    "Vekrc_replicate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -cpmode \"%s\" -iopath manager";
const char* const kReplicateBg =
    "Vekrc_replicate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -cpmode bg -iopath manager";
// The link array argument is g_linkArrayName, so linkArrayOf must have succeeded before this
// command is built.
const char* const kAtgCreate =
    "Vekrc_atg -create -atg \"%s\" -arrayname \"%s\" -linkarrayname \"%s\" -iopath manager";
// The MV journal takes the atg.ini Dis entries and the RV journal the Con entries. Both capacities
// are MB figures from journalCapacityMB, not the KB text stored in atg.ini.
const char* const kAtgAddJnl =
    "Vekrc_atg -addjnl -atg \"%s\" -mvjbv \"%s\" -rvjbv \"%s\" -mvjbufcap %s -rvjbufcap %s "
    "-iopath manager";
const char* const kAtgAdd =
    "Vekrc_atg -add -atg \"%s\" -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -iopath manager";
const char* const kAtgReplicate = "Vekrc_replicate -atg \"%s\" -cpmode \"%s\" -iopath manager";
// Used in mode 7 only while the old pair still replicates; unpair follows it.
const char* const kSeparateForceMv =
    "Vekrc_separate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -force mv -iopath manager";
const char* const kUnpairForceMv =
    "Vekrc_pair -unpair -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -force mv -iopath manager";
const char* const kUnpair =
    "Vekrc_pair -unpair -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -iopath manager";
// Plain group separation, tried first by prepareGroupPair; its failure only warns.
const char* const kAtgSeparate =
    "Vekrc_separate -atg \"%s\" -wait -arrayname \"%s\" -iopath manager";
const char* const kAtgSeparateForce =
    "Vekrc_separate -atg \"%s\" -wait -arrayname \"%s\" -force -iopath manager";
// Pattern-5 groups are force-separated with a journal data mode from configuration, "all" when
// none is set.
const char* const kAtgSeparateForceJnl =
    "Vekrc_separate -atg \"%s\" -wait -arrayname \"%s\" -force -jnldata \"%s\" -iopath manager";
const char* const kAtgRemove = "Vekrc_atg -remove -atg \"%s\" -mv \"%s\" -mvflg ld -iopath manager";
// Run by deleteGroupWhenEmpty only after the group holds no pair, and before the group delete.
const char* const kAtgRemoveJnl = "Vekrc_atg -removejnl -atg \"%s\" -jbuf -jbv -iopath manager";
const char* const kAtgDelete = "Vekrc_atg -delete -atg \"%s\" -arrayname \"%s\" -iopath manager";

// Groups whose atg-replicate succeeded in this run.
std::set<std::string>& startedGroups() {
    // Function-local static, so the set lives as long as the process; only
    // resetReverseReplicationRun empties it. reverseGroupStarted reads it.
    static std::set<std::string> groups;
    return groups;
}

// Groups one of whose devices is paired outside the group (mode 6).
std::set<std::string>& refusedGroups() {
    // Filled through reverseReplication's refusal path (reverseRefuseGroup) and read by
    // reverseGroupRefused; the reader uses both to refuse every device of such a group.
    static std::set<std::string> groups;
    return groups;
}

// atg.ini read once per run, with an index from RV name to group and pair.
struct StoredGroups {
    // Set before the load is tried, so a failed load is not retried. The file stays empty and
    // every lookup finds nothing.
    bool loaded = false;
    ArrayInfo file;
    // Maps an RV name to indices into file.pATGList and that group's ATGPairlist. Built once, on
    // the first lookup.
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> byRV;  // group, pair
};

// Per-process store of atg.ini; reset by resetReverseReplicationRun, which also invalidates
// pointers handed out by reverseStoredGroupOfRV.
StoredGroups& storedGroups() {
    static StoredGroups groups;
    return groups;
}

// True when the command ran and exited 0.
bool run(const char* tmpl, const std::vector<std::string>& values) {
    std::string out;
    // The command's output is read into out and discarded; only the exit status decides.
    return SYSTEM(makeCommand(tmpl, values), out) == 0;
}

// A group start's exit status alone keeps no promise (a tool may exit 0
// without acting): the group's sense must show it replicating.
bool groupStartShown(const std::string& atgName) {
    cmdlib::AtgSenseAnswer answer;
    const int rc = cmdlib::senseAtg(atgName, answer);
    // Only a sense that succeeded and shows replicating or replicated counts. Any other state, or
    // a failed sense, is traced with its return code and state.
    if (rc == 0 && (answer.state == ATG_SYNC_REPLICATING || answer.state == ATG_SYNC_REPLICATED))
        return true;
    SRA_TRACE(
        "Error: atg(%s) is not replicating after its start (Vekrc_atgsense retcode %d, state "
        "%d)",
        atgName.c_str(), rc, answer.state);
    return false;
}

// Starts the group: the command, then the sense that shows it started.
bool startGroup(const std::string& atgName, const std::string& mode) {
    // && short-circuits: the sense runs only when the start command exited 0, so a failed command
    // is never traced as a sense failure.
    return run(kAtgReplicate, {atgName, mode}) && groupStartShown(atgName);
}

std::string configOr(const char* path, const char* fallback) {
    // An empty configured value cannot be told from a missing one; both give the fallback.
    const std::string value = getConfigValue(path);
    return value.empty() ? std::string(fallback) : value;
}

// Ends a sequence: its failure line, then the end line; yields 1.
#define SEQUENCE_FAILED(...) \
    (SRA_TRACE(__VA_ARGS__), SRA_TRACE("reverseReplication() error end"), 1)
// For paths where the failure line was already traced (or needs none): traces only the end line
// and yields 1 through the comma expression.
#define SEQUENCE_STOPPED() (SRA_TRACE("reverseReplication() error end"), 1)

// ---- Mode 6 ----------------------------------------------------------------------

// The new pair LD2 -> LD1 that an earlier run made: one that replicates is
// done, one still separated is started unless its RV is writable (in use,
// maybe by the other site, so nothing is commanded over it).
int resumePattern1(LDInfo& ld1, LDInfo& ld2, const LDInfo& made) {
    // A pair that already replicates needs no command; the device is marked done.
    if (made.Activity == ACTIVITY_REPLICATE) {
        SRA_TRACE("Message: the pair (MV: %s, RV:%s) replicates already", ld2.LDName.c_str(),
                  ld1.LDName.c_str());
        ld2.Status = LDSTATUS_DONE;
        return 0;
    }
    // A pair that is neither separated nor protected is refused. Example: activity separate with
    // RV access RW fails, because the RV may be in use.
    if (made.Activity != ACTIVITY_SEPARATE || made.RVRestriction == RV_ACCESS_RW)
        return SEQUENCE_FAILED(
            "Error: the pair (MV: %s, RV:%s) is not separated with its RV protected "
            "(activity %d, RV access %d), so it is not started",
            ld2.LDName.c_str(), ld1.LDName.c_str(), made.Activity, made.RVRestriction);
    // Resuming starts the existing pair with the same configured copy mode as a fresh reverse,
    // "sync" by default.
    const std::string mode = configOr(REVERSE_COPYMODE_PATTERN1_PATH, "sync");
    if (!run(kReplicate, {ld2.LDName, ld1.LDName, mode})) {
        SRA_TRACE("Error: Vekrc_replicate is failed, MVInfo is %s ,LD1->SyncState is %d",
                  ld2.LDName.c_str(), static_cast<int>(ld1.SyncState));
        return SEQUENCE_STOPPED();
    }
    ld2.Status = LDSTATUS_DONE;
    return 0;
}

// Marks LD2 failed first, so every early return leaves a failed outcome. If the pair LD2 -> LD1
// already exists, resumePattern1 decides. Otherwise the old pair LD1 -> LD2 is unpaired with force
// rv, the reversed pair is made and started.
int reversePattern1(LDInfo& ld1, LDInfo& ld2) {
    ld2.Status = LDSTATUS_FAILED;
    LDInfo made;
    if (getMVSidePairState(ld2.LDName, ld1.LDName, made) == 0)
        return resumePattern1(ld1, ld2, made);
    // The old pair is undone from LD1 as MV and LD2 as RV, before the reversed pair can be made
    // with the same volumes.
    if (!run(kUnpairForceRv, {ld1.LDName, ld2.LDName}))
        return SEQUENCE_FAILED("Error: Vekrc_pair -unpair force rv failed, rv is %s",
                               ld2.LDName.c_str());
    // The pair command is not undone on a later replicate failure. A rerun then finds the made
    // pair through getMVSidePairState and resumes it.
    if (!run(kPair, {ld2.LDName, ld1.LDName})) {
        SRA_TRACE("Error: Vekrc_pair -pair is failed, MVInfo is %s ,LD1->SyncState is %d",
                  ld2.LDName.c_str(), static_cast<int>(ld1.SyncState));
        return SEQUENCE_STOPPED();
    }
    const std::string mode = configOr(REVERSE_COPYMODE_PATTERN1_PATH, "sync");
    if (!run(kReplicate, {ld2.LDName, ld1.LDName, mode})) {
        SRA_TRACE("Error: Vekrc_replicate is failed, MVInfo is %s ,LD1->SyncState is %d",
                  ld2.LDName.c_str(), static_cast<int>(ld1.SyncState));
        return SEQUENCE_STOPPED();
    }
    ld2.Status = LDSTATUS_DONE;
    return 0;
}

// Pattern 2 reverses the remote side: the new pair is LD4 -> LD1, and its outcome is written on
// LD3 (see reverseOutcome).
int reversePattern2(LDInfo& ld1) {
    LDInfo* ld3 = chainLink(ld1, 3);
    LDInfo* ld4 = chainLink(ld1, 4);
    // Without LD3 there is no outcome record to mark, so it only traces and yields 1.
    if (ld3 == nullptr) return SEQUENCE_FAILED("Error: LD3 Point is null");
    // The outcome record exists: it must not read as done when nothing ran.
    ld3->Status = LDSTATUS_FAILED;
    // From here on LD3 is already marked failed, so a missing LD4 leaves a failed outcome.
    if (ld4 == nullptr) return SEQUENCE_FAILED("Error: LD4 Point is null");
    LDInfo made;
    // A pair LD4 -> LD1 from an earlier run is resumed rather than made again. It falls through to
    // the background start only when it is separated with its RV protected.
    if (getMVSidePairState(ld4->LDName, ld1.LDName, made) == 0) {
        // The new remote pair LD4 -> LD1 that an earlier run made.
        if (made.Activity == ACTIVITY_REPLICATE) {
            SRA_TRACE("Message: the pair (MV: %s, RV:%s) replicates already", ld4->LDName.c_str(),
                      ld1.LDName.c_str());
            ld3->Status = LDSTATUS_DONE;
            return 0;
        }
        if (made.Activity != ACTIVITY_SEPARATE || made.RVRestriction == RV_ACCESS_RW)
            return SEQUENCE_FAILED(
                "Error: the pair (MV: %s, RV:%s) is not separated with its RV protected "
                "(activity %d, RV access %d), so it is not started",
                ld4->LDName.c_str(), ld1.LDName.c_str(), made.Activity, made.RVRestriction);
    } else if (!run(kPair, {ld4->LDName, ld1.LDName}))
        return SEQUENCE_FAILED("Error: Vekrc_pair -pair is failed, LD4_Info is %s ,LD1_Info is %s",
                               ld4->LDName.c_str(), ld1.LDName.c_str());
    // Runs both for a pair made just now and for a resumed separated one; this pattern always
    // copies in background mode.
    if (!run(kReplicateBg, {ld4->LDName, ld1.LDName}))
        return SEQUENCE_FAILED("Error: Vekrc_replicate is failed LD4_Info is %s ,LD1_Info is %s",
                               ld4->LDName.c_str(), ld1.LDName.c_str());
    ld3->Status = LDSTATUS_DONE;
    return 0;
}

// The four journal entries of a pattern-5 group, capacities as MB figures.
bool journalOfGroup(const ATGInfo& group, int& disMB, int& conMB) {
    // Checks all four atg.ini entries before converting. conMB is converted before disMB, so a bad
    // Dis figure can leave conMB already set while the function returns false.
    const JNLInfo& j = group.JnlInfo;
    const char* name = group.ATGName.c_str();
    if (j.ConJBVName.empty()) {
        SRA_TRACE("Error: In atg.ini, ATG[%s]'s CON JBV NAME is null", name);
        return false;
    }
    if (j.ConJnlBufCap.empty()) {
        SRA_TRACE("Error: In atg.ini, ATG[%s]'s CON JNL BUF CAP is null", name);
        return false;
    }
    if (j.DisJBVName.empty()) {
        SRA_TRACE("Error: In atg.ini, ATG[%s]'s Dis JBV NAME is null", name);
        return false;
    }
    if (j.DisJnlBufCap.empty()) {
        SRA_TRACE("Error: In atg.ini, ATG[%s]'s Dis JNL BUF CAP is null", name);
        return false;
    }
    // A damaged figure would otherwise reach the array as some other size.
    if (!journalCapacityMB(j.ConJnlBufCap, conMB)) {
        SRA_TRACE("Error: In atg.ini, ATG[%s]'s CON JNL BUF CAP is not a capacity: %s", name,
                  j.ConJnlBufCap.c_str());
        return false;
    }
    if (!journalCapacityMB(j.DisJnlBufCap, disMB)) {
        SRA_TRACE("Error: In atg.ini, ATG[%s]'s Dis JNL BUF CAP is not a capacity: %s", name,
                  j.DisJnlBufCap.c_str());
        return false;
    }
    return true;
}

// The link array's name, looked up once per run. false with its trace line.
bool linkArrayOf(const LDInfo& ld2) {
    // The cached name is reused. A failed lookup clears the name, so the next caller tries again.
    if (!g_linkArrayName.empty()) return true;
    if (getLinkArrayName(ld2.ArrayName, MODE_REVERSE_REPLICATION, g_linkArrayName) == 0)
        return true;
    g_linkArrayName.clear();
    SRA_TRACE("Error: Array Name(%s) LD Name[%s] %s is failed", ld2.ArrayName.c_str(),
              ld2.LDName.c_str(), "getLinkArrayName");
    return false;
}

// Steps in order: find the group of LD2 in atg.ini, check its journal, make the pair LD2 -> LD1,
// create the group on the first device, add the pair, and start the group on its last device.
int reverseGroupPair(LDInfo& ld1, LDInfo& ld2) {
    ld2.Status = LDSTATUS_FAILED;
    const ATGInfo* stored = reverseStoredGroupOfRV(ld2.LDName);
    if (stored == nullptr) return SEQUENCE_FAILED("Error: loadATGInfoFromRVName() failed");
    const ATGInfo& group = *stored;
    int disMB = 0;
    int conMB = 0;
    if (ld1.PatternType == 5 && !journalOfGroup(group, disMB, conMB)) return SEQUENCE_STOPPED();
    bool member = false;
    // The group is found by LD2's RV name, and this loop confirms LD2 is listed among its pairs
    // before any command runs.
    for (const PairInfo& p : group.ATGPairlist) member = member || p.RV == ld2.LDName;
    if (!member) return SEQUENCE_STOPPED();

    if (!run(kPair, {ld2.LDName, ld1.LDName}))
        return SEQUENCE_FAILED("Error: Vekrc_pair -pair (MV: %s, RV:%s) command failed",
                               ld2.LDName.c_str(), ld1.LDName.c_str());
    if (!linkArrayOf(ld2)) return SEQUENCE_STOPPED();
    // n steers creation and start. n 0 is an error, n 1 creates the group, and n equal to
    // atg.ini's PairCount starts it. Example: a group of 2 pairs creates at n 1 and starts at n 2.
    // With PairCount 1, one call creates, adds and starts.
    const int n = checkATGroupDone(group.ATGName);
    if (n == 0) return SEQUENCE_FAILED("Error: checkATGroupDone return error");
    if (n == 1) {
        if (!run(kAtgCreate, {group.ATGName, ld2.ArrayName, g_linkArrayName}))
            return SEQUENCE_FAILED("Error: Vekrc_atg -create (ATGName: %s) command failed",
                                   group.ATGName.c_str());
        // Only pattern 5 carries a journal; it is attached right after the group is created,
        // before any pair is added.
        if (ld1.PatternType == 5 &&
            !run(kAtgAddJnl, {group.ATGName, group.JnlInfo.DisJBVName, group.JnlInfo.ConJBVName,
                              std::to_string(disMB), std::to_string(conMB)}))
            return SEQUENCE_FAILED("Error: Vekrc_atg -addjnl (ATGName: %s) command failed",
                                   group.ATGName.c_str());
    } else {
        SRA_TRACE("Message: The ATGGroup %s has done", group.ATGName.c_str());
    }
    if (!run(kAtgAdd, {group.ATGName, ld2.LDName, ld1.LDName}))
        return SEQUENCE_FAILED("Error: Vekrc_atg -add (MV: %s, RV:%s) command failed",
                               ld2.LDName.c_str(), ld1.LDName.c_str());
    // The start comes only after the last pair is added. The copy mode defaults to "jnl" for
    // pattern 5 and "semi" for pattern 3.
    if (n == group.PairCount) {
        const std::string mode = ld1.PatternType == 5
                                     ? configOr(REVERSE_COPYMODE_PATTERN5_PATH, "jnl")
                                     : configOr(REVERSE_COPYMODE_PATTERN3_PATH, "semi");
        if (!startGroup(group.ATGName, mode))
            return SEQUENCE_FAILED("Error: atg(%s) Vekrc_replicate is failed",
                                   group.ATGName.c_str());
        // Recorded only once the sense shows the group replicating, so reverseGroupStarted never
        // reports a group whose start failed.
        startedGroups().insert(group.ATGName);
    }
    ld2.Status = LDSTATUS_DONE;
    return 0;
}

// ---- Mode 7 ----------------------------------------------------------------------

bool journalComplete(const JNLInfo& j) {
    // All four journal entries must be present. prepareGroupPair stores this as the removal
    // record's Journal flag.
    return !j.ConJBVName.empty() && !j.ConJnlBufCap.empty() && !j.DisJBVName.empty() &&
           !j.DisJnlBufCap.empty();
}

// What is left of the group on the array; once no pair is left, its journal
// (when it had one) and the group itself go. `recordedJournal`: the journal
// is known from an earlier run's record only, so the array is asked whether
// it is still there (a run cut short after its removal left none). 0, or 1
// with its trace line.
int deleteGroupWhenEmpty(const std::string& group, const std::string& array, bool journal,
                         bool recordedJournal) {
    ATGInfo left;
    // A group that cannot be found on the array is an error here, not an empty group.
    if (findATGInfoFromName(array, group, left) != 0) {
        SRA_TRACE("Error: findATGInfoFromName failed, arrayname: %s, atgname=%s", array.c_str(),
                  group.c_str());
        return 1;
    }
    // Pairs still in the group: this is a success, and the last pair's device deletes it later.
    if (left.PairCount != 0) return 0;
    // A journal known only from the record is checked on the array. Any of the four entries counts
    // as a journal still there; none means an earlier run removed it.
    if (journal && recordedJournal) {
        JNLInfo onArray;
        if (getATGJBufAndJBV(group, onArray) != 0) {
            SRA_TRACE("Error: the journal of ATG(%s) cannot be read", group.c_str());
            return 1;
        }
        journal = !onArray.ConJBVName.empty() || !onArray.ConJnlBufCap.empty() ||
                  !onArray.DisJBVName.empty() || !onArray.DisJnlBufCap.empty();
        if (!journal) SRA_TRACE("the journal of ATG(%s) is removed already", group.c_str());
    }
    if (journal && !run(kAtgRemoveJnl, {group})) {
        SRA_TRACE("Error: Vekrc_atg -removejnl (ATG: %s) command failed", group.c_str());
        return 1;
    }
    // Deleting=1 is written to prereverse.ini before the delete. A run cut short after the delete
    // still finds the group missing and the record applicable, and findGroupRemoval then yields
    // groupGone.
    if (!groupDeleting(array, group)) return 1;
    if (!run(kAtgDelete, {group, array})) {
        SRA_TRACE("Error: Vekrc_atg -delete -atg %s command failed", group.c_str());
        return 1;
    }
    // Marks the group deleted in this run and drops its gone_ keys. The section stays only while a
    // pair_ key still waits for its unpair.
    groupRemovalDone(array, group);
    return 0;
}

// Mode 7, pattern 1: reads LD1's pair state, force-separates only a replicating pair, then unpairs
// it with force mv. The outcome is on LD1.
int preparePattern1(LDInfo& ld1, LDInfo& ld2) {
    ld1.Status = LDSTATUS_FAILED;
    if (getPairStatus(ld1) != 0)
        return SEQUENCE_FAILED("Error: getPairStatus(%s) is failed", ld1.LDName.c_str());
    // A pair that is already separated skips the separate and goes straight to unpair.
    if (ld1.Activity == ACTIVITY_REPLICATE && !run(kSeparateForceMv, {ld1.LDName, ld2.LDName})) {
        SRA_TRACE("Error: Vekrc_separate force rv failed MVInfo is %s, SyncState is %d",
                  ld1.LDName.c_str(), static_cast<int>(ld1.SyncState));
        return SEQUENCE_STOPPED();
    }
    if (!run(kUnpairForceMv, {ld1.LDName, ld2.LDName}))
        return SEQUENCE_FAILED("Error: Vekrc_pair -unpair force rv failed, rv is %s",
                               ld2.LDName.c_str());
    ld1.Status = LDSTATUS_DONE;
    return 0;
}

// The pair state is read from LD2, since the pair undone here is the remote one LD2 -> LD3.
int preparePattern2(LDInfo& ld1, LDInfo& ld2) {
    ld1.Status = LDSTATUS_FAILED;
    if (getPairStatus(ld2) != 0)
        return SEQUENCE_FAILED("Error: getPairStatus() %s is failed", ld1.LDName.c_str());
    LDInfo* ld3 = chainLink(ld1, 3);
    if (ld3 == nullptr) return SEQUENCE_FAILED("Error: LD3 Point is null");
    // The remote pair ends here: a copy-mode record that syncOnce left for it
    // would steer a later pair of the same names.
    if (!clearFormerCopyMode(ld1.ArrayName, ld2.LDName))
        return SEQUENCE_FAILED("Error: the copy mode record of %s cannot be removed",
                               ld2.LDName.c_str());
    // The copy-mode record is cleared before the pair is touched, so a failure after this point
    // leaves no stale mode for a later pair of these names.
    if (ld2.Activity == ACTIVITY_REPLICATE && !run(kSeparateForceMv, {ld2.LDName, ld3->LDName}))
        return SEQUENCE_FAILED("Error: Vekrc_separate force mv failed, mv is %s",
                               ld2.LDName.c_str());
    if (!run(kUnpair, {ld2.LDName, ld3->LDName}))
        return SEQUENCE_FAILED("Error: Vekrc_pair -unpair failed, mv is %s", ld2.LDName.c_str());
    ld1.Status = LDSTATUS_DONE;
    return 0;
}

// Order: record the removal, separate the group on its first device, remove LD1 from the group,
// and unpair. Then mark the record unpaired and delete the group once it is empty.
int prepareGroupPair(LDInfo& ld1, LDInfo& ld2) {
    ld1.Status = LDSTATUS_FAILED;
    if (getPairStatus(ld1) != 0)
        return SEQUENCE_FAILED("Error: getPairStatus() %s is failed", ld1.LDName.c_str());
    const std::string& group = ld1.ATGName;
    const std::string& array = ld1.ArrayName;
    // Recorded first: once out of the group the pair no longer shows it, and
    // a record that cannot be written leaves the group untouched.
    GroupRemoval removal{array, group,     ld1.PatternType, journalComplete(ld1.JnlInfo),
                         false, ld2.LDName};
    // The record is written with Deleting false and RV LD2 under key pair_ plus LD1's name.
    // Nothing is commanded if it cannot be written.
    if (!recordGroupRemoval(removal, ld1.LDName)) return SEQUENCE_STOPPED();
    const int n = checkATGroupDone(group);
    if (n == 0) return SEQUENCE_FAILED("checkATGroupDone() error exit");
    if (n == 1) {
        // Both separations only warn: the group may already be separated.
        if (!run(kAtgSeparate, {group, array}))
            SRA_TRACE("Warning: ATGGroup(%s)'s Vekrc_separate command failed", group.c_str());
        // The forced separation follows the plain one. Pattern 5 adds the journal data mode from
        // configuration.
        const bool forced = ld1.PatternType == 5
                                ? run(kAtgSeparateForceJnl,
                                      {group, array, configOr(JNL_EXPANSION_MODE_PATH, "all")})
                                : run(kAtgSeparateForce, {group, array});
        if (!forced)
            SRA_TRACE("Warning: ATGGroup(%s)'s Vekrc_separate force command failed", group.c_str());
    } else {
        SRA_TRACE("Message: the ATGGroup %s has done", group.c_str());
    }
    if (!run(kAtgRemove, {group, ld1.LDName}))
        return SEQUENCE_FAILED("ERROR: ATGGroup(%s)'s Vekrc_atg -remove(%s) command failed",
                               group.c_str(), ld1.LDName.c_str());
    if (!run(kUnpair, {ld1.LDName, ld2.LDName}))
        return SEQUENCE_FAILED("Error: Vekrc_pair -unpair (MV: %s, RV:%s) command failed",
                               ld1.LDName.c_str(), ld2.LDName.c_str());
    // Turns the pair_ key into gone_ with the same RV. Its result is ignored, because the unpair
    // has already been done on the array.
    groupPairUnpaired(array, group, ld1.LDName);
    // The journal is removed only for pattern 5 with a complete journal. recordedJournal is false
    // because LD1's own journal info was just used.
    if (deleteGroupWhenEmpty(group, array, ld1.PatternType == 5 && removal.journal, false) != 0)
        return SEQUENCE_STOPPED();
    ld1.Status = LDSTATUS_DONE;
    return 0;
}

// A pair that an earlier run took out of its group (prereverse.ini): its
// unpair, when it still has its pair, and the group's delete once it is empty.
int prepareLeftGroupPair(LDInfo& ld1, LDInfo& ld2) {
    // Handles devices that takeUpGroupRemoval marked. reverseReplication comes here only when
    // leftGroup finds the device, so left holds the marked values.
    ld1.Status = LDSTATUS_FAILED;
    LeftGroupPair left;
    leftGroup(ld1.LDName, &left);
    // A damaged or unreadable record cannot tell a plain pair from a group pair, so the device
    // fails without a command.
    if (left.unusable)
        return SEQUENCE_FAILED(
            "Error: LD(%s) may have left an AT group, and prereverse.ini "
            "cannot tell: nothing is commanded for it",
            ld1.LDName.c_str());
    const std::string& group = ld1.ATGName;
    const std::string& array = ld1.ArrayName;
    // paired is set when the device still has its pair, so the unpair is owed; a device without a
    // pair skips straight to the group's cleanup.
    if (left.paired) {
        if (getPairStatus(ld1) != 0)
            return SEQUENCE_FAILED("Error: getPairStatus() %s is failed", ld1.LDName.c_str());
        // Replicating again: no longer as the earlier run left it.
        if (ld1.Activity == ACTIVITY_REPLICATE || ld2.Activity == ACTIVITY_REPLICATE)
            return SEQUENCE_FAILED("Error: the pair %s and %s left ATG(%s) and replicates again",
                                   ld1.LDName.c_str(), ld2.LDName.c_str(), group.c_str());
        if (!run(kUnpair, {ld1.LDName, ld2.LDName}))
            return SEQUENCE_FAILED("Error: Vekrc_pair -unpair (MV: %s, RV:%s) command failed",
                                   ld1.LDName.c_str(), ld2.LDName.c_str());
    }
    // The group is already gone (groupGone, or deleted earlier in this run by another device):
    // only the device's keys are dropped, and the section goes once no pair_ or gone_ key is left.
    if (left.groupGone || groupDeletedInRun(group)) {
        pairRemovalDone(array, group, ld1.LDName);
    } else {
        if (left.paired) groupPairUnpaired(array, group, ld1.LDName);
        // recordedJournal true makes deleteGroupWhenEmpty ask the array whether the recorded
        // journal still exists.
        if (deleteGroupWhenEmpty(group, array, ld1.PatternType == 5 && left.journal, true) != 0)
            return SEQUENCE_STOPPED();
    }
    ld1.Status = LDSTATUS_DONE;
    return 0;
}

}  // namespace

// Converts a KB figure to whole MB, truncating. Example: "1536" gives 1 and "1023" gives 0. Empty
// text, any non-digit (sign, blank), a value beyond unsigned long long, or a quotient above
// INT_MAX gives false with mb untouched.
bool journalCapacityMB(const std::string& kbText, int& mb) {
    if (kbText.empty() || kbText.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long kb = std::strtoull(kbText.c_str(), &end, 10);
    // strtoull sets ERANGE on overflow; the digit check above already rules out a sign or trailing
    // text.
    if (errno != 0 || end == kbText.c_str() || *end != '\0') return false;
    const unsigned long long quotient = kb / 1024;
    if (quotient > static_cast<unsigned long long>(INT_MAX)) return false;
    mb = static_cast<int>(quotient);
    return true;
}

// Clears every per-run cache: link array name, started and refused groups, the atg.ini index, and
// prereverse.ini's run state. Without it, function-local statics would carry one run's state into
// the next.
void resetReverseReplicationRun() {
    g_linkArrayName.clear();
    startedGroups().clear();
    refusedGroups().clear();
    storedGroups() = StoredGroups{};
    resetGroupRemovalRun();
}

// Loads atg.ini on the first call and answers from the index. pair, when not null, receives a
// pointer into the cached file, valid until resetReverseReplicationRun.
const ATGInfo* reverseStoredGroupOfRV(const std::string& rvName, const PairInfo** pair) {
    StoredGroups& s = storedGroups();
    if (!s.loaded) {
        s.loaded = true;
        // A failed load leaves an empty file, so no RV is found.
        if (LoadATGInfo(s.file) != 0) s.file = ArrayInfo{};
        for (std::size_t g = 0; g < s.file.pATGList.size(); ++g) {
            const std::vector<PairInfo>& pairs = s.file.pATGList[g].ATGPairlist;
            // The first group listing an RV is the one a lookup by RV finds.
            for (std::size_t p = 0; p < pairs.size(); ++p)
                s.byRV.emplace(pairs[p].RV, std::make_pair(g, p));
        }
    }
    const auto it = s.byRV.find(rvName);
    // An empty name is refused even if atg.ini lists a pair whose RV is empty.
    if (rvName.empty() || it == s.byRV.end()) {
        SRA_TRACE("no AT group of atg.ini holds the RV %s", rvName.c_str());
        return nullptr;
    }
    const ATGInfo& group = s.file.pATGList[it->second.first];
    if (pair != nullptr) *pair = &group.ATGPairlist[it->second.second];
    return &group;
}

namespace {

// Compares MV and RV exactly; the caller passes them in the new direction (LD2, LD1).
bool listedIn(const ATGInfo& group, const std::string& mv, const std::string& rv) {
    for (const PairInfo& p : group.ATGPairlist)
        if (p.MV == mv && p.RV == rv) return true;
    return false;
}

// Whether a made new pair may be taken into its group: separated, its RV
// protected or never copied (the pair command leaves a new RV writable).
bool madePairResumable(const std::string& group, const LDInfo& ld1, const LDInfo& ld2,
                       const LDInfo& made) {
    // Only a separated pair can be resumed into the group.
    if (made.Activity != ACTIVITY_SEPARATE) {
        SRA_TRACE(
            "Error: ATGroup(%s): the pair (MV: %s, RV:%s) is not separated (activity %d), "
            "so the group is not rebuilt",
            group.c_str(), ld2.LDName.c_str(), ld1.LDName.c_str(), made.Activity);
        return false;
    }
    // A protected RV is resumable at once. A writable one is resumable only if it never held a
    // copy.
    if (made.RVRestriction != RV_ACCESS_RW) return true;
    bool stamped = true;
    // stamped starts true, so a failed stamp query refuses the pair like a stamped one.
    if (getMVSidePairStamped(ld2.LDName, ld1.LDName, stamped) != 0 || stamped) {
        SRA_TRACE(
            "Error: ATGroup(%s): the RV %s of the pair (MV: %s) is writable and has held a "
            "copy, so the group is not rebuilt over it",
            group.c_str(), ld1.LDName.c_str(), ld2.LDName.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Rebuilds a whole group at once. members are LD1 records whose RVInfo is LD2. All checks run
// before any command: the atg.ini match, the journal, foreign pairs on the array, and each
// member's state. Then pairs are made, the group created if absent, the journal added, missing
// pairs added, and the group started.
bool reverseFinishMadeGroup(const std::string& atgName, const std::string& arrayName,
                            const std::vector<const LDInfo*>& members) {
    if (members.empty()) return false;
    const ATGInfo* stored = reverseStoredGroupOfRV(members[0]->RVInfo->LDName);
    // The group is identified by the first member's LD2. Its atg.ini name must match and its
    // PairCount must equal the member count. Example: 3 members against a stored count of 2 are
    // refused.
    if (stored == nullptr || stored->ATGName != atgName ||
        stored->PairCount != static_cast<int>(members.size())) {
        SRA_TRACE(
            "Error: ATGroup(%s): atg.ini does not record the request's %d pairs, so the "
            "group is not rebuilt",
            atgName.c_str(), static_cast<int>(members.size()));
        return false;
    }
    const bool journal = members[0]->PatternType == 5;
    int disMB = 0;
    int conMB = 0;
    if (journal && !journalOfGroup(*stored, disMB, conMB)) return false;
    ATGInfo onArray;
    // When the group is not found, onArray stays empty, so the foreign-pair check and every
    // listedIn lookup find nothing.
    const bool exists = findATGInfoFromName(arrayName, atgName, onArray) == 0;
    for (const PairInfo& p : onArray.ATGPairlist) {
        bool member = false;
        for (const LDInfo* ld1 : members)
            member = member || (p.MV == ld1->RVInfo->LDName && p.RV == ld1->LDName);
        if (!member) {
            SRA_TRACE(
                "Error: ATGroup(%s) on the array holds the pair (MV: %s, RV:%s) that is no "
                "member of the request, so it is not rebuilt",
                atgName.c_str(), p.MV.c_str(), p.RV.c_str());
            return false;
        }
    }
    std::vector<bool> made(members.size(), false);
    std::vector<bool> listed(members.size(), false);
    int toMake = 0;
    int toAdd = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const LDInfo& ld1 = *members[i];
        const LDInfo& ld2 = *ld1.RVInfo;
        LDInfo state;
        // rc 1 means unreadable and stops the rebuild. rc 0 means the pair exists, and any other
        // value means it is still to be made.
        const int rc = getMVSidePairState(ld2.LDName, ld1.LDName, state);
        if (rc == 1) {
            SRA_TRACE("Error: ATGroup(%s): the pair (MV: %s, RV:%s) cannot be read",
                      atgName.c_str(), ld2.LDName.c_str(), ld1.LDName.c_str());
            return false;
        }
        made[i] = rc == 0;
        listed[i] = listedIn(onArray, ld2.LDName, ld1.LDName);
        if (made[i] && !madePairResumable(atgName, ld1, ld2, state)) return false;
        toMake += made[i] ? 0 : 1;
        toAdd += listed[i] ? 0 : 1;
    }
    SRA_TRACE(
        "Message: ATGroup(%s) is finished from atg.ini: %d pairs to make, %s, %d pairs to add",
        atgName.c_str(), toMake, exists ? "the group is there" : "the group to create", toAdd);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const LDInfo& ld1 = *members[i];
        const LDInfo& ld2 = *ld1.RVInfo;
        // Pairs are made before the group exists, matching the order reverseGroupPair uses per
        // device.
        if (!made[i] && !run(kPair, {ld2.LDName, ld1.LDName})) {
            SRA_TRACE("Error: Vekrc_pair -pair (MV: %s, RV:%s) command failed", ld2.LDName.c_str(),
                      ld1.LDName.c_str());
            return false;
        }
    }
    const LDInfo& first = *members[0]->RVInfo;
    // A new group always gets the journal. An existing group gets it only when the array shows
    // neither JBV name.
    bool addJournal = journal && !exists;
    if (!exists) {
        if (!linkArrayOf(first)) return false;
        if (!run(kAtgCreate, {atgName, first.ArrayName, g_linkArrayName})) {
            SRA_TRACE("Error: Vekrc_atg -create (ATGName: %s) command failed", atgName.c_str());
            return false;
        }
    } else if (journal) {
        JNLInfo onArrayJnl;
        if (getATGJBufAndJBV(atgName, onArrayJnl) != 0) {
            SRA_TRACE("Error: ATGroup(%s): its journal cannot be read", atgName.c_str());
            return false;
        }
        addJournal = onArrayJnl.ConJBVName.empty() && onArrayJnl.DisJBVName.empty();
    }
    if (addJournal &&
        !run(kAtgAddJnl, {atgName, stored->JnlInfo.DisJBVName, stored->JnlInfo.ConJBVName,
                          std::to_string(disMB), std::to_string(conMB)})) {
        SRA_TRACE("Error: Vekrc_atg -addjnl (ATGName: %s) command failed", atgName.c_str());
        return false;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        const LDInfo& ld1 = *members[i];
        const LDInfo& ld2 = *ld1.RVInfo;
        if (!listed[i] && !run(kAtgAdd, {atgName, ld2.LDName, ld1.LDName})) {
            SRA_TRACE("Error: Vekrc_atg -add (MV: %s, RV:%s) command failed", ld2.LDName.c_str(),
                      ld1.LDName.c_str());
            return false;
        }
    }
    const std::string mode = journal ? configOr(REVERSE_COPYMODE_PATTERN5_PATH, "jnl")
                                     : configOr(REVERSE_COPYMODE_PATTERN3_PATH, "semi");
    // The group is started even when every pair was already listed. Success is recorded as a
    // started group.
    if (!startGroup(atgName, mode)) {
        SRA_TRACE("Error: atg(%s) Vekrc_replicate is failed", atgName.c_str());
        return false;
    }
    startedGroups().insert(atgName);
    return true;
}

// Refusals and starts are run-scoped sets, emptied by resetReverseReplicationRun.
void reverseRefuseGroup(const std::string& atgName) { refusedGroups().insert(atgName); }

bool reverseGroupRefused(const std::string& atgName) { return refusedGroups().count(atgName) != 0; }

bool reverseGroupStarted(const std::string& atgName) { return startedGroups().count(atgName) != 0; }

// Where a device's result is written. In mode 7 it is LD1. In mode 6 it is LD3 for pattern 2 and
// LD2 otherwise, and it is null when that link is missing.
LDInfo* reverseOutcome(LDInfo& ld1, int mode) {
    if (mode == MODE_PREPARE_REVERSE_REPLICATION) return &ld1;
    return chainLink(ld1, ld1.PatternType == 2 ? 3 : 2);
}

const LDInfo* reverseOutcome(const LDInfo& ld1, int mode) {
    // The const overload reuses the non-const one; it only reads ld1 and returns the link as
    // const.
    return reverseOutcome(const_cast<LDInfo&>(ld1), mode);
}

// Dispatches on mode and LD1's PatternType. Mode 7 group devices that an earlier run took out of
// their group go to prepareLeftGroupPair before the normal group path. A missing LD2 fails before
// any dispatch.
int reverseReplication(LDInfo& ld1, int mode) {
    LDInfo* ld2 = ld1.RVInfo.get();
    if (ld2 == nullptr) return SEQUENCE_FAILED("Error: LD2 Point is null");
    const int pattern = ld1.PatternType;
    if (mode == MODE_REVERSE_REPLICATION) {
        if (pattern == 1) return reversePattern1(ld1, *ld2);
        if (pattern == 2) return reversePattern2(ld1);
        if (pattern == 3 || pattern == 5) return reverseGroupPair(ld1, *ld2);
    } else if (mode == MODE_PREPARE_REVERSE_REPLICATION) {
        if (pattern == 1) return preparePattern1(ld1, *ld2);
        if (pattern == 2) return preparePattern2(ld1, *ld2);
        // leftGroup is asked before prepareGroupPair, so a group device marked by
        // takeUpGroupRemoval never gets a new removal record.
        if ((pattern == 3 || pattern == 5) && leftGroup(ld1.LDName))
            return prepareLeftGroupPair(ld1, *ld2);
        if (pattern == 3 || pattern == 5) return prepareGroupPair(ld1, *ld2);
    }
    SRA_TRACE("Error: no command sequence for mode %d pattern %d", mode, pattern);
    // An unhandled pattern still marks the outcome failed when the outcome record exists, so the
    // device never reads as done.
    if (LDInfo* outcome = reverseOutcome(ld1, mode)) outcome->Status = LDSTATUS_FAILED;
    SRA_TRACE("reverseReplication() error end");
    return 1;
}
