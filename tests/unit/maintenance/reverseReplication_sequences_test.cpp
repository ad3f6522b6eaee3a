// The command lines of the reverse (mode 6) and pre-reverse (mode 7)
// sequences, as exact argument vectors, for each pattern, with the copy
// modes defaulted and configured, and the journal capacities of atg.ini.
#include <string>
#include <vector>

#include "reverse_fixture.h"

namespace {

using reversetest::ReverseTest;
using testsupport::Argv;

// Mode 6 runs the reverse sequence and mode 7 the pre-reverse one; each case row names one of the
// two.
const int M6 = MODE_REVERSE_REPLICATION;
const int M7 = MODE_PREPARE_REVERSE_REPLICATION;
// The peer SAA each case passes to request; it is also the SAA of the one link in kLinks.
const std::string kPeerSAA = storagefake::saaOf('B');

// The link lookup of a group-creating run; its argv is answered with kLinks and not with an empty
// output.
const Argv kLinkQuery = {"Vekrc_arrayinfo", "-arrayname", "ArrA", "-linfo", "-iopath", "manager"};
// The link listing of ArrA: its one link is ArrB with kPeerSAA, and ArrB is the -linkarrayname
// that kCreate carries.
const std::string kLinks =
    "Disk Array Name        : ArrA\nSAA                    : " + storagefake::saaOf('A') +
    "\nLink Count             : 1\n\n  Link Disk Array Name : ArrB\n"
    "  Link SAA             : " +
    kPeerSAA + "\n  Link State           : normal\n";

// atg.ini for group G1 holding the one pair "M D"; an empty capacity leaves out both that side's
// journal volume and its capacity key, as the case with a missing distributor capacity needs.
std::string atgIni(const std::string& conCap, const std::string& disCap) {
    std::string text = "[ATGList]\ncount=1\nATGName_0=G1\n[G1]\n";
    if (!conCap.empty()) text += "Con_JBVName=jc\nCon_JNL-BUF=" + conCap + "\n";
    if (!disCap.empty()) text += "Dis_JBVName=jd\nDis_JNL-BUF=" + disCap + "\n";
    return text + "count=1\npair_0=M D\n";
}

// What is left of group G1 on the array after a removal.
std::string groupLeft(bool empty) {
    // Pair Count 0 is the answer to kGroupQuery that lets the mode 7 sequence go on to kDelete;
    // with 1 the E/S pair is listed and the group stays.
    std::string text = "ATG: G1\n  Disk Array Name     : ArrA\n  Pair Count          : " +
                       std::string(empty ? "0" : "1") + "\n\n";
    if (!empty)
        text +=
            "  MV:\n    LD Name           : E\n    LDN               : 0011\n"
            "  RV:\n    LD Name           : S\n    LDN               : 0021\n";
    return text;
}

// Every device command names both volumes by LD name (-mvflg/-rvflg ld) and ends with -iopath
// manager, so argv comparisons must match that tail exactly.
Argv pairCmd(const char* mv, const char* rv) {
    return {"Vekrc_pair", "-pair", "-mv",    mv,   "-mvflg",  "ld",
            "-rv",        rv,      "-rvflg", "ld", "-iopath", "manager"};
}
// The -force option goes in only when given, always before the -iopath tail; mode 6 forces "rv"
// and mode 7 pattern 1 forces "mv".
Argv unpairCmd(const char* mv, const char* rv, const char* force = nullptr) {
    Argv a = {"Vekrc_pair", "-unpair", "-mv", mv, "-mvflg", "ld", "-rv", rv, "-rvflg", "ld"};
    if (force) a.insert(a.end(), {"-force", force});
    a.insert(a.end(), {"-iopath", "manager"});
    return a;
}
Argv replicateCmd(const char* mv, const char* rv, const char* mode) {
    return {"Vekrc_replicate", "-mv", mv,        "-mvflg", "ld",      "-rv",    rv,
            "-rvflg",          "ld",  "-cpmode", mode,     "-iopath", "manager"};
}
// The forced separation that mode 7 runs on a pair still replicating; an already separated pair
// skips it.
Argv separateMvCmd(const char* mv, const char* rv) {
    return {"Vekrc_separate", "-mv", mv,       "-mvflg", "ld",      "-rv",    rv,
            "-rvflg",         "ld",  "-force", "mv",     "-iopath", "manager"};
}
// Any extra options (-force, -jnldata) go between -arrayname ArrA and the -iopath tail, in the
// order given.
Argv groupSeparateCmd(std::vector<std::string> extra) {
    Argv a = {"Vekrc_separate", "-atg", "G1", "-wait", "-arrayname", "ArrA"};
    a.insert(a.end(), extra.begin(), extra.end());
    a.insert(a.end(), {"-iopath", "manager"});
    return a;
}
const Argv kCreate = {"Vekrc_atg", "-create",        "-atg", "G1",      "-arrayname",
                      "ArrA",      "-linkarrayname", "ArrB", "-iopath", "manager"};
const Argv kAdd = {"Vekrc_atg", "-add", "-atg", "G1",     "-mv", "D",       "-mvflg",
                   "ld",        "-rv",  "M",    "-rvflg", "ld",  "-iopath", "manager"};
Argv groupReplicateCmd(const char* mode) {
    return {"Vekrc_replicate", "-atg", "G1", "-cpmode", mode, "-iopath", "manager"};
}
// The first capacity goes to the MV side on journal volume jd and the second to the RV side on jc,
// both in MB; so atgIni("1000", "2047") yields addJnlCmd("1", "0").
Argv addJnlCmd(const char* mvCap, const char* rvCap) {
    return {"Vekrc_atg", "-addjnl",    "-atg", "G1",         "-mvjbv", "jd",      "-rvjbv",
            "jc",        "-mvjbufcap", mvCap,  "-rvjbufcap", rvCap,    "-iopath", "manager"};
}
const Argv kRemove = {"Vekrc_atg", "-remove", "-atg", "G1",      "-mv",
                      "D",         "-mvflg",  "ld",   "-iopath", "manager"};
const Argv kGroupQuery = {"Vekrc_query", "-atg", "G1", "-arrayname", "ArrA", "-iopath", "manager"};
const Argv kRemoveJnl = {"Vekrc_atg", "-removejnl", "-atg",    "G1",
                         "-jbuf",     "-jbv",       "-iopath", "manager"};
const Argv kDelete = {"Vekrc_atg",  "-delete", "-atg",    "G1",
                      "-arrayname", "ArrA",    "-iopath", "manager"};

// One row of the sequence table: set-up inputs, the exact command list that must run, which of
// those commands fails, and the return code and outcome status expected.
struct CommandCase {
    const char* what;
    int mode;
    int pattern;
    const char* features;        // configuration Features content
    std::string atg;             // atg.ini ("" none)
    int activity;                // mode 7: the replicating or separated pair
    bool groupEmptied;           // mode 7: the group query answers no pair
    bool fullJournal;            // mode 7 pattern 5: LD1's journal record is complete
    std::vector<Argv> commands;  // exactly what runs, in order
    Argv failing;                // answered with status 1 (empty: none)
    int rc;
    int status;  // the outcome record afterwards
};

// A function-local static, so the rows are built once and stay alive for ValuesIn. Rows with no
// commands check that a bad capacity in atg.ini ends the run with 1 before anything is sent to the
// array.
const std::vector<CommandCase>& commandCases() {
    static const std::vector<CommandCase> cases = {
        {"6/1 default copy mode",
         M6,
         1,
         "",
         "",
         0,
         false,
         false,
         {unpairCmd("M", "D", "rv"), pairCmd("D", "M"), replicateCmd("D", "M", "sync")},
         {},
         0,
         0},
        {"6/1 configured copy mode",
         M6,
         1,
         "<CopyMode><Pattern1>semi</Pattern1></CopyMode>",
         "",
         0,
         false,
         false,
         {unpairCmd("M", "D", "rv"), pairCmd("D", "M"), replicateCmd("D", "M", "semi")},
         {},
         0,
         0},
        {"6/1 failing unpair stops",
         M6,
         1,
         "",
         "",
         0,
         false,
         false,
         {unpairCmd("M", "D", "rv")},
         unpairCmd("M", "D", "rv"),
         1,
         1},
        {"6/2 the far end's local replica pairs with the former primary",
         M6,
         2,
         "",
         "",
         0,
         false,
         false,
         {pairCmd("L4", "P"), replicateCmd("L4", "P", "bg")},
         {},
         0,
         0},
        {"6/3 default copy mode",
         M6,
         3,
         "",
         atgIni("", ""),
         0,
         false,
         false,
         {pairCmd("D", "M"), kLinkQuery, kCreate, kAdd, groupReplicateCmd("semi")},
         {},
         0,
         0},
        {"6/3 configured copy mode",
         M6,
         3,
         "<CopyMode><Pattern3>sync</Pattern3></CopyMode>",
         atgIni("", ""),
         0,
         false,
         false,
         {pairCmd("D", "M"), kLinkQuery, kCreate, kAdd, groupReplicateCmd("sync")},
         {},
         0,
         0},
        {"6/5 capacities 2047 KB -> 1 and 1000 KB -> 0",
         M6,
         5,
         "",
         atgIni("1000", "2047"),
         0,
         false,
         false,
         {pairCmd("D", "M"), kLinkQuery, kCreate, addJnlCmd("1", "0"), kAdd,
          groupReplicateCmd("jnl")},
         {},
         0,
         0},
        {"6/5 configured copy mode",
         M6,
         5,
         "<CopyMode><Pattern3-2>semi</Pattern3-2></CopyMode>",
         atgIni("1048576", "2048"),
         0,
         false,
         false,
         {pairCmd("D", "M"), kLinkQuery, kCreate, addJnlCmd("2", "1024"), kAdd,
          groupReplicateCmd("semi")},
         {},
         0,
         0},
        {"6/5 a negative capacity fails before any command",
         M6,
         5,
         "",
         atgIni("-5", "2048"),
         0,
         false,
         false,
         {},
         {},
         1,
         1},
        {"6/5 an exponent capacity fails before any command",
         M6,
         5,
         "",
         atgIni("2048", "1e3"),
         0,
         false,
         false,
         {},
         {},
         1,
         1},
        {"6/5 a capacity beyond the command's integer fails",
         M6,
         5,
         "",
         atgIni("2048", "2199023255552"),
         0,
         false,
         false,
         {},
         {},
         1,
         1},
        {"6/5 a missing distributor capacity fails before any command",
         M6,
         5,
         "",
         atgIni("2048", ""),
         0,
         false,
         false,
         {},
         {},
         1,
         1},
        {"6/3 create failing stops before the add",
         M6,
         3,
         "",
         atgIni("", ""),
         0,
         false,
         false,
         {pairCmd("D", "M"), kLinkQuery, kCreate},
         kCreate,
         1,
         1},
        {"7/1 replicating: forced separation, then forced unpair",
         M7,
         1,
         "",
         "",
         ACTIVITY_REPLICATE,
         false,
         false,
         {separateMvCmd("D", "R"), unpairCmd("D", "R", "mv")},
         {},
         0,
         0},
        {"7/1 already separated: only the forced unpair",
         M7,
         1,
         "",
         "",
         ACTIVITY_SEPARATE,
         false,
         false,
         {unpairCmd("D", "R", "mv")},
         {},
         0,
         0},
        {"7/2 the remote pair of the cascade",
         M7,
         2,
         "",
         "",
         ACTIVITY_REPLICATE,
         false,
         false,
         {separateMvCmd("L2", "L3"), unpairCmd("L2", "L3")},
         {},
         0,
         0},
        {"7/3 the group emptied is deleted",
         M7,
         3,
         "",
         "",
         ACTIVITY_REPLICATE,
         true,
         false,
         {groupSeparateCmd({}), groupSeparateCmd({"-force"}), kRemove, unpairCmd("D", "R"),
          kGroupQuery, kDelete},
         {},
         0,
         0},
        {"7/3 a group with pairs left stays",
         M7,
         3,
         "",
         "",
         ACTIVITY_REPLICATE,
         false,
         false,
         {groupSeparateCmd({}), groupSeparateCmd({"-force"}), kRemove, unpairCmd("D", "R"),
          kGroupQuery},
         {},
         0,
         0},
        {"7/3 a failing separation only warns",
         M7,
         3,
         "",
         "",
         ACTIVITY_REPLICATE,
         true,
         false,
         {groupSeparateCmd({}), groupSeparateCmd({"-force"}), kRemove, unpairCmd("D", "R"),
          kGroupQuery, kDelete},
         groupSeparateCmd({}),
         0,
         0},
        {"7/5 default journal expansion, journal removed first",
         M7,
         5,
         "",
         "",
         ACTIVITY_REPLICATE,
         true,
         true,
         {groupSeparateCmd({}), groupSeparateCmd({"-force", "-jnldata", "all"}), kRemove,
          unpairCmd("D", "R"), kGroupQuery, kRemoveJnl, kDelete},
         {},
         0,
         0},
        {"7/5 configured expansion; a journal record lacking an entry: no removejnl",
         M7,
         5,
         "<JnlExpansionMode>part</JnlExpansionMode>",
         "",
         ACTIVITY_REPLICATE,
         true,
         false,
         {groupSeparateCmd({}), groupSeparateCmd({"-force", "-jnldata", "part"}), kRemove,
          unpairCmd("D", "R"), kGroupQuery, kDelete},
         {},
         0,
         0},
    };
    // Case order matters only for the generated names case0, case1, and so on.
    return cases;
}

// LD1 of the chain each pattern gets from the reader.
LDInfo chainFor(int mode, int pattern) {
    // Mode 6 pattern 2 is a four-volume cascade whose last volume L4 is paired back to P. Other
    // mode 6 rows give the primary M with replica D on ArrA. Mode 7 gives D to R, or the cascade
    // P, L2, L3, L4 whose L2/L3 link is torn down.
    LDInfo ld1;
    // Makes a heap-owned chain member for RVInfo; an empty array name leaves that volume's array
    // unset.
    auto link = [](const char* ldn, const char* name, const char* array) {
        auto l = std::make_unique<LDInfo>();
        l->LDN = ldn;
        l->LDName = name;
        l->ArrayName = array;
        return l;
    };
    ld1.PatternType = pattern;
    if (mode == M6 && pattern == 2) {
        ld1.LDN = "0001";
        ld1.LDName = "P";
        ld1.RVInfo = link("0002", "L2", "");
        ld1.RVInfo->RVInfo = link("0010", "D", "ArrA");
        ld1.RVInfo->RVInfo->RVInfo = link("0011", "L4", "ArrA");
    } else if (mode == M6) {
        ld1.LDName = "M";
        // Pattern 1 has no group. Other patterns put both ends in G1, which the group commands and
        // atg.ini name.
        ld1.ATGName = pattern == 1 ? "" : "G1";
        ld1.RVInfo = link("0010", "D", "ArrA");
        ld1.RVInfo->ATGName = ld1.ATGName;
    } else if (pattern == 2) {
        ld1.LDN = "0001";
        ld1.LDName = "P";
        ld1.ArrayName = "ArrA";
        ld1.RVInfo = link("0002", "L2", "ArrA");
        ld1.RVInfo->RVInfo = link("0003", "L3", "");
        ld1.RVInfo->RVInfo->RVInfo = link("0004", "L4", "");
    } else {
        ld1.LDN = "0010";
        ld1.LDName = "D";
        ld1.ArrayName = "ArrA";
        ld1.ATGName = pattern == 1 ? "" : "G1";
        ld1.RVInfo = link("0020", "R", "");
    }
    return ld1;
}

// Parameterised over commandCases(); each row runs once against a fresh ReverseTest fixture.
class CommandTable : public ReverseTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTable, RunsExactlyTheseCommands) {
    const CommandCase& c = GetParam();
    features(c.features);
    // One device key, (0010)D, with the peer SAA; the sequence itself reads only the LD1 chain
    // built below.
    request(c.mode, {"(0010)D"}, kPeerSAA);
    if (!c.atg.empty()) workFile("atg.ini", c.atg);
    LDInfo ld1 = chainFor(c.mode, c.pattern);
    // The mode 7 world places D and L2 on array A and R and L3 on B, paired D-R and L2-L3; pattern
    // 1 and 2 rows tear down one of these pairs.
    if (c.mode == M7) {
        world({{"D", 'A', 0x10}, {"R", 'B', 0x20}, {"L2", 'A', 0x2}, {"L3", 'B', 0x3}},
              {{"D", "R"}, {"L2", "L3"}}, {});
        // Every pair gets the row's activity, so a replicating pair is separated by force before
        // its unpair and a separated one is not.
        for (storagefake::PairRow& p : lib.pairs) p.activity = static_cast<uint8_t>(c.activity);
        // Pattern 5 rows always get a journal record; when fullJournal is false, clearing the
        // distributor capacity leaves the record incomplete, and that row expects no kRemoveJnl.
        if (c.fullJournal || c.pattern == 5) {
            ld1.JnlInfo = JNLInfo{"2048", "jc", "1024", "jd"};
            if (!c.fullJournal) ld1.JnlInfo.DisJnlBufCap.clear();
        }
    }
    // Only the listed commands are answered. The one equal to failing exits 1, and an empty
    // failing matches none.
    for (const Argv& cmd : c.commands) {
        std::string out;
        if (cmd == kLinkQuery) out = kLinks;
        if (cmd == kGroupQuery) out = groupLeft(c.groupEmptied);
        fake->on(cmd, cmd == c.failing ? 1 : 0, out);
    }
    // A group start that the runner accepts is one the array shows.
    lib.groupStates["G1"] = ATG_SYNC_REPLICATING;

    // Even a failing sequence leaves the run's error code at 0; only the return code and the
    // outcome status carry the failure.
    EXPECT_EQ(reverseReplication(ld1, c.mode), c.rc);
    // An exact list comparison, so an extra, missing or reordered command fails the row.
    EXPECT_EQ(fake->commands(), c.commands);
    const LDInfo* outcome = reverseOutcome(ld1, c.mode);
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->Status, c.status);
    EXPECT_EQ(g_errorCode, 0);
}

// Names are case<index> because the description strings hold spaces and slashes, which test names
// may not hold.
INSTANTIATE_TEST_SUITE_P(Reverse, CommandTable, ::testing::ValuesIn(commandCases()),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

// A group of three in one run: created once with the first device, added
// three times, started once after the third add; one link lookup.
// The group's start counts only when the group sense then reads it
// replicating or replicated: a start that exits 0 with the group still
// separated, or a sense that fails, is a failed start.
class GroupStartShown : public ReverseTest, public ::testing::WithParamInterface<int> {};

// A parameter of -1 sets no state for G1, so the group sense gets no answer.
TEST_P(GroupStartShown, DecidesWhetherTheGroupStarted) {
    const int state = GetParam();
    features("");
    request(M6, {"(0010)D"}, kPeerSAA);
    workFile("atg.ini", atgIni("", ""));
    if (state >= 0) lib.groupStates["G1"] = static_cast<uint8_t>(state);
    // The run is one pattern 3 device taken through pair, link lookup, create, add and the group
    // start with semi, the default for pattern 3.
    fake->on(pairCmd("D", "M"), 0);
    fake->on(kLinkQuery, 0, kLinks);
    fake->on(kCreate, 0);
    fake->on(kAdd, 0);
    fake->on(groupReplicateCmd("semi"), 0);
    LDInfo ld1 = chainFor(M6, 3);
    // Only the two replicating states count as started; separated, sepfault and no answer all make
    // the run return 1 and mark the outcome failed.
    const bool started = state == ATG_SYNC_REPLICATING || state == ATG_SYNC_REPLICATED;
    EXPECT_EQ(reverseReplication(ld1, M6), started ? 0 : 1);
    // The start is sent in every case; what differs is only how its effect is judged.
    EXPECT_EQ(fake->commands().back(), groupReplicateCmd("semi"));
    // Exactly one group sense follows the start, whatever state it reads.
    EXPECT_EQ(lib.groupSenses, 1);
    EXPECT_EQ(reverseGroupStarted("G1"), started);
    const LDInfo* outcome = reverseOutcome(ld1, M6);
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->Status, started ? LDSTATUS_DONE : LDSTATUS_FAILED);
}

// replicating, replicated, separated, sepfault, no answer
INSTANTIATE_TEST_SUITE_P(Reverse, GroupStartShown, ::testing::Values(0x21, 0x22, 0x10, 0x11, -1));

TEST_F(ReverseTest, GroupIsCreatedOnceAndStartedAfterItsLastPair) {
    features("");
    // Replicated is one of the two states that make the final start count.
    lib.groupStates["G1"] = ATG_SYNC_REPLICATED;
    request(M6, {"(0010)D"}, kPeerSAA);
    workFile("atg.ini",
             "[ATGList]\ncount=1\nATGName_0=G1\n[G1]\ncount=3\npair_0=M D\npair_1=M2 D2\n"
             "pair_2=M3 D3\n");
    // times(1) makes a second link lookup, create or start fail the test, since the group is
    // shared by three separate runs.
    fake->on(kLinkQuery, 0, kLinks).times(1);
    fake->on(kCreate, 0).times(1);
    fake->on(groupReplicateCmd("semi"), 0).times(1);
    const std::vector<std::pair<const char*, const char*>> members = {
        {"M", "D"}, {"M2", "D2"}, {"M3", "D3"}};
    std::vector<Argv> expected;
    // The expected order is pair, then for the first member only the link lookup and create, then
    // that member's add; MV is the former replica and RV the former primary.
    for (const auto& m : members) {
        const Argv add = {"Vekrc_atg", "-add", "-atg",  "G1",     "-mv", m.second,  "-mvflg",
                          "ld",        "-rv",  m.first, "-rvflg", "ld",  "-iopath", "manager"};
        fake->on(pairCmd(m.second, m.first), 0);
        fake->on(add, 0);
        expected.push_back(pairCmd(m.second, m.first));
        if (expected.size() == 1) expected.insert(expected.end(), {kLinkQuery, kCreate});
        expected.push_back(add);
    }
    // One start after the third add: atg.ini gives G1 count=3, so the first two runs add without
    // starting.
    expected.push_back(groupReplicateCmd("semi"));
    // Each member is its own reverseReplication call with a hand-built pattern 3 chain; the group
    // state built up across the calls is what links them.
    for (const auto& m : members) {
        LDInfo ld1;
        ld1.PatternType = 3;
        ld1.LDName = m.first;
        ld1.ATGName = "G1";
        ld1.RVInfo = std::make_unique<LDInfo>();
        ld1.RVInfo->LDName = m.second;
        ld1.RVInfo->ArrayName = "ArrA";
        EXPECT_EQ(reverseReplication(ld1, M6), 0) << m.second;
    }
    EXPECT_EQ(fake->commands(), expected);
    EXPECT_TRUE(reverseGroupStarted("G1"));
}

// Capacities are kilobytes divided down to whole MB: 1023 gives 0 and 2047 gives 1. 2199023254528
// is INT32_MAX times 1024, the largest that fits, and 1024 more is refused.
TEST(ReverseJournalCapacity, AcceptsOnlyPlainDecimalKilobytes) {
    const struct {
        const char* text;
        bool ok;
        int mb;
    } cases[] = {{"0", true, 0},
                 {"1023", true, 0},
                 {"1024", true, 1},
                 {"2047", true, 1},
                 {"2199023254528", true, INT32_MAX},
                 {"2199023255552", false, 0},
                 {"", false, 0},
                 {"-5", false, 0},
                 {"+5", false, 0},
                 {"1e3", false, 0},
                 {" 1024", false, 0},
                 {"99999999999999999999999", false, 0}};
    // mb starts at -1 and is compared only for accepted text; on refusal its value is not checked.
    for (const auto& c : cases) {
        int mb = -1;
        EXPECT_EQ(journalCapacityMB(c.text, mb), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(mb, c.mb) << c.text;
        }
    }
}

}  // namespace
