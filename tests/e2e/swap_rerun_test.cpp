// Reruns of the swap failover on the protection cycle's two sites, after a
// first run that stopped between the swap and the new replication: the rerun
// starts what is missing (the pair's or the re-created group's replication)
// and answers by its outcome, and never commands over a replica that has
// become writable since.
#include <csignal>
#include <string>
#include <vector>

#include "model/state.h"
#include "reverse_fixture.h"
#include "swap_fixture.h"

namespace {

using e2e::AdapterRun;
using swaptest::Answer;

// Keys have the form (ldn)name. kGroupTargets are G3's replicas b1..b3, and kK1 is the replica of
// the journal group G5.
const std::vector<std::string> kQ1 = {"(0200)q1"};
const std::vector<std::string> kGroupTargets = {"(0201)b1", "(0202)b2", "(0203)b3"};
const std::vector<std::string> kK1 = {"(0204)k1"};

// This is the reverse replication of the swapped q1 -> p1 pair, without -wait. The reruns below
// expect exactly this string as their only change run.
const std::string C3 = "Vekrc_replicate -mv q1 -mvflg ld -rv p1 -rvflg ld -cpmode sync";
std::string replicateGroup(const std::string& g, const std::string& mode) {
    return "Vekrc_replicate -atg " + g + " -cpmode " + mode;
}

// Pairs every key with the same result, in the order of keys, which is the order answers() is
// compared in.
std::vector<Answer> each(const std::vector<std::string>& keys, const std::string& result) {
    std::vector<Answer> out;
    for (const std::string& k : keys) out.push_back({k, result});
    return out;
}

// The cycle's arrays (p1 -> q1, G3 = a1..a3 -> b1..b3, G5 = j1 -> k1, the
// cascade) after a test failover of every target on the recovery site and
// prepareFailover of every source on the protected site: atg.ini records G3
// and G5, the group pairs are released from their groups.
class SwapRerun : public revtest::ReverseCycleTest {
protected:
    // Order matters: DPS is set before the test failover records atg.ini on the recovery site, and
    // prepareFailover on the protected site then releases the pairs. A fatal assertion in SetUp
    // keeps gtest from running the test body on a state that was not prepared.
    void SetUp() override {
        ReverseCycleTest::SetUp();
        setConfig(swaptest::DPS, "true");
        testStartAndStop(revtest::kTargets);
        site = "primary";
        const AdapterRun prepared = runCommand(
            "prepareFailover", requests::prepareFailover(revtest::SAA1, revtest::kSources));
        ASSERT_EQ(prepared.exitCode, 0) << prepared.responseText;
    }
    std::string request(const std::vector<std::string>& keys) const {
        return requests::failover(revtest::SAA2, keys);
    }
    // SetUp leaves site set to primary, so every failover switches back to the recovery site
    // first.
    AdapterRun failover(const std::vector<std::string>& keys) {
        site = "recovery";
        return runCommand("failover", request(keys));
    }
    // A final newline is added when it is missing, so the fault starts a line of its own. An empty
    // state gets no newline, and the fault becomes its first line.
    void addFault(const std::string& line) {
        std::string s = e2e::readText(statePath());
        if (!s.empty() && s.back() != '\n') s += '\n';
        writeState(s + line + "\n");
    }
    // The pair's replica made read-write in both records, or (rvSideOnly) in
    // the replica array's record alone, as the other site may do.
    void openReplica(const std::string& mv, const std::string& rv, bool rvSideOnly) {
        // Every pair with this mv and rv is changed. With rvSideOnly, only the Rv side's copy from
        // sideOf is edited and written back with setSide, and the pair's own rvAccess stays as it
        // was.
        editState([&](veksim::State& s) {
            for (veksim::Pair& p : s.pairs) {
                if (p.mv != mv || p.rv != rv) continue;
                if (rvSideOnly) {
                    veksim::PairSide v = veksim::sideOf(p, veksim::Side::Rv);
                    v.rvAccess = veksim::RvAccess::ReadWrite;
                    veksim::setSide(p, veksim::Side::Rv, v);
                } else {
                    p.rvAccess = veksim::RvAccess::ReadWrite;
                }
            }
        });
    }
};

bool replicates(const AdapterRun& r, const std::string& mv, const std::string& rv) {
    return swaptest::pairField(r, mv, rv, "activity") == "replicate";
}

TEST_F(SwapRerun, SwappedPairWithoutItsReplicationGetsItInTheRerun) {
    struct Case {
        const char* what;
        // Both faults have count=1, so only the first run is hit. It answers 2014 with the pair
        // already swapped to q1 -> p1 but not replicating, and the rerun runs C3 alone.
        std::string fault;  // of the first run only
    } cases[] = {
        {"the replication from the new MV fails",
         "fault tool=Vekrc_replicate arg=-mv arg=q1 count=1"},
        {"the swap acts without saying so", "fault tool=Vekrc_swap mode=nosuccess count=1"},
    };
    // The state left by SetUp is saved once and restored for each case, so the swap and the faults
    // of one case do not reach the next.
    const std::string start = e2e::readText(statePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeState(start);
        addFault(c.fault);
        AdapterRun r = failover(kQ1);
        ASSERT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_EQ(r.answers("FailoverResults"), each(kQ1, "2014"));
        ASSERT_TRUE(swaptest::pairRecord(r, "q1", "p1")) << r.state;
        EXPECT_FALSE(replicates(r, "q1", "p1"));

        r = failover(kQ1);
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_EQ(r.changeRuns(), std::vector<std::string>{C3});
        EXPECT_EQ(r.answers("FailoverResults"), each(kQ1, "rw"));
        EXPECT_TRUE(replicates(r, "q1", "p1")) << r.state;
        // Opening, promotion and exposure lines, as for a device swapped now.
        EXPECT_EQ(swaptest::linesAbout(r, "(0200)q1").size(), 12u);

        // Once it replicates, a further run finds nothing to do.
        r = failover(kQ1);
        EXPECT_TRUE(r.changeRuns().empty());
        EXPECT_EQ(r.answers("FailoverResults"), each(kQ1, "rw"));
    }
}

TEST_F(SwapRerun, RunKilledAfterTheSwapIsFinishedByTheRerun) {
    // The hang fault stops Vekrc_replicate after the swap until the adapter is killed. 128 +
    // SIGKILL is the exit code of a process killed by that signal, which is 137 where SIGKILL is
    // 9.
    addFault("fault tool=Vekrc_replicate arg=-mv arg=q1 mode=hang count=1");
    site = "recovery";
    e2e::HungTool hung;
    const AdapterRun killed = runUntilHangThenKill("failover", request(kQ1), SIGKILL, &hung);
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL);
    EXPECT_EQ(hung.tool, "Vekrc_replicate");
    // The rerun starts only after the hung tool's process has ended, and this expectation fails if
    // it does not end in time.
    EXPECT_TRUE(testsupport::waitUntilProcessEnds(hung.pid, 60));

    const AdapterRun r = failover(kQ1);
    EXPECT_EQ(r.exitCode, 0) << r.trace;
    EXPECT_EQ(r.changeRuns(), std::vector<std::string>{C3});
    EXPECT_EQ(r.answers("FailoverResults"), each(kQ1, "rw"));
    EXPECT_TRUE(replicates(r, "q1", "p1")) << r.state;
}

TEST_F(SwapRerun, WholeGroupThatDoesNotReplicateIsStartedInTheRerun) {
    struct Case {
        // In the G3 cases, the device whose turn completes the group starts its replication and so
        // gets 2014. The reordered case shows that this is the last key asked, not b3 by name.
        const char* what;
        std::vector<std::string> keys;
        const char* reversion;  // ReversionReplication/Pattern3-2
        std::string fault;      // of the first run only
        std::vector<Answer> first;
        std::vector<std::string> rerunRuns;
        std::string group, mv, rv;
        bool replicatesAfter;
    } cases[] = {
        {"semi-synchronous group, its replication failed",
         kGroupTargets,
         "off",
         "fault tool=Vekrc_replicate arg=-atg arg=G3 count=1",
         {{"(0201)b1", "rw"}, {"(0202)b2", "rw"}, {"(0203)b3", "2014"}},
         {replicateGroup("G3", "semi")},
         "G3",
         "b2",
         "a2",
         true},
        {"the cycle's targets: only the device that completes G3 gets its start's error",
         revtest::kTargets,
         "off",
         "fault tool=Vekrc_replicate arg=-atg arg=G3 count=1",
         {{"(0200)q1", "rw"},
          {"(0201)b1", "rw"},
          {"(0202)b2", "rw"},
          {"(0203)b3", "2014"},
          {"(0204)k1", "rw"},
          {"(0205)c3", "rw"}},
         {replicateGroup("G3", "semi")},
         "G3",
         "b1",
         "a1",
         true},
        {"G3's devices in another order: the last one asked completes it",
         {"(0203)b3", "(0201)b1", "(0202)b2"},
         "off",
         "fault tool=Vekrc_replicate arg=-atg arg=G3 count=1",
         {{"(0203)b3", "rw"}, {"(0201)b1", "rw"}, {"(0202)b2", "2014"}},
         {replicateGroup("G3", "semi")},
         "G3",
         "b3",
         "a3",
         true},
        {"journal group with the reversion on, its replication failed",
         kK1,
         "on",
         "fault tool=Vekrc_replicate arg=-atg arg=G5 count=1",
         each(kK1, "2014"),
         {replicateGroup("G5", "jnl")},
         "G5",
         "k1",
         "j1",
         true},
        {"journal group with the reversion off: separated as configured",
         kK1,
         "off",
         "",
         each(kK1, "rw"),
         {},
         "G5",
         "k1",
         "j1",
         false},
    };
    const std::string start = e2e::readText(statePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeState(start);
        // An empty fault is skipped, because addFault would otherwise append an empty line.
        if (!c.fault.empty()) addFault(c.fault);
        // Set on every pass: with the reversion off, G5 stays separated after re-creation, so the
        // rerun runs nothing and replicatesAfter is false.
        setConfig(swaptest::REVERSION5, c.reversion);
        AdapterRun r = failover(c.keys);
        ASSERT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_EQ(r.answers("FailoverResults"), c.first);
        // After the first run, the member pair already belongs to the group but does not
        // replicate.
        EXPECT_EQ(swaptest::pairField(r, c.mv, c.rv, "atg"), c.group) << r.state;
        EXPECT_FALSE(replicates(r, c.mv, c.rv));

        r = failover(c.keys);
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_EQ(r.changeRuns(), c.rerunRuns);
        EXPECT_EQ(r.answers("FailoverResults"), each(c.keys, "rw"));
        EXPECT_EQ(replicates(r, c.mv, c.rv), c.replicatesAfter) << r.state;
        EXPECT_EQ(swaptest::groupField(r, c.group, "array"), "Array02") << r.state;
        // A group counts as replicating when its state is anything but separated, so this must
        // agree with replicatesAfter.
        EXPECT_EQ(swaptest::groupField(r, c.group, "state") != "separated", c.replicatesAfter)
            << r.state;
    }
}

TEST_F(SwapRerun, JournalGroupCutShortBeforeItsJournalGetsItInTheRerun) {
    // The rerun adds the journal before it adds k1 -> j1 to G5, and it replicates G5 only with the
    // reversion on. In the JournalGone case k1 is already in G5, so only the journal is added.
    const std::string addJournal =
        "Vekrc_atg -addjnl -atg G5 -mvjbv jv11 -rvjbv jv01 -mvjbufcap 2048 -rvjbufcap 1024";
    const std::string addK1 = "Vekrc_atg -add -atg G5 -mv k1 -mvflg ld -rv j1 -rvflg ld";
    enum class Cut { Kill, Failure, JournalGone };
    struct Case {
        const char* what;
        Cut cut;
        const char* reversion;  // ReversionReplication/Pattern3-2
        std::vector<std::string> rerunRuns;
        bool replicatesAfter;
    } cases[] = {
        {"killed at the journal's addition", Cut::Kill, "off", {addJournal, addK1}, false},
        {"the journal's addition failing", Cut::Failure, "off", {addJournal, addK1}, false},
        {"killed there, reversion on",
         Cut::Kill,
         "on",
         {addJournal, addK1, replicateGroup("G5", "jnl")},
         true},
        // As an earlier version's rerun left it: k1 added to G5, no journal.
        {"the group holding its pair without the journal",
         Cut::JournalGone,
         "off",
         {addJournal},
         false},
    };
    const std::string start = e2e::readText(statePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeState(start);
        setConfig(swaptest::REVERSION5, c.reversion);
        if (c.cut == Cut::Kill) {
            addFault("fault tool=Vekrc_atg arg=-addjnl arg=-atg arg=G5 mode=hang count=1");
            site = "recovery";
            // Killed while the journal addition hangs, so G5 sits on Array02 without a journal, as
            // the block below asserts.
            const AdapterRun killed = runUntilHangThenKill("failover", request(kK1), SIGKILL);
            ASSERT_EQ(killed.exitCode, 128 + SIGKILL);
        } else if (c.cut == Cut::Failure) {
            addFault("fault tool=Vekrc_atg arg=-addjnl arg=-atg arg=G5 count=1");
            const AdapterRun failed = failover(kK1);
            ASSERT_EQ(failed.exitCode, 0) << failed.trace;
            EXPECT_EQ(failed.answers("FailoverResults"), each(kK1, "2014"));
        } else {
            const AdapterRun swapped = failover(kK1);
            ASSERT_EQ(swapped.answers("FailoverResults"), each(kK1, "rw"));
            // Clears all four journal fields of G5 after a complete run, which gives the state of
            // k1 in G5 without a journal.
            editState([](veksim::State& s) {
                for (veksim::AtGroup& g : s.atgs) {
                    if (g.name != "G5") continue;
                    g.jbvMv.clear();
                    g.jbvRv.clear();
                    g.jbufMv.clear();
                    g.jbufRv.clear();
                }
            });
        }
        // The group is on this side, without its journal.
        {
            // An AdapterRun holding only the state file lets groupField read the state between
            // runs.
            AdapterRun was;
            was.state = e2e::readText(statePath());
            ASSERT_EQ(swaptest::groupField(was, "G5", "array"), "Array02") << was.state;
            ASSERT_EQ(swaptest::groupField(was, "G5", "jbv_mv"), "") << was.state;
        }

        const AdapterRun r = failover(kK1);
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_EQ(r.changeRuns(), c.rerunRuns);
        EXPECT_EQ(r.answers("FailoverResults"), each(kK1, "rw"));
        // The rerun's journal is the one named in addJournal, with jv11 as the MV volume and jv01
        // as the RV volume.
        EXPECT_EQ(swaptest::groupField(r, "G5", "jbv_mv"), "jv11") << r.state;
        EXPECT_EQ(swaptest::groupField(r, "G5", "jbv_rv"), "jv01") << r.state;
        EXPECT_EQ(swaptest::pairField(r, "k1", "j1", "atg"), "G5") << r.state;
        EXPECT_EQ(replicates(r, "k1", "j1"), c.replicatesAfter) << r.state;
    }
}

TEST_F(SwapRerun, JournalRecordCutShortIsAnsweredBeforeAnyCommand) {
    const std::string whole = e2e::readText(traceDir() + "/atg.ini");
    // atg.ini cut at a line end before one of G5's journal keys.
    const auto cutBefore = [&whole](const std::string& key) {
        const std::size_t at = whole.find(key + "=");
        return at == std::string::npos ? std::string() : whole.substr(0, at);
    };
    struct Case {
        const char* what;
        std::string atgIni;
    } cases[] = {
        {"without any journal key", cutBefore("Con_JBVName")},
        {"with the concentrator's volume only", cutBefore("Con_JNL-BUF")},
        {"without the distributor's buffer", cutBefore("Dis_JNL-BUF")},
    };
    const std::string start = e2e::readText(statePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.atgIni.empty()) << whole;
        writeState(start);
        e2e::writeText(traceDir() + "/atg.ini", c.atgIni);
        const AdapterRun r = failover(revtest::kTargets);
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        std::vector<Answer> expected = each(revtest::kTargets, "rw");
        // Index 4 is (0204)k1, the G5 device. Every other target, from q1 to c3, is still answered
        // rw.
        expected[4].second = "2014";
        EXPECT_EQ(r.answers("FailoverResults"), expected);
        for (const std::string& run : r.changeRuns()) {
            // Each run is padded with a trailing space, so a name at its very end still matches
            // with a space on both sides. No command may name j1, k1 or G5.
            for (const char* name : {" j1 ", " k1 ", " G5 "})
                EXPECT_EQ((run + " ").find(name), std::string::npos) << run;
        }
        // The old pair keeps its journal copy mode, G5 is not re-created, and atg.ini stays
        // exactly as it was written.
        EXPECT_EQ(swaptest::pairField(r, "j1", "k1", "cc"), "jnl") << r.state;
        EXPECT_FALSE(swaptest::stateHasGroup(r, "G5")) << r.state;
        EXPECT_EQ(e2e::readText(traceDir() + "/atg.ini"), c.atgIni);
    }
}

TEST_F(SwapRerun, WritableReplicaIsAnsweredWithAnErrorAndLeftAlone) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        std::string fault;  // of the first run: stops before the replication
        std::string mv, rv;
        bool rvSideOnly;
    } cases[] = {
        {"pair, replica writable in both records", kQ1,
         "fault tool=Vekrc_replicate arg=-mv arg=q1 count=1", "q1", "p1", false},
        {"pair, replica writable in its own array's record", kQ1,
         "fault tool=Vekrc_replicate arg=-mv arg=q1 count=1", "q1", "p1", true},
        {"group, one member's replica writable", kGroupTargets,
         "fault tool=Vekrc_replicate arg=-atg arg=G3 count=1", "b2", "a2", false},
    };
    const std::string start = e2e::readText(statePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeState(start);
        addFault(c.fault);
        const AdapterRun first = failover(c.keys);
        ASSERT_EQ(first.exitCode, 0) << first.trace;
        // The replica is opened after the first run has stopped before the reverse replication, so
        // the rerun meets a writable replica.
        openReplica(c.mv, c.rv, c.rvSideOnly);
        const std::string before = e2e::readText(statePath());

        const AdapterRun r = failover(c.keys);
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        // gtest streams the message only when the expectation fails, so front() is called only on
        // a non-empty list.
        EXPECT_TRUE(r.changeRuns().empty()) << r.changeRuns().front();
        // In the group case, one writable member makes all three keys 2014.
        EXPECT_EQ(r.answers("FailoverResults"), each(c.keys, "2014"));
        // The lambda wraps the state saved before the rerun in an AdapterRun, so the replication
        // view can be compared before and after. The rerun must leave it unchanged.
        EXPECT_EQ(revtest::replication(r), [&] {
            AdapterRun was;
            was.state = before;
            return revtest::replication(was);
        }());
    }
}

}  // namespace
