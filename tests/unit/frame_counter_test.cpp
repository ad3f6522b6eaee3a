// The once-per-AT-group counters and the release functions of the
// source-device frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame_fixture.h"

namespace {

// Adds nothing to frametest::FrameTest; it only groups the counter tests under their own name.
class FrameCounters : public frametest::FrameTest {};

using Counter = std::function<int(const std::string&)>;

// Puts both counting functions behind one signature, each paired with its name, so one case table
// runs against each and a failure's trace says which function broke; the list is built once, on
// the first call.
const std::vector<std::pair<const char*, Counter>>& counters() {
    static const std::vector<std::pair<const char*, Counter>> all = {
        {"checkATGroupSepDone", [](const std::string& n) { return checkATGroupSepDone(n); }},
        {"checkATGroupDone", [](const std::string& n) { return checkATGroupDone(n); }},
    };
    return all;
}

// Each name keeps its own count, and names match exactly, so letter case and shared prefixes never
// merge. Trace of the interleaved case: ATG02 gets 1, ATG01 gets 1, ATG02 gets 2, ATG01 gets 2,
// then ATG01 gets 3. An empty name returns 0 and takes no entry, so the next ATG01 still gets 1.
TEST_F(FrameCounters, CountsEachGroupFromOneWhateverTheOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<int> counts;
    } cases[] = {
        {"three devices of one group", {"ATG01", "ATG01", "ATG01"}, {1, 2, 3}},
        {"two groups interleaved", {"ATG02", "ATG01", "ATG02", "ATG01", "ATG01"}, {1, 1, 2, 2, 3}},
        {"names that differ in letter case count apart",
         {"atg01", "ATG01", "Atg01", "ATG01"},
         {1, 1, 1, 2}},
        {"an empty name is 0 every time and takes no slot",
         {"", "ATG01", "", "ATG01"},
         {0, 1, 0, 2}},
        {"names that share a prefix", {"ATG1", "ATG10", "ATG1"}, {1, 1, 2}},
    };
    for (const auto& counter : counters()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(counter.first) + ": " + c.what);
            // Resets the counts before every case; without it the earlier case's counts would
            // carry over, and in the second case ATG01 would start at 4, not 1.
            clearATGroupDoneTables();
            std::vector<int> got;
            for (const std::string& n : c.names) got.push_back(counter.second(n));
            EXPECT_EQ(got, c.counts);
        }
    }
}

// Relies on both tables being empty when the test starts. The checkATGroupDone call for the same
// name gets 1 and does not advance the other table, which goes on from 2 to 3.
TEST_F(FrameCounters, TheTwoTablesAreKeptApart) {
    EXPECT_EQ(checkATGroupSepDone("ATG01"), 1);
    EXPECT_EQ(checkATGroupSepDone("ATG01"), 2);
    EXPECT_EQ(checkATGroupDone("ATG01"), 1);
    EXPECT_EQ(checkATGroupSepDone("ATG01"), 3);
}

// 3000 distinct names go past 1024 entries. Every first call gives 1, and a second pass in reverse
// order gives 2 for every name, so no entry is lost or shared as the table grows; G0 and G1024, on
// either side of 1024, then reach 3.
TEST_F(FrameCounters, MoreThan1024GroupsKeepCounting) {
    const int groups = 3000;
    for (int i = 0; i < groups; ++i) ASSERT_EQ(checkATGroupSepDone("G" + std::to_string(i)), 1);
    for (int i = groups - 1; i >= 0; --i)
        ASSERT_EQ(checkATGroupSepDone("G" + std::to_string(i)), 2);
    EXPECT_EQ(checkATGroupSepDone("G1024"), 3);
    EXPECT_EQ(checkATGroupSepDone("G0"), 3);
}

TEST_F(FrameCounters, TraceLines) {
    ASSERT_EQ(checkATGroupSepDone("ATG07"), 1);
    ASSERT_EQ(checkATGroupSepDone(""), 0);
    const std::string trace = traceText();
    for (const char* line : {"checkATGroupSepDone() start", "checkATGroupSepDone() end",
                             "ATGroupName(ATG07) has done count: 1", "invalid input parameter"}) {
        // Lines are matched as substrings, so their order and any other trace text do not matter.
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    }
}

// A device list of count records, each with a chain of links behind it.
std::vector<LDInfo> chains(int count, int links) {
    std::vector<LDInfo> list(static_cast<std::size_t>(count));
    for (LDInfo& ld : list) {
        LDInfo* at = &ld;
        // Each head record gets links further records, each owned by the RVInfo of the one before,
        // with at walking to the newest; chains(3, 3) gives 3 heads with 3 links each, 12 records
        // in all.
        for (int i = 0; i < links; ++i) {
            at->RVInfo = std::make_unique<LDInfo>();
            at = at->RVInfo.get();
        }
    }
    return list;
}

class FrameRelease : public frametest::FrameTest {};

// Every release empties LdInfo, chains included, but only freeSyncOnceArrayInfo resets LDCount to
// 0; the other three leave the count as it was, so it no longer matches the empty list.
TEST_F(FrameRelease, FreesListsAndChainsAndKeepsTheCountWhereSaid) {
    {
        ArrayInfo a;
        a.LdInfo = chains(3, 3);
        a.LDCount = 3;
        freeSpacePrepareFailover(&a);
        EXPECT_TRUE(a.LdInfo.empty());
        EXPECT_EQ(a.LDCount, 3);
    }
    {
        ArrayInfo a;
        a.LdInfo = chains(2, 1);
        a.LDCount = 2;
        freeSpaceReverseReplicate(&a);
        EXPECT_TRUE(a.LdInfo.empty());
        EXPECT_EQ(a.LDCount, 2);
    }
    {
        RestoreReplicationInfo r;
        r.LdInfo = chains(2, 3);
        r.LDCount = 2;
        freeSpaceRestoreReplicate(&r);
        EXPECT_TRUE(r.LdInfo.empty());
        EXPECT_EQ(r.LDCount, 2);
    }
    {
        SyncOnceArrayInfo s;
        s.LdInfo = chains(4, 1);
        s.LDCount = 4;
        freeSyncOnceArrayInfo(&s);
        EXPECT_TRUE(s.LdInfo.empty());
        EXPECT_EQ(s.LDCount, 0);
    }
}

// Each call must return without freeing anything; the trace must then hold the four error lines of
// the prepare-failover and reverse-replicate releases.
TEST_F(FrameRelease, MissingContainerOrListFreesNothingAndSaysSo) {
    ArrayInfo empty;
    freeSpacePrepareFailover(nullptr);
    freeSpacePrepareFailover(&empty);
    freeSpaceReverseReplicate(nullptr);
    RestoreReplicationInfo r;
    freeSpaceRestoreReplicate(&r);
    freeSyncOnceArrayInfo(nullptr);
    const std::string trace = traceText();
    for (const char* line : {"Error: PrepareFailoverArrayInfo is null",
                             "Error: PrepareFailoverArrayInfo->LDInfo is null",
                             "Error: ReverseReplicateArrayInfo is null",
                             "Error: ReverseReplicateArrayInfo->LDInfo is null"}) {
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    }
}

}  // namespace
