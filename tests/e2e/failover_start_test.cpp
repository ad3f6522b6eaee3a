// testFailoverStart end to end on the recovery array: the commands run, the
// progress lines, the saved pre-test state, the array afterwards and each
// device's answer, over a table of cases.
#include <gtest/gtest.h>

#include "failover_fixture.h"

namespace {

using fotest::FailoverTest;
using fotest::StateEdit;

// Every device answer in this file is read under this root; answerOf appends
// /TargetDevices/TargetDevice[i] to it.
const char* const kRoot = "/Response/TestFailoverStartResults";

// The first line of every target's output. On its own it is the whole output for group members and
// for a device that needs no command.
std::string h1(const std::string& id) {
    return "Commence: Temporary Snapshot Copy of [" + id +
           ".001]  is being created for testFailoverStart request.";
}
// The five lines of a device whose test snapshot was created and exposed. time is the Recovery
// Point text, and exposed the tail after "to host".
std::vector<std::string> startOk(const std::string& id, const std::string& time,
                                 const std::string& exposed) {
    return {h1(id),
            "->Replica of [" + id + "] with key [" + id +
                ".001] is being cloned from Recovery Point [" + time + "]",
            "->Snapshot copy [" + id +
                "-TestFailoverSnap] has attributes: [r/w] [multihost] [tp] [chap]",
            "->Snapshot copy [" + id + "-TestFailoverSnap] is being exposed to host " + exposed,
            "Complete: Temporary Snapshot Copy of [" + id +
                ".001] has been created and presented to hosts for testFailoverStart request."};
}
// r1 is in LD set fc01 in BASE_STATE, so its exposure names that set and its path. kNoSetExposed
// is the fixed text used for devices in no LD set (r2, e3).
const std::string kR1Exposed = "[fc01] on target [1000-0000-0000-0001] using chapName [<chap>]";
const std::string kNoSetExposed = "[iqn.2000-01.local.veksra:no-ld-set] using chapName [dshap]";

// Read by pairField from the RV side's view of the pair; a field shown by the case must be present
// in the state.
struct Check {
    std::string rv, field, value;  // pair field of the RV after the run
};

// One table row. tmpIni lists keys of the [Array02] section of tmp.ini with their expected text,
// "<absent>" where the key must be missing. Keys are LDNs, plus "0012.rw" for the already-writable
// case. pattern4 turns on ExtendPattern/Pattern4 before the run.
struct StartCase {
    const char* name;
    std::vector<std::string> keys;
    std::vector<StateEdit> edits;
    bool pattern4 = false;
    std::vector<std::string> answers;                         // per key: "ok" or the code
    std::vector<std::string> runs;                            // change tools run, in order
    std::vector<std::string> lines;                           // progress lines after the banner
    std::vector<std::pair<std::string, std::string>> tmpIni;  // Array02 keys
    std::vector<Check> after;
};

// Unlike failover, a failed separation is not retried forced, and a group not wholly in the
// request gets 2012 with no command. A pattern-4 target without its switch gets 2015 while r2 in
// the same request is still opened. An RV that is already read-write records only its ".rw" key.
const StartCase kStartCases[] = {
    {"ReplicatedPairIsSeparatedReadWrite",
     {"(0010)r1"},
     {},
     false,
     {"ok"},
     {"Vekrc_separate -mv m1 -mvflg ld -rv r1 -rvflg ld -rvacc rw -wait"},
     startOk("(0010)r1", "20240501-102030.0", kR1Exposed),
     {{"0010", "0,4,2,0,0,"}},
     {{"r1", "rvacc", "rw"}, {"r1", "sync", "separated"}}},
    {"SeparatedReadOnlyPairGetsAccessOnly",
     {"(0011)r2"},
     {},
     false,
     {"ok"},
     {"Vekrc_rvmode -rv r2 -rvflg ld -rvacc rw"},
     startOk("(0011)r2", "20240501-102031.0", kNoSetExposed),
     {{"0011", "0,0,2,0,0,"}},
     {{"r2", "rvacc", "rw"}, {"r2", "pit", "2024-05-01T10:20:31"}}},
    {"AlreadyWritableRunsNothing",
     {"(0012)r3"},
     {},
     false,
     {"ok"},
     {},
     {h1("(0012)r3")},
     {{"0012", "<absent>"}, {"0012.rw", "1"}},
     {{"r3", "rvacc", "rw"}}},
    {"SynchronisingPairFails",
     {"(0013)r4"},
     {},
     false,
     {"2009"},
     {},
     {h1("(0013)r4"), "->Device [(0013)r4] State error",
      "Complete: Temporary Snapshot Copy of [(0013)r4.001] not created  and presented to hosts for "
      "testFailoverStart request"},
     {{"0013", "<absent>"}},
     {{"r4", "activity", "replicate"}}},
    {"FailedSeparationIsNotForced",
     {"(0010)r1"},
     {{"", "fault tool=Vekrc_separate arg=-mv"}},
     false,
     {"2009"},
     {"Vekrc_separate -mv m1 -mvflg ld -rv r1 -rvflg ld -rvacc rw -wait"},
     {h1("(0010)r1"), "->Device [(0010)r1] separate error",
      "Coremplete: Temporary Snapshot Copy of [(0010)r1.001] not created and presented to hosts "
      "for "
      "testFailoverStart request"},
     // The failed tool may have acted: the entry stays for the stop.
     {{"0010", "0,4,2,0,0,"}},
     {{"r1", "rvacc", "ro"}, {"r1", "activity", "replicate"}}},
    {"Pattern4WithoutItsSwitchIsRefused",
     {"(0030)e3", "(0011)r2"},
     {},
     false,
     {"2015", "ok"},
     {"Vekrc_rvmode -rv r2 -rvflg ld -rvacc rw"},
     startOk("(0011)r2", "20240501-102031.0", kNoSetExposed),
     {},
     {{"e3", "rvacc", "ro"}}},
    {"Pattern4WithItsSwitchIsOpened",
     {"(0030)e3"},
     {},
     true,
     {"ok"},
     {"Vekrc_separate -mv e2 -mvflg ld -rv e3 -rvflg ld -rvacc rw -wait"},
     startOk("(0030)e3", "20240501-102045.0", kNoSetExposed),
     {{"0030", "3,4,2,0,0,"}},
     {{"e3", "rvacc", "rw"}}},
    {"WholeGroupIsSeparatedOnce",
     {"(0014)r5", "(0015)r6"},
     {},
     false,
     {"ok", "ok"},
     {"Vekrc_separate -atg G1 -wait -arrayname Array02"},
     {h1("(0014)r5"), h1("(0015)r6")},
     {{"0014", "0,4,2,4,34,G1"}, {"0015", "0,4,2,4,34,G1"}},
     {{"r5", "rvacc", "rw"}, {"r6", "rvacc", "rw"}}},
    {"GroupNotWholeIsLeftAlone",
     {"(0014)r5"},
     {},
     false,
     {"2012"},
     {},
     {h1("(0014)r5"), "->The input of the LD((0014)r5) not complete",
      "Complete: Temporary Snapshot Copy of [(0014)r5.001] not created and presented to hosts for "
      "testFailoverStart request"},
     {},
     {{"r5", "rvacc", "ro"}, {"r5", "activity", "replicate"}}},
    {"SeparatedGroupWithOneClosedRVIsOpened",
     {"(0014)r5", "(0015)r6"},
     {{"atg name=G1 array=Array01 link=Array02 mode=sync state=replicated",
       "atg name=G1 array=Array01 link=Array02 mode=sync state=separated"},
      {"pair mv=m5 rv=r5 activity=replicate sync=sync cc=sync rvacc=ro",
       "pair mv=m5 rv=r5 activity=separate sync=separated cc=sync rvacc=rw"},
      {"pair mv=m6 rv=r6 activity=replicate sync=sync cc=sync rvacc=ro",
       "pair mv=m6 rv=r6 activity=separate sync=separated cc=sync rvacc=ro"}},
     false,
     {"ok", "ok"},
     {"Vekrc_change -atg G1 -force separated -arrayname Array02"},
     {h1("(0014)r5"), h1("(0015)r6")},
     {{"0014", "<absent>"}, {"0015", "0,0,2,4,16,G1"}},
     {{"r5", "rvacc", "rw"}, {"r6", "rvacc", "rw"}}},
    {"SeparatedGroupAllWritableRunsNothing",
     {"(0014)r5", "(0015)r6"},
     {{"atg name=G1 array=Array01 link=Array02 mode=sync state=replicated",
       "atg name=G1 array=Array01 link=Array02 mode=sync state=separated"},
      {"pair mv=m5 rv=r5 activity=replicate sync=sync cc=sync rvacc=ro",
       "pair mv=m5 rv=r5 activity=separate sync=separated cc=sync rvacc=rw"},
      {"pair mv=m6 rv=r6 activity=replicate sync=sync cc=sync rvacc=ro",
       "pair mv=m6 rv=r6 activity=separate sync=separated cc=sync rvacc=rw"}},
     false,
     {"ok", "ok"},
     {},
     {h1("(0014)r5"), h1("(0015)r6")},
     {{"0014", "<absent>"}, {"0015", "<absent>"}},
     {}},
    // With the pattern-4 switch on no replication tree is built first, so the
    // missing export row is what fails the device.
    {"DeviceMissingFromTheExportFails",
     {"(0050)lone"},
     {{"", "ld array=Array02 ldn=0050 name=lone os=LX capacity=\"10.0 GB\" pd=SAS"}},
     true,
     {"2009"},
     {},
     {h1("(0050)lone"), "->Device [(0050)lone] State error",
      "Complete: Temporary Snapshot Copy of [(0050)lone.001] not created  and presented to hosts "
      "for testFailoverStart request"},
     {{"0050", "<absent>"}},
     {}},
};

// Combines the failover fixture with a row of kStartCases as the parameter.
class StartTable : public FailoverTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTable, ActsAnswersAndSaves) {
    const StartCase& c = GetParam();
    // Overwrites the base state from SetUp; rows without edits run on BASE_STATE as is.
    writeState(fotest::editedState(c.edits));
    // Pattern4 stays unset for other rows, so e3 is refused unless the row asks for it.
    if (c.pattern4)
        setConfig("/Config/AdapterCapabilities/Features/ExtendPattern/Pattern4", "true");
    // A device that fails still yields exit 0; the failure shows only in its answer.
    const e2e::AdapterRun r = start(c.keys);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.responseText;
    for (std::size_t i = 0; i < c.keys.size(); ++i)
        EXPECT_EQ(fotest::answerOf(r, kRoot, int(i)), c.answers[i]) << c.keys[i];
    // The change tools must match exactly and in order. Query runs are not part of changeRuns, so
    // the row lists changes only.
    EXPECT_EQ(r.changeRuns(), c.runs);
    EXPECT_EQ(fotest::commandLines(r), c.lines);
    // A run that saved nothing leaves no tmp.ini; "" then makes every iniValue lookup "<absent>",
    // which rows expecting no entry rely on.
    const std::string tmp = r.workFiles.count("tmp.ini") ? r.workFiles.at("tmp.ini") : "";
    for (const auto& [key, value] : c.tmpIni)
        EXPECT_EQ(fotest::iniValue(tmp, "Array02", key), value) << key;
    // Confirms what the array holds afterwards, e.g. that a refused device kept rvacc ro.
    for (const Check& k : c.after)
        EXPECT_EQ(fotest::pairField(r.state, k.rv, k.field), k.value) << k.rv;
}

INSTANTIATE_TEST_SUITE_P(Cases, StartTable, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The response of a replicated pair: identity, its LUNs in two LD sets, the
// recovery point; the host-access blocks before the devices.
TEST_F(FailoverTest, StartAnswersIdentityLunsAndHostAccess) {
    // r1 needs a separation and sits in two LD sets; r2 needs only an access change and is in no
    // set.
    const e2e::AdapterRun r = start({"(0010)r1", "(0011)r2"});
    ASSERT_EQ(r.exitCode, 0);
    const std::string d0 = std::string(kRoot) + "/TargetDevices/TargetDevice[0]";
    EXPECT_EQ(r.value(d0 + "/@key"), "(0010)r1");
    EXPECT_EQ(r.value(d0 + "/Snapshot/@id"), "(0010)r1");
    EXPECT_EQ(r.value(d0 + "/Snapshot/Identity/Lun[0]/@initiatorGroupId"), "LX_fc01");
    // fc01 maps r1 at LUN 0000 and is01 at LUN 000a; the answers are the decimal values "0" and
    // "10".
    EXPECT_EQ(r.value(d0 + "/Snapshot/Identity/Lun[0]"), "0");
    EXPECT_EQ(r.value(d0 + "/Snapshot/Identity/Lun[1]/@initiatorGroupId"), "WN_is01");
    EXPECT_EQ(r.value(d0 + "/Snapshot/Identity/Lun[1]"), "10");
    EXPECT_EQ(r.value(d0 + "/Snapshot/RecoveryPoint/@id"), "(0010)r1");
    // The separation stamped the replica: its time is the array's new one.
    const std::string pit = fotest::pairField(r.state, "r1", "pit");
    EXPECT_EQ(r.value(d0 + "/Snapshot/RecoveryPoint/Time"), pit + ".0");
    const std::string d1 = std::string(kRoot) + "/TargetDevices/TargetDevice[1]";
    // r2 is in no LD set, so no Lun element is answered.
    EXPECT_EQ(r.value(d1 + "/Snapshot/Identity/Lun[0]"), std::nullopt);
    // The rvmode change leaves r2's pit as in BASE_STATE, so its time is the old one with ".0"
    // added.
    EXPECT_EQ(r.value(d1 + "/Snapshot/RecoveryPoint/Time"), "2024-05-01T10:20:31.0");
    EXPECT_EQ(r.value(std::string(kRoot) + "/InitiatorGroups/InitiatorGroup[0]/@id"), "LX_fc01");
    // The port's wwpn 2100000000000002 is answered split into byte pairs with colons.
    EXPECT_EQ(r.value(std::string(kRoot) + "/StoragePorts/StoragePort[0]/@id"),
              "21:00:00:00:00:00:00:02");
    // The AT groups touched are recorded; none here.
    EXPECT_EQ(fotest::iniValue(r.workFiles.count("atg.ini") ? r.workFiles.at("atg.ini") : "", "G1",
                               "count"),
              "<absent>");
}

// G1 is requested whole with both members, and GJ through its only member r7, so both groups are
// recorded.
TEST_F(FailoverTest, StartRecordsTheGroupsItTouched) {
    const e2e::AdapterRun r = start({"(0014)r5", "(0015)r6", "(0016)r7"});
    ASSERT_EQ(r.exitCode, 0);
    const std::string atg = r.workFiles.at("atg.ini");
    // Each group's pairs are stored as "MV RV" under pair_<n>, in the order of the state.
    EXPECT_EQ(fotest::iniValue(atg, "G1", "pair_0"), "m5 r5");
    EXPECT_EQ(fotest::iniValue(atg, "G1", "pair_1"), "m6 r6");
    // Dis_JBVName takes the RV-side journal volume of GJ, jv11 on Array02.
    EXPECT_EQ(fotest::iniValue(atg, "GJ", "Dis_JBVName"), "jv11");
    // The journal group's member gets its own tmp.ini entry next to the group record.
    EXPECT_EQ(fotest::iniValue(r.workFiles.at("tmp.ini"), "Array02", "0016"), "7,4,2,7,34,GJ");
}

// A group the request does not hold whole is not recorded in atg.ini.
TEST_F(FailoverTest, StartDoesNotRecordAGroupNotWhole) {
    // r5 without r6 leaves G1 partial, so r5 gets 2012 and G1 is not recorded, while r7 as GJ's
    // sole member still is.
    const e2e::AdapterRun r = start({"(0014)r5", "(0016)r7"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(fotest::answerOf(r, kRoot, 0), "2012");
    EXPECT_EQ(fotest::answerOf(r, kRoot, 1), "ok");
    const std::string atg = r.workFiles.count("atg.ini") ? r.workFiles.at("atg.ini") : "";
    EXPECT_EQ(fotest::iniValue(atg, "G1", "count"), "<absent>");
    EXPECT_EQ(fotest::iniValue(atg, "GJ", "pair_0"), "m7 r7");
}

// With the swap feature on, a request device that left its AT group is
// dropped from the group recorded earlier.
TEST_F(FailoverTest, StartWithSwapOnDropsADeviceNoLongerGrouped) {
    // DPS is the swap switch; the removal of stale pairs happens only with it on.
    setConfig("/Config/AdapterCapabilities/Features/DPS", "true");
    // Seeds a group G9 claiming m1 r1, although r1 is in no AT group in BASE_STATE, next to a
    // second pair that must survive.
    e2e::writeText(traceDir() + "/atg.ini",
                   "[ATGList]\nATGName_0=G9\ncount=1\n[G9]\npair_0=m1 r1\npair_1=m2 r2\ncount=2\n");
    const e2e::AdapterRun r = start({"(0010)r1"});
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    const std::string atg = r.workFiles.at("atg.ini");
    // r1, the requested device, is dropped from G9, while m2 r2, which the request does not name,
    // is kept.
    EXPECT_EQ(atg.find("m1 r1"), std::string::npos) << atg;
    EXPECT_NE(atg.find("m2 r2"), std::string::npos) << atg;
}

}  // namespace
