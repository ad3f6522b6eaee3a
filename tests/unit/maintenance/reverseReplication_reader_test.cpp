// The reverse commands' device reader: which chain each device gets from its
// live tree (mode 7; mode 6 for the managed-outside primary, the top volume
// and pattern 4) or from the work files a failover left (mode 6).
#include <string>
#include <vector>

#include "reverse_fixture.h"

namespace {

using frametest::chainOf;
using reversetest::deviceOnTop;
using reversetest::loneDevice;
using reversetest::otherOnTop;
using reversetest::pattern4Tree;
using reversetest::remoteReplica;
using reversetest::ReverseTest;

// pattern.ini section [D] with D as LD3 of a four-level chain; kChain3 is the same section without
// LD4.
const char* const kChain4 = "[D]\nLD1=(0001)P\nLD2=(0002)L2\nLD3=(0010)D\nLD4=(0011)L4\n";
const char* const kChain3 = "[D]\nLD1=(0001)P\nLD2=(0002)L2\nLD3=(0010)D\n";
// atg.ini fragments: group G1 holding the pair "M D" with no journal settings, and group J1
// holding the same pair with connect and disconnect journal volumes and buffer sizes.
const char* const kGroupNoJournal = "[ATGList]\ncount=1\nATGName_0=G1\n[G1]\ncount=1\npair_0=M D\n";
const char* const kGroupJournal =
    "[ATGList]\ncount=1\nATGName_0=J1\n[J1]\nCon_JBVName=jc\nCon_JNL-BUF=2048\nDis_JBVName=jd\n"
    "Dis_JNL-BUF=1024\ncount=1\npair_0=M D\n";

// One reader case: the mode, the fake volume tree, the work files written before the read (if
// any), and the expected pattern, status, chain and group.
struct ReaderCase {
    const char* what;
    int mode;
    reversetest::Tree tree;
    const char* patternIni;  // "" none
    const char* atgIni;
    int pattern;
    int status;
    std::vector<std::string> chain;  // LD1.. as "LDN|LDName"
    const char* group;               // ATGName of LD1 and LD2 (patterns 3, 5)
};

// Mode 6 runs the reverse; mode 7 prepares it.
const int M6 = MODE_REVERSE_REPLICATION;
const int M7 = MODE_PREPARE_REVERSE_REPLICATION;

const std::vector<ReaderCase>& readerCases() {
    // Each tree gives the volumes (name, array, LD number), the pairs as MV and RV names, and the
    // volumes managed outside. Mode 6 checks the live tree first and then pattern.ini and atg.ini:
    // a complete section makes the device LD3 of a pattern-2 chain, and a group makes it pattern
    // 3, or 5 when the group has journal settings. Mode 7 reads only the live tree. An entry such
    // as "|M" is an LD1 known by name only, with an empty LDN.
    static const std::vector<ReaderCase> cases = {
        {"mode 6: former primary managed outside -> pattern 1, LD1 a name only",
         M6,
         {{{"D", 'B', 0x10}}, {{"M", "D"}}, {"M"}},
         "",
         "",
         1,
         0,
         {"|M", "0010|D"},
         ""},
        {"mode 6: the device tops its live tree -> done",
         M6,
         deviceOnTop(),
         "",
         "",
         0,
         LDSTATUS_ALREADY,
         {"0010|D"},
         ""},
        {"mode 6: a complete pattern.ini section -> pattern 2, the device LD3",
         M6,
         loneDevice(),
         kChain4,
         kGroupNoJournal,
         2,
         0,
         {"0001|P", "0002|L2", "0010|D", "0011|L4"},
         ""},
        {"mode 6: a three-level section leaves the record, atg.ini decides",
         M6,
         loneDevice(),
         kChain3,
         kGroupNoJournal,
         3,
         0,
         {"|M", "0010|D"},
         "G1"},
        {"mode 6: RV of a group without journal -> pattern 3",
         M6,
         loneDevice(),
         "",
         kGroupNoJournal,
         3,
         0,
         {"|M", "0010|D"},
         "G1"},
        {"mode 6: RV of a journal group -> pattern 5",
         M6,
         loneDevice(),
         "",
         kGroupJournal,
         5,
         0,
         {"|M", "0010|D"},
         "J1"},
        {"mode 6: in neither work file -> unclassified",
         M6,
         loneDevice(),
         "",
         "",
         0,
         0,
         {"0010|D"},
         ""},
        {"mode 6: a pattern-4 tree -> its chain from the device",
         M6,
         pattern4Tree(),
         "",
         "",
         4,
         0,
         {"0010|D", "0012|l2", "0013|l3", "0014|l4"},
         ""},
        {"mode 6: the device itself managed outside -> unclassified, never paired with itself",
         M6,
         {{{"D", 'A', 0x10}}, {}, {"D"}},
         "",
         kGroupNoJournal,
         0,
         0,
         {"0010|D"},
         ""},
        {"mode 7: the top volume is another one -> done without pattern",
         M7,
         otherOnTop(),
         "",
         "",
         0,
         LDSTATUS_ALREADY,
         {"0010|D"},
         ""},
        {"mode 7: pattern 1 -> the remote replica as LD2",
         M7,
         remoteReplica(),
         "",
         "",
         1,
         0,
         {"0010|D", "0020|R"},
         ""},
        {"mode 7: pattern 2 -> the cascade",
         M7,
         {{{"D", 'A', 0x10}, {"l2", 'A', 0x12}, {"l3", 'B', 0x13}, {"l4", 'B', 0x14}},
          {{"D", "l2"}, {"l2", "l3"}, {"l3", "l4"}},
          {}},
         "",
         "",
         2,
         0,
         {"0010|D", "0012|l2", "0013|l3", "0014|l4"},
         ""},
        {"mode 7: a cascade without its fourth level -> unclassified",
         M7,
         {{{"D", 'A', 0x10}, {"l2", 'A', 0x12}, {"l3", 'B', 0x13}},
          {{"D", "l2"}, {"l2", "l3"}},
          {}},
         "",
         "",
         0,
         0,
         {"0010|D"},
         ""},
    };
    // A function-local static, so the table outlives the call and can feed ValuesIn.
    return cases;
}

// Value-parameterised form of the reverse fixture, with one instance per ReaderCase.
class ReaderTable : public ReverseTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ReaderTable, BuildsTheChainOfTheDevice) {
    const ReaderCase& c = GetParam();
    world(c.tree);
    // An empty string (first character '\0') means the work file is not written at all.
    if (*c.patternIni) workFile("pattern.ini", c.patternIni);
    if (*c.atgIni) workFile("atg.ini", c.atgIni);
    request(c.mode, {"(0010)D"});
    // Mode 7 also reads the pair export, so an empty one is answered.
    if (c.mode == M7) answerEmptyExport();
    ArrayInfo info;
    info.ArrayName = "ArrA";
    ArrayInfo keys;
    // keys receives the request's keys as split from the XML, and info receives one built chain
    // per key.
    ASSERT_EQ(getReverseReplicationLDInfo(info, keys, c.mode), 0);

    ASSERT_EQ(info.LDCount, 1);
    ASSERT_EQ(keys.LDCount, 1);
    EXPECT_EQ(keys.LdInfo[0].LDN, "0010");
    EXPECT_EQ(keys.LdInfo[0].LDName, "D");
    const LDInfo& ld1 = info.LdInfo[0];
    EXPECT_EQ(ld1.PatternType, c.pattern);
    EXPECT_EQ(ld1.Status, c.status);
    EXPECT_EQ(chainOf(ld1), c.chain);
    // In group cases LD1 and LD2 both carry the group name, only LD2 carries the array name, and
    // only a journal group (pattern 5) fills the connect journal volume.
    if (*c.group) {
        ASSERT_TRUE(ld1.RVInfo);
        EXPECT_EQ(ld1.ATGName, c.group);
        EXPECT_EQ(ld1.RVInfo->ATGName, c.group);
        EXPECT_TRUE(ld1.ArrayName.empty());
        EXPECT_EQ(ld1.RVInfo->ArrayName, "ArrA");
        EXPECT_EQ(ld1.JnlInfo.ConJBVName, c.pattern == 5 ? "jc" : "");
    }
    // The record the commands name the array by.
    if (c.mode == M6 && (c.pattern == 1 || c.pattern == 3 || c.pattern == 5)) {
        EXPECT_EQ(ld1.RVInfo->ArrayName, "ArrA");
    }
    // A mode-6 pattern-2 chain names the array on levels 3 and 4 and leaves level 2 without one.
    if (c.pattern == 2 && c.mode == M6) {
        EXPECT_EQ(chainLink(ld1, 3)->ArrayName, "ArrA");
        EXPECT_EQ(chainLink(ld1, 4)->ArrayName, "ArrA");
        EXPECT_TRUE(chainLink(ld1, 2)->ArrayName.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Reverse, ReaderTable, ::testing::ValuesIn(readerCases()),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) {
                             // Test names use the case index, because the descriptions contain
                             // spaces and other characters that are not allowed in test names.
                             return "case" + std::to_string(info.index);
                         });

// The request's keys: their order, a key that does not split, and none at all.
TEST_F(ReverseTest, ReaderKeepsEveryKeyAndFailsWithoutOne) {
    world({{"D", 'A', 0x10}, {"E", 'A', 0x11}}, {}, {});
    // Three keys: "(0010)D" splits into LDN and name, "E" has no LDN part and is kept with an
    // empty LDN (and traced as a format error), and "(0011)" is also kept, so the count is 3.
    request(M6, {"(0010)D", "E", "(0011)"});
    ArrayInfo info;
    info.ArrayName = "ArrA";
    ArrayInfo keys;
    ASSERT_EQ(getReverseReplicationLDInfo(info, keys, M6), 0);
    ASSERT_EQ(keys.LDCount, 3);
    EXPECT_EQ(keys.LdInfo[1].LDN, "");
    EXPECT_EQ(keys.LdInfo[1].LDName, "E");
    EXPECT_EQ(info.LdInfo[0].ArrayName, "ArrA");
    EXPECT_TRUE(traceText().find("format error,LD is E") != std::string::npos);

    // A request with no keys makes the reader return 1 without setting g_errorCode.
    request(M6, {});
    ArrayInfo empty;
    ArrayInfo emptyKeys;
    EXPECT_EQ(getReverseReplicationLDInfo(empty, emptyKeys, M6), 1);
    EXPECT_EQ(g_errorCode, 0);
}

// A failed work-file lookup ends the reader once the run's error code is set.
TEST_F(ReverseTest, ReaderStopsAtAFailedLookupOnceTheErrorCodeIsSet) {
    world(reversetest::loneDevice());
    request(M6, {"(0010)D"});
    // Set before the read, so the failed lookup of the lone device in the missing work files ends
    // the reader with 1 and not with an unclassified device.
    setErrorCode(ERR_VEKRC);
    ArrayInfo info;
    info.ArrayName = "ArrA";
    ArrayInfo keys;
    EXPECT_EQ(getReverseReplicationLDInfo(info, keys, M6), 1);
    EXPECT_TRUE(traceText().find("Error: ErrorCode has been set, so goto error exit.") !=
                std::string::npos);
}

// pattern.ini is read once however many devices look a chain up, and read
// again after it changed.
TEST_F(ReverseTest, ChainStoreIsReadOncePerChange) {
    // The two sections are looked up as "D1" and "D2"; the second is written as "[d2]", so the
    // lookup must match regardless of letter case.
    workFile("pattern.ini",
             "[D1]\nLD1=(0001)P1\nLD2=(0002)Q1\nLD3=(0003)D1\nLD4=(0004)R1\n"
             "[d2]\nLD1=(0005)P2\nLD2=(0006)Q2\nLD3=(0007)D2\nLD4=(0008)R2\n");
    LDInfo a;
    LDInfo b;
    ASSERT_EQ(loadLDinfo(a, "D1"), 0);
    ASSERT_EQ(loadLDinfo(b, "D2"), 0);  // section names ignore letter case
    EXPECT_EQ(chainOf(b), (std::vector<std::string>{"0005|P2", "0006|Q2", "0007|D2", "0008|R2"}));
    // After clearLDinfo the D1 section is gone, so loading it fails with 1 and leaves the record
    // empty.
    ASSERT_EQ(clearLDinfo("D1"), 0);
    LDInfo gone;
    EXPECT_EQ(loadLDinfo(gone, "D1"), 1);
    EXPECT_TRUE(gone.LDName.empty());
    // Another process's write (a different size, as any new chain makes it).
    workFile("pattern.ini", "[D3]\nLD1=(0009)P3\nLD2=(000a)Q3\nLD3=(000b)D3\nLD4=(000c)R3\n[E]\n");
    LDInfo c;
    EXPECT_EQ(loadLDinfo(c, "D3"), 0);
    EXPECT_EQ(c.LDName, "P3");
}

}  // namespace
