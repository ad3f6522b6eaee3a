// The swap failover of devices whose AT groups atg.ini records: each pair
// swapped and added to its group re-created on the recovery side (with its
// journal), the group's replication restarted once it is whole, reruns after
// a partial failure, and a planned migration from test failover to swap.
#include <string>
#include <vector>

#include "swap_fixture.h"

namespace {

using namespace swaptest;

// r1..r4 -> r*_r and j1 -> j1_r: remote pairs whose groups prepareFailover
// released; f1_r: swapped in an earlier run, with a local RV listed first.
const std::string GROUPS =
    std::string(ARRAYS) +
    R"(array name=Array03 saa=02000000000000000000005E00532C3D4E5F60000000000000000003 serial=0000000123456703 product=E100 wwn=2000005E00532C03 vendor=VEKSTOR site=primary
link a=Array01 b=Array02
ld array=Array01 ldn=0110 name=r1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0111 name=r2 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0112 name=r3 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0113 name=r4 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0120 name=j1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0130 name=jv01 os=LX capacity="1.0 GB" pd=SSD attr=JV
ld array=Array01 ldn=0140 name=f1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0210 name=r1_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0211 name=r2_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0212 name=r3_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0213 name=r4_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0220 name=j1_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0230 name=jv11 os=LX capacity="1.0 GB" pd=SSD attr=JV
ld array=Array02 ldn=0240 name=f1_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0241 name=f1_loc os=LX capacity="10.0 GB" pd=SAS
pair mv=r1 rv=r1_r activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:00
pair mv=r2 rv=r2_r activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:01
pair mv=r3 rv=r3_r activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:02
pair mv=r4 rv=r4_r activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:03
pair mv=j1 rv=j1_r activity=replicate sync=sync cc=jnl rvacc=ro diff=0 pit=2024-06-01T08:00:04
pair mv=f1_r rv=f1_loc activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:05 slot=0
pair mv=f1_r rv=f1 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:06 slot=1
)";

// Recorded group RG1 with three primary-side pairs "MV RV" and no journal keys.
const RecordedGroup RG1{"RG1", {"r1 r1_r", "r2 r2_r", "r3 r3_r"}, ""};
// The same group recorded with r4 as well, so asking for r1–r3 leaves it incomplete.
const RecordedGroup RG1_FOUR{"RG1", {"r1 r1_r", "r2 r2_r", "r3 r3_r", "r4 r4_r"}, ""};
// Journal keys of the recorded section. In ADDJNL below, the Dis_ entries become the MV side
// (jv11, -mvjbufcap 2 for 2048) and the Con_ entries the RV side (jv01, -rvjbufcap 1 for 1024).
const std::string JOURNAL =
    "Con_JBVName=jv01\nCon_JNL-BUF=1024\nDis_JBVName=jv11\nDis_JNL-BUF=2048\n";
const RecordedGroup RJ{"RJ", {"j1 j1_r"}, JOURNAL};
// f1_r already has two RVs in the state: f1_loc in slot 0, listed first, and f1 in slot 1. RF
// records the remote one, f1.
const RecordedGroup RF{"RF", {"f1 f1_r"}, ""};

// Swap command text for a recorded pair. After it, the group adds the pair with the roles
// exchanged, as add(g, rv, mv).
std::string swapOf(const std::string& mv, const std::string& rv) {
    return "Vekrc_swap -mv " + mv + " -mvflg ld -rv " + rv + " -rvflg ld";
}
// Groups are re-created on Array02, linked by default to Array01.
std::string create(const std::string& g, const std::string& link = "Array01") {
    return "Vekrc_atg -create -atg " + g + " -arrayname Array02 -linkarrayname " + link;
}
std::string add(const std::string& g, const std::string& mv, const std::string& rv) {
    return "Vekrc_atg -add -atg " + g + " -mv " + mv + " -mvflg ld -rv " + rv + " -rvflg ld";
}
// The cases expect semi for RG1 and RF, and jnl for the journal group RJ.
std::string replicateGroup(const std::string& g, const std::string& mode) {
    return "Vekrc_replicate -atg " + g + " -cpmode " + mode;
}
const std::string ADDJNL =
    "Vekrc_atg -addjnl -atg RJ -mvjbv jv11 -rvjbv jv01 -mvjbufcap 2 -rvjbufcap 1";

class SwapGroups : public SwapTest {
protected:
    // Every test starts from GROUPS with COPYMODE3 removed. Tests needing more state rewrite it
    // themselves.
    void SetUp() override {
        SwapTest::SetUp();
        writeState(GROUPS);
        removeConfig(COPYMODE3);
    }
};

TEST_F(SwapGroups, RecordedGroupIsRecreatedAndRestartedOnceWhole) {
    // Case 0: the create follows the first swap, every pair is added with its roles exchanged, and
    // one semi start comes after the third add. Case 1: the commands follow the request's order,
    // and RG1 stays unstarted because r4 is recorded but not asked. Cases 2–4: the journal group
    // gets its journal before the add, and the jnl start runs only for the exact value "on"; "On"
    // and an absent key both leave RJ unstarted.
    struct Case {
        const char* what;
        std::vector<RecordedGroup> recorded;
        std::vector<std::string> keys;
        const char* reversion;  // ReversionReplication/Pattern3-2; nullptr: absent
        std::string extraState;
        // Cases 5–6: a journal section lacking Dis_JNL-BUF, or none for a jnl pair, stops j1
        // before its swap: no command and 2014. Case 7: the failing group sense stops r1 after its
        // swap with 2014.
        std::vector<std::string> runs;
        // Case 8: f1_r needs no swap, only a separate from f1, and RF is built around f1, not
        // f1_loc. Case 9: even with the Array02–Array03 link listed first, RG1 is still linked to
        // Array01.
        std::vector<Answer> answers;
    } cases[] = {
        {"three recorded pairs, the group absent",
         {RG1},
         {"(0210)r1_r", "(0211)r2_r", "(0212)r3_r"},
         nullptr,
         "",
         {swapOf("r1", "r1_r"), create("RG1"), add("RG1", "r1_r", "r1"), swapOf("r2", "r2_r"),
          add("RG1", "r2_r", "r2"), swapOf("r3", "r3_r"), add("RG1", "r3_r", "r3"),
          replicateGroup("RG1", "semi")},
         {{"(0210)r1_r", "rw"}, {"(0211)r2_r", "rw"}, {"(0212)r3_r", "rw"}}},
        {"four recorded pairs, three asked: not restarted",
         {RG1_FOUR},
         {"(0212)r3_r", "(0210)r1_r", "(0211)r2_r"},
         nullptr,
         "",
         {swapOf("r3", "r3_r"), create("RG1"), add("RG1", "r3_r", "r3"), swapOf("r1", "r1_r"),
          add("RG1", "r1_r", "r1"), swapOf("r2", "r2_r"), add("RG1", "r2_r", "r2")},
         {{"(0212)r3_r", "rw"}, {"(0210)r1_r", "rw"}, {"(0211)r2_r", "rw"}}},
        {"journal group, reversion on",
         {RJ},
         {"(0220)j1_r"},
         "on",
         "",
         {swapOf("j1", "j1_r"), create("RJ"), ADDJNL, add("RJ", "j1_r", "j1"),
          replicateGroup("RJ", "jnl")},
         {{"(0220)j1_r", "rw"}}},
        {"journal group, reversion in other letter case",
         {RJ},
         {"(0220)j1_r"},
         "On",
         "",
         {swapOf("j1", "j1_r"), create("RJ"), ADDJNL, add("RJ", "j1_r", "j1")},
         {{"(0220)j1_r", "rw"}}},
        {"journal group, reversion absent",
         {RJ},
         {"(0220)j1_r"},
         nullptr,
         "",
         {swapOf("j1", "j1_r"), create("RJ"), ADDJNL, add("RJ", "j1_r", "j1")},
         {{"(0220)j1_r", "rw"}}},
        {"journal record lacking a field: no command",
         {{"RJ", {"j1 j1_r"}, "Con_JBVName=jv01\nCon_JNL-BUF=1024\nDis_JBVName=jv11\n"}},
         {"(0220)j1_r"},
         "on",
         "",
         {},
         {{"(0220)j1_r", "2014"}}},
        {"journal-mode pair recorded without a journal: no command",
         {{"RJ", {"j1 j1_r"}, ""}},
         {"(0220)j1_r"},
         "on",
         "",
         {},
         {{"(0220)j1_r", "2014"}}},
        {"group sense answering neither way",
         {RG1},
         {"(0210)r1_r"},
         nullptr,
         "libfault call=Vekrc_atgsense name=RG1 ret=-1 code=0x54 subcode=5\n",
         {swapOf("r1", "r1_r")},
         {{"(0210)r1_r", "2014"}}},
        {"swapped earlier with a local RV listed first: the remote one is the partner",
         {RF},
         {"(0240)f1_r"},
         nullptr,
         "",
         {"Vekrc_separate -mv f1_r -mvflg ld -rv f1 -rvflg ld -wait", create("RF"),
          add("RF", "f1_r", "f1"), replicateGroup("RF", "semi")},
         {{"(0240)f1_r", "rw"}}},
        {"partner on the second link array",
         {RG1},
         {"(0210)r1_r"},
         nullptr,
         "link a=Array02 b=Array03\n",
         {swapOf("r1", "r1_r"), create("RG1", "Array01"), add("RG1", "r1_r", "r1")},
         {{"(0210)r1_r", "rw"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rebuilds the state from GROUPS, so swaps done by an earlier case do not carry
        // over.
        std::string state = GROUPS;
        // A link line must be read before the existing link, so it is inserted ahead of it. Other
        // extra lines, such as the libfault line, are appended.
        if (c.extraState.rfind("link ", 0) == 0) {
            // Listed before the link to Array01.
            state.insert(state.find("link a=Array01 b=Array02"), c.extraState);
        } else {
            state += c.extraState;
        }
        writeState(state);
        recordGroups(c.recorded);
        // The config persists between cases of this one test, so REVERSION5 is set or removed
        // explicitly every time.
        if (c.reversion != nullptr) {
            setConfig(REVERSION5, c.reversion);
        } else {
            removeConfig(REVERSION5);
        }
        const AdapterRun r = failover(c.keys);
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_EQ(r.changeRuns(), c.runs);
        // Answer pairs are (key, "rw") on success or (key, error code), per Answer in the fixture.
        EXPECT_EQ(r.answers("FailoverResults"), c.answers);
    }
}

// After the swap RJ lives on Array02 linked to Array01, with the journal volumes exchanged. The
// swapped pair j1_r→j1 carries atg=RJ.
TEST_F(SwapGroups, JournalGroupGetsItsJournalAndRolesExchange) {
    recordGroups({RJ});
    setConfig(REVERSION5, "on");
    const AdapterRun r = failover({"(0220)j1_r"});
    ASSERT_EQ(r.answers("FailoverResults"), (std::vector<Answer>{{"(0220)j1_r", "rw"}}));
    EXPECT_EQ(groupField(r, "RJ", "array"), "Array02") << r.state;
    EXPECT_EQ(groupField(r, "RJ", "link"), "Array01") << r.state;
    EXPECT_EQ(groupField(r, "RJ", "jbv_mv"), "jv11") << r.state;
    EXPECT_EQ(groupField(r, "RJ", "jbv_rv"), "jv01") << r.state;
    EXPECT_EQ(pairField(r, "j1_r", "j1", "atg"), "RJ") << r.state;
}

// A journal group of two request devices, undisturbed: the first creates the
// group with its journal, the second only adds its pair, and each reads the
// group's members once. The journal is asked about only where a rerun finds
// the group existing.
TEST_F(SwapGroups, JournalGroupOfTwoDevicesRunsTheSequenceAsItStands) {
    // Adds j2 as a second journal-mode pair, cc=jnl like j1, so RJ has two members.
    writeState(GROUPS + R"(ld array=Array01 ldn=0121 name=j2 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0221 name=j2_r os=LX capacity="10.0 GB" pd=SAS
pair mv=j2 rv=j2_r activity=replicate sync=sync cc=jnl rvacc=ro diff=0 pit=2024-06-01T08:00:07
)");
    recordGroups({{"RJ", {"j1 j1_r", "j2 j2_r"}, JOURNAL}});
    setConfig(REVERSION5, "on");
    const AdapterRun r = failover({"(0220)j1_r", "(0221)j2_r"});
    EXPECT_EQ(r.exitCode, 0) << r.trace;
    EXPECT_EQ(r.answers("FailoverResults"),
              (std::vector<Answer>{{"(0220)j1_r", "rw"}, {"(0221)j2_r", "rw"}}));
    // Tool runs carry " -iopath manager", which the change-run strings built above lack.
    const auto tool = [](const std::string& line) { return line + " -iopath manager"; };
    const std::string members = tool("Vekrc_query -atg RJ -arrayname Array02");
    // C2, C5, C6, C7 and the members for the first device; C2, C7, the members and C8 for the
    // second.
    EXPECT_EQ(e2e::linesStartingWith(
                  r.toolRuns(), {"Vekrc_swap", "Vekrc_atg", "Vekrc_query -atg", "Vekrc_replicate"}),
              (std::vector<std::string>{tool(swapOf("j1", "j1_r")), tool(create("RJ")),
                                        tool(ADDJNL), tool(add("RJ", "j1_r", "j1")), members,
                                        tool(swapOf("j2", "j2_r")), tool(add("RJ", "j2_r", "j2")),
                                        members, tool(replicateGroup("RJ", "jnl"))}));
}

TEST_F(SwapGroups, FailedAddIsFinishedByTheRerun) {
    recordGroups({RG1});
    // The add of r2_r to RG1 fails once; its swap and the other devices proceed.
    writeState(GROUPS +
               "fault tool=Vekrc_atg arg=-add arg=-atg arg=RG1 arg=-mv arg=r2_r count=1\n");
    const std::vector<std::string> keys = {"(0210)r1_r", "(0211)r2_r", "(0212)r3_r"};
    AdapterRun r = failover(keys);
    EXPECT_EQ(r.exitCode, 0) << r.trace;
    EXPECT_EQ(
        r.answers("FailoverResults"),
        (std::vector<Answer>{{"(0210)r1_r", "rw"}, {"(0211)r2_r", "2014"}, {"(0212)r3_r", "rw"}}));
    // r2_r gets a state error, and its snapshot line reports not created. The double space is part
    // of the expected text.
    EXPECT_EQ(linesAbout(r, "(0211)r2_r"),
              (std::vector<std::string>{
                  "->Device [(0211)r2_r] State error",
                  "Complete: Revert Snapshot Copy of [(0211)r2_r.001] not  created for "
                  "potential use by a restoreReplication request"}));
    // The pair stays swapped, outside the group.
    ASSERT_TRUE(pairRecord(r, "r2_r", "r2")) << r.state;
    EXPECT_EQ(pairField(r, "r2_r", "r2", "atg"), "");

    // The rerun repeats nothing for r1 and r3. It adds r2 and, with RG1 now whole, starts it once;
    // the first run had no start because r2 was outside the group.
    r = failover(keys);
    EXPECT_EQ(r.exitCode, 0) << r.trace;
    EXPECT_EQ(r.changeRuns(),
              (std::vector<std::string>{add("RG1", "r2_r", "r2"), replicateGroup("RG1", "semi")}));
    EXPECT_EQ(
        r.answers("FailoverResults"),
        (std::vector<Answer>{{"(0210)r1_r", "rw"}, {"(0211)r2_r", "rw"}, {"(0212)r3_r", "rw"}}));
    EXPECT_EQ(pairField(r, "r2_r", "r2", "atg"), "RG1") << r.state;
}

}  // namespace
