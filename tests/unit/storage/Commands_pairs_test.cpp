// Pair and volume queries through an in-process replication library: pair
// state, top volume, volume identity and role, point-in-time texts.
#include <gtest/gtest.h>

#include <string>

#include "storage/Commands.h"
#include "storage_fixture.h"

namespace {

using storagefake::StorageTest;

class PairQueries : public StorageTest {};

// The MV has four RV rows but only r2's carries set values, so matching fields in both records
// show the row is picked by RV name; getPairStatus fills the MV and its RV record alike and takes
// two library queries.
TEST_F(PairQueries, GetPairStatusUsesTheEntryOfTheRvAndScalesTheDifference) {
    lib.pair("mv", "r0");
    lib.pair("mv", "r1");
    storagefake::PairRow& p = lib.pair("mv", "r2");
    p.activity = ACTIVITY_SEPARATE;
    p.sync = 2;
    p.copy = 7;
    p.diff = 5000000;
    p.unit = 1;
    p.access = RV_ACCESS_RW;
    lib.pair("mv", "r3");

    LDInfo mv;
    mv.LDName = "mv";
    mv.RVInfo = std::make_unique<LDInfo>();
    mv.RVInfo->LDName = "r2";
    ASSERT_EQ(getPairStatus(mv), 0);
    for (const LDInfo* ld : {&mv, mv.RVInfo.get()}) {
        EXPECT_EQ(ld->Activity, ACTIVITY_SEPARATE);
        EXPECT_EQ(static_cast<int>(ld->SyncState), 2);
        EXPECT_EQ(ld->CopyControlState, PairCopyControl::Journal);
        // Unit 1 scales by 1024: 5000000 × 1024 = 5120000000.
        EXPECT_EQ(ld->SeparateDiff, 5120000000ull);
        EXPECT_EQ(ld->RVRestriction, RV_ACCESS_RW);
        EXPECT_GT(ld->QueryTime, 0);
    }
    EXPECT_EQ(lib.queries, 2);
}

TEST_F(PairQueries, GetPairStatusFailures) {
    lib.pair("mv", "r0").diff = 9;
    // With unit 5 the diff is kept unscaled (9 stays 9), and the trace gets two messages, one with
    // a space before the colon and one without.
    lib.pairs.back().unit = 5;  // unknown unit: plain value, traced
    LDInfo mv;
    mv.LDName = "mv";
    // Without an RVInfo record, getPairStatus returns 1 before it looks at any pair row.
    EXPECT_EQ(getPairStatus(mv), 1);  // no RV record

    mv.RVInfo = std::make_unique<LDInfo>();
    mv.RVInfo->LDName = "other";
    EXPECT_EQ(getPairStatus(mv), 1);  // the MV has no such RV

    mv.RVInfo->LDName = "r0";
    ASSERT_EQ(getPairStatus(mv), 0);
    EXPECT_EQ(mv.SeparateDiff, 9u);
    EXPECT_NE(traceText().find("Error : separate_diff_unit is 5"), std::string::npos);
    EXPECT_NE(traceText().find("Error: separate_diff_unit is 5"), std::string::npos);

    LDInfo lone;
    lone.LDName = "nopair";
    lone.RVInfo = std::make_unique<LDInfo>();
    lone.RVInfo->LDName = "r0";
    // A volume with no pair rows fails with 1 but leaves g_errorCode at 0.
    EXPECT_EQ(getPairStatus(lone), 1);
    EXPECT_EQ(g_errorCode, 0);
}

// The walk goes leaf, mid, top with one query per volume, so three queries; the result takes only
// the top volume's fields, and the leaf's ATGName is not carried over.
TEST_F(PairQueries, FindPVWalksUpToTheTopVolume) {
    lib.pair("top", "mid");
    lib.pair("mid", "leaf");
    LDTreeInfo ld;
    ld.LDName = "leaf";
    ld.ATGName = "G";
    LDTreeInfo pv;
    ASSERT_EQ(findPV(ld, pv), 0);
    EXPECT_EQ(pv.LDName, "top");
    EXPECT_EQ(pv.Role, ROLE_MV);
    EXPECT_EQ(pv.Attribute, "MV");
    EXPECT_EQ(pv.ATGName, "");  // only the top volume's own fields reach the result
    EXPECT_EQ(lib.queries, 3);

    // The top volume itself: a copy with all its fields.
    LDTreeInfo top;
    top.LDName = "top";
    top.ATGName = "G";
    top.SerialNumber = "S1";
    // Starting at the top, the input itself is copied into pv, keeping ATGName and SerialNumber,
    // and its role is set to MV.
    ASSERT_EQ(findPV(top, pv), 0);
    EXPECT_EQ(pv.ATGName, "G");
    EXPECT_EQ(pv.SerialNumber, "S1");
    EXPECT_EQ(pv.Role, ROLE_MV);
}

// A volume listed in lib.outside stops the walk with 2, yet pv still names that volume; this holds
// when the start is itself the outside volume.
TEST_F(PairQueries, FindPVStopsAtAVolumeManagedOutside) {
    lib.pair("far", "here");
    lib.outside.push_back("far");
    LDTreeInfo ld;
    ld.LDName = "here";
    LDTreeInfo pv;
    EXPECT_EQ(findPV(ld, pv), 2);
    EXPECT_EQ(pv.LDName, "far");

    ld.LDName = "far";
    EXPECT_EQ(findPV(ld, pv), 2);
    EXPECT_EQ(pv.LDName, "far");
    EXPECT_EQ(pv.Role, ROLE_MV);
}

// In the a→b→c→a cycle, the walk from b notices a repeat within four queries, returns 1 and traces
// "comes back to".
TEST_F(PairQueries, FindPVEndsACycleOrAnEndlessChainWithAFailure) {
    lib.pair("a", "b");
    lib.pair("b", "c");
    lib.pair("c", "a");
    LDTreeInfo ld;
    ld.LDName = "b";
    LDTreeInfo pv;
    EXPECT_EQ(findPV(ld, pv), 1);
    EXPECT_LE(lib.queries, 4);
    EXPECT_NE(traceText().find("comes back to"), std::string::npos);

    // A chain deeper than the bound.
    lib.pairs.clear();
    lib.queries = 0;
    // This builds v0→v1→…→v40, so reaching the top from v40 needs more steps than MAX_TREE_DEPTH
    // allows, and the walk gives up with 1.
    for (int i = 0; i < 40; ++i) lib.pair("v" + std::to_string(i), "v" + std::to_string(i + 1));
    ld.LDName = "v40";
    EXPECT_EQ(findPV(ld, pv), 1);
    EXPECT_LE(lib.queries, MAX_TREE_DEPTH + 1);
}

// LDN is four lowercase hex digits, so 171 becomes "00ab"; 0x10000 would need five, so it fails
// with 1 and LDN keeps its old text.
TEST_F(PairQueries, GetLDSaaFormatsTheIdentity) {
    lib.volume("v", 'A', 171);
    lib.volume("big", 'A', 0x10000);
    lib.outside.push_back("far");
    LDTreeInfo node;
    node.LDName = "v";
    ASSERT_EQ(getLDSaa(node), 0);
    EXPECT_EQ(node.LDN, "00ab");
    EXPECT_EQ(node.SAA, storagefake::saaOf('A'));
    EXPECT_EQ(node.SAA.size(), 56u);

    node.LDName = "big";
    EXPECT_EQ(getLDSaa(node), 1);  // not cut to 0000
    EXPECT_EQ(node.LDN, "00ab");
    node.LDName = "far";
    EXPECT_EQ(getLDSaa(node), 2);
    node.LDName = "unknown";
    EXPECT_EQ(getLDSaa(node), 1);
}

// Type 1 is MV only (a), 2 is RV only (c) and 3 is both (b); a failed lookup leaves type at −1,
// and an outside volume also fails with 1.
TEST_F(PairQueries, GetLDTypeTellsMvRvAndBoth) {
    lib.pair("a", "b");
    lib.pair("b", "c");
    struct Case {
        const char* name;
        int rc;
        int type;
    } cases[] = {{"a", 0, 1}, {"b", 0, 3}, {"c", 0, 2}, {"none", 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int type = -1;
        EXPECT_EQ(getLDType(c.name, type), c.rc);
        EXPECT_EQ(type, c.type);
    }
    lib.outside.push_back("x");
    int type = -1;
    EXPECT_EQ(getLDType("x", type), 1);
}

// The first two bytes form the year high byte first (0x07E8 is 2024, as the expected text shows);
// the valid years run from 1000 to 3000, and the text always ends in ".0".
TEST(PointInTime, GetFormatTimeAcceptsOnlyValidDates) {
    struct Case {
        uint8_t t[7];
        int rc;
        const char* text;
    } cases[] = {
        {{0x07, 0xE8, 5, 1, 10, 20, 30}, 0, "2024-05-01T10:20:30.0"},
        {{0x03, 0xE8, 1, 1, 0, 0, 0}, 0, "1000-01-01T00:00:00.0"},
        {{0x0B, 0xB8, 12, 31, 23, 59, 59}, 0, "3000-12-31T23:59:59.0"},
        {{0x03, 0xE7, 1, 1, 0, 0, 0}, 1, ""},  // 999
        {{0x0B, 0xB9, 1, 1, 0, 0, 0}, 1, ""},  // 3001
        {{0x07, 0xE8, 0, 1, 0, 0, 0}, 1, ""},
        {{0x07, 0xE8, 13, 1, 0, 0, 0}, 1, ""},
        {{0x07, 0xE8, 1, 0, 0, 0, 0}, 1, ""},
        {{0x07, 0xE8, 1, 32, 0, 0, 0}, 1, ""},
        {{0x07, 0xE8, 1, 1, 24, 0, 0}, 1, ""},
        {{0x07, 0xE8, 1, 1, 0, 60, 0}, 1, ""},
        {{0x07, 0xE8, 1, 1, 0, 0, 60}, 1, ""},
        {{0x07, 0xE8, 1, 1, 0, 0, 255}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from "old" shows that a failure empties the output rather than leaving it
        // unchanged.
        std::string out = "old";
        EXPECT_EQ(getFormatTime(c.t, out), c.rc);
        EXPECT_EQ(out, c.text);
    }
    std::string out;
    EXPECT_EQ(getFormatTime(nullptr, out), 1);
}

// r0 keeps the fake's default time, while r1 gets year 999; the host form is "YYYYMMDD-HHMMSS.0".
TEST_F(PairQueries, PointInTimeOfAnRv) {
    lib.pair("mv", "r0");
    storagefake::PairRow& bad = lib.pair("mv", "r1");
    const uint8_t y999[7] = {0x03, 0xE7, 1, 1, 0, 0, 0};
    std::memcpy(bad.time, y999, 7);

    std::string text;
    ASSERT_EQ(GetTimeFromRVName("r0", text), 0);
    EXPECT_EQ(text, "2024-03-14T09:26:53.0");
    EXPECT_EQ(GetTimeFromRVName("r1", text), 1);
    EXPECT_EQ(GetTimeFromRVName("mv", text), 1);

    FailoverLdInfo fo;
    HostInfo host;
    host.pLD = &fo;
    fo.LDName = "r0";
    ASSERT_EQ(GetTimeForHostRVName(&host), 0);
    EXPECT_EQ(host.PointInTime, "20240314-092653.0");
    fo.LDName = "r1";
    // An invalid time still returns 0 but writes the fixed text "19901230-010101.0"; an unknown
    // name or a missing pLD writes the same text and returns 1.
    EXPECT_EQ(GetTimeForHostRVName(&host), 0);
    EXPECT_EQ(host.PointInTime, "19901230-010101.0");
    fo.LDName = "none";
    host.PointInTime.clear();
    EXPECT_EQ(GetTimeForHostRVName(&host), 1);
    EXPECT_EQ(host.PointInTime, "19901230-010101.0");
    HostInfo noLd;
    EXPECT_EQ(GetTimeForHostRVName(&noLd), 1);
    EXPECT_EQ(noLd.PointInTime, "19901230-010101.0");
    EXPECT_EQ(GetTimeForHostRVName(nullptr), 1);
}

// With a table that lacks the query functions, findPV and getLDSaa return 1 instead of calling
// through empty pointers.
TEST_F(PairQueries, MissingLibraryFailsTheQueriesWithoutACrash) {
    setMirrorApi(MirrorApi{});
    MirrorApi none;
    none.set_options = storagefake::fakeSetOptions;  // a table without the query functions
    setMirrorApi(none);
    LDTreeInfo ld;
    ld.LDName = "x";
    LDTreeInfo pv;
    EXPECT_EQ(findPV(ld, pv), 1);
    EXPECT_EQ(getLDSaa(ld), 1);
}

}  // namespace
