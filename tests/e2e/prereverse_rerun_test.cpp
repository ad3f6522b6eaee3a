// prepareReverseReplication run again after a run killed while it took an AT
// group apart: the pairs already out of the group are still unpaired from both
// sides and the emptied group is still deleted, from the removal record that
// the killed run left in the trace folder.
#include <csignal>

#include "reverse_fixture.h"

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
    void runKilled(const std::string& hangLine) {
        writeState(afterFailoverState() + hangLine + "\n");
        site = "primary";
        e2e::HungTool hung;
        const AdapterRun killed = runUntilHangThenKill(
            "prepareReverseReplication",
            requests::prepareReverseReplication(SAA1, SAA2, kGroupSources), SIGKILL, &hung);
        ASSERT_EQ(killed.exitCode, 128 + SIGKILL);
        ASSERT_TRUE(testsupport::waitUntilProcessEnds(hung.pid, 60));
    }
    static std::vector<std::string> groupPairsAndGroups(const AdapterRun& r) {
        std::vector<std::string> out;
        for (const std::string& line : replication(r))
            for (const char* mv : {"mv=a1 ", "mv=a2 ", "mv=a3 ", "atg name=G3 "})
                if (line.find(mv) != std::string::npos) out.push_back(line);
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
        EXPECT_NE(readText(traceDir() + "/prereverse.ini").find("[G3]"), std::string::npos);
    } else {
        // No record of either side of the old pairs and no group.
        EXPECT_EQ(left, std::vector<std::string>{});
        EXPECT_EQ(readText(traceDir() + "/prereverse.ini").find("[G3]"), std::string::npos);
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
// names gets no command and an error code, the rest of the group goes as usual.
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
              (std::vector<std::string>{"(0101)a1 2009", "(0102)a2 Success", "(0103)a3 Success"}));
    const std::vector<std::string> left = groupPairsAndGroups(rerun);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("pair mv=a1 rv=b1 activity=separate", 0), 0u) << left[0];
}

}  // namespace
