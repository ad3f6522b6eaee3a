// LD-set listing and detail parsers, the reading of all sets through the
// tool runner, the mapping of devices to sets and the initiator groups.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/DiscoverDevices.h"
#include "fake_runner.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "test_files.h"

namespace {

// A missing golden file fails the test, and the test then carries on with "".
std::string golden(const std::string& name) { return testsupport::readGolden(name + ".txt"); }

class DiscoveryLdsetTest : public ::testing::Test {
protected:
    // g_errorCode is process-wide, so it is cleared before and after each test to keep one test's
    // code from showing up in another's expectations.
    void SetUp() override { g_errorCode = 0; }
    void TearDown() override { g_errorCode = 0; }
};

// Names are collected in vector order, so comparisons check both the names and their order.
std::vector<std::string> names(const std::vector<LDsetInfo>& sets) {
    std::vector<std::string> out;
    for (const LDsetInfo& s : sets) out.push_back(s.LdsetName);
    return out;
}

std::vector<std::string> texts(const std::vector<WwpnInfo>& list) {
    std::vector<std::string> out;
    for (const WwpnInfo& w : list) out.push_back(w.Wwpn);
    return out;
}

// ---- Set listing --------------------------------------------------------------------

TEST_F(DiscoveryLdsetTest, ListingGivesFcSetsThenIscsiSetsWithColonNames) {
    // Both listing parsers read the same output and append to one vector, so the FC sets come
    // first and the iSCSI sets follow, in call order. Each name is the platform and the set name
    // joined by a colon.
    const std::string out = golden("Vekview-a");
    std::vector<LDsetInfo> sets;
    EXPECT_EQ(getFCLDsetInfo(out, sets), 0);
    EXPECT_EQ(getiSCSILDsetInfo(out, sets), 0);
    const std::vector<std::string> expected = {
        "LX:set01", "LX:badpath", "LX:Long_LD_Set_Name_Of_30_Chars", "WN:iset01", "WN:multi01"};
    EXPECT_EQ(names(sets), expected);
    for (std::size_t i = 0; i < sets.size(); ++i) {
        // The first three entries come from the FC parser and the last two from the iSCSI parser.
        EXPECT_EQ(sets[i].LdsetType, i < 3 ? LDSET_TYPE_FC : LDSET_TYPE_ISCSI) << i;
        EXPECT_EQ(sets[i].Valid, 1);
        EXPECT_EQ(sets[i].Used, 0);
    }
    EXPECT_EQ(g_errorCode, 0);
}

TEST_F(DiscoveryLdsetTest, OlderListingTitleIsReadAsFc) {
    std::vector<LDsetInfo> sets;
    // A golden file with the older section title, which the FC parser must still accept.
    EXPECT_EQ(getFCLDsetInfo(golden("Vekview-a-old"), sets), 0);
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].LdsetName, "LX:set01");
    EXPECT_EQ(sets[0].LdsetType, LDSET_TYPE_FC);
}

// fcResult is the FC parser's return value, and errorCode is g_errorCode afterwards: 2008 when the
// header lacks a required column.
struct ListingCase {
    const char* what;
    std::string output;
    int fcResult;
    std::vector<std::string> names;
    int errorCode;
};

class ListingCases : public DiscoveryLdsetTest,
                     public ::testing::WithParamInterface<ListingCase> {};

TEST_P(ListingCases, Parse) {
    const ListingCase& c = GetParam();
    std::vector<LDsetInfo> sets;
    EXPECT_EQ(getFCLDsetInfo(c.output, sets), c.fcResult);
    EXPECT_EQ(names(sets), c.names);
    EXPECT_EQ(g_errorCode, c.errorCode);
}

// A listing without the section is no error and gives no sets, while a header missing Platform or
// Path Count returns 1 with 2008. A whitespace-only line such as "   " or an empty line ends the
// rows, so later rows are not read. A name with blanks is kept whole.
const ListingCase kListingCases[] = {
    {"no section", "Disk Array Name        : Array01\n\n", 0, {}, 0},
    {"header without Path Count",
     "--- LD Set(FC) List ---\nPlatform  LD Set Name\nLX        s1\n",
     1,
     {},
     2008},
    {"header without Platform",
     "--- LD Set(FC) List ---\nOS  LD Set Name  Path Count\nLX  s1           1\n",
     1,
     {},
     2008},
    {"rows end at a blank line",
     "--- LD Set(FC) List ---\nPlatform  LD Set Name  Path Count\nLX        s1           1\n   "
     "\nLX        s2           1\n",
     0,
     {"LX:s1"},
     0},
    // An empty line right after a row ends the rows too, with LF or CR LF line ends.
    {"rows end at an empty line",
     "--- LD Set(FC) List ---\nPlatform  LD Set Name  Path Count\nLX        s1           1\n\nLX  "
     "      s2           1\n",
     0,
     {"LX:s1"},
     0},
    {"CR LF line ends",
     "--- LD Set(FC) List ---\r\nPlatform  LD Set Name  Path Count\r\nLX        s1           "
     "1\r\nLX        s2           1\r\n\r\nLX        s3           1\r\n",
     0,
     {"LX:s1", "LX:s2"},
     0},
    {"a name with a blank is kept whole",
     "--- LD Set(FC) List ---\nPlatform  LD Set Name     Path Count\nLX        my set 01       1\n",
     0,
     {"LX:my set 01"},
     0},
};

// Each row of kListingCases becomes its own test, named by its position.
INSTANTIATE_TEST_SUITE_P(Listing, ListingCases, ::testing::ValuesIn(kListingCases));

// ---- Set details ---------------------------------------------------------------------

TEST_F(DiscoveryLdsetTest, FcDetailsGiveWwpnPathsAndDecimalLuns) {
    // FC paths come out in colon WWPN form; each LUN turns from hexadecimal into decimal text,
    // while each LDN stays as written.
    const std::string out = golden("Vekview-ac-fc");
    LDsetInfo set;
    set.LdsetName = "LX:set01";
    EXPECT_EQ(getFCLDsetDetailpath(out, set), 0);
    EXPECT_EQ(getLDsetDetailLD(out, set), 0);
    // The letter case of the tool output is kept, e.g. "ab:CD", not normalised.
    const std::vector<std::string> paths = {"10:00:00:00:00:00:00:01", "10:00:00:00:00:ab:CD:02"};
    EXPECT_EQ(texts(set.pPathList), paths);
    ASSERT_EQ(set.pLunLdList.size(), 2u);
    EXPECT_EQ(set.pLunLdList[0].LUN, "0");
    EXPECT_EQ(set.pLunLdList[0].LDN, "0010");
    EXPECT_EQ(set.pLunLdList[1].LUN, "10");
    EXPECT_EQ(set.pLunLdList[1].LDN, "001a");
    EXPECT_EQ(set.Valid, 1);
}

TEST_F(DiscoveryLdsetTest, OlderDetailTitleAndLargeLunAreRead) {
    LDsetInfo fc;
    EXPECT_EQ(getFCLDsetDetailpath(golden("Vekview-ac-fc-old"), fc), 0);
    EXPECT_EQ(fc.pPathList.size(), 2u);
    LDsetInfo longSet;
    const std::string out = golden("Vekview-ac-long");
    // The set is unnamed here; only the LUN/LD table is read.
    EXPECT_EQ(getLDsetDetailLD(out, longSet), 0);
    ASSERT_EQ(longSet.pLunLdList.size(), 1u);
    EXPECT_EQ(longSet.pLunLdList[0].LUN,
              "4660");  // 0x1234, more than the four digits of a short field
}

TEST_F(DiscoveryLdsetTest, FcPathNotOfWwpnFormIsSkipped) {
    LDsetInfo set;
    // A path that is not in WWPN form is skipped rather than failing the parse: the return is 0
    // and the list is empty.
    EXPECT_EQ(getFCLDsetDetailpath(golden("Vekview-ac-badpath"), set), 0);
    EXPECT_TRUE(set.pPathList.empty());
}

TEST_F(DiscoveryLdsetTest, IscsiDetailsGiveTargetAndInitiatorsUnchanged) {
    LDsetInfo set;
    // The type is set to iSCSI before parsing, as getLDsetInfo would have done from the listing.
    set.LdsetType = LDSET_TYPE_ISCSI;
    EXPECT_EQ(getiSCSILDsetDetailpath(golden("Vekview-ac-iscsi"), set), 0);
    EXPECT_EQ(set.TargetName, "iqn.2001-03.jp.vek:array01.iset01");
    const std::vector<std::string> initiators = {"iqn.1998-01.com.host:node1",
                                                 "iqn.1998-01.com.host:node2"};
    EXPECT_EQ(texts(set.pPathList), initiators);
    EXPECT_EQ(set.Valid, 1);
}

TEST_F(DiscoveryLdsetTest, MultiTargetIscsiSetIsRejectedWithoutErrorCode) {
    LDsetInfo set;
    set.LdsetType = LDSET_TYPE_ISCSI;
    // Rejecting a multi-target set is silent: the return is 0, Valid becomes 0 and g_errorCode
    // stays 0, unlike the 2008 failures.
    EXPECT_EQ(getiSCSILDsetDetailpath(golden("Vekview-ac-multi"), set), 0);
    EXPECT_EQ(set.Valid, 0);
    EXPECT_EQ(g_errorCode, 0);
    // A rejected set is not read further.
    EXPECT_EQ(getLDsetDetailLD(golden("Vekview-ac-multi"), set), 0);
    EXPECT_TRUE(set.pLunLdList.empty());
}

// Continuation lines belong to the label above them: an indented line under
// another label is not a path.
TEST_F(DiscoveryLdsetTest, ContinuationOfAnotherLabelIsNotAnInitiator) {
    // Only iqn.a and its continuation iqn.b are initiators; the Comment's second line must not be
    // added.
    const std::string out =
        "--- LD Set(iSCSI) Information ---\n"
        "Target Name            : iqn.t\n"
        "Initiator List         : iqn.a\n"
        "                         iqn.b\n"
        "Comment                : first line\n"
        "                         second line\n"
        "\n";
    LDsetInfo set;
    EXPECT_EQ(getiSCSILDsetDetailpath(out, set), 0);
    const std::vector<std::string> expected = {"iqn.a", "iqn.b"};
    EXPECT_EQ(texts(set.pPathList), expected);
}

// The detail section ends at its first empty line, also with CR LF line
// ends: an indented line after it is no further path.
TEST_F(DiscoveryLdsetTest, DetailSectionEndsAtTheFirstEmptyLine) {
    // The same input is built with each line-end style, and a failure message names the style.
    for (const char* eol : {"\n", "\r\n"}) {
        const std::string e = eol;
        // The doubled line end makes an empty line, so the third path lies outside the section.
        const std::string out = "--- LD Set(FC) Information ---" + e +
                                "Path List              : 1000-0000-0000-0001" + e +
                                "                         1000-0000-0000-0002" + e + e +
                                "                         1000-0000-0000-0003" + e;
        LDsetInfo set;
        EXPECT_EQ(getFCLDsetDetailpath(out, set), 0);
        const std::vector<std::string> expected = {"10:00:00:00:00:00:00:01",
                                                   "10:00:00:00:00:00:00:02"};
        EXPECT_EQ(texts(set.pPathList), expected) << (e == "\n" ? "LF" : "CR LF");
    }
}

// rows holds pairs of decimal LUN text and LDN text, in table order.
struct LunCase {
    const char* what;
    std::string table;  // rows after the header
    std::vector<std::pair<std::string, std::string>> rows;
};

class LunCases : public DiscoveryLdsetTest, public ::testing::WithParamInterface<LunCase> {};

TEST_P(LunCases, Parse) {
    const LunCase& c = GetParam();
    LDsetInfo set;
    // The header is fixed, and the trailing "\n" adds an empty line that ends the table.
    const std::string out = "--- LUN/LD List ---\nLUN(h)  LDN(h)  LD Name\n" + c.table + "\n";
    EXPECT_EQ(getLDsetDetailLD(out, set), 0);
    std::vector<std::pair<std::string, std::string>> rows;
    for (const LunLdInfo& r : set.pLunLdList) rows.emplace_back(r.LUN, r.LDN);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(set.Valid, 1);
}

// "0010" gives 16, "000a" gives 10, "ffff" gives 65535, "00FF" gives 255 and "  1f" gives 31. A
// non-hex or blank LUN cell drops only its own row and keeps the set valid, and an LDN is kept as
// written, with its case ("00AB").
const LunCase kLunCases[] = {
    {"hex to decimal",
     "0010    0100    v1\n000a    0101    v2\n",
     {{"16", "0100"}, {"10", "0101"}}},
    {"largest LUN", "ffff    0102    v\n", {{"65535", "0102"}}},
    {"upper-case digits", "00FF    00AB    v\n", {{"255", "00AB"}}},
    {"leading blanks", "  1f    0103    v\n", {{"31", "0103"}}},
    {"non-hex cell skips only its row", "00g1    0104    v\n0001    0105    w\n", {{"1", "0105"}}},
    {"blank cell skips its row", "        0106    v\n0002    0107    w\n", {{"2", "0107"}}},
    {"rows end at an empty line", "0010    0100    v1\n\n0011    0101    v2\n", {{"16", "0100"}}},
    {"CR LF line ends",
     "0010    0100    v1\r\n0011    0101    v2\r\n\r\n0012    0102    v3\r\n",
     {{"16", "0100"}, {"17", "0101"}}},
};

INSTANTIATE_TEST_SUITE_P(LunTable, LunCases, ::testing::ValuesIn(kLunCases));

TEST_F(DiscoveryLdsetTest, LunTableWithoutLdnColumnRejectsTheSet) {
    LDsetInfo set;
    // Unlike a bad cell, a table header without the LDN column rejects the whole set: the return
    // is 1, Valid is 0 and g_errorCode is 2008.
    EXPECT_EQ(getLDsetDetailLD("--- LUN/LD List ---\nLUN(h)  LD Name\n0000    v\n", set), 1);
    EXPECT_EQ(set.Valid, 0);
    EXPECT_EQ(g_errorCode, 2008);
}

TEST_F(DiscoveryLdsetTest, EmptyDetailOutputRejectsTheSet) {
    // parser picks each of the three detail parsers in turn; g_errorCode is cleared on each pass,
    // so each 2008 comes from that call.
    for (int parser = 0; parser < 3; ++parser) {
        g_errorCode = 0;
        LDsetInfo set;
        const int r = parser == 0   ? getFCLDsetDetailpath("", set)
                      : parser == 1 ? getiSCSILDsetDetailpath("", set)
                                    : getLDsetDetailLD("", set);
        EXPECT_EQ(r, 1) << parser;
        EXPECT_EQ(set.Valid, 0) << parser;
        EXPECT_EQ(g_errorCode, 2008) << parser;
    }
}

TEST_F(DiscoveryLdsetTest, TextFormsOfNamesAndWwpns) {
    // Only the first colon becomes an underscore: "LX:my set:two" gives "LX_my set:two".
    const std::pair<const char*, const char*> renames[] = {
        {"LX:set01", "LX_set01"},
        {"LX:Long_LD_Set_Name_Of_30_Chars", "LX_Long_LD_Set_Name_Of_30_Chars"},
        {"LX:my set:two", "LX_my set:two"},
    };
    for (const auto& r : renames) EXPECT_EQ(ldsetUnderscoreName(r.first), r.second);
    // formatPathWwpn drops the dashes and puts a colon after every two digits; formatWwpn does the
    // same with 16 bare digits. Letter case is kept in both.
    EXPECT_EQ(formatPathWwpn("1000-0000-00ab-CD02"), "10:00:00:00:00:ab:CD:02");
    EXPECT_EQ(formatWwpn("21000000000000aB"), "21:00:00:00:00:00:00:aB");
}

// ---- All sets through the tool runner ----------------------------------------------------

TEST_F(DiscoveryLdsetTest, AllSetsAreReadRejectedAndRenamed) {
    // FakeRunner answers each registered command line with its exit code and output, and records
    // the commands run, in order.
    testsupport::FakeRunner tool;
    tool.on({"Vekview", "-a", "Array01"}, 0, golden("Vekview-a"));
    tool.on({"Vekview", "-ac", "Array01", "LX:set01"}, 0, golden("Vekview-ac-fc"));
    tool.on({"Vekview", "-ac", "Array01", "LX:badpath"}, 0, golden("Vekview-ac-badpath"));
    tool.on({"Vekview", "-ac", "Array01", "WN:iset01"}, 0, golden("Vekview-ac-iscsi"));
    tool.on({"Vekview", "-ac", "Array01", "WN:multi01"}, 0, golden("Vekview-ac-multi"));
    // The long set's detail command fails: it keeps no paths.
    tool.on({"Vekview", "-ac", "Array01", "LX:Long_LD_Set_Name_Of_30_Chars"}, 1,
            "Vekview: not found\n");
    std::vector<LDsetInfo> sets;
    // getLDsetInfo runs the listing once, then one detail command for each listed set in listing
    // order, as expectedRuns shows.
    ASSERT_EQ(getLDsetInfo("Array01", sets), 0);

    const std::vector<std::vector<std::string>> expectedRuns = {
        {"Vekview", "-a", "Array01"},
        {"Vekview", "-ac", "Array01", "LX:set01"},
        {"Vekview", "-ac", "Array01", "LX:badpath"},
        {"Vekview", "-ac", "Array01", "LX:Long_LD_Set_Name_Of_30_Chars"},
        {"Vekview", "-ac", "Array01", "WN:iset01"},
        {"Vekview", "-ac", "Array01", "WN:multi01"},
    };
    EXPECT_EQ(tool.commands(), expectedRuns);
    // Only LX:set01 and WN:iset01 get an underscore. LX:badpath and WN:multi01 end with Valid 0,
    // and the long set, whose detail command failed, keeps Valid 1 but also keeps its colon name.
    const std::vector<std::string> expectedNames = {
        "LX_set01", "LX:badpath", "LX:Long_LD_Set_Name_Of_30_Chars", "WN_iset01", "WN:multi01"};
    EXPECT_EQ(names(sets), expectedNames);
    const std::vector<int> valid = {1, 0, 1, 1, 0};
    for (std::size_t i = 0; i < sets.size(); ++i)
        EXPECT_EQ(sets[i].Valid, valid[i]) << sets[i].LdsetName;
    EXPECT_TRUE(sets[2].pPathList.empty());
    EXPECT_TRUE(sets[2].pLunLdList.empty());
    // A failed detail command leaves g_errorCode at 0.
    EXPECT_EQ(g_errorCode, 0);
}

TEST_F(DiscoveryLdsetTest, FailedListingFailsWith2008) {
    testsupport::FakeRunner fake;
    // Both a failing run and a successful run with empty output make the listing fail.
    fake.on({"Vekview", "-a", "Array01"}, 1, "").then(0, "");  // then exit 0, no output
    std::vector<LDsetInfo> sets;
    EXPECT_EQ(getLDsetInfo("Array01", sets), 1);
    EXPECT_EQ(g_errorCode, 2008);
    g_errorCode = 0;
    EXPECT_EQ(getLDsetInfo("Array01", sets), 1);
    EXPECT_EQ(g_errorCode, 2008);
    // sets stays empty after both failures.
    EXPECT_TRUE(sets.empty());
}

// A set name holding a double quote never reaches a tool.
TEST_F(DiscoveryLdsetTest, UnsafeSetNameIsNotRun) {
    testsupport::FakeRunner fake;
    // The listing names a set containing a double quote.
    fake.on({"Vekview", "-a", "Array01"}, 0,
            "--- LD Set(FC) List ---\nPlatform  LD Set Name  Path Count\nLX        a\"b         "
            "1\n\n");
    std::vector<LDsetInfo> sets;
    EXPECT_EQ(getLDsetInfo("Array01", sets), 0);
    // Only the listing ran: no detail command was issued for the quoted name, yet the set is still
    // listed, with no paths.
    EXPECT_EQ(fake.commands().size(), 1u);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_TRUE(sets[0].pPathList.empty());
}

// ---- Device to sets ----------------------------------------------------------------------

std::vector<LDsetInfo> mappingSets() {
    // LDN "0010" appears in three sets, one of which (sets[1]) is marked rejected; sets[2] is the
    // only iSCSI set and carries a target name.
    std::vector<LDsetInfo> sets(4);
    sets[0].LdsetName = "LX_fc1";
    sets[0].pLunLdList = {{"0", "0010"}, {"5", "0011"}};
    sets[1].LdsetName = "LX_fc2";
    sets[1].Valid = 0;  // rejected
    sets[1].pLunLdList = {{"1", "0010"}};
    sets[2].LdsetName = "WN_is1";
    sets[2].LdsetType = LDSET_TYPE_ISCSI;
    sets[2].TargetName = "iqn.t1";
    sets[2].pLunLdList = {{"7", "0010"}, {"8", "00AB"}};
    sets[3].LdsetName = "LX_fc3";
    sets[3].pLunLdList = {{"9", "0012"}};
    return sets;
}

// Walks the list through pNext and renders each entry as name=LUN/type, e.g. "LX_fc1=0/FC".
std::vector<std::string> entries(const std::shared_ptr<LdsetNameInfo>& head) {
    std::vector<std::string> out;
    for (const LdsetNameInfo* e = head.get(); e != nullptr; e = e->pNext.get()) {
        out.push_back(e->LdsetName + "=" + e->LUN +
                      (e->LdsetType == LDSET_TYPE_FC ? "/FC" : "/iSCSI"));
    }
    return out;
}

struct MapCase {
    const char* what;
    // Side 1 maps by SourceLDN and side 2 by TargetLDN; side 3 maps nothing in these cases.
    int side;
    std::string sourceLdn;
    std::string targetLdn;
    std::vector<std::string> entries;
};

class MapCases : public DiscoveryLdsetTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(MapCases, WithAndWithoutIndex) {
    const MapCase& c = GetParam();
    // Each case runs once with the LdsetIndex and once with null, so both lookup paths must give
    // the same entries in the same order.
    for (bool indexed : {false, true}) {
        std::vector<LDsetInfo> sets = mappingSets();
        const LdsetIndex index(sets);
        PatternLDInfo dev;
        dev.Side = c.side;
        dev.SourceLDN = c.sourceLdn;
        dev.TargetLDN = c.targetLdn;
        getLdsetNameForLDInfo(&dev, &sets, indexed ? &index : nullptr);
        EXPECT_EQ(entries(dev.LunList), c.entries) << (indexed ? "indexed" : "scan");
    }
}

// Source "0010" gives LX_fc1 as LUN 0 and WN_is1 as LUN 7, while the rejected LX_fc2 is skipped.
// LDNs are compared case-sensitively, so "00ab" does not match "00AB".
const MapCase kMapCases[] = {
    {"source in two sets, FC before iSCSI, rejected set skipped",
     1,
     "0010",
     "0099",
     {"LX_fc1=0/FC", "WN_is1=7/iSCSI"}},
    {"target side uses the target LD", 2, "0010", "0012", {"LX_fc3=9/FC"}},
    {"letter case of the LDN counts", 1, "00ab", "", {}},
    {"device in no set", 1, "0077", "", {}},
    {"other side maps nothing", 3, "0010", "0010", {}},
};

INSTANTIATE_TEST_SUITE_P(Mapping, MapCases, ::testing::ValuesIn(kMapCases));

TEST_F(DiscoveryLdsetTest, InitiatorGroupsAreTheValidSetsInUse) {
    std::vector<LDsetInfo> sets = mappingSets();
    const LdsetIndex index(sets);
    PatternLDInfo a;
    a.Side = 1;
    a.SourceLDN = "0010";
    getLdsetNameForLDInfo(&a, &sets, &index);
    FailoverLdInfo f;
    f.LDN = "0010";
    // The failover lookup for the same LDN must give the same entries as the device lookup.
    getLdsetNameForFailoverLdInfo(&f, &sets, &index);
    EXPECT_EQ(entries(f.pLunList), entries(a.LunList));

    std::vector<InitiatorGroupInfo> groups;
    int count = -1;
    // After the two lookups only LX_fc1 and WN_is1 have matched: LX_fc2 is rejected and LX_fc3
    // matched nothing, so count is 2.
    ASSERT_EQ(buildInitiatorGroups(sets, groups, count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(groups[0].GroupName, "LX_fc1");
    EXPECT_EQ(groups[0].GroupType, LDSET_TYPE_FC);
    // The group's path list points into the set's own vector, so sets must outlive groups.
    EXPECT_EQ(groups[0].pPathList, &sets[0].pPathList);
    EXPECT_EQ(groups[1].GroupName, "WN_is1");
    EXPECT_EQ(groups[1].TargetName, "iqn.t1");
    EXPECT_EQ(groups[1].GroupType, LDSET_TYPE_ISCSI);
}

TEST_F(DiscoveryLdsetTest, NoSetsGiveAnEmptyTable) {
    std::vector<LDsetInfo> sets;
    // groups starts with three entries, so an empty result shows the call replaces its content
    // rather than appending.
    std::vector<InitiatorGroupInfo> groups(3);
    int count = -1;
    EXPECT_EQ(buildInitiatorGroups(sets, groups, count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(groups.empty());
}

}  // namespace
