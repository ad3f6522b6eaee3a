// The reverse commands end to end from a state set up directly (after a
// failover, or after the pre-reverse): the AT-group situations, the
// pre-reverse's tolerated failures, and how the handler answers failing,
// done, unsupported and unknown devices.
#include "reverse_fixture.h"

namespace {

using namespace revtest;

// The three devices of AT group G3 in the prepared state, keyed "(ldn)name". The first case shows
// b1–b3 pair back to a1–a3 and join G3, so this list is the whole group.
const std::vector<std::string> kGroup3 = {"(0201)b1", "(0202)b2", "(0203)b3"};

// One row of the parameterized test. Faults are appended to the prepared state and the devices are
// sent as one reverse request. The remaining fields hold the change commands expected in order,
// the per-device answers, and the atg records left in the state.
struct GroupCase {
    // Only a description for the reader: the generated test names use the case index alone.
    const char* what;
    std::vector<std::string> faults;   // fault lines added to the state
    std::vector<std::string> devices;  // the request
    std::vector<std::string> commands;
    std::vector<std::string> answers;
    std::vector<std::string> groupLines;  // atg records afterwards
};

// A function-local static, built on the first call. ValuesIn and GetParam therefore read a vector
// that lives for the whole run.
const std::vector<GroupCase>& groupCases() {
    // Case 0: the fault fires once on b1's pair. The create follows b2's successful pair and b3
    // only adds; with b1 outside G3 no Vekrc_replicate runs, G3 stays separated and all three
    // answer 2011. Case 1: the create fails, the later members still add, and no atg record
    // remains. Case 2: only two of G3's three devices are asked, so nothing runs and both answer
    // 2012.
    static const std::vector<GroupCase> cases = {
        {"the first device failing at pair: the second creates, the group never starts",
         {"fault tool=Vekrc_pair arg=-pair arg=-mv arg=b1 count=1"},
         kGroup3,
         {"Vekrc_pair -pair -mv b1 -mvflg ld -rv a1 -rvflg ld",
          "Vekrc_pair -pair -mv b2 -mvflg ld -rv a2 -rvflg ld",
          "Vekrc_atg -create -atg G3 -arrayname Array02 -linkarrayname Array01",
          "Vekrc_atg -add -atg G3 -mv b2 -mvflg ld -rv a2 -rvflg ld",
          "Vekrc_pair -pair -mv b3 -mvflg ld -rv a3 -rvflg ld",
          "Vekrc_atg -add -atg G3 -mv b3 -mvflg ld -rv a3 -rvflg ld"},
         {"(0201)b1 2011", "(0202)b2 2011", "(0203)b3 2011"},
         {"atg name=G3 array=Array02 link=Array01 mode=sync state=separated"}},
        {"create failing: the others add without create, all 2011",
         {"fault tool=Vekrc_atg arg=-create"},
         kGroup3,
         {"Vekrc_pair -pair -mv b1 -mvflg ld -rv a1 -rvflg ld",
          "Vekrc_atg -create -atg G3 -arrayname Array02 -linkarrayname Array01",
          "Vekrc_pair -pair -mv b2 -mvflg ld -rv a2 -rvflg ld",
          "Vekrc_atg -add -atg G3 -mv b2 -mvflg ld -rv a2 -rvflg ld",
          "Vekrc_pair -pair -mv b3 -mvflg ld -rv a3 -rvflg ld",
          "Vekrc_atg -add -atg G3 -mv b3 -mvflg ld -rv a3 -rvflg ld"},
         {"(0201)b1 2011", "(0202)b2 2011", "(0203)b3 2011"},
         {}},
        {"a group not whole in the request: 2012, no command",
         {},
         {"(0201)b1", "(0202)b2"},
         {},
         {"(0201)b1 2012", "(0202)b2 2012"},
         {}},
    };
    return cases;
}

// Adds the parameter interface to ReverseCycleTest, so each TEST_P below gets the state helpers
// plus one GroupCase through GetParam.
class ReverseGroups : public ReverseCycleTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(ReverseGroups, CreateOnceStartAfterTheLastPair) {
    const GroupCase& c = GetParam();
    // Faults become extra state lines, one per line, before the state is written. Both the pair
    // faults and the create faults are then in force for this run only.
    std::string state = afterPrepareState();
    for (const std::string& f : c.faults) state += f + "\n";
    writeState(state);
    writeWorkFiles();
    const AdapterRun r = reverse(c.devices);
    // A device failure never fails the run. It shows only in the answers, so the exit code stays 0
    // in every case; on a mismatch the response text is printed.
    EXPECT_EQ(r.exitCode, 0) << r.responseText;
    // The whole ordered list is compared, so the position of the create between the pairs is
    // checked, not just its presence.
    EXPECT_EQ(r.changeRuns(), c.commands);
    EXPECT_EQ(answers(r, "ReverseReplicationResults"), c.answers);
    std::vector<std::string> groups;
    // rfind with position 0 is a starts-with test; it keeps only the atg records of the
    // replication listing.
    for (const std::string& line : replication(r))
        if (line.rfind("atg ", 0) == 0) groups.push_back(line);
    EXPECT_EQ(groups, c.groupLines);
    // None of the three cases writes a progress line.
    EXPECT_TRUE(progress(r).empty());
    // The trace directory's atg.ini must still read exactly kAtgIni after the run, including after
    // the failed pair or create.
    EXPECT_EQ(readText(traceDir() + "/atg.ini"), kAtgIni);
}

INSTANTIATE_TEST_SUITE_P(Reverse, ReverseGroups, ::testing::ValuesIn(groupCases()),
                         [](const ::testing::TestParamInfo<GroupCase>& info) {
                             // Names are "case0", "case1" and so on, since the descriptions hold
                             // spaces and commas that test names cannot carry.
                             return "case" + std::to_string(info.index);
                         });

// Pre-reverse: a failing group separation only warns; the last device of a
// journal group whose journal reads incomplete deletes without removing the
// journal, which the array refuses while the journal stays.
TEST_F(ReverseCycleTest, PrepareGoesOnPastAFailedSeparationAndReportsARefusedDelete) {
    // Starts from the post-failover state, where G3 holds a1–a3 and G5 holds the journal device
    // j1.
    std::string state = afterFailoverState();
    // The group's first three listings (the export's journal query, the
    // classification and the integrity check) show no distributor journal.
    state +=
        "fault tool=Vekrc_query arg=-atg arg=G5 mode=output count=3 text=\"ATG: G5\\n"
        "  Disk Array Name     : Array01\\n  Link Disk Array     : Array02\\n"
        "  Copy Mode           : jnl\\n  ATG State           : separated\\n"
        "  Pair Count          : 1\\n\\n  MV:\\n    LD Name           : j1\\n"
        "    LDN               : 0104\\n  RV:\\n    LD Name           : k1\\n"
        "    LDN               : 0204\\n\\n  Concentrator:\\n"
        "    JNL-BUF Capacity  : 1048576KB\\n    JBV Name          : jv01\\n\"\n";
    // Matches G3's separate carrying -iopath, so the plain separate fails. The expected runs show
    // a forced separate follows it.
    state +=
        "fault tool=Vekrc_separate arg=-atg arg=G3 arg=-wait arg=-arrayname arg=Array01 "
        "arg=-iopath\n";
    writeState(state);
    // Asks for the three G3 devices and j1, the only device of journal group G5.
    const AdapterRun r = prepareReverse({"(0101)a1", "(0102)a2", "(0103)a3", "(0104)j1"});
    EXPECT_EQ(r.exitCode, 0) << r.responseText;
    // G3's failed separate is followed by a forced one, then remove and unpair per member and the
    // delete. G5's forced separate adds -jnldata all, and no journal removal precedes its delete.
    EXPECT_EQ(r.changeRuns(),
              (std::vector<std::string>{
                  "Vekrc_separate -atg G3 -wait -arrayname Array01",
                  "Vekrc_separate -atg G3 -wait -arrayname Array01 -force",
                  "Vekrc_atg -remove -atg G3 -mv a1 -mvflg ld",
                  "Vekrc_pair -unpair -mv a1 -mvflg ld -rv b1 -rvflg ld",
                  "Vekrc_atg -remove -atg G3 -mv a2 -mvflg ld",
                  "Vekrc_pair -unpair -mv a2 -mvflg ld -rv b2 -rvflg ld",
                  "Vekrc_atg -remove -atg G3 -mv a3 -mvflg ld",
                  "Vekrc_pair -unpair -mv a3 -mvflg ld -rv b3 -rvflg ld",
                  "Vekrc_atg -delete -atg G3 -arrayname Array01",
                  "Vekrc_separate -atg G5 -wait -arrayname Array01",
                  "Vekrc_separate -atg G5 -wait -arrayname Array01 -force -jnldata all",
                  "Vekrc_atg -remove -atg G5 -mv j1 -mvflg ld",
                  "Vekrc_pair -unpair -mv j1 -mvflg ld -rv k1 -rvflg ld",
                  "Vekrc_atg -delete -atg G5 -arrayname Array01",
              }));
    // G3's devices succeed despite the failed first separate; j1 answers 2011 because the array
    // refused G5's delete.
    EXPECT_EQ(answers(r, "PrepareReverseReplicationResults"),
              (std::vector<std::string>{"(0101)a1 Success", "(0102)a2 Success", "(0103)a3 Success",
                                        "(0104)j1 2011"}));
    EXPECT_TRUE(r.traceHas("Warning: ATGGroup(G3)'s Vekrc_separate command failed"));
    EXPECT_TRUE(r.traceHas("Error: Vekrc_atg -delete -atg G5 command failed"));
    std::vector<std::string> groups;
    for (const std::string& line : replication(r))
        if (line.rfind("atg ", 0) == 0) groups.push_back(line);
    // G3's record is gone; G5's survives with the array it had before.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].rfind("atg name=G5 array=Array01", 0), 0u) << groups[0];
}

// The handler's answers: a failing pattern-1 unpair, devices in neither work
// file, pattern 4 with its switch on.
TEST_F(ReverseCycleTest, ReverseAnswersFailedUnknownAndUnsupportedDevices) {
    std::string state = afterPrepareState();
    // Adds a cascade e1→eext, e1→e2, e2→e3, e3→e4 across both arrays. It also adds a fault that
    // makes every unpair fail.
    state +=
        "ld array=Array02 ldn=0300 name=e1 os=LX capacity=\"10.0 GB\" pd=SAS\n"
        "ld array=Array02 ldn=0301 name=eext os=LX capacity=\"10.0 GB\" pd=SAS\n"
        "ld array=Array02 ldn=0302 name=e2 os=LX capacity=\"10.0 GB\" pd=SAS\n"
        "ld array=Array01 ldn=0303 name=e3 os=LX capacity=\"10.0 GB\" pd=SAS\n"
        "ld array=Array01 ldn=0304 name=e4 os=LX capacity=\"10.0 GB\" pd=SAS\n"
        "pair mv=e1 rv=eext activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=none\n"
        "pair mv=e1 rv=e2 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=none\n"
        "pair mv=e2 rv=e3 activity=replicate sync=sync cc=bg rvacc=ro diff=0 pit=none\n"
        "pair mv=e3 rv=e4 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=none\n"
        "fault tool=Vekrc_pair arg=-unpair\n";
    writeState(state);
    writeWorkFiles();
    // With Pattern4 on, e1 is refused as an unsupported pattern: answer 2015 and the trace line
    // checked below.
    setConfig("/Config/AdapterCapabilities/Features/ExtendPattern/Pattern4", "true");
    // e1 tops a pattern-4 tree only while the far array answers.
    const AdapterRun r = onRecovery(
        "reverseReplication",
        requests::reverseReplication(SAA2, SAA1, {"(0300)e1", "(0206)c4", "c4", "(0200)q1"}));
    EXPECT_EQ(r.exitCode, 0) << r.responseText;
    EXPECT_EQ(
        answers(r, "ReverseReplicationResults"),
        (std::vector<std::string>{"(0300)e1 2015", "(0206)c4 2009", "c4 2005", "(0200)q1 2009"}));
    // This run changes nothing on the arrays, q1 included, yet q1 is still answered 2009.
    EXPECT_EQ(r.changeRuns(), (std::vector<std::string>{}));
    EXPECT_TRUE(
        r.traceHas("Contains the pattern does not support this function.LD:e1 Pattern Type:4"));

    // A reverse of q1 alone does issue the forced unpair. The fault fails it, yet the progress
    // still runs through to COMPLETE, with the send command error line before it.
    const AdapterRun failing = reverse({"(0200)q1"});
    EXPECT_EQ(failing.exitCode, 0) << failing.responseText;
    EXPECT_EQ(failing.changeRuns(),
              (std::vector<std::string>{
                  "Vekrc_pair -unpair -mv p1 -mvflg ld -rv q1 -rvflg ld -force rv"}));
    EXPECT_EQ(progress(failing),
              (std::vector<std::string>{
                  "->Replication session [(0200)q1.001] to target [(0200)q1] is destroyed.",
                  "->Replication session [(0200)q1] to target [(0200)q1.001] is created.",
                  "->Replication session [(0200)q1] send command error",
                  "Complete: Reversing replication of [(0200)q1] on array [Array02] for "
                  "reverseReplication request is now COMPLETE"}));
    EXPECT_EQ(answers(failing, "ReverseReplicationResults"),
              (std::vector<std::string>{"(0200)q1 2009"}));
}

// A pattern-1 replicate that fails leaves the new pair separated with its RV
// writable, as the pair command made it; a rerun finds the pair from the
// device and, the RV being open, answers 2009 without a command - also once
// the far array answers again and the device tops a pattern-1 tree.
TEST_F(ReverseCycleTest, RerunAfterAFailedPattern1Replicate) {
    // The replicate of q1 fails once; the earlier unpair and the pair with roles exchanged both
    // succeed.
    writeState(afterPrepareState() + "fault tool=Vekrc_replicate arg=-mv arg=q1 count=1\n");
    writeWorkFiles();
    const AdapterRun first = reverse({"(0200)q1"});
    EXPECT_EQ(first.exitCode, 0);
    // The unpair of p1→q1 is forced on the RV side before q1 is paired back as MV.
    EXPECT_EQ(first.changeRuns(),
              (std::vector<std::string>{
                  "Vekrc_pair -unpair -mv p1 -mvflg ld -rv q1 -rvflg ld -force rv",
                  "Vekrc_pair -pair -mv q1 -mvflg ld -rv p1 -rvflg ld",
                  "Vekrc_replicate -mv q1 -mvflg ld -rv p1 -rvflg ld -cpmode sync"}));
    EXPECT_EQ(answers(first, "ReverseReplicationResults"),
              (std::vector<std::string>{"(0200)q1 2009"}));

    // The rerun finds q1's pair from the device and issues no command. The trace names why the
    // pair is not started.
    const AdapterRun rerun = reverse({"(0200)q1"});
    EXPECT_EQ(rerun.exitCode, 0);
    EXPECT_EQ(rerun.changeRuns(), (std::vector<std::string>{}));
    EXPECT_EQ(answers(rerun, "ReverseReplicationResults"),
              (std::vector<std::string>{"(0200)q1 2009"}));
    EXPECT_TRUE(
        rerun.traceHas("Error: the pair (MV: q1, RV:p1) is not separated with its RV "
                       "protected (activity 64, RV access 1), so it is not started"));

    // Clearing every array's reach is the step the comment above calls the far array answering
    // again.
    editState([](veksim::State& s) {
        for (veksim::Array& a : s.arrays) a.reach.clear();
    });
    // Through onRecovery, q1 now tops a pattern-1 tree. Still nothing runs, and the progress lines
    // match those of the failed unpair earlier.
    const AdapterRun reachable =
        onRecovery("reverseReplication", requests::reverseReplication(SAA2, SAA1, {"(0200)q1"}));
    EXPECT_EQ(reachable.exitCode, 0);
    EXPECT_EQ(reachable.changeRuns(), (std::vector<std::string>{}));
    EXPECT_EQ(progress(reachable),
              (std::vector<std::string>{
                  "->Replication session [(0200)q1.001] to target [(0200)q1] is destroyed.",
                  "->Replication session [(0200)q1] to target [(0200)q1.001] is created.",
                  "->Replication session [(0200)q1] send command error",
                  "Complete: Reversing replication of [(0200)q1] on array [Array02] for "
                  "reverseReplication request is now COMPLETE"}));
    EXPECT_EQ(answers(reachable, "ReverseReplicationResults"),
              (std::vector<std::string>{"(0200)q1 2009"}));
}

// A group start that exits 0 without acting leaves G3 separated: the group
// sense after it shows so, and every device of the group is answered 2011,
// as for a failed start; the rerun starts G3 and answers Success.
TEST_F(ReverseCycleTest, GroupStartThatDidNotActIsAFailedStart) {
    // The group start exits 0 with the text "accepted" but changes nothing, once only, so the
    // rerun's start acts.
    writeState(afterPrepareState() +
               "fault tool=Vekrc_replicate arg=-atg mode=fail exit=0 text=\"accepted\" count=1\n");
    writeWorkFiles();
    const AdapterRun first = reverse(kGroup3);
    EXPECT_EQ(first.exitCode, 0) << first.responseText;
    // The group start comes last, after all three pairs are in G3, and uses -cpmode semi.
    EXPECT_EQ(first.changeRuns().back(), "Vekrc_replicate -atg G3 -cpmode semi");
    EXPECT_EQ(answers(first, "ReverseReplicationResults"),
              (std::vector<std::string>{"(0201)b1 2011", "(0202)b2 2011", "(0203)b3 2011"}));
    // The first error comes from sensing the group after the start, the second from treating the
    // start as failed.
    EXPECT_TRUE(first.traceHas("Error: atg(G3) is not replicating after its start"));
    EXPECT_TRUE(first.traceHas("Error: atg(G3) Vekrc_replicate is failed"));

    // The pairs and the group from the first run are already in place, so only the start is
    // repeated.
    const AdapterRun rerun = reverse(kGroup3);
    EXPECT_EQ(rerun.exitCode, 0) << rerun.responseText;
    EXPECT_EQ(rerun.changeRuns(),
              (std::vector<std::string>{"Vekrc_replicate -atg G3 -cpmode semi"}));
    EXPECT_EQ(
        answers(rerun, "ReverseReplicationResults"),
        (std::vector<std::string>{"(0201)b1 Success", "(0202)b2 Success", "(0203)b3 Success"}));
    std::vector<std::string> groups;
    for (const std::string& line : replication(rerun))
        if (line.rfind("atg ", 0) == 0) groups.push_back(line);
    // The single atg record is G3 on Array02, now replicating.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_NE(groups[0].find("name=G3 array=Array02"), std::string::npos) << groups[0];
    EXPECT_NE(groups[0].find("state=replicating"), std::string::npos) << groups[0];
}

}  // namespace
