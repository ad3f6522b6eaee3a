// Fail back after a split failover, end to end on two sites: a test failover
// and the failover on the recovery site, then restoreReplication on the
// protected site, which resumes replication in the original direction, and a
// synchronisation there. Each command runs once more right after; the table
// pins what each run answers, runs, changes and leaves in the work files.
#include "cycle_fixture.h"

namespace {

using namespace cycle;
namespace rq = requests;

// The arrays after the restore: replication resumed from Array01 except for
// the journal group, which restoreReplication leaves alone.
const std::vector<std::string> kRestored = {
    "p1 -> q1 replicate sync sync ro",
    "a1 -> b1 replicate sync semi ro G3",
    "a2 -> b2 replicate sync semi ro G3",
    "a3 -> b3 replicate sync semi ro G3",
    "j1 -> k1 separate separated jnl rw G5",
    "c1 -> c2 replicate sync sync ro",
    "c2 -> c3 replicate sync bg ro",
    "c3 -> c4 replicate sync sync ro",
    "group G3 Array01 -> Array02 semi replicated",
    "group G5 Array01 -> Array02 jnl separated jnl jv01 -> jv11",
};
// After syncOnce: the journal group replicates again and the local copy c2
// in front of the pattern-2 chain's remote pair is frozen.
const std::vector<std::string> kSynced = {
    "p1 -> q1 replicate sync sync ro",
    "a1 -> b1 replicate sync semi ro G3",
    "a2 -> b2 replicate sync semi ro G3",
    "a3 -> b3 replicate sync semi ro G3",
    "j1 -> k1 replicate sync jnl ro G5",
    "c1 -> c2 separate separated sync rw",
    "c2 -> c3 replicate sync bg ro",
    "c3 -> c4 replicate sync sync ro",
    "group G3 Array01 -> Array02 semi replicated",
    "group G5 Array01 -> Array02 jnl replicated jnl jv01 -> jv11",
};

TEST_F(CycleTest, FailBackCycleOnTwoSitesWithEachStepRunTwice) {
    std::vector<std::string> syncIds;
    const auto query = [&syncIds] { return rq::querySyncStatus(SAA1, SAA2, kSources, syncIds); };
    const auto recorded = files(kAtgIni, kPatternIni, kTmpIni);
    // Nothing after testFailoverStop writes a work file; restoreReplication
    // leaves the failover's records behind.
    const auto stopped = files(kAtgIni, kPatternIni, "");
    const std::vector<std::string> complete = {
        "SourceDevice (0100)p1 0100-sync complete", "SourceDevice (0101)a1 0101-sync complete",
        "SourceDevice (0102)a2 0102-sync complete", "SourceDevice (0103)a3 0103-sync complete",
        "SourceDevice (0104)j1 0104-sync complete", "SourceDevice (0105)c1 0105-sync complete"};

    add("testFailoverStart", "recovery", "testFailoverStart",
        [] { return rq::testFailoverStart(SAA2, kTargets); })
        .outcome = {0, each("TargetDevice", kTargets, "snapshot"), kTestStartAndFailover, kSplit,
                    recorded};
    add("testFailoverStop", "recovery", "testFailoverStop", [] {
        return rq::testFailoverStop(SAA2, kTargets);
    }).outcome = {0, each("TargetDevice", kTargets, "Success"), kTestStop, kProtected, stopped};
    add("failover (split)", "recovery", "failover", [] { return rq::failover(SAA2, kTargets); })
        .outcome = {0, each("TargetDevice", kTargets, "read-write"), kTestStartAndFailover, kSplit,
                    stopped};
    // A journal-group device (pattern 5) gets no chain and is answered 2009;
    // the rerun finds the other pairs replicating and runs no command.
    add("restoreReplication", "primary", "restoreReplication",
        [] { return rq::restoreReplication(SAA1, SAA2, kSources); })
        .outcome = {
        0,
        {"Device (0100)p1 Success", "Device (0101)a1 Success", "Device (0102)a2 Success",
         "Device (0103)a3 Success", "Device (0104)j1 2009", "Device (0105)c1 Success"},
        {"Vekrc_replicate -mv p1 -mvflg ld -rv q1 -rvflg ld", "Vekrc_replicate -atg G3",
         "Vekrc_replicate -mv c2 -mvflg ld -rv c3 -rvflg ld"},
        kRestored,
        stopped};
    // The copies are complete at once (nothing was written since the split).
    // Each pass refreshes the local copy c2 of the pattern-2 chain: the rerun
    // replicates and freezes it again.
    Step& sync =
        add("syncOnce", "primary", "syncOnce", [] { return rq::syncOnce(SAA1, SAA2, kSources); });
    sync.after = [&syncIds](const AdapterRun& r) { syncIds = syncIdsOf(r); };
    sync.outcome = {0,
                    complete,
                    {"Vekrc_replicate -atg G5 -cpmode jnl",
                     "Vekrc_separate -mv c1 -mvflg ld -rv c2 -rvflg ld -wait"},
                    kSynced,
                    stopped};
    sync.rerun = sync.outcome;
    sync.rerun->changes = {"Vekrc_replicate -mv c1 -mvflg ld -rv c2 -rvflg ld",
                           "Vekrc_separate -mv c1 -mvflg ld -rv c2 -rvflg ld -wait"};
    add("querySyncStatus", "primary", "querySyncStatus", query).outcome = {
        0, complete, {}, kSynced, stopped};
    add("discoverDevices, original direction, protected site", "primary", "discoverDevices",
        [] { return rq::discoverDevices(SAA1, SAA2); })
        .outcome = {0,
                    {"SourceDevice (0100)p1 -> (0200)q1", "SourceDevice (0101)a1 -> (0201)b1",
                     "SourceDevice (0102)a2 -> (0202)b2", "SourceDevice (0103)a3 -> (0203)b3",
                     "SourceDevice (0104)j1 -> (0204)k1", "SourceDevice (0105)c1 -> (0205)c3"},
                    {},
                    kSynced,
                    stopped};
    runCycle();
}

}  // namespace
