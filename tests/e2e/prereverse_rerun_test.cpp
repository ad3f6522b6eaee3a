// prepareReverseReplication run again after a run killed while it took an AT
// group apart: the pairs already out of the group are still unpaired from both
// sides and the emptied group is still deleted, from the removal record that
// the killed run left in the trace folder.
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "reverse_fixture.h"
#include "work_file_damage.h"

namespace {

using namespace revtest;

const std::vector<std::string> kGroupSources = {"(0101)a1", "(0102)a2", "(0103)a3"};

struct PrepareRerunCase {
    const char* name;
    const char* hang;  // the fault line whose tool run the killed run hangs in
    std::vector<std::string> rerunDevices;
    std::vector<std::string> rerunChanges;
    std::vector<std::string> rerunAnswers;
    bool groupStays;  // G3 is still on Array01 afterwards
};

const std::vector<std::string> kRestOfGroup = {
    "Vekrc_separate -atg G3 -wait -arrayname Array01",
    "Vekrc_separate -atg G3 -wait -arrayname Array01 -force",
    "Vekrc_atg -remove -atg G3 -mv a2 -mvflg ld",
    "Vekrc_pair -unpair -mv a2 -mvflg ld -rv b2 -rvflg ld",
    "Vekrc_atg -remove -atg G3 -mv a3 -mvflg ld",
    "Vekrc_pair -unpair -mv a3 -mvflg ld -rv b3 -rvflg ld",
    "Vekrc_atg -delete -atg G3 -arrayname Array01",
};

std::vector<std::string> unpairA1ThenRest() {
    std::vector<std::string> v = {"Vekrc_pair -unpair -mv a1 -mvflg ld -rv b1 -rvflg ld"};
    v.insert(v.end(), kRestOfGroup.begin(), kRestOfGroup.end());
    return v;
}

const std::vector<PrepareRerunCase>& prepareRerunCases() {
    static const std::vector<PrepareRerunCase> cases = {
        {"FirstPairOutNotUnpaired",
         "fault tool=Vekrc_pair arg=-unpair arg=-mv arg=a1 count=1 mode=hang",
         kGroupSources,
         unpairA1ThenRest(),
         {"(0101)a1 Success", "(0102)a2 Success", "(0103)a3 Success"},
         false},
        {"EveryPairOutLastNotUnpaired",
         "fault tool=Vekrc_pair arg=-unpair arg=-mv arg=a3 count=1 mode=hang",
         kGroupSources,
         {"Vekrc_atg -delete -atg G3 -arrayname Array01",
          "Vekrc_pair -unpair -mv a3 -mvflg ld -rv b3 -rvflg ld"},
         {"(0101)a1 Success", "(0102)a2 Success", "(0103)a3 Success"},
         false},
        {"EmptiedGroupNotDeleted",
         "fault tool=Vekrc_atg arg=-delete count=1 mode=hang",
         kGroupSources,
         {"Vekrc_atg -delete -atg G3 -arrayname Array01"},
         {"(0101)a1 Success", "(0102)a2 Success", "(0103)a3 Success"},
         false},
        // The group still holds pairs that this request does not name: it stays.
        {"OnlyThePairOutRequested",
         "fault tool=Vekrc_pair arg=-unpair arg=-mv arg=a1 count=1 mode=hang",
         {"(0101)a1"},
         {"Vekrc_pair -unpair -mv a1 -mvflg ld -rv b1 -rvflg ld"},
         {"(0101)a1 Success"},
         true},
    };
    return cases;
}

class PrepareRerun : public ReverseCycleTest {
protected:
    // prepareReverseReplication of G3 after the failover, killed in the hung run.
    void runKilled(const std::string& hangLine,
                   const std::vector<std::string>& devices = kGroupSources) {
        writeState(afterFailoverState() + hangLine + "\n");
        site = "primary";
        e2e::HungTool hung;
        const AdapterRun killed = runUntilHangThenKill(
            "prepareReverseReplication", requests::prepareReverseReplication(SAA1, SAA2, devices),
            SIGKILL, &hung);
        ASSERT_EQ(killed.exitCode, 128 + SIGKILL);
        ASSERT_TRUE(testsupport::waitUntilProcessEnds(hung.pid, 60));
    }
    static std::vector<std::string> groupPairsAndGroups(const AdapterRun& r,
                                                        const std::vector<std::string>& names = {
                                                            "mv=a1 ", "mv=a2 ", "mv=a3 ",
                                                            "atg name=G3 "}) {
        std::vector<std::string> out;
        for (const std::string& line : replication(r))
            for (const std::string& name : names)
                if (line.find(name) != std::string::npos) out.push_back(line);
        return out;
    }
};

class PrepareRerunTable : public PrepareRerun,
                          public ::testing::WithParamInterface<PrepareRerunCase> {};

TEST_P(PrepareRerunTable, FinishesTheUnpairAndTheDelete) {
    const PrepareRerunCase& c = GetParam();
    runKilled(c.hang);
    if (HasFatalFailure()) return;
    const AdapterRun rerun = prepareReverse(c.rerunDevices);
    EXPECT_EQ(rerun.exitCode, 0) << rerun.responseText;
    EXPECT_EQ(rerun.changeRuns(), c.rerunChanges);
    EXPECT_EQ(answers(rerun, "PrepareReverseReplicationResults"), c.rerunAnswers);
    const std::vector<std::string> left = groupPairsAndGroups(rerun);
    if (c.groupStays) {
        // a2 and a3 with their group as the failover left them.
        ASSERT_EQ(left.size(), 3u) << testing::PrintToString(left);
        EXPECT_EQ(left[2].rfind("atg name=G3 array=Array01", 0), 0u) << left[2];
        EXPECT_NE(readText(traceDir() + "/prereverse.ini").find("[Array01 G3]"), std::string::npos);
    } else {
        // No record of either side of the old pairs and no group.
        EXPECT_EQ(left, std::vector<std::string>{});
        EXPECT_EQ(readText(traceDir() + "/prereverse.ini").find("G3"), std::string::npos);
    }
    // A further run finds nothing to take up.
    const AdapterRun again = prepareReverse(c.rerunDevices);
    EXPECT_EQ(again.exitCode, 0) << again.responseText;
    EXPECT_EQ(again.changeRuns(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Killed, PrepareRerunTable, ::testing::ValuesIn(prepareRerunCases()),
                         [](const ::testing::TestParamInfo<PrepareRerunCase>& info) {
                             return std::string(info.param.name);
                         });

// A removal record that does not read back names no group for sure: the pair it
// names gets no command and the group's error code, the rest of the group goes
// as usual.
TEST_F(PrepareRerun, DamagedRemovalRecordCommandsNothingOverItsPair) {
    runKilled("fault tool=Vekrc_pair arg=-unpair arg=-mv arg=a1 count=1 mode=hang");
    if (HasFatalFailure()) return;
    const std::string path = traceDir() + "/prereverse.ini";
    std::string text = readText(path);
    const std::size_t at = text.find("Pattern=3");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 9, "Pattern=x");
    e2e::writeText(path, text);

    const AdapterRun rerun = prepareReverse(kGroupSources);
    EXPECT_EQ(rerun.exitCode, 0) << rerun.responseText;
    EXPECT_EQ(rerun.changeRuns(), kRestOfGroup);
    EXPECT_EQ(answers(rerun, "PrepareReverseReplicationResults"),
              (std::vector<std::string>{"(0101)a1 2011", "(0102)a2 Success", "(0103)a3 Success"}));
    const std::vector<std::string> left = groupPairsAndGroups(rerun);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("pair mv=a1 rv=b1 activity=separate", 0), 0u) << left[0];
}

// Killed inside G3's removal: a1 out of the group and unpaired, a2 out of it but
// still paired. The record file is then replaced by one the strict reader
// refuses: no device of the group is taken for a plain pair, each is answered
// 2011 with no command, and the file is kept as planted.
TEST_F(PrepareRerun, RefusedRemovalRecordFileCommandsNothing) {
    runKilled("fault tool=Vekrc_pair arg=-unpair arg=-mv arg=a2 count=1 mode=hang");
    if (HasFatalFailure()) return;
    const std::string path = traceDir() + "/prereverse.ini";
    const std::string whole = readText(path);
    ASSERT_NE(whole.find("gone_a1=b1\n"), std::string::npos) << whole;
    ASSERT_NE(whole.find("pair_a2=b2\n"), std::string::npos) << whole;
    const std::string killedState = readText(statePath());
    for (const testsupport::WorkFileDamage& d : testsupport::workFileDamages()) {
        if (!d.refused) continue;
        SCOPED_TRACE(d.what);
        writeState(killedState);
        std::filesystem::remove_all(traceDir());
        std::filesystem::create_directories(traceDir());
        d.plant(path, whole);
        const auto planted = std::filesystem::symlink_status(path).type();
        const AdapterRun rerun = prepareReverse(kGroupSources);
        EXPECT_EQ(rerun.exitCode, 0) << rerun.responseText;
        EXPECT_EQ(rerun.changeRuns(), std::vector<std::string>{});
        EXPECT_EQ(answers(rerun, "PrepareReverseReplicationResults"),
                  (std::vector<std::string>{"(0101)a1 2011", "(0102)a2 2011", "(0103)a3 2011"}));
        EXPECT_TRUE(rerun.traceHas("prereverse.ini cannot be used: ")) << rerun.trace;
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), planted);
        if (planted == std::filesystem::file_type::symlink)
            testsupport::expectWholeKept(path, testsupport::linkTarget(path), whole);
    }
}

// Killed inside G3's removal as above; the record is then changed so that its
// keys disagree with its name, or a name is held twice. Neither leaves sure
// whose record it is, or which copy holds: a1 and a2 are never taken for a
// plain pair or a pairless device, nothing is commanded for them, and the file
// is kept as planted.
TEST_F(PrepareRerun, MisnamedOrRepeatedRecordCommandsNothingOverItsPairs) {
    runKilled("fault tool=Vekrc_pair arg=-unpair arg=-mv arg=a2 count=1 mode=hang");
    if (HasFatalFailure()) return;
    const std::string path = traceDir() + "/prereverse.ini";
    const std::string whole = readText(path);
    const std::string pairLine = "pair_a2=b2\n";
    ASSERT_EQ(whole.rfind("[Array01 G3]\nArray=Array01\n", 0), 0u) << whole;
    ASSERT_NE(whole.find(pairLine), std::string::npos) << whole;
    std::string otherArray = whole;
    otherArray.replace(otherArray.find("Array=Array01"), 13, "Array=Array02");
    std::string keyTwice = whole;
    keyTwice.insert(keyTwice.find(pairLine), pairLine);
    const struct {
        const char* what;
        std::string text;
        const char* trace;
    } cases[] = {
        {"its keys name another array", otherArray,
         "prereverse.ini [Array01 G3] is damaged: Array(Array02) Group(G3) pair_a2(b2)"},
        {"its section twice", whole + whole,
         "prereverse.ini cannot be used: damaged, line 8: a second section [Array01 G3]"},
        {"its pair twice", keyTwice, "cannot be used: damaged, line 8: a second key pair_a2 in"},
    };
    const std::string killedState = readText(statePath());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeState(killedState);
        std::filesystem::remove_all(traceDir());
        std::filesystem::create_directories(traceDir());
        e2e::writeText(path, c.text);
        const AdapterRun rerun = prepareReverse(kGroupSources);
        EXPECT_EQ(rerun.exitCode, 0) << rerun.responseText;
        EXPECT_EQ(rerun.changeRuns(), std::vector<std::string>{});
        EXPECT_EQ(answers(rerun, "PrepareReverseReplicationResults"),
                  (std::vector<std::string>{"(0101)a1 2011", "(0102)a2 2011", "(0103)a3 2011"}));
        EXPECT_TRUE(rerun.traceHas(c.trace)) << rerun.trace;
        EXPECT_EQ(readText(path), c.text);
    }
}

// Records that are not this run's to take up, beside the plain pair p1 -> q1
// (separated by the failover): they never make it a group's pair unpaired
// from both sides. One of another array, or of a group that is not on the
// array and that no run of the adapter deleted (an earlier cycle's), does not
// apply; the previous version's record names no array, so p1 gets 2011 and no
// command.
struct StaleRecordCase {
    const char* name;
    const char* record;
    std::vector<std::string> changes;
    const char* answer;
};

const std::vector<std::string> kPlainP1 = {
    "Vekrc_pair -unpair -mv p1 -mvflg ld -rv q1 -rvflg ld -force mv"};

class PrepareStaleRecord : public PrepareRerun,
                           public ::testing::WithParamInterface<StaleRecordCase> {};

TEST_P(PrepareStaleRecord, NeverTakesAPlainPairForAGroupPair) {
    const StaleRecordCase& c = GetParam();
    writeState(afterFailoverState());
    e2e::writeText(traceDir() + "/prereverse.ini", c.record);
    const AdapterRun r = prepareReverse({"(0100)p1"});
    EXPECT_EQ(r.exitCode, 0) << r.responseText;
    EXPECT_EQ(r.changeRuns(), c.changes);
    EXPECT_EQ(answers(r, "PrepareReverseReplicationResults"),
              std::vector<std::string>{std::string("(0100)p1 ") + c.answer});
    EXPECT_EQ(readText(traceDir() + "/prereverse.ini"), c.record);
}

INSTANTIATE_TEST_SUITE_P(
    Stale, PrepareStaleRecord,
    ::testing::Values(
        StaleRecordCase{"OtherArray",
                        "[Array03 G3]\nArray=Array03\nGroup=G3\nPattern=3\nJournal=0\npair_p1=q1\n",
                        kPlainP1, "Success"},
        StaleRecordCase{"GroupGoneNotDeletedByTheAdapter",
                        "[Array01 G9]\nArray=Array01\nGroup=G9\nPattern=3\nJournal=0\npair_p1=q1\n",
                        kPlainP1, "Success"},
        StaleRecordCase{"OldFormat", "[G9]\nPattern=3\nJournal=0\npair_p1=q1\n", {}, "2011"}),
    [](const ::testing::TestParamInfo<StaleRecordCase>& info) {
        return std::string(info.param.name);
    });

const std::vector<std::string> kJournalGroup = {"mv=j1 ", "atg name=G5 "};

// Killed at the delete of the journal group G5, after its journal was removed:
// the rerun sees on the array that the journal is gone, skips its removal and
// deletes the group.
TEST_F(PrepareRerun, JournalRemovedBeforeTheKillIsNotRemovedAgain) {
    runKilled("fault tool=Vekrc_atg arg=-delete arg=-atg arg=G5 count=1 mode=hang", {"(0104)j1"});
    if (HasFatalFailure()) return;
    const AdapterRun rerun = prepareReverse({"(0104)j1"});
    EXPECT_EQ(rerun.exitCode, 0) << rerun.responseText;
    EXPECT_EQ(rerun.changeRuns(),
              std::vector<std::string>{"Vekrc_atg -delete -atg G5 -arrayname Array01"});
    EXPECT_EQ(answers(rerun, "PrepareReverseReplicationResults"),
              std::vector<std::string>{"(0104)j1 Success"});
    EXPECT_EQ(groupPairsAndGroups(rerun, kJournalGroup), std::vector<std::string>{});
    EXPECT_EQ(readText(traceDir() + "/prereverse.ini").find("G5"), std::string::npos);
}

// The journal query of G5 failing once while the devices are classified: no
// change at all (the run ends with the error response), and the next run
// takes the group apart with its journal.
TEST_F(PrepareRerun, FailedJournalQueryChangesNothing) {
    writeState(afterFailoverState() + "fault tool=Vekrc_query arg=-atg arg=G5 count=1\n");
    const AdapterRun failed = prepareReverse({"(0104)j1"});
    EXPECT_EQ(failed.exitCode, 1) << failed.responseText;
    EXPECT_EQ(failed.errorCode(), 2009) << failed.responseText;
    EXPECT_EQ(failed.changeRuns(), std::vector<std::string>{});
    const AdapterRun rerun = prepareReverse({"(0104)j1"});
    EXPECT_EQ(rerun.exitCode, 0) << rerun.responseText;
    EXPECT_EQ(answers(rerun, "PrepareReverseReplicationResults"),
              std::vector<std::string>{"(0104)j1 Success"});
    const std::vector<std::string> runs = rerun.changeRuns();
    EXPECT_NE(std::find(runs.begin(), runs.end(), "Vekrc_atg -removejnl -atg G5 -jbuf -jbv"),
              runs.end())
        << testing::PrintToString(runs);
    EXPECT_EQ(groupPairsAndGroups(rerun, kJournalGroup), std::vector<std::string>{});
}

// The cascade's remote pair c2 => c3 ends with the pre-reverse: a copy-mode
// record that a syncOnce cut short left for it goes first, so that it never
// switches a later pair of the same names; a record file that cannot be used
// leaves the cascade without command (2009).
TEST_F(PrepareRerun, CascadeTakesItsCopyModeRecordAlong) {
    const std::string path = traceDir() + "/syncmode.ini";
    const char* const other = "[Array03 c2]\nArray=Array03\nMV=c2\nRV=c3\nCopyMode=sync\n";
    writeState(afterFailoverState());
    e2e::writeText(
        path, std::string("[Array01 c2]\nArray=Array01\nMV=c2\nRV=c3\nCopyMode=sync\n") + other);
    const AdapterRun r = prepareReverse({"(0105)c1"});
    EXPECT_EQ(r.exitCode, 0) << r.responseText;
    EXPECT_EQ(answers(r, "PrepareReverseReplicationResults"),
              std::vector<std::string>{"(0105)c1 Success"});
    EXPECT_EQ(readText(path), other);

    writeState(afterFailoverState());
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const AdapterRun refused = prepareReverse({"(0105)c1"});
    EXPECT_EQ(refused.exitCode, 0) << refused.responseText;
    EXPECT_EQ(refused.changeRuns(), std::vector<std::string>{});
    EXPECT_EQ(answers(refused, "PrepareReverseReplicationResults"),
              std::vector<std::string>{"(0105)c1 2009"});
    EXPECT_TRUE(std::filesystem::is_fifo(path));
}

}  // namespace
