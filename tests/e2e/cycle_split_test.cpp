// The protection cycle with a split failover, end to end on two sites as the
// orchestrator drives it: discovery, a test failover, the failover, the two
// reverse commands, a synchronisation in the new direction and discovery
// again. Each command runs on its own site and once more right after; the
// table pins what each run answers, runs, changes and leaves in the work files.
#include "cycle_fixture.h"

namespace {

using namespace cycle;
namespace rq = requests;

// The former source site took its side apart; only q1's record of p1 -> q1 is left.
const std::vector<std::string> kPrepared = {
    "p1 -> q1 (mv side gone) separate separated sync rw",
    "c1 -> c2 replicate sync sync ro",
    "c3 -> c4 replicate sync sync ro",
};
// New pairs from Array02, copying; in patterns 2 the chain is c3 > c4 => c1 > c2.
std::vector<std::string> reversed(const std::string& copy, const std::string& group,
                                  const std::string& c3c4) {
    return {
        "c1 -> c2 replicate sync sync ro",
        "c3 -> c4 " + c3c4,
        "q1 -> p1 replicate " + copy + " sync ro",
        "b1 -> a1 replicate " + copy + " semi ro G3",
        "b2 -> a2 replicate " + copy + " semi ro G3",
        "b3 -> a3 replicate " + copy + " semi ro G3",
        "k1 -> j1 replicate " + copy + " jnl ro G5",
        "c4 -> c1 replicate " + copy + " bg ro",
        "group G3 Array02 -> Array01 semi " + group,
        "group G5 Array02 -> Array01 jnl " + group + " jnl jv11 -> jv01",
    };
}
const std::vector<std::string> kReversed =
    reversed("syncing", "replicating", "replicate sync sync ro");
// syncOnce froze the local copy c4 of the new chain's top.
const std::vector<std::string> kSyncing =
    reversed("syncing", "replicating", "separate separated sync rw");
const std::vector<std::string> kSynced =
    reversed("sync", "replicated", "separate separated sync rw");

TEST_F(CycleTest, SplitCycleOnTwoSitesWithEachStepRunTwice) {
    std::vector<std::string> syncIds;
    const auto devices1 = [] { return rq::discoverDevices(SAA1, SAA2); };
    const auto devices2 = [] { return rq::discoverDevices(SAA2, SAA1); };
    const auto query = [&syncIds] { return rq::querySyncStatus(SAA2, SAA1, kTargets, syncIds); };
    const auto none = files("-", "-", "-");
    const auto recorded = files(kAtgIni, kPatternIni, kTmpIni);
    // testFailoverStop empties tmp.ini and leaves the file.
    const auto stopped = files(kAtgIni, kPatternIni, "");
    const std::vector<std::string> sourcesOnArray01 = {
        "SourceDevice (0100)p1 -> (0200)q1", "SourceDevice (0101)a1 -> (0201)b1",
        "SourceDevice (0102)a2 -> (0202)b2", "SourceDevice (0103)a3 -> (0203)b3",
        "SourceDevice (0104)j1 -> (0204)k1", "SourceDevice (0105)c1 -> (0205)c3"};
    const std::vector<std::string> sourcesOnArray02 = {
        "SourceDevice (0200)q1 -> (0100)p1", "SourceDevice (0201)b1 -> (0101)a1",
        "SourceDevice (0202)b2 -> (0102)a2", "SourceDevice (0203)b3 -> (0103)a3",
        "SourceDevice (0204)k1 -> (0104)j1", "SourceDevice (0205)c3 -> (0105)c1"};

    add("discoverArrays, protected site", "primary", "discoverArrays").outcome = {
        0, {"Array SAA1 peers SAA2"}, {}, kProtected, none};
    add("discoverArrays, recovery site", "recovery", "discoverArrays").outcome = {
        0, {"Array SAA2 peers SAA1"}, {}, kProtected, none};
    add("discoverDevices, protected site", "primary", "discoverDevices", devices1).outcome = {
        0, sourcesOnArray01, {}, kProtected, none};
    add("discoverDevices, recovery site", "recovery", "discoverDevices", devices2).outcome = {
        0, each("TargetDevice", kTargets, "ok"), {}, kProtected, none};
    // The rerun finds the targets writable already: it saves no state over the
    // first run's and runs no command.
    add("testFailoverStart", "recovery", "testFailoverStart",
        [] { return rq::testFailoverStart(SAA2, kTargets); })
        .outcome = {0, each("TargetDevice", kTargets, "snapshot"), kTestStartAndFailover, kSplit,
                    recorded};
    add("discoverDevices, targets under test", "recovery", "discoverDevices", devices2).outcome = {
        0, each("TargetDevice", kTargets, "snapshot"), {}, kSplit, recorded};
    // The rerun finds no saved state left: nothing to put back.
    add("testFailoverStop", "recovery", "testFailoverStop", [] {
        return rq::testFailoverStop(SAA2, kTargets);
    }).outcome = {0, each("TargetDevice", kTargets, "Success"), kTestStop, kProtected, stopped};
    // The rerun finds every target separated and writable: no command.
    add("failover (split)", "recovery", "failover", [] { return rq::failover(SAA2, kTargets); })
        .outcome = {0, each("TargetDevice", kTargets, "read-write"), kTestStartAndFailover, kSplit,
                    stopped};

    // A rerun finds no pair left under the request devices: none of them can
    // be classified, and each is answered 2009 without a command.
    Step& prepare = add("prepareReverseReplication", "primary", "prepareReverseReplication",
                        [] { return rq::prepareReverseReplication(SAA1, SAA2, kSources); });
    prepare.outcome = {0, each("Device", kSources, "Success"), kPrepareReverseRuns, kPrepared,
                       stopped};
    prepare.rerun = Outcome{0, each("Device", kSources, "2009"), {}, kPrepared, stopped};

    // With the former source array managed outside ('T'), the recovery site
    // cannot classify a tree whose RV it does not reach: a rerun finds q1 at
    // the top of its one pair toward a volume out of reach, b1..k1 in atg.ini
    // and c3 in pattern.ini, each with its new pair replicating: done, no
    // command.
    Step& reverse = add("reverseReplication", "recovery", "reverseReplication",
                        [] { return rq::reverseReplication(SAA2, SAA1, kTargets); });
    reverse.before = [this] { reachOwnSiteOnly("Array01", true); };
    reverse.done = [this] { reachOwnSiteOnly("Array01", false); };
    reverse.outcome = {0, each("Device", kTargets, "Success"), kReverseRuns, kReversed, stopped};
    reverse.rerun = Outcome{0, each("Device", kTargets, "Success"), {}, kReversed, stopped};
    // Once the former source array is reached again, each request device is
    // the top volume of its new tree: done already, Success, no command.
    add("reverseReplication, the former source reached", "recovery", "reverseReplication", [] {
        return rq::reverseReplication(SAA2, SAA1, kTargets);
    }).outcome = {0, each("Device", kTargets, "Success"), {}, kReversed, stopped};

    // Each pass refreshes the local copy in front of the remote pair of the
    // pattern-2 chain: the first finds c3 -> c4 replicating and freezes it,
    // the rerun finds it frozen and replicates and freezes it again.
    Step& sync =
        add("syncOnce", "recovery", "syncOnce", [] { return rq::syncOnce(SAA2, SAA1, kTargets); });
    sync.after = [&syncIds](const AdapterRun& r) { syncIds = syncIdsOf(r); };
    sync.outcome = {
        0,
        {"SourceDevice (0200)q1 0200-sync inProgress", "SourceDevice (0201)b1 0201-sync inProgress",
         "SourceDevice (0202)b2 0202-sync inProgress", "SourceDevice (0203)b3 0203-sync inProgress",
         "SourceDevice (0204)k1 0204-sync inProgress",
         "SourceDevice (0205)c3 0205-sync inProgress"},
        {"Vekrc_separate -mv c3 -mvflg ld -rv c4 -rvflg ld -wait"},
        kSyncing,
        stopped};
    sync.rerun = sync.outcome;
    sync.rerun->changes = {"Vekrc_replicate -mv c3 -mvflg ld -rv c4 -rvflg ld",
                           "Vekrc_separate -mv c3 -mvflg ld -rv c4 -rvflg ld -wait"};

    add("querySyncStatus, copies running", "recovery", "querySyncStatus", query).outcome = {
        0, sync.outcome.answers, {}, kSyncing, stopped};
    Step& done = add("querySyncStatus, copies done", "recovery", "querySyncStatus", query);
    done.before = [this] { finishCopies(); };
    done.outcome = {
        0,
        {"SourceDevice (0200)q1 0200-sync complete", "SourceDevice (0201)b1 0201-sync complete",
         "SourceDevice (0202)b2 0202-sync complete", "SourceDevice (0203)b3 0203-sync complete",
         "SourceDevice (0204)k1 0204-sync complete", "SourceDevice (0205)c3 0205-sync complete"},
        {},
        kSynced,
        stopped};

    // The new direction: Array02's devices are the sources, Array01's the targets.
    add("discoverDevices, new direction, recovery site", "recovery", "discoverDevices", devices2)
        .outcome = {0, sourcesOnArray02, {}, kSynced, stopped};
    add("discoverDevices, new direction, protected site", "primary", "discoverDevices", devices1)
        .outcome = {0, each("TargetDevice", kSources, "ok"), {}, kSynced, stopped};
    runCycle();
}

}  // namespace
