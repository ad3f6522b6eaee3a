// restoreReplication end to end on the protected site: by pattern and by the
// two sides' pair states, which commands run, the progress lines, the answer
// per device and both sides' records afterwards.
#include <functional>
#include <string>
#include <vector>

#include "e2e.h"
#include "model/state.h"
#include "model/state_io.h"
#include "requests.h"

namespace {

using e2e::AdapterRun;
using e2e::AdapterTest;
using veksim::Activity;
using veksim::Side;

using e2e::SAA1;
using e2e::SAA2;
// Switch read by the pattern 4 cascade cases: CascadesRestoreTheirRemotePairOnly sets it to "true"
// or "false" per case, and with "false" the d1 key is answered 2015 and no change tool runs.
const char* const PATTERN4 = "/Config/AdapterCapabilities/Features/ExtendPattern/Pattern4";

// Array01 (the former sources' site) and Array02:
//   p1 -> p1_r and VOL1 (001a) -> VOL1_r: pattern 1
//   g1, g2, g3 -> *_r in AT group RG; h1 -> h1_r alone in RH: pattern 3
//   c1 -> c2 (local) -> c3 (Array02) -> c4: pattern 2
//   d1 -> dx (local, no RV) and d1 -> d2 -> d3 -> d4: pattern 4
//   j1 -> j1_r in the journal group RJ: pattern 5
const char* const STATE = R"(veksim-state 1
setting default_site=primary
array name=Array01 saa=02000000000000000000005E00532C3D4E5F60000000000000000001 serial=0000000123456701 product=E100 wwn=2000005E00532C01 vendor=VEKSTOR site=primary
array name=Array02 saa=02000000000000000000005E00532C3D4E5F60000000000000000002 serial=0000000123456702 product=E100 wwn=2000005E00532C02 vendor=VEKSTOR site=recovery
link a=Array01 b=Array02
ld array=Array01 ldn=0100 name=p1
ld array=Array01 ldn=001a name=VOL1
ld array=Array01 ldn=0101 name=g1
ld array=Array01 ldn=0102 name=g2
ld array=Array01 ldn=0103 name=g3
ld array=Array01 ldn=0104 name=h1
ld array=Array01 ldn=0105 name=c1
ld array=Array01 ldn=0106 name=c2
ld array=Array01 ldn=0107 name=d1
ld array=Array01 ldn=0108 name=dx
ld array=Array01 ldn=0109 name=d2
ld array=Array01 ldn=010a name=j1
ld array=Array01 ldn=01f0 name=jv1 capacity="1.0 GB" attr=JV
ld array=Array02 ldn=0200 name=p1_r
ld array=Array02 ldn=0201 name=VOL1_r
ld array=Array02 ldn=0202 name=g1_r
ld array=Array02 ldn=0203 name=g2_r
ld array=Array02 ldn=0204 name=g3_r
ld array=Array02 ldn=0205 name=h1_r
ld array=Array02 ldn=0206 name=c3
ld array=Array02 ldn=0207 name=c4
ld array=Array02 ldn=0208 name=d3
ld array=Array02 ldn=0209 name=d4
ld array=Array02 ldn=020a name=j1_r
ld array=Array02 ldn=02f0 name=jv2 capacity="1.0 GB" attr=JV
pair mv=p1 rv=p1_r pit=2024-06-01T08:00:00
pair mv=VOL1 rv=VOL1_r pit=2024-06-01T08:00:01
pair mv=g1 rv=g1_r pit=2024-06-01T08:00:02 atg=RG
pair mv=g2 rv=g2_r pit=2024-06-01T08:00:03 atg=RG
pair mv=g3 rv=g3_r pit=2024-06-01T08:00:04 atg=RG
pair mv=h1 rv=h1_r pit=2024-06-01T08:00:05 atg=RH
pair mv=c1 rv=c2 pit=2024-06-01T08:00:06
pair mv=c2 rv=c3 cc=bg pit=2024-06-01T08:00:07
pair mv=c3 rv=c4 pit=2024-06-01T08:00:08
pair mv=d1 rv=dx pit=2024-06-01T08:00:09
pair mv=d1 rv=d2 pit=2024-06-01T08:00:10
pair mv=d2 rv=d3 cc=bg pit=2024-06-01T08:00:11
pair mv=d3 rv=d4 pit=2024-06-01T08:00:12
pair mv=j1 rv=j1_r cc=jnl pit=2024-06-01T08:00:13 atg=RJ
atg name=RG array=Array01 link=Array02 mode=sync state=replicated
atg name=RH array=Array01 link=Array02 mode=sync state=replicated
atg name=RJ array=Array01 link=Array02 mode=jnl state=replicated jbv_mv=jv1 jbuf_mv=2048 jbv_rv=jv2 jbuf_rv=1024
)";

// Activity names as views() reports them, so R + "/" + R expects the MV side and the RV side both
// replicating.
const std::string R = "replicate", S = "separate";

// Joins words with single spaces and no leading or trailing blank; an empty list gives "".
std::string join(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}
// Builds the exact line that changeRuns() is compared with by string equality, so option order and
// spelling must match what the adapter runs.
std::string forceSeparate(const std::string& mv, const std::string& rv) {
    return join(
        {"Vekrc_separate", "-mv", mv, "-mvflg", "ld", "-rv", rv, "-rvflg", "ld", "-force", "mv"});
}
// The per-pair replicate line, without -force; the forced separation always comes before it when
// only the RV side was separated.
std::string replicate(const std::string& mv, const std::string& rv) {
    return join({"Vekrc_replicate", "-mv", mv, "-mvflg", "ld", "-rv", rv, "-rvflg", "ld"});
}
// The group form of the forced separation, which names the concentrator site instead of the two
// devices.
std::string groupForceSeparate(const std::string& g) {
    return join({"Vekrc_separate", "-atg", g, "-force", "-site", "conc"});
}
std::string groupReplicate(const std::string& g) { return join({"Vekrc_replicate", "-atg", g}); }

// The command's own lines, without the banner every run prints.
std::vector<std::string> progressLines(const AdapterRun& r) {
    // Keeps only lines holding either phrase, which drops the banner and leaves the commence,
    // session and complete lines in order.
    return e2e::linesHolding(r.progressLines(), {"Restoring replication", "->Replication session"});
}

// Both sides' activities of a pair in the state after the run: "replicate/separate".
std::string views(const AdapterRun& r, const std::string& mv, const std::string& rv) {
    // Parses the state text the run left behind, so the result shows what the simulated arrays
    // hold rather than what the adapter answered.
    veksim::State s;
    std::string err;
    // Returns a readable string instead of failing so that an EXPECT_EQ against
    // "replicate/replicate" prints the reason.
    if (!veksim::parseState(r.state, s, err)) return "unreadable: " + err;
    // A negative index means no such pair; for example, views(r, "p1", "c3") gives "no pair".
    const int i = s.findPairIndex(mv, rv);
    if (i < 0) return "no pair";
    const veksim::Pair& p = s.pairs[std::size_t(i)];
    // MV side first, then RV: separating only the RV side of p1 reads "replicate/separate".
    return std::string(veksim::activityName(veksim::sideOf(p, Side::Mv).activity)) + "/" +
           veksim::activityName(veksim::sideOf(p, Side::Rv).activity);
}

// Sets one side's record of a pair to separated (as a failover leaves it).
void separateSide(veksim::State& s, const std::string& mv, const std::string& rv, Side side) {
    // The pair must exist in the state; callers name only pairs from STATE.
    veksim::Pair& p = s.pairs[std::size_t(s.findPairIndex(mv, rv))];
    // The side is copied, three fields are changed and the side is written back with setSide, so
    // its other fields keep their values.
    veksim::PairSide v = veksim::sideOf(p, side);
    v.activity = Activity::Separate;
    v.sync = veksim::SyncState::Separated;
    v.rvAccess = veksim::RvAccess::ReadWrite;
    veksim::setSide(p, side, v);
}
void separateBoth(veksim::State& s, const std::string& mv, const std::string& rv) {
    separateSide(s, mv, rv, Side::Mv);
    separateSide(s, mv, rv, Side::Rv);
}
// conc separates every member's MV side and the group state; dist separates every RV side and the
// distant state.
void separateGroup(veksim::State& s, const std::string& g, bool conc, bool dist) {
    for (int i : s.pairsOfAtg(g)) {
        // Copied so the names stay valid while separateSide writes into s.pairs.
        const veksim::Pair p = s.pairs[std::size_t(i)];
        if (conc) separateSide(s, p.mv, p.rv, Side::Mv);
        if (dist) separateSide(s, p.mv, p.rv, Side::Rv);
    }
    // The group must be in the state; the pointer is used without a check.
    veksim::AtGroup& a = *s.findAtg(g);
    const veksim::AtgState was = a.state;
    // A side not being separated keeps the state the group had before, so conc=false, dist=true on
    // RH leaves state replicated and distState separated.
    a.state = conc ? veksim::AtgState::Separated : was;
    a.distState = dist ? veksim::AtgState::Separated : was;
    // The distant state is kept only when it differs: with both flags on, both become Separated
    // and distState is cleared.
    if (*a.distState == a.state) a.distState.reset();
}

class RestoreTest : public AdapterTest {
protected:
    // Every test starts from STATE; the looping tests write it again per case so no case sees
    // another's edits.
    void SetUp() override {
        AdapterTest::SetUp();
        writeState(STATE);
    }
    AdapterRun restore(const std::vector<std::string>& keys) {
        return runCommand("restoreReplication", requests::restoreReplication(SAA1, SAA2, keys));
    }
};

// The commence line is always expected; middle is the error line and restored adds the restored
// and complete lines, so p1Lines(false, x) is two lines.
std::vector<std::string> p1Lines(bool restored, const char* middle = nullptr) {
    std::vector<std::string> l = {
        "Commence: Restoring replication of [(0100)p1] on array [Array01] for restoreReplication "
        "request"};
    if (middle) l.push_back(middle);
    if (restored) {
        l.push_back("->Replication session [(0100)p1] to target [(0200)p1_r] is restored.");
        l.push_back(
            "Complete: Restoring replication of [(0100)p1] on array [Array01] for "
            "restoreReplication request "
            "is now COMPLETE");
    }
    return l;
}

// Each case sets the two sides' states of p1 -> p1_r, shown as (MV,RV) codes, and checks the tool
// runs, progress lines, answer and resulting sides.
TEST_F(RestoreTest, PatternOneByBothSidesStates) {
    struct Case {
        const char* what;
        std::function<void(veksim::State&)> prepare;
        std::string fault;
        std::vector<std::string> runs;
        std::vector<std::string> lines;
        std::string answer;
        std::string after;
    } cases[] = {
        {"(16,16) replicates already", nullptr, "", {}, p1Lines(true), "ok", R + "/" + R},
        {"(16,64) forced separation from the MV side first",
         [](veksim::State& s) { separateSide(s, "p1", "p1_r", Side::Rv); },
         "",
         {forceSeparate("p1", "p1_r"), replicate("p1", "p1_r")},
         p1Lines(true),
         "ok",
         R + "/" + R},
        {"(64,64) replicate",
         [](veksim::State& s) { separateBoth(s, "p1", "p1_r"); },
         "",
         {replicate("p1", "p1_r")},
         p1Lines(true),
         "ok",
         R + "/" + R},
        {"(64,16) no row: commence line only",
         [](veksim::State& s) { separateSide(s, "p1", "p1_r", Side::Mv); },
         "",
         {},
         p1Lines(false),
         "2009",
         S + "/" + R},
        // The classification asks the pair's state once before the restore does.
        {"pair query failing",
         [](veksim::State& s) { separateBoth(s, "p1", "p1_r"); },
         "libfault call=Vekrc_queryEx name=p1_r role=rv ret=-1 code=0x54 skip=1\n",
         {},
         p1Lines(false, "->Replication session [(0100)p1] get status error."),
         "2009",
         S + "/" + S},
        {"replicate failing",
         [](veksim::State& s) { separateBoth(s, "p1", "p1_r"); },
         "fault tool=Vekrc_replicate arg=-mv arg=p1\n",
         {replicate("p1", "p1_r")},
         p1Lines(false, "->Replication session [(0100)p1] command error."),
         "2009",
         S + "/" + S},
        {"forced separation failing",
         [](veksim::State& s) { separateSide(s, "p1", "p1_r", Side::Rv); },
         "fault tool=Vekrc_separate arg=-mv arg=p1\n",
         {forceSeparate("p1", "p1_r")},
         p1Lines(false, "->Replication session [(0100)p1] command error."),
         "2009",
         R + "/" + S},
    };
    // SCOPED_TRACE labels any failure with the case text, as the cases share one loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fault lines are appended after the state text so the simulator reads them with the
        // arrays; they are gone when the next case writes the state again.
        writeState(std::string(STATE) + c.fault);
        // Only the first case has no prepare and runs on STATE as written.
        if (c.prepare) editState(c.prepare);
        const AdapterRun r = restore({"(0100)p1"});
        // Per-device failures still exit 0; the failure shows only in the device's answer.
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_EQ(r.changeRuns(), c.runs);
        EXPECT_EQ(progressLines(r), c.lines);
        // Answers are key and result pairs, where "ok" means the device carries no error.
        EXPECT_EQ(r.answers("RestoreReplicationResults"),
                  (std::vector<std::pair<std::string, std::string>>{{"(0100)p1", c.answer}}));
        EXPECT_EQ(views(r, "p1", "p1_r"), c.after);
    }
}

// With the three RG members separated, only one group replicate runs: the later members query
// again and find the group already restored.
TEST_F(RestoreTest, GroupDevicesQueryAgainAfterTheFirstRestoredTheGroup) {
    struct Case {
        const char* what;
        std::function<void(veksim::State&)> prepare;
        std::string fault;
        std::vector<std::string> keys;
        std::vector<std::string> runs;
        std::vector<std::string> answers;
        std::string groupAfter;  // state of g1's or h1's pair afterwards
    } cases[] = {
        {"three separated devices: one group replicate",
         [](veksim::State& s) { separateGroup(s, "RG", true, true); },
         "",
         {"(0101)g1", "(0102)g2", "(0103)g3"},
         {groupReplicate("RG")},
         {"ok", "ok", "ok"},
         R + "/" + R},
        {"(16,64): the concentrator side forced first",
         [](veksim::State& s) { separateGroup(s, "RH", false, true); },
         "",
         {"(0104)h1"},
         {groupForceSeparate("RH"), groupReplicate("RH")},
         {"ok"},
         R + "/" + R},
        {"group replicate failing",
         [](veksim::State& s) { separateGroup(s, "RG", true, true); },
         "fault tool=Vekrc_replicate arg=-atg\n",
         {"(0101)g1"},
         {groupReplicate("RG")},
         {"2009"},
         S + "/" + S},
    };
    // Every case here has a prepare function, so editState is called unconditionally.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeState(std::string(STATE) + c.fault);
        editState(c.prepare);
        const AdapterRun r = restore(c.keys);
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_EQ(r.changeRuns(), c.runs);
        // Group restores print no progress lines, whether they succeed or fail.
        EXPECT_TRUE(progressLines(r).empty()) << "pattern 3 prints no progress lines";
        std::vector<std::string> got;
        for (const auto& a : r.answers("RestoreReplicationResults")) got.push_back(a.second);
        EXPECT_EQ(got, c.answers);
        // The first key decides which pair is checked: h1's for the RH case, g1's otherwise.
        const bool h = c.keys[0] == "(0104)h1";
        EXPECT_EQ(views(r, h ? "h1" : "g1", h ? "h1_r" : "g1_r"), c.groupAfter);
    }
}

// For pattern 2 and 4 cascades, only the remote pair crossing to Array02 is restored; the local
// pair above it is checked as left unchanged.
TEST_F(RestoreTest, CascadesRestoreTheirRemotePairOnly) {
    struct Case {
        const char* what;
        std::string key;
        const char* pattern4;
        bool bothSides;  // the remote pair separated on both sides, else on the RV side
        std::vector<std::string> runs;
        std::string answer;
        std::string remoteAfter;
    } cases[] = {
        {"pattern 2 at (16,64)",
         "(0105)c1",
         "false",
         false,
         {forceSeparate("c2", "c3"), replicate("c2", "c3")},
         "ok",
         R + "/" + R},
        {"pattern 2 at (64,64)",
         "(0105)c1",
         "false",
         true,
         {replicate("c2", "c3")},
         "ok",
         R + "/" + R},
        {"pattern 4 at (16,64)",
         "(0107)d1",
         "true",
         false,
         {forceSeparate("d2", "d3"), replicate("d2", "d3")},
         "ok",
         R + "/" + R},
        {"pattern 4 with the switch off", "(0107)d1", "false", false, {}, "2015", R + "/" + S},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeState(STATE);
        // The key decides the chain: c1 selects c2 -> c3, d1 selects d2 -> d3, with top the local
        // source above it.
        const bool two = c.key == "(0105)c1";
        const std::string mv = two ? "c2" : "d2", rv = two ? "c3" : "d3", top = two ? "c1" : "d1";
        // The RV side is always separated; bothSides also separates the MV side, turning the
        // (16,64) case into (64,64).
        editState([&](veksim::State& s) {
            separateSide(s, mv, rv, Side::Rv);
            if (c.bothSides) separateSide(s, mv, rv, Side::Mv);
        });
        // The switch is written per case after the state, since each case rewrites STATE.
        setConfig(PATTERN4, c.pattern4);
        const AdapterRun r = restore({c.key});
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_EQ(r.changeRuns(), c.runs);
        EXPECT_TRUE(progressLines(r).empty());
        EXPECT_EQ(r.answers("RestoreReplicationResults"),
                  (std::vector<std::pair<std::string, std::string>>{{c.key, c.answer}}));
        // With the switch off, the remote pair stays replicate/separate because nothing ran.
        EXPECT_EQ(views(r, mv, rv), c.remoteAfter);
        EXPECT_EQ(views(r, top, mv), R + "/" + R) << "the local pair is left alone";
    }
}

TEST_F(RestoreTest, DevicesAnsweredByIdentityAndPattern) {
    // Three ways a device is answered in one request: j1 as a journal-group export, an unparsable
    // key, and VOL1 given with an upper-case LD number.
    const AdapterRun r = restore({"(010a)j1", "nosuch", "(001A)VOL1"});
    EXPECT_EQ(r.exitCode, 0) << r.trace;
    EXPECT_EQ(r.changeRuns(), std::vector<std::string>{});
    // VOL1's answer carries its key with the LD number in lower case, as the state holds it, not
    // as the request spelled it.
    EXPECT_EQ(r.answers("RestoreReplicationResults"),
              (std::vector<std::pair<std::string, std::string>>{
                  {"(010a)j1", "2009"}, {"nosuch", "2005"}, {"(001a)VOL1", "ok"}}));
    // The journal of the export's group is read without the array option.
    bool journalQuery = false;
    for (const std::string& run : r.toolRuns()) {
        // rfind at position 0 is a prefix test, so only the plain query lines are checked and the
        // other Vekrc commands are skipped.
        if (run.rfind("Vekrc_query ", 0) != 0) continue;
        EXPECT_EQ(run, "Vekrc_query -atg RJ -iopath manager");
        journalQuery = true;
    }
    // At least one such query must have run; otherwise the loop above checks nothing.
    EXPECT_TRUE(journalQuery) << r.trace;
    EXPECT_EQ(progressLines(r),
              (std::vector<std::string>{
                  "Commence: Restoring replication of [(001a)VOL1] on array [Array01] for "
                  "restoreReplication request",
                  "->Replication session [(001a)VOL1] to target [(0201)VOL1_r] is restored.",
                  "Complete: Restoring replication of [(001a)VOL1] on array [Array01] for "
                  "restoreReplication request is now COMPLETE"}));
}

TEST_F(RestoreTest, RequestFailuresGiveTheErrorResponse) {
    // Request-level failures give an error response and an exit code instead of per-device
    // answers.
    struct Case {
        const char* what;
        std::string state;
        std::string inner;
        int exitCode;
        int code;
    } cases[] = {
        {"no device", STATE, requests::restoreReplication(SAA1, SAA2, {}), 1, 2000},
        {"unknown array", STATE,
         "<RestoreReplicationParameters><ArrayId>" + SAA2.substr(0, 55) +
             "9</ArrayId><PeerArrayId>" + SAA2 +
             "</PeerArrayId><Devices><Device "
             "id=\"(0100)p1\"/></Devices></RestoreReplicationParameters>",
         1, 2005},
        {"no usable array",
         std::string(STATE) + "fault tool=Vekview arg=-d mode=output text=\"\"\n",
         requests::restoreReplication(SAA1, SAA2, {"(0100)p1"}), 2, 2008},
    };
    // The unknown-array case passes an ArrayId made of SAA2's first 55 characters and a 9; the
    // no-usable-array case makes Vekview -d print empty output, which gives exit 2 and code 2008.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeState(c.state);
        const AdapterRun r = runCommand("restoreReplication", c.inner);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.trace;
        EXPECT_EQ(r.errorCode(), c.code) << r.responseText;
        // None of these failures runs a change tool.
        EXPECT_EQ(r.changeRuns(), std::vector<std::string>{});
    }
}

}  // namespace
