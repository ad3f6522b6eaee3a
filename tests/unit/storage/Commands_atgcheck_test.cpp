// AT-group integrity checks: a group is whole only when the request holds
// exactly its pairs; failover records (types 1 to 3) are compared with the
// group the array reports, reverse records (types 6, 7) with atg.ini or the
// array.
#include "storage_fixture.h"

namespace {

// Builds the text the array query gives for a group: an "ATG:" line, then for each pair an MV
// block and an RV block, each holding an "LD Name" line; for example g2 gives blocks n1/s1, then
// n2/s2.
std::string pairListing(const std::string& atg,
                        const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out = "ATG: " + atg + "\n";
    for (const auto& p : pairs)
        out += "MV:\n  LD Name : " + p.first + "\nRV:\n  LD Name : " + p.second + "\n";
    return out;
}

class AtgCheckTest : public storage2test::Storage2Test {
protected:
    // Sets, through the fixture's tool(), the output the query command gives for exactly this
    // argument list, so a checker that queries group atg on ArrB sees these pairs.
    void arrayReports(const std::string& atg,
                      const std::vector<std::pair<std::string, std::string>>& pairs) {
        tool({"Vekrc_query", "-atg", atg, "-arrayname", "ArrB", "-iopath", "manager"},
             pairListing(atg, pairs));
    }
};

// g1 has three pairs and g2 has two, so a device count alone can tell a partial group from a whole
// one, except in the renamed-MV case.
const std::vector<std::pair<std::string, std::string>> kG1 = {
    {"m1", "r1"}, {"m2", "r2"}, {"m3", "r3"}};
const std::vector<std::pair<std::string, std::string>> kG2 = {{"n1", "s1"}, {"n2", "s2"}};

TEST_F(AtgCheckTest, FailoverGroupsWholeOrNot) {
    struct Dev {
        const char* mv;
        const char* rv;
        // A group of 0 or 1 is an index into pATGInfoList.
        int group;  // 0 g1, 1 g2, -1 none
    };
    struct Case {
        const char* what;
        std::vector<Dev> devs;
        int result;
        // 0 means the group was never examined, so its state stays 0 and it issues no query.
        uint8_t wantComplete[2];  // g1, g2
    };
    // Result 0 means every examined group was whole, and 2 means not whole. The interleaved case
    // includes an ungrouped device, which is ignored. In the last case g1 is partial yet the
    // result is 0, because g2 was examined last.
    const Case cases[] = {
        {"whole group", {{"m1", "r1", 0}, {"m2", "r2", 0}, {"m3", "r3", 0}}, 0, {ATG_WHOLE, 0}},
        {"two of three devices", {{"m1", "r1", 0}, {"m3", "r3", 0}}, 2, {ATG_NOT_WHOLE, 0}},
        {"MV names differ although the count agrees",
         {{"x1", "r1", 0}, {"x2", "r2", 0}, {"x3", "r3", 0}},
         2,
         {ATG_NOT_WHOLE, 0}},
        {"two groups, devices interleaved",
         {{"m1", "r1", 0},
          {"n1", "s1", 1},
          {"m2", "r2", 0},
          {"", "solo", -1},
          {"n2", "s2", 1},
          {"m3", "r3", 0}},
         0,
         {ATG_WHOLE, ATG_WHOLE}},
        {"first group partial, second whole: the last result counts",
         {{"m1", "r1", 0}, {"n1", "s1", 1}, {"n2", "s2", 1}},
         0,
         {ATG_NOT_WHOLE, ATG_WHOLE}},
    };
    arrayReports("g1", kG1);
    arrayReports("g2", kG2);
    // All three failover modes are expected to give the same results.
    for (int mode : {MODE_TEST_FAILOVER_START, MODE_TEST_FAILOVER_STOP, MODE_FAILOVER}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(mode));
            // Clears the command record, so runsOf counts only this case's queries.
            runner().clearCommands();
            failoverArrayInfo info;
            // The list is sized before any device takes a pointer into it and never resized
            // afterwards, so those pointers stay valid.
            info.pATGInfoList.resize(2);
            info.pATGInfoList[0].ATGName = "g1";
            info.pATGInfoList[1].ATGName = "g2";
            for (const Dev& d : c.devs) {
                FailoverLdInfo ld;
                ld.MVName = d.mv;
                ld.LDName = d.rv;
                if (d.group >= 0) {
                    ld.InATG = 1;
                    ld.pVolATGInfo = &info.pATGInfoList[static_cast<std::size_t>(d.group)];
                }
                info.LDList.push_back(ld);
            }
            const int n = static_cast<int>(info.LDList.size());
            EXPECT_EQ(checkATGPairValid_failover("ArrB", info.LDList, n, mode), c.result);
            int groupsUsed = 0;
            for (int g = 0; g < 2; ++g) {
                const VolATGInfo& vol = info.pATGInfoList[static_cast<std::size_t>(g)];
                EXPECT_EQ(vol.ATGComplete, c.wantComplete[g]) << vol.ATGName;
                // A group found not whole is also marked STATE_FAILED; a whole or unexamined group
                // keeps state 0.
                EXPECT_EQ(vol.ATGState, c.wantComplete[g] == ATG_NOT_WHOLE ? STATE_FAILED : 0);
                groupsUsed += c.wantComplete[g] != 0 ? 1 : 0;
            }
            // In the interleaved case five grouped devices still produce just two queries, one per
            // group.
            EXPECT_EQ(runsOf("Vekrc_query"), groupsUsed);  // each group examined once
        }
    }
}

TEST_F(AtgCheckTest, FailedGroupQueryFailsTheCheck) {
    failoverArrayInfo info;
    info.pATGInfoList.resize(1);
    info.pATGInfoList[0].ATGName = "unknown";
    // The query for this group exits 1 with an error message, so no pair listing is available.
    tool({"Vekrc_query", "-atg", "unknown", "-arrayname", "ArrB", "-iopath", "manager"},
         "Vekrc_query: the AT group does not exist\n", 1);
    FailoverLdInfo ld;
    ld.LDName = "r1";
    ld.InATG = 1;
    ld.pVolATGInfo = &info.pATGInfoList[0];
    info.LDList.push_back(ld);
    EXPECT_EQ(checkATGPairValid_failover("ArrB", info.LDList, 1, MODE_TEST_FAILOVER_START), 1);
    // An empty array name fails as well.
    EXPECT_EQ(checkATGPairValid_failover("", info.LDList, 1, MODE_TEST_FAILOVER_START), 1);
    EXPECT_EQ(
        checkATGWithLDsIntegrity("ArrB", "unknown", info.LDList, {0}, MODE_REVERSE_REPLICATION), 1);
}

// Reverse records: the device is the MV, its RVInfo the RV of the pair.
std::vector<LDInfo> reverseDevices(const std::vector<std::pair<std::string, std::string>>& pairs,
                                   const std::string& atg, int pattern) {
    // Each device owns its RV record through a unique_ptr, so the list is returned by move and its
    // records cannot be copied.
    std::vector<LDInfo> list(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        list[i].LDName = pairs[i].first;
        list[i].PatternType = pattern;
        list[i].ATGName = atg;
        list[i].RVInfo = std::make_unique<LDInfo>();
        list[i].RVInfo->LDName = pairs[i].second;
        list[i].RVInfo->ATGName = atg;
    }
    return list;
}

TEST_F(AtgCheckTest, ReverseGroupsFromTheStoreOrTheArray) {
    // Type 6 compares with atg.ini, type 7 with what the array reports.
    EXPECT_TRUE(
        platform::writeFileAtomic(workFile("atg.ini"),
                                  "[ATGList]\ncount=1\nATGName_0=g1\n[g1]\ncount=3\npair_0=m1 r1\n"
                                  "pair_1=m2 r2\npair_2=m3 r3\n"));
    // The array reports the same pairs that atg.ini stores, so each case expects the same result
    // in both modes.
    arrayReports("g1", kG1);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> pairs;
        int result;
        uint8_t checked;
    };
    const Case cases[] = {
        {"whole", kG1, 0, ATG_WHOLE},
        {"partial", {{"m1", "r1"}, {"m2", "r2"}}, 2, ATG_NOT_WHOLE},
        {"an RV of another pair", {{"m1", "r1"}, {"m2", "r3"}, {"m3", "r2"}}, 2, ATG_NOT_WHOLE},
    };
    for (int mode : {MODE_REVERSE_REPLICATION, MODE_PREPARE_REVERSE_REPLICATION}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(mode));
            runner().clearCommands();
            std::vector<LDInfo> list = reverseDevices(c.pairs, "g1", 5);
            // A pattern-1 device is not examined.
            list.push_back(LDInfo{});
            list.back().LDName = "plain";
            list.back().PatternType = 1;
            const int n = static_cast<int>(list.size());
            EXPECT_EQ(checkATGPairValid("ArrB", list, n, mode), c.result);
            // i + 1 < n stops before the appended pattern-1 device, which is checked on its own
            // below.
            for (int i = 0; i + 1 < n; ++i) {
                const LDInfo& ld = list[static_cast<std::size_t>(i)];
                EXPECT_EQ(ld.ATGChecked, c.checked);
                // ATGIncomplete is 0 only for a whole group and 1 otherwise.
                EXPECT_EQ(ld.ATGIncomplete, c.checked == ATG_WHOLE ? 0 : 1);
                EXPECT_EQ(ld.RVInfo->ATGChecked, c.checked);
            }
            EXPECT_EQ(list.back().ATGChecked, 0);
            // In prepare mode three devices of one group still lead to a single query.
            EXPECT_EQ(runsOf("Vekrc_query"), mode == MODE_REVERSE_REPLICATION ? 0 : 1);
        }
    }
}

TEST_F(AtgCheckTest, ReverseWithAnRVTheStoreDoesNotHoldFails) {
    EXPECT_TRUE(platform::writeFileAtomic(
        workFile("atg.ini"), "[ATGList]\ncount=1\nATGName_0=g1\n[g1]\ncount=1\npair_0=m1 r1\n"));
    // Pattern 3 with the pair m7/r7, which the store does not list for g1.
    std::vector<LDInfo> list = reverseDevices({{"m7", "r7"}}, "g1", 3);
    EXPECT_EQ(checkATGPairValid("ArrB", list, 1, MODE_REVERSE_REPLICATION), 1);
    // The failover mode also fails for this record.
    EXPECT_EQ(checkATGPairValid("ArrB", list, 1, MODE_FAILOVER), 1);
}

// A group of atg.ini that is on the array is whole when it holds every listed
// pair, in either direction and with members of its own besides; else cut
// short. (A group gone from the array needs the pair's point in time: the
// end-to-end tests read it from the simulated library.)
TEST_F(AtgCheckTest, StoredGroupOnTheArrayIsWholeOnlyWithEveryListedPair) {
    // Builds PairInfo records from MV/RV name pairs, in the order given.
    const auto pairsOf = [](const std::vector<std::pair<std::string, std::string>>& names) {
        std::vector<PairInfo> out(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            out[i].MV = names[i].first;
            out[i].RV = names[i].second;
        }
        return out;
    };
    ATGInfo stored;
    stored.ATGName = "g1";
    stored.ATGPairlist = pairsOf(kG1);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> onArray;
        StoredGroupBuild build;
    };
    // Whole cases: every listed pair, the same pairs with MV and RV swapped, or those pairs plus
    // an unlisted member. Cut short: fewer members, an empty group, or r9 in place of r3, where
    // the count still matches.
    const Case cases[] = {
        {"every listed pair", kG1, StoredGroupBuild::Whole},
        {"every pair the other way round (after a reverse)",
         {{"r1", "m1"}, {"r2", "m2"}, {"r3", "m3"}},
         StoredGroupBuild::Whole},
        {"a member the store does not list besides",
         {{"m1", "r1"}, {"m2", "r2"}, {"m3", "r3"}, {"m4", "r4"}},
         StoredGroupBuild::Whole},
        {"fewer members", {{"m1", "r1"}}, StoredGroupBuild::CutShort},
        {"empty", {}, StoredGroupBuild::CutShort},
        {"a listed pair outside it, another in its place",
         {{"m1", "r1"}, {"m2", "r2"}, {"m3", "r9"}},
         StoredGroupBuild::CutShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PairInfo> onArray = pairsOf(c.onArray);
        // The judgment takes the stored group, the array's member list and the pair m1/r1.
        EXPECT_EQ(judgeStoredGroup(stored, &onArray, "m1", "r1"), c.build);
    }
    // No command ran, so the judgment uses only what it is given.
    EXPECT_EQ(runner().commands().size(), 0u);
}

}  // namespace
