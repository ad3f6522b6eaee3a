// testFailoverStop end to end: a test start followed by a stop puts every
// pair and AT group back as it was; failed restores keep their saved entry
// so that a retried stop finishes the job.
#include <gtest/gtest.h>

#include "failover_fixture.h"

namespace {

using fotest::FailoverTest;

// Root of the stop response: answerOf(r, kRoot, i) and the TargetDevice[i]/Success path both read
// the i-th device under it, in the order the keys were sent.
const char* const kRoot = "/Response/TestFailoverStopResults";

// Builds the four output lines of a device whose temporary snapshot is offlined and deleted; for
// "(0010)r1" they name "[(0010)r1.001]" and "[(0010)r1-TestFailoverSnap]".
std::vector<std::string> restored(const std::string& id) {
    return {"Commence: Temporary Snapshot Copy of [" + id +
                ".001] is being destroyed for testFailoverStop request",
            "->Snapshot copy [" + id + "-TestFailoverSnap] is being offlined",
            "->Snapshot copy [" + id + "-TestFailoverSnap] is being deleted",
            "Complete: Temporary Snapshot Copy of [" + id +
                ".001] has been removed from service and destroyed for testFailoverStop request."};
}
// Builds the three output lines of a device left in service, the middle one naming the device and
// the reason, e.g. "->Device [(0012)r3] State error".
std::vector<std::string> notRestored(const std::string& id, const std::string& what) {
    return {"Commence: Temporary Snapshot Copy of [" + id +
                ".001] is being destroyed for testFailoverStop request",
            "->Device [" + id + "] " + what,
            "Complete: Temporary Snapshot Copy of [" + id +
                ".001] not removed from service and destroyed for testFailoverStop request."};
}
// Concatenates the parts in their given order; a single part comes back unchanged, as in the Group
// case.
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The pair fields compared against the pre-test state after a stop.
const char* const kPairFields[] = {"activity", "sync", "cc", "rvacc"};

// One round-trip case: the same keys go to start and to stop, and afterwards the listed pairs and
// groups must read as they did before the start.
struct RoundTrip {
    const char* name;
    // Device keys in "(ldn)rv" form; answers are checked by index in this order.
    std::vector<std::string> keys;
    std::vector<std::string> rvs;     // pairs whose state must come back
    std::vector<std::string> groups;  // AT groups whose state and mode must come back
    // The change-tool command lines the stop must run, exactly and in order; empty means the stop
    // runs none.
    std::vector<std::string> stopRuns;
    std::vector<std::string> stopLines;
    // Edits handed to editedState to build the state written before the start; empty keeps the
    // unedited state.
    std::vector<fotest::StateEdit> edits;
};

// In the group cases the expected output holds only each member's Commence line, so the snapshot
// offline and delete lines are not expected there.
const RoundTrip kRoundTrips[] = {
    {"ReplicatedPair",
     {"(0010)r1"},
     {"r1"},
     {},
     {"Vekrc_replicate -mv m1 -mvflg ld -rv r1 -rvflg ld -cpmode sync -rvacc ro -wait"},
     restored("(0010)r1"),
     {}},
    {"JournalCopyModePair",
     {"(0017)r8"},
     {"r8"},
     {},
     {"Vekrc_replicate -mv m8 -mvflg ld -rv r8 -rvflg ld -cpmode jnl -rvacc ro -wait"},
     restored("(0017)r8"),
     {}},
    {"SeparatedPair",
     {"(0011)r2"},
     {"r2"},
     {},
     {"Vekrc_rvmode -rv r2 -rvflg ld -rvacc ro"},
     restored("(0011)r2"),
     {}},
    {"SeparatedPairNotReady",
     {"(0011)r2"},
     {"r2"},
     {},
     {"Vekrc_rvmode -rv r2 -rvflg ld -rvacc nr"},
     restored("(0011)r2"),
     {{"pair mv=m2 rv=r2 activity=separate sync=separated cc=sync rvacc=ro",
       "pair mv=m2 rv=r2 activity=separate sync=separated cc=sync rvacc=nr"}}},
    {"Pattern2Cascade",
     {"(0020)c3"},
     {"c3", "c4"},
     {},
     {"Vekrc_replicate -mv c2 -mvflg ld -rv c3 -rvflg ld -cpmode bg -rvacc ro -wait"},
     restored("(0020)c3"),
     {}},
    {"Group",
     {"(0014)r5", "(0015)r6"},
     {"r5", "r6"},
     {"G1"},
     {"Vekrc_replicate -atg G1 -cpmode sync -rvacc ro -wait -arrayname Array02"},
     join({{"Commence: Temporary Snapshot Copy of [(0014)r5.001] is being destroyed for "
            "testFailoverStop request",
            "Commence: Temporary Snapshot Copy of [(0015)r6.001] is being destroyed for "
            "testFailoverStop request"}}),
     {}},
    {"JournalGroup",
     {"(0016)r7"},
     {"r7"},
     {"GJ"},
     {"Vekrc_replicate -atg GJ -cpmode jnl -rvacc ro -wait -arrayname Array02"},
     {"Commence: Temporary Snapshot Copy of [(0016)r7.001] is being destroyed for testFailoverStop "
      "request"},
     {}},
    // Already writable before the test: nothing saved, nothing to restore.
    {"AlreadyWritablePair",
     {"(0012)r3"},
     {"r3"},
     {},
     {},
     notRestored("(0012)r3", "State error"),
     {}},
};

// Joins the fixture's start, stop and state helpers with the RoundTrip parameter.
class RoundTripTable : public FailoverTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTripTable, StopRestoresThePreTestState) {
    const RoundTrip& c = GetParam();
    // The edited state is written before the start, and the same text is kept as the reference for
    // every comparison after the stop.
    writeState(fotest::editedState(c.edits));
    const std::string before = fotest::editedState(c.edits);
    // The start must succeed first, or the stop would have no saved entries to restore from.
    const e2e::AdapterRun s = start(c.keys);
    ASSERT_EQ(s.exitCode, 0) << s.responseText;
    const e2e::AdapterRun r = stop(c.keys);
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
        // Every key, AlreadyWritablePair included, must answer "ok" and carry a true Success
        // value.
        EXPECT_EQ(fotest::answerOf(r, kRoot, int(i)), "ok") << c.keys[i];
        EXPECT_TRUE(r.value(std::string(kRoot) + "/TargetDevices/TargetDevice[" +
                            std::to_string(i) + "]/Success"))
            << c.keys[i];
    }
    EXPECT_EQ(r.changeRuns(), c.stopRuns);
    EXPECT_EQ(fotest::commandLines(r), c.stopLines);
    // Each listed pair is checked on all four fields, so a restore that brings back access but not
    // activity or copy mode still fails.
    for (const std::string& rv : c.rvs)
        for (const char* f : kPairFields)
            EXPECT_EQ(fotest::pairField(r.state, rv, f), fotest::pairField(before, rv, f))
                << rv << " " << f;
    for (const std::string& g : c.groups) {
        EXPECT_EQ(fotest::atgField(r.state, g, "state"), fotest::atgField(before, g, "state")) << g;
        EXPECT_EQ(fotest::atgField(r.state, g, "mode"), fotest::atgField(before, g, "mode")) << g;
    }
    // The stop may remove tmp.ini entirely; an absent file counts as empty, so the check only
    // demands that no [Array02] section, and hence no entry, is left.
    const std::string tmp = r.workFiles.count("tmp.ini") ? r.workFiles.at("tmp.ini") : "";
    EXPECT_EQ(tmp.find("[Array02]"), std::string::npos) << tmp;
}

// Test names come from param.name, so each case name must be unique and a valid test identifier.
INSTANTIATE_TEST_SUITE_P(Cases, RoundTripTable, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop whose restore fails answers 2009 and keeps the entries; the next
// stop, once the array accepts the command, restores and forgets them.
struct FailedRestore {
    const char* name;
    std::vector<std::string> keys;
    // A fault line appended to the state after the start, so the start runs unaffected and only
    // the first stop meets it.
    std::string fault;
    std::vector<std::string> lines;  // of the failed stop
    // Keys under [Array02] that must still be present after the failed stop; iniValue returns
    // "<absent>" for a missing key.
    std::vector<std::string> tmpKeys;
};

const FailedRestore kFailedRestores[] = {
    {"PairReplicateRefused",
     {"(0010)r1"},
     "fault tool=Vekrc_replicate arg=-mv count=1",
     notRestored("(0010)r1", "replicate error"),
     {"0010"}},
    {"PairAccessRefused",
     {"(0011)r2"},
     "fault tool=Vekrc_rvmode count=1",
     notRestored("(0011)r2", "change rv mode error"),
     {"0011"}},
    {"GroupReplicateRefused",
     {"(0014)r5", "(0015)r6"},
     "fault tool=Vekrc_replicate arg=-atg count=1",
     {"Commence: Temporary Snapshot Copy of [(0014)r5.001] is being destroyed for testFailoverStop "
      "request",
      "Commence: Temporary Snapshot Copy of [(0015)r6.001] is being destroyed for testFailoverStop "
      "request"},
     {"0014", "0015"}},
};

class FailedRestoreTable : public FailoverTest,
                           public ::testing::WithParamInterface<FailedRestore> {};

TEST_P(FailedRestoreTable, KeepsTheEntriesForARetry) {
    const FailedRestore& c = GetParam();
    // The start runs before the fault is added, so its entries are saved normally.
    ASSERT_EQ(start(c.keys).exitCode, 0);
    writeState(fotest::withLine(e2e::readText(statePath()), c.fault));
    const e2e::AdapterRun failed = stop(c.keys);
    ASSERT_EQ(failed.exitCode, 0) << failed.responseText;
    // Both members of a group answer 2009, because the single group command failed for all of
    // them.
    for (std::size_t i = 0; i < c.keys.size(); ++i)
        EXPECT_EQ(fotest::answerOf(failed, kRoot, int(i)), "2009") << c.keys[i];
    EXPECT_EQ(fotest::commandLines(failed), c.lines);
    for (const std::string& key : c.tmpKeys)
        EXPECT_NE(fotest::iniValue(failed.workFiles.at("tmp.ini"), "Array02", key), "<absent>")
            << key;

    // The retry expects "ok" throughout, so the fault must not fire on this second stop.
    const e2e::AdapterRun retried = stop(c.keys);
    ASSERT_EQ(retried.exitCode, 0);
    for (std::size_t i = 0; i < c.keys.size(); ++i)
        EXPECT_EQ(fotest::answerOf(retried, kRoot, int(i)), "ok") << c.keys[i];
    // These four replicas are checked in every case, so any of them outside the case's keys must
    // also read "ro" after the retry.
    for (const char* rv : {"r1", "r2", "r5", "r6"})
        EXPECT_EQ(fotest::pairField(retried.state, rv, "rvacc"), "ro") << rv;
    const std::string tmp =
        retried.workFiles.count("tmp.ini") ? retried.workFiles.at("tmp.ini") : "";
    EXPECT_EQ(tmp.find("[Array02]"), std::string::npos) << tmp;
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedRestoreTable, ::testing::ValuesIn(kFailedRestores),
                         [](const auto& info) { return std::string(info.param.name); });

// A restore command that exits 0 without acting leaves the pair split and
// open: the stop reads the pair back from the library, answers 2009 and
// keeps the entries, with no tool run more than the restore; the rerun
// restores and forgets them.
struct SilentRestore {
    const char* name;
    std::vector<std::string> keys;
    std::string fault;
    // Expected change runs of the stop; the rerun expects the same list unless rerunRuns is set.
    std::vector<std::string> runs;   // of the stop, the same in the rerun
    std::vector<std::string> lines;  // of the stop
    std::vector<std::string> rvs;    // left open by the stop
    // Defaults let most cases omit edits and rerunRuns.
    std::vector<fotest::StateEdit> edits = {};
    std::vector<std::string> rerunRuns = {};  // empty: runs
};

// Appended to a fault line so that the tool exits 0 and prints "accepted" without changing the
// pair.
const char* const kAccepted = " mode=fail exit=0 text=\"accepted\" count=1";

const SilentRestore kSilentRestores[] = {
    {"PairReplicate",
     {"(0010)r1"},
     std::string("fault tool=Vekrc_replicate arg=-mv") + kAccepted,
     {"Vekrc_replicate -mv m1 -mvflg ld -rv r1 -rvflg ld -cpmode sync -rvacc ro -wait"},
     notRestored("(0010)r1", "replicate error"),
     {"r1"}},
    {"PairAccess",
     {"(0011)r2"},
     std::string("fault tool=Vekrc_rvmode") + kAccepted,
     {"Vekrc_rvmode -rv r2 -rvflg ld -rvacc ro"},
     notRestored("(0011)r2", "change rv mode error"),
     {"r2"}},
    {"Cascade",
     {"(0020)c3"},
     std::string("fault tool=Vekrc_replicate arg=-mv") + kAccepted,
     {"Vekrc_replicate -mv c2 -mvflg ld -rv c3 -rvflg ld -cpmode bg -rvacc ro -wait"},
     notRestored("(0020)c3", "replicate error"),
     {"c3"}},
    {"Group",
     {"(0014)r5", "(0015)r6"},
     std::string("fault tool=Vekrc_replicate arg=-atg") + kAccepted,
     {"Vekrc_replicate -atg G1 -cpmode sync -rvacc ro -wait -arrayname Array02"},
     {"Commence: Temporary Snapshot Copy of [(0014)r5.001] is being destroyed for testFailoverStop "
      "request",
      "Commence: Temporary Snapshot Copy of [(0015)r6.001] is being destroyed for testFailoverStop "
      "request"},
     {"r5", "r6"}},
    {"JournalGroup",
     {"(0016)r7"},
     std::string("fault tool=Vekrc_replicate arg=-atg") + kAccepted,
     {"Vekrc_replicate -atg GJ -cpmode jnl -rvacc ro -wait -arrayname Array02"},
     {"Commence: Temporary Snapshot Copy of [(0016)r7.001] is being destroyed for testFailoverStop "
      "request"},
     {"r7"}},
    // A group separated before the test gets each member's access back; the
    // rerun commands only the member not shown restored.
    {"SeparatedGroupMember",
     {"(0014)r5", "(0015)r6"},
     std::string("fault tool=Vekrc_rvmode arg=-rv arg=r5") + kAccepted,
     {"Vekrc_rvmode -rv r5 -rvflg ld -rvacc ro", "Vekrc_rvmode -rv r6 -rvflg ld -rvacc ro"},
     {"Commence: Temporary Snapshot Copy of [(0014)r5.001] is being destroyed for testFailoverStop "
      "request",
      "Commence: Temporary Snapshot Copy of [(0015)r6.001] is being destroyed for testFailoverStop "
      "request"},
     {"r5"},
     {{"rv=r5 activity=replicate sync=sync", "rv=r5 activity=separate sync=separated"},
      {"rv=r6 activity=replicate sync=sync", "rv=r6 activity=separate sync=separated"},
      {"mode=sync state=replicated", "mode=sync state=separated"}},
     {"Vekrc_rvmode -rv r5 -rvflg ld -rvacc ro"}},
};

class SilentRestoreTable : public FailoverTest,
                           public ::testing::WithParamInterface<SilentRestore> {};

TEST_P(SilentRestoreTable, KeepsTheEntriesUntilTheArrayShowsTheRestore) {
    const SilentRestore& c = GetParam();
    // The reference state is computed before it is written, and every field is compared against it
    // after the rerun.
    const std::string before = fotest::editedState(c.edits);
    writeState(before);
    const e2e::AdapterRun s = start(c.keys);
    ASSERT_EQ(s.exitCode, 0) << s.responseText;
    // The saved tmp.ini after the start, compared byte for byte with the file after the silent
    // failure.
    const std::string saved = s.workFiles.at("tmp.ini");
    writeState(fotest::withLine(e2e::readText(statePath()), c.fault));
    const e2e::AdapterRun failed = stop(c.keys);
    ASSERT_EQ(failed.exitCode, 0) << failed.responseText;
    for (std::size_t i = 0; i < c.keys.size(); ++i)
        EXPECT_EQ(fotest::answerOf(failed, kRoot, int(i)), "2009") << c.keys[i];
    EXPECT_EQ(failed.changeRuns(), c.runs);
    EXPECT_EQ(fotest::commandLines(failed), c.lines);
    // A stop that cannot show the restore must leave every entry untouched for the rerun.
    EXPECT_EQ(failed.workFiles.at("tmp.ini"), saved);
    for (const std::string& rv : c.rvs) {
        EXPECT_EQ(fotest::pairField(failed.state, rv, "rvacc"), "rw") << rv;
        // The trace must show the pair read back after the restore command, which is how the stop
        // learns that nothing changed.
        EXPECT_TRUE(
            failed.traceHas(":" + rv + ") reads activity 64, sync state 0, rv access 1, not "))
            << rv;
    }

    const e2e::AdapterRun retried = stop(c.keys);
    ASSERT_EQ(retried.exitCode, 0) << retried.responseText;
    for (std::size_t i = 0; i < c.keys.size(); ++i)
        EXPECT_EQ(fotest::answerOf(retried, kRoot, int(i)), "ok") << c.keys[i];
    // In SeparatedGroupMember the rerun runs only r5's command, because r6 was already shown
    // restored.
    EXPECT_EQ(retried.changeRuns(), c.rerunRuns.empty() ? c.runs : c.rerunRuns);
    for (const std::string& rv : c.rvs)
        for (const char* f : kPairFields)
            EXPECT_EQ(fotest::pairField(retried.state, rv, f), fotest::pairField(before, rv, f))
                << rv << " " << f;
    const std::string tmp =
        retried.workFiles.count("tmp.ini") ? retried.workFiles.at("tmp.ini") : "";
    EXPECT_EQ(tmp.find("[Array02]"), std::string::npos) << tmp;
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentRestoreTable, ::testing::ValuesIn(kSilentRestores),
                         [](const auto& info) { return std::string(info.param.name); });

// A saved access outside 1..4 for a group member fails the whole group.
TEST_F(FailoverTest, StopWithAnInvalidSavedGroupAccessFailsEveryMember) {
    ASSERT_EQ(start({"(0014)r5", "(0015)r6"}).exitCode, 0);
    // Overwrites the entries directly; 0014's entry differs from 0015's only in its third field, 9
    // against 2.
    e2e::writeText(traceDir() + "/tmp.ini", "[Array02]\n0014=0,4,9,4,34,G1\n0015=0,4,2,4,34,G1\n");
    const e2e::AdapterRun r = stop({"(0014)r5", "(0015)r6"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(fotest::answerOf(r, kRoot, 0), "2009");
    EXPECT_EQ(fotest::answerOf(r, kRoot, 1), "2009");
    // The whole group is refused before any command, so neither member's access is touched.
    EXPECT_TRUE(r.changeRuns().empty());
    // The valid member's entry is kept as written, ready for a later stop.
    EXPECT_EQ(fotest::iniValue(r.workFiles.at("tmp.ini"), "Array02", "0015"), "0,4,2,4,34,G1");
}

// Members of an AT group saved with different accesses are restored by one
// group command with the first member's access: each is read back with that
// access (as README says), not with its own saved one.
TEST_F(FailoverTest, GroupMembersSavedWithDifferentAccessesReadBackTheGroupsAccess) {
    // Only r6's access is changed before the start, so the members are saved with different
    // accesses.
    writeState(fotest::editedState({{"rv=r6 activity=replicate sync=sync cc=sync rvacc=ro",
                                     "rv=r6 activity=replicate sync=sync cc=sync rvacc=nr"}}));
    ASSERT_EQ(start({"(0014)r5", "(0015)r6"}).exitCode, 0);
    const e2e::AdapterRun r = stop({"(0014)r5", "(0015)r6"});
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    EXPECT_EQ(fotest::answerOf(r, kRoot, 0), "ok");
    EXPECT_EQ(fotest::answerOf(r, kRoot, 1), "ok");
    // A single group command with -rvacc ro restores both members, and r6 then reads "ro", not its
    // saved "nr".
    EXPECT_EQ(r.changeRuns(),
              std::vector<std::string>{
                  "Vekrc_replicate -atg G1 -cpmode sync -rvacc ro -wait -arrayname Array02"});
    EXPECT_EQ(fotest::pairField(r.state, "r6", "rvacc"), "ro");
}

// A stop that does not hold the whole group answers 2012 and keeps the entries.
TEST_F(FailoverTest, StopOfAGroupNotWholeKeepsItsEntries) {
    ASSERT_EQ(start({"(0014)r5", "(0015)r6"}).exitCode, 0);
    // Only one member of G1 is sent, so the stop does not hold the whole group.
    const e2e::AdapterRun r = stop({"(0014)r5"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(fotest::answerOf(r, kRoot, 0), "2012");
    // No InitiatorGroups entry is reported for the refused device.
    EXPECT_EQ(r.value(std::string(kRoot) + "/InitiatorGroups/InitiatorGroup[0]/@id"), std::nullopt);
    EXPECT_TRUE(r.changeRuns().empty());
    // r5's entry stays and its access stays "rw", so a stop holding both members can still restore
    // the group.
    EXPECT_EQ(fotest::iniValue(r.workFiles.at("tmp.ini"), "Array02", "0014"), "0,4,2,4,34,G1");
    EXPECT_EQ(fotest::pairField(r.state, "r5", "rvacc"), "rw");
}

// A failure after the executor fails the start with the run's code; the
// pairs stay split with their entries, and a later stop restores them.
TEST_F(FailoverTest, StartFailingAfterTheExecutorCanStillBeStopped) {
    // An empty first text with a fault line as the second makes the Vekview -c query fail once
    // during the start.
    writeState(fotest::editedState({{"", "fault tool=Vekview arg=-c count=1"}}));
    const e2e::AdapterRun s = start({"(0010)r1", "(0011)r2"});
    // The start fails as a whole with error 2008, yet r1 is already open and both entries are
    // saved.
    EXPECT_NE(s.exitCode, 0);
    EXPECT_EQ(s.errorCode(), 2008);
    EXPECT_EQ(fotest::pairField(s.state, "r1", "rvacc"), "rw");
    // The entries for 0010 and 0011 differ in their second field; the stop uses each to pick the
    // restoring command.
    EXPECT_EQ(fotest::iniValue(s.workFiles.at("tmp.ini"), "Array02", "0010"), "0,4,2,0,0,");
    EXPECT_EQ(fotest::iniValue(s.workFiles.at("tmp.ini"), "Array02", "0011"), "0,0,2,0,0,");

    // The fault has been used up, so this stop restores both replicas to "ro" and r1 to replicate.
    const e2e::AdapterRun r = stop({"(0010)r1", "(0011)r2"});
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    EXPECT_EQ(fotest::answerOf(r, kRoot, 0), "ok");
    EXPECT_EQ(fotest::pairField(r.state, "r1", "activity"), "replicate");
    EXPECT_EQ(fotest::pairField(r.state, "r1", "rvacc"), "ro");
    EXPECT_EQ(fotest::pairField(r.state, "r2", "rvacc"), "ro");
}

// The pattern-4 device is left alone at a stop without the switch, and its
// entry stays, so switching the setting later still restores it.
TEST_F(FailoverTest, StopLeavesAPattern4DeviceAndItsEntry) {
    setConfig("/Config/AdapterCapabilities/Features/ExtendPattern/Pattern4", "true");
    ASSERT_EQ(start({"(0030)e3"}).exitCode, 0);
    // The switch is turned off between start and stop, so this stop handles e3 without the
    // pattern-4 setting.
    setConfig("/Config/AdapterCapabilities/Features/ExtendPattern/Pattern4", "false");
    const e2e::AdapterRun r = stop({"(0030)e3"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(fotest::answerOf(r, kRoot, 0), "ok");
    // Answered "ok" with no output and no command: the device is left alone, not restored.
    EXPECT_TRUE(fotest::commandLines(r).empty());
    EXPECT_TRUE(r.changeRuns().empty());
    // The entry is kept unchanged, so turning the switch back on still allows a restore.
    EXPECT_EQ(fotest::iniValue(r.workFiles.at("tmp.ini"), "Array02", "0030"), "3,4,2,0,0,");

    setConfig("/Config/AdapterCapabilities/Features/ExtendPattern/Pattern4", "true");
    // With the switch on again, this second stop replicates e2 to e3 from the kept entry.
    const e2e::AdapterRun again = stop({"(0030)e3"});
    EXPECT_EQ(
        again.changeRuns(),
        std::vector<std::string>{"Vekrc_replicate -mv e2 -mvflg ld -rv e3 -rvflg ld -cpmode bg "
                                 "-rvacc ro -wait"});
    EXPECT_EQ(fotest::pairField(again.state, "e3", "activity"), "replicate");
}

}  // namespace
