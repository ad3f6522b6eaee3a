// failover (split, swap switch off) end to end: plain, forced and
// access-only promotions, AT groups over a broken link, the MV-only case,
// the chain store, and each device's answer.
#include <algorithm>

#include <gtest/gtest.h>

#include "failover_fixture.h"

namespace {

using fotest::FailoverTest;
using fotest::StateEdit;

// Every device answer in this file is read under this root; answerOf appends
// /TargetDevices/TargetDevice[i] to it.
const char* const kRoot = "/Response/FailoverResults";

// The four progress lines a split-failover target gets up to the start of its revert snapshot. On
// their own they are the expected output when no promotion lines follow, as for group members, a
// refused separation and the journal group.
std::vector<std::string> header(const std::string& id) {
    return {
        "Commence: Suspending replication of [" + id + "] on array [Array02] for failover request",
        "->Replication session [" + id + "] to target [" + id +
            ".001] on array [Array02] is terminated. Target is now promotable",
        "Complete: Suspension of replication of [" + id +
            "] on array [Array02] for failover request is now COMPLETE",
        "Commence: Revert Snapshot Copy of [" + id +
            ".001] is being  created for potential restoreReplication request"};
}
// The full output of a promoted target: header plus clone, revert-snapshot and promotion lines.
// time is the Recovery Point text; the cases pass the pair's pit from BASE_STATE without
// separators and with ".0" added. exposed is the tail of the exposure line: host and chap for r1,
// which sits in LD set fc01, and chap only for r2, which is in no set.
std::vector<std::string> promoted(const std::string& id, const std::string& time,
                                  const std::string& exposed) {
    std::vector<std::string> l = header(id);
    const std::vector<std::string> rest = {
        "->Replica of [" + id + "] with key [" + id +
            ".001] is being cloned from Recovery Point [" + time + "]",
        "->Revert Snapshot copy [" + id + ".001-Revert] has attributes: [r/o] [offline] [tp]",
        "Complete: Revert Snapshot Copy of [" + id +
            ".001] has been created for potential use by a restoreReplication request",
        "Commence: Promotion of devices [" + id + ".001] on array [Array02] for failover request",
        "->Replica of [" + id + "] with key [" + id +
            ".001] is being promoted from Recovery Point [" + time + "]",
        "->Promoted target [" + id + ".001] has attributes: [r/w] [tp] [chap]",
        "->Promoted target [" + id + ".001] is being exposed" + exposed,
        "Complete: Promotion is now complete for devices [" + id + ".001] for failover request."};
    l.insert(l.end(), rest.begin(), rest.end());
    return l;
}
// Flattens the per-device expected lines in request order, so group cases list r5's header before
// r6's.
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// kC1 is the plain separation that opens r1 read-write; kC2 is the same command forced on the RV
// side, and the cases expect it only after kC1 is refused.
const std::string kC1 = "Vekrc_separate -mv m1 -mvflg ld -rv r1 -rvflg ld -rvacc rw -wait";
const std::string kC2 =
    "Vekrc_separate -mv m1 -mvflg ld -rv r1 -rvflg ld -rvacc rw -force rv -wait";
// The group path: kG1 separates G1. Only over a broken link do kQueryG1, the forced separation
// from the dist site (kG2) and the forced change to separated (kG4) follow.
const std::string kG1 = "Vekrc_separate -atg G1 -wait -arrayname Array02";
const std::string kG2 = "Vekrc_separate -atg G1 -force -site dist -wait -arrayname Array02";
const std::string kG4 = "Vekrc_change -atg G1 -force separated -arrayname Array02";
const std::string kQueryG1 = "Vekrc_query -atg G1 -arrayname Array02 -iopath manager";
// Appends down=1 to the link record so a group's plain separation cannot finish and the forced
// path is taken.
const StateEdit kLinkDown{"link a=Array01 b=Array02", "link a=Array01 b=Array02 down=1"};

// One pair field expected after the run, read by pairField from the RV side's view of the pair.
struct Check {
    std::string rv, field, value;
};

// One table row. answers runs parallel to keys and needs at least as many entries. runs holds the
// change tools plus any group queries after the first change, in order. lines holds the progress
// lines after the banner.
struct RunCase {
    const char* name;
    std::vector<std::string> keys;
    std::vector<StateEdit> edits;
    std::vector<std::string> answers;
    std::vector<std::string> runs;
    std::vector<std::string> lines;
    std::vector<Check> after;
    // The journal cases use part and "" to expect -jnldata part and -jnldata all respectively.
    const char* jnlMode = nullptr;  // JnlExpansionMode; nullptr: the sample's, "" removed
};

// A fault record carrying kC1's full argument list refuses only kC1, so kC2 succeeds. A fault
// naming just -mv refuses both, and r1 stays read-only. Unlike testFailoverStart, a partly
// requested group is still separated, so r6 turns read-write too.
const RunCase kRunCases[] = {
    {"ReplicatedPairIsSeparated",
     {"(0010)r1"},
     {},
     {"ok"},
     {kC1},
     promoted("(0010)r1", "20240501-102030.0",
              " to  host [1000-0000-0000-0001] using chapName [<chap>]"),
     {{"r1", "rvacc", "rw"}, {"r1", "sync", "separated"}}},
    {"RefusedSeparationIsForced",
     {"(0010)r1"},
     {{"",
       "fault tool=Vekrc_separate arg=-mv arg=m1 arg=-mvflg arg=ld arg=-rv arg=r1 arg=-rvflg "
       "arg=ld "
       "arg=-rvacc arg=rw arg=-wait"}},
     {"ok"},
     {kC1, kC2},
     promoted("(0010)r1", "20240501-102030.0",
              " to  host [1000-0000-0000-0001] using chapName [<chap>]"),
     {{"r1", "rvacc", "rw"}}},
    {"BothSeparationsRefused",
     {"(0010)r1"},
     {{"", "fault tool=Vekrc_separate arg=-mv"}},
     {"2009"},
     {kC1, kC2},
     header("(0010)r1"),
     {{"r1", "rvacc", "ro"}}},
    {"SeparatedPairGetsAccess",
     {"(0011)r2"},
     {},
     {"ok"},
     {"Vekrc_rvmode -rv r2 -rvflg ld -rvacc rw"},
     promoted("(0011)r2", "20240501-102031.0", " using chapName [<chap>]"),
     {{"r2", "rvacc", "rw"}}},
    {"MvOnlyDeviceIsAlreadyWritable", {"(0040)mv9"}, {}, {"ok"}, {}, {}, {{"rv9", "rvacc", "ro"}}},
    {"GroupIsSeparatedOnce",
     {"(0014)r5", "(0015)r6"},
     {},
     {"ok", "ok"},
     {kG1},
     join({header("(0014)r5"), header("(0015)r6")}),
     {{"r5", "rvacc", "rw"}, {"r6", "rvacc", "rw"}}},
    {"GroupPartlyInTheRequestIsActedUpon",
     {"(0014)r5"},
     {},
     {"ok"},
     {kG1},
     header("(0014)r5"),
     {{"r5", "rvacc", "rw"}, {"r6", "rvacc", "rw"}}},
    {"GroupOverABrokenLinkIsForcedThenOpened",
     {"(0014)r5", "(0015)r6"},
     {kLinkDown},
     {"ok", "ok"},
     {kG1, kQueryG1, kG2, kG4},
     join({header("(0014)r5"), header("(0015)r6")}),
     {{"r5", "rvacc", "rw"}, {"r6", "rvacc", "rw"}}},
    {"JournalGroupOverABrokenLinkUsesTheConfiguredExpansion",
     {"(0016)r7"},
     {kLinkDown},
     {"ok"},
     {"Vekrc_separate -atg GJ -wait -arrayname Array02",
      "Vekrc_query -atg GJ -arrayname Array02 -iopath manager",
      "Vekrc_separate -atg GJ -force -jnldata part -site dist -wait -arrayname Array02",
      "Vekrc_change -atg GJ -force separated -arrayname Array02"},
     header("(0016)r7"),
     {{"r7", "rvacc", "rw"}},
     "part"},
    {"JournalGroupWithoutExpansionSettingUsesAll",
     {"(0016)r7"},
     {kLinkDown},
     {"ok"},
     {"Vekrc_separate -atg GJ -wait -arrayname Array02",
      "Vekrc_query -atg GJ -arrayname Array02 -iopath manager",
      "Vekrc_separate -atg GJ -force -jnldata all -site dist -wait -arrayname Array02",
      "Vekrc_change -atg GJ -force separated -arrayname Array02"},
     header("(0016)r7"),
     {{"r7", "rvacc", "rw"}},
     ""},
    {"GroupStateChangeRefusedFailsEveryMember",
     {"(0014)r5", "(0015)r6"},
     {kLinkDown, {"", "fault tool=Vekrc_change"}},
     {"2009", "2009"},
     {kG1, kQueryG1, kG2, kG4},
     join({header("(0014)r5"), header("(0015)r6")}),
     {}},
};

// Combines the failover fixture with a row of kRunCases as the parameter.
class RunTable : public FailoverTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunTable, PromotesAndAnswers) {
    const RunCase& c = GetParam();
    // Overwrites the base state written by SetUp with the row's edited copy; an empty edit list
    // gives BASE_STATE unchanged.
    writeState(fotest::editedState(c.edits));
    // Three settings: null leaves the config as it is, "" removes JnlExpansionMode, and any other
    // text sets it.
    if (c.jnlMode != nullptr) {
        if (*c.jnlMode == '\0')
            removeConfig("/Config/AdapterCapabilities/Features/JnlExpansionMode");
        else
            setConfig("/Config/AdapterCapabilities/Features/JnlExpansionMode", c.jnlMode);
    }
    // A device that fails still yields exit 0; failures show only as per-device error codes.
    const e2e::AdapterRun r = failover(c.keys);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.responseText;
    for (std::size_t i = 0; i < c.keys.size(); ++i)
        EXPECT_EQ(fotest::answerOf(r, kRoot, int(i)), c.answers[i]) << c.keys[i];
    // The change tools, and the group queries among them (the journal test).
    std::vector<std::string> runs;
    // Rebuilds the expected sequence from the tool log. A line that starts with the next change
    // run is taken as that run. A Vekrc_query -atg line counts only once a change run has been
    // seen, so queries before the first change are dropped. next never passes changes.size().
    const std::vector<std::string> changes = r.changeRuns();
    std::size_t next = 0;  // changes[next]: the next change run among the tool runs
    for (const std::string& line : r.toolRuns()) {
        if (next < changes.size() && line.rfind(changes[next], 0) == 0)
            runs.push_back(changes[next++]);
        else if (!runs.empty() && line.rfind("Vekrc_query -atg", 0) == 0)
            runs.push_back(line);
    }
    // In the broken-link cases this checks that the query sits between the plain and the forced
    // separation.
    EXPECT_EQ(runs, c.runs);
    // commandLines drops everything up to and including the command banner and masks the random
    // chap names.
    EXPECT_EQ(fotest::commandLines(r), c.lines);
    for (const Check& k : c.after)
        EXPECT_EQ(fotest::pairField(r.state, k.rv, k.field), k.value) << k.rv;
    // A failover saves no pre-test state.
    EXPECT_EQ(r.workFiles.count("tmp.ini") ? r.workFiles.at("tmp.ini") : "", "");
}

// Each instance is named after its row, e.g.
// Cases/RunTable.PromotesAndAnswers/GroupIsSeparatedOnce.
INSTANTIATE_TEST_SUITE_P(Cases, RunTable, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Mixes a replicated RV, a device that is only an MV, and a key not on the array. Exit code 0
// shows one bad key does not fail the others.
TEST_F(FailoverTest, FailoverAnswersReadWriteWithIdentityAndRecoveryPoint) {
    const e2e::AdapterRun r = failover({"(0010)r1", "(0040)mv9", "vol01"});
    ASSERT_EQ(r.exitCode, 0);
    const std::string d0 = std::string(kRoot) + "/TargetDevices/TargetDevice[0]";
    EXPECT_EQ(r.value(d0 + "/@key"), "(0010)r1");
    // The promoted device's id is its key unchanged.
    EXPECT_EQ(r.value(d0 + "/@id"), "(0010)r1");
    EXPECT_EQ(r.value(d0 + "/@state"), "read-write");
    // r1 is in two LD sets; Lun[1] is the iSCSI set is01, and its group id is the platform and set
    // name joined by "_".
    EXPECT_EQ(r.value(d0 + "/Identity/Lun[1]/@initiatorGroupId"), "WN_is01");
    EXPECT_EQ(r.value(d0 + "/RecoveryPoint/@id"), "(0010)r1");
    // The time is the pair's pit with ".0" appended, read back from the state after the run.
    EXPECT_EQ(r.value(d0 + "/RecoveryPoint/Time"), fotest::pairField(r.state, "r1", "pit") + ".0");
    // An MV has no point in time of its own: the default time.
    const std::string d1 = std::string(kRoot) + "/TargetDevices/TargetDevice[1]";
    EXPECT_EQ(r.value(d1 + "/@state"), "read-write");
    EXPECT_EQ(r.value(d1 + "/RecoveryPoint/Time"), "2012-01-01T00:00:00.0");
    const std::string d2 = std::string(kRoot) + "/TargetDevices/TargetDevice[2]";
    EXPECT_EQ(r.value(d2 + "/@key"), "vol01");
    // Only the unknown key gets an error, 2005; the devices before it are answered normally.
    EXPECT_EQ(r.value(d2 + "/Error/@code"), "2005");
    // Nothing acts on a key that does not split: no tool run, no library call names it.
    for (const std::string& line : r.toolRuns())
        EXPECT_FALSE(e2e::namesField(line, "vol01")) << line;
    for (const std::string& line : r.libraryCalls())
        EXPECT_FALSE(e2e::namesField(line, "vol01")) << line;
    // The host-access blocks are present with at least one entry even with an error device in the
    // request.
    EXPECT_TRUE(r.value(std::string(kRoot) + "/InitiatorGroups/InitiatorGroup[0]/@id"));
    EXPECT_TRUE(r.value(std::string(kRoot) + "/StoragePorts/StoragePort[0]/@id"));
}

// A pattern-2 target's chain goes to pattern.ini and its pair leaves the
// group recorded for it in atg.ini.
TEST_F(FailoverTest, FailoverRecordsAPattern2ChainAndDropsItsGroupPair) {
    // Pre-seeds atg.ini with group G8 holding the c2 c3 pair and an unrelated m2 r2 pair, to see
    // that only the target's pair is removed.
    e2e::writeText(traceDir() + "/atg.ini",
                   "[ATGList]\nATGName_0=G8\ncount=1\n[G8]\npair_0=c2 c3\npair_1=m2 r2\ncount=2\n");
    const e2e::AdapterRun r = failover({"(0020)c3"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(fotest::answerOf(r, kRoot, 0), "ok");
    const std::string chains = r.workFiles.at("pattern.ini");
    // The chain is stored as LD1 to LD4 under the target's name, from the top MV down. c1 and c3
    // share LDN 0020 and c2 and c4 share 0021 because they sit on different arrays.
    EXPECT_EQ(fotest::iniValue(chains, "c3", "LD1"), "(0020)c1");
    EXPECT_EQ(fotest::iniValue(chains, "c3", "LD2"), "(0021)c2");
    EXPECT_EQ(fotest::iniValue(chains, "c3", "LD3"), "(0020)c3");
    EXPECT_EQ(fotest::iniValue(chains, "c3", "LD4"), "(0021)c4");
    const std::string atg = r.workFiles.at("atg.ini");
    // The pair whose RV is the promoted c3 is dropped while the other pair of G8 is kept.
    EXPECT_EQ(atg.find("c2 c3"), std::string::npos) << atg;
    EXPECT_NE(atg.find("m2 r2"), std::string::npos) << atg;
}

}  // namespace
