// The protection cycle with the swap switch on, end to end on two sites as
// the orchestrator drives it: discovery, a test failover, prepareFailover
// and the swap failover, the two reverse commands, a synchronisation in the
// new direction and discovery again. Each command runs on its own site and
// once more right after; the table pins what each run answers, runs,
// changes and leaves in the work files.
#include "cycle_fixture.h"

namespace {

using namespace cycle;
namespace rq = requests;

const char* const DPS = "/Config/AdapterCapabilities/Features/DPS";

// The arrays at the stages of the swap cycle; kProtected and kSplit (the
// targets under test) are the split cycle's.

// prepareFailover: the group pairs separated and out of their deleted groups.
// clang-format off
const std::vector<std::string> kReleased = {
    "p1 -> q1 replicate sync sync ro",
    "a1 -> b1 separate separated semi rw",
    "a2 -> b2 separate separated semi rw",
    "a3 -> b3 separate separated semi rw",
    "j1 -> k1 separate separated jnl rw",
    "c1 -> c2 replicate sync sync ro",
    "c2 -> c3 replicate sync bg ro",
    "c3 -> c4 replicate sync sync ro",
};
// clang-format on
// The swap: pairs from Array02, the groups re-created there. The journal group
// is not restarted (ReversionReplication/Pattern3-2 is "off" in the sample
// configuration) and its pair keeps the copy mode of the catch-up before the
// swap; the cascaded target is only opened.
const std::vector<std::string> kSwapped = {
    "q1 -> p1 replicate sync sync ro",
    "c1 -> c2 replicate sync sync ro",
    "c2 -> c3 separate separated bg rw",
    "c3 -> c4 replicate sync sync ro",
    "b1 -> a1 replicate sync semi ro G3",
    "b2 -> a2 replicate sync semi ro G3",
    "b3 -> a3 replicate sync semi ro G3",
    "k1 -> j1 separate separated sync ro G5",
    "group G3 Array02 -> Array01 semi replicated",
    "group G5 Array02 -> Array01 sync separated jnl jv11 -> jv01",
};
// prepareReverseReplication takes only the remote pair of the cascade apart.
const std::vector<std::string> kTakenApart = {
    "q1 -> p1 replicate sync sync ro",
    "c1 -> c2 replicate sync sync ro",
    "c3 -> c4 replicate sync sync ro",
    "b1 -> a1 replicate sync semi ro G3",
    "b2 -> a2 replicate sync semi ro G3",
    "b3 -> a3 replicate sync semi ro G3",
    "k1 -> j1 separate separated sync ro G5",
    "group G3 Array02 -> Array01 semi replicated",
    "group G5 Array02 -> Array01 sync separated jnl jv11 -> jv01",
};
// reverseReplication pairs the cascade again from pattern.ini: c3 > c4 => c1 > c2.
const std::vector<std::string> kReversed = {
    "q1 -> p1 replicate sync sync ro",
    "c1 -> c2 replicate sync sync ro",
    "c3 -> c4 replicate sync sync ro",
    "b1 -> a1 replicate sync semi ro G3",
    "b2 -> a2 replicate sync semi ro G3",
    "b3 -> a3 replicate sync semi ro G3",
    "k1 -> j1 replicate sync jnl ro G5",
    "c4 -> c1 replicate syncing bg ro",
    "group G3 Array02 -> Array01 semi replicated",
    "group G5 Array02 -> Array01 jnl replicated jnl jv11 -> jv01",
};
// syncOnce leaves the cascade's top copy separated.
const std::vector<std::string> kSynced = {
    "q1 -> p1 replicate sync sync ro",
    "c1 -> c2 replicate sync sync ro",
    "c3 -> c4 separate separated sync rw",
    "b1 -> a1 replicate sync semi ro G3",
    "b2 -> a2 replicate sync semi ro G3",
    "b3 -> a3 replicate sync semi ro G3",
    "k1 -> j1 replicate sync jnl ro G5",
    "c4 -> c1 replicate syncing bg ro",
    "group G3 Array02 -> Array01 semi replicated",
    "group G5 Array02 -> Array01 jnl replicated jnl jv11 -> jv01",
};
// The full copy of the cascade's new remote pair has ended.
const std::vector<std::string> kCopied = {
    "q1 -> p1 replicate sync sync ro",
    "c1 -> c2 replicate sync sync ro",
    "c3 -> c4 separate separated sync rw",
    "b1 -> a1 replicate sync semi ro G3",
    "b2 -> a2 replicate sync semi ro G3",
    "b3 -> a3 replicate sync semi ro G3",
    "k1 -> j1 replicate sync jnl ro G5",
    "c4 -> c1 replicate sync bg ro",
    "group G3 Array02 -> Array01 semi replicated",
    "group G5 Array02 -> Array01 jnl replicated jnl jv11 -> jv01",
};

// atg.ini as testFailoverStart records it; no later run of this cycle rewrites
// it (the split cycle's failover does, with its keys in another order).
const char* const kSwapAtgIni =
    "[ATGList]\nATGName_0=G3\nATGName_1=G5\ncount=2\n"
    "[G3]\npair_0=a1 b1\npair_1=a2 b2\npair_2=a3 b3\ncount=3\n"
    "[G5]\npair_0=j1 k1\ncount=1\nCon_JBVName=jv01\nCon_JNL-BUF=1048576\nDis_JBVName=jv11\n"
    "Dis_JNL-BUF=2097152\n";
const std::map<std::string, std::string> kNoFiles = files("-", "-", "-");
const std::map<std::string, std::string> kTestFiles = files(kSwapAtgIni, kPatternIni, kTmpIni);
// testFailoverStop empties tmp.ini; nothing later writes the work files.
const std::map<std::string, std::string> kCycleFiles = files(kSwapAtgIni, kPatternIni, "");

std::vector<std::string> pairsOf(const std::string& element, const std::vector<std::string>& from,
                                 const std::vector<std::string>& to) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < from.size(); ++i)
        out.push_back(element + " " + from[i] + " -> " + to[i]);
    return out;
}
std::vector<std::string> syncAnswers(const std::string& lastStatus) {
    std::vector<std::string> out;
    for (const std::string& id : kTargets) {
        const std::string status = id == kTargets.back() ? lastStatus : "complete";
        out.push_back("SourceDevice " + id + " " + id.substr(1, 4) + "-sync " + status);
    }
    return out;
}

class SwapCycleTest : public CycleTest {
protected:
    void SetUp() override {
        CycleTest::SetUp();
        setConfig(DPS, "true");
    }
};

TEST_F(SwapCycleTest, SwapCycleOnTwoSitesWithEachStepRunTwice) {
    std::vector<std::string> syncIds;
    const auto devices1 = [] { return rq::discoverDevices(SAA1, SAA2); };
    const auto devices2 = [] { return rq::discoverDevices(SAA2, SAA1); };
    const auto query = [&syncIds] { return rq::querySyncStatus(SAA2, SAA1, kTargets, syncIds); };

    add("discoverArrays, protected site", "primary", "discoverArrays").outcome = {
        0, {"Array SAA1 peers SAA2"}, {}, kProtected, kNoFiles};
    add("discoverArrays, recovery site", "recovery", "discoverArrays").outcome = {
        0, {"Array SAA2 peers SAA1"}, {}, kProtected, kNoFiles};
    add("discoverDevices, protected site", "primary", "discoverDevices", devices1).outcome = {
        0, pairsOf("SourceDevice", kSources, kTargets), {}, kProtected, kNoFiles};
    add("discoverDevices, recovery site", "recovery", "discoverDevices", devices2).outcome = {
        0, each("TargetDevice", kTargets, "ok"), {}, kProtected, kNoFiles};
    // The rerun finds every target read-write already: tmp.ini keeps the state
    // from before the test.
    {
        Step& s = add("testFailoverStart", "recovery", "testFailoverStart",
                      [] { return rq::testFailoverStart(SAA2, kTargets); });
        s.outcome = {0, each("TargetDevice", kTargets, "snapshot"), kTestStartAndFailover, kSplit,
                     kTestFiles};
    }
    add("discoverDevices, targets under test", "recovery", "discoverDevices", devices2).outcome = {
        0, each("TargetDevice", kTargets, "snapshot"), {}, kSplit, kTestFiles};
    // The rerun finds no saved state and answers alike.
    {
        Step& s = add("testFailoverStop", "recovery", "testFailoverStop",
                      [] { return rq::testFailoverStop(SAA2, kTargets); });
        s.outcome = {0, each("TargetDevice", kTargets, "Success"), kTestStop, kProtected,
                     kCycleFiles};
    }
    // The rerun finds the group pairs as plain pairs (pattern 1): nothing to do.
    {
        Step& s = add("prepareFailover", "primary", "prepareFailover",
                      [] { return rq::prepareFailover(SAA1, kSources); });
        s.outcome = {0,
                     each("SourceDevice", kSources, "Success"),
                     {"Vekrc_separate -atg G3 -wait -arrayname Array01",
                      "Vekrc_separate -atg G3 -wait -arrayname Array01 -force",
                      "Vekrc_atg -remove -atg G3 -mv a1 -mvflg ld",
                      "Vekrc_atg -remove -atg G3 -mv a2 -mvflg ld",
                      "Vekrc_atg -remove -atg G3 -mv a3 -mvflg ld",
                      "Vekrc_atg -delete -atg G3 -arrayname Array01",
                      "Vekrc_separate -atg G5 -wait -arrayname Array01",
                      "Vekrc_separate -atg G5 -wait -arrayname Array01 -force -jnldata all",
                      "Vekrc_atg -removejnl -atg G5 -jbv -jbuf",
                      "Vekrc_atg -remove -atg G5 -mv j1 -mvflg ld",
                      "Vekrc_atg -delete -atg G5 -arrayname Array01"},
                     kReleased,
                     kCycleFiles};
    }
    // The rerun finds every swapped device on top and the cascaded target
    // read-write: no command.
    {
        Step& s = add("failover (swap)", "recovery", "failover",
                      [] { return rq::failover(SAA2, kTargets); });
        s.outcome = {
            0,
            each("TargetDevice", kTargets, "read-write"),
            {"Vekrc_swap -mv p1 -mvflg ld -rv q1 -rvflg ld",
             "Vekrc_replicate -mv q1 -mvflg ld -rv p1 -rvflg ld -cpmode sync",
             "Vekrc_replicate -mv a1 -mvflg ld -rv b1 -rvflg ld -cpmode sync -wait",
             "Vekrc_swap -mv a1 -mvflg ld -rv b1 -rvflg ld",
             "Vekrc_atg -create -atg G3 -arrayname Array02 -linkarrayname Array01",
             "Vekrc_atg -add -atg G3 -mv b1 -mvflg ld -rv a1 -rvflg ld",
             "Vekrc_replicate -mv a2 -mvflg ld -rv b2 -rvflg ld -cpmode sync -wait",
             "Vekrc_swap -mv a2 -mvflg ld -rv b2 -rvflg ld",
             "Vekrc_atg -add -atg G3 -mv b2 -mvflg ld -rv a2 -rvflg ld",
             "Vekrc_replicate -mv a3 -mvflg ld -rv b3 -rvflg ld -cpmode sync -wait",
             "Vekrc_swap -mv a3 -mvflg ld -rv b3 -rvflg ld",
             "Vekrc_atg -add -atg G3 -mv b3 -mvflg ld -rv a3 -rvflg ld",
             "Vekrc_replicate -atg G3 -cpmode semi",
             "Vekrc_replicate -mv j1 -mvflg ld -rv k1 -rvflg ld -cpmode sync -wait",
             "Vekrc_swap -mv j1 -mvflg ld -rv k1 -rvflg ld",
             "Vekrc_atg -create -atg G5 -arrayname Array02 -linkarrayname Array01",
             "Vekrc_atg -addjnl -atg G5 -mvjbv jv11 -rvjbv jv01 -mvjbufcap 2048 -rvjbufcap "
             "1024",
             "Vekrc_atg -add -atg G5 -mv k1 -mvflg ld -rv j1 -rvflg ld",
             "Vekrc_separate -mv c2 -mvflg ld -rv c3 -rvflg ld -rvacc rw -wait"},
            kSwapped,
            kCycleFiles};
    }
    // The swapped sources are RVs now (127, Success); only the cascade's remote
    // pair is taken apart. The rerun finds c1 with its local pair alone, a tree
    // of no pattern: 2009.
    {
        Step& s = add("prepareReverseReplication", "primary", "prepareReverseReplication",
                      [] { return rq::prepareReverseReplication(SAA1, SAA2, kSources); });
        s.outcome = {0,
                     each("Device", kSources, "Success"),
                     {"Vekrc_pair -unpair -mv c2 -mvflg ld -rv c3 -rvflg ld"},
                     kTakenApart,
                     kCycleFiles};
        std::vector<std::string> again = each("Device", kSources, "Success");
        again.back() = "Device (0105)c1 2009";
        s.rerun = Outcome{0, again, {}, kTakenApart, kCycleFiles};
    }
    // The swapped targets are top volumes already (127, Success), except k1,
    // whose group the swap left unstarted: its pair is in G5 with the RV
    // read-only, so the group is started. The cascade is paired again from
    // pattern.ini. The rerun finds c3 on top of a pattern-2 tree: 127 too.
    {
        Step& s = add("reverseReplication", "recovery", "reverseReplication",
                      [] { return rq::reverseReplication(SAA2, SAA1, kTargets); });
        s.outcome = {0,
                     each("Device", kTargets, "Success"),
                     {"Vekrc_replicate -atg G5 -cpmode jnl",
                      "Vekrc_pair -pair -mv c4 -mvflg ld -rv c1 -rvflg ld",
                      "Vekrc_replicate -mv c4 -mvflg ld -rv c1 -rvflg ld -cpmode bg"},
                     kReversed,
                     kCycleFiles};
    }
    // Every pass of a cascade refreshes its top copy: the rerun replicates and
    // separates c3 > c4 again and answers alike.
    {
        Step& s = add("syncOnce", "recovery", "syncOnce",
                      [] { return rq::syncOnce(SAA2, SAA1, kTargets); });
        s.outcome = {0,
                     syncAnswers("inProgress"),
                     {"Vekrc_separate -mv c3 -mvflg ld -rv c4 -rvflg ld -wait"},
                     kSynced,
                     kCycleFiles};
        s.rerun = Outcome{0,
                          syncAnswers("inProgress"),
                          {"Vekrc_replicate -mv c3 -mvflg ld -rv c4 -rvflg ld",
                           "Vekrc_separate -mv c3 -mvflg ld -rv c4 -rvflg ld -wait"},
                          kSynced,
                          kCycleFiles};
        s.after = [&syncIds](const AdapterRun& r) { syncIds = syncIdsOf(r); };
    }
    add("querySyncStatus, copies running", "recovery", "querySyncStatus", query).outcome = {
        0, syncAnswers("inProgress"), {}, kSynced, kCycleFiles};
    {
        Step& s = add("querySyncStatus, copies done", "recovery", "querySyncStatus", query);
        s.outcome = {0, syncAnswers("complete"), {}, kCopied, kCycleFiles};
        s.before = [this] { finishCopies(); };
    }
    add("discoverDevices, new direction, recovery site", "recovery", "discoverDevices", devices2)
        .outcome = {0, pairsOf("SourceDevice", kTargets, kSources), {}, kCopied, kCycleFiles};
    add("discoverDevices, new direction, protected site", "primary", "discoverDevices", devices1)
        .outcome = {0, each("TargetDevice", kSources, "ok"), {}, kCopied, kCycleFiles};
    runCycle();
}

}  // namespace
