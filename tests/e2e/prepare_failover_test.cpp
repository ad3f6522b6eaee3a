// prepareFailover end to end on the protected site: which AT-group commands
// run for which devices (once per group, the journal released first, the
// emptied group deleted), the array afterwards, the progress lines and the
// answer per device.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e.h"
#include "requests.h"

namespace {

using e2e::AdapterRun;
using e2e::AdapterTest;

using e2e::SAA1;
using e2e::SAA2;
// The switch that allows prepareFailover at all: SetUp turns it on with "true", and
// RefusedWithTheSwitchOff shows that "false" refuses the whole command with 2000 before any tool
// runs.
const char* const DPS = "/Config/AdapterCapabilities/Features/DPS";
// Pattern-4 devices answer ok only when this value is exactly "true"; the cases in
// DevicesOutsideGroupsNeedNoCommand show that "false" and "True" both give 2015, so the comparison
// is case-sensitive.
const char* const PATTERN4 = "/Config/AdapterCapabilities/Features/ExtendPattern/Pattern4";
// When this key is set, its value follows -jnldata on the forced separation of a journal group;
// when the key is removed, the expected run carries "-jnldata all".
const char* const JNL_MODE = "/Config/AdapterCapabilities/Features/JnlExpansionMode";

// Array01 (protected) and Array02 (recovery):
//   PG1: g1a, g1b, g1c -> *_r, no journal     PG2: s1 -> s1_r alone
//   PJ1: j1 -> j1_r with journals pjv01 / pjv11
//   p1 -> p1_r plain (pattern 1); t2ld1.. pattern 2; t4ld1.. pattern 4
//   swp: the RV of x_r (Array02), no longer a top volume
const char* const STATE = R"(veksim-state 1
setting default_site=primary
array name=Array01 saa=02000000000000000000005E00532C3D4E5F60000000000000000001 serial=0000000123456701 product=E100 wwn=2000005E00532C01 vendor=VEKSTOR site=primary
array name=Array02 saa=02000000000000000000005E00532C3D4E5F60000000000000000002 serial=0000000123456702 product=E100 wwn=2000005E00532C02 vendor=VEKSTOR site=recovery
link a=Array01 b=Array02
ld array=Array01 ldn=0100 name=g1a os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0101 name=g1b os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0102 name=g1c os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0103 name=j1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0104 name=p1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0105 name=t2ld1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0106 name=t2ld2 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0107 name=t4ld1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0108 name=t4ext os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0109 name=t4ld2 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=010a name=swp os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=010b name=s1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0110 name=pjv01 os=LX capacity="1.0 GB" pd=SSD attr=JV
ld array=Array02 ldn=0200 name=g1a_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0201 name=g1b_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0202 name=g1c_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0203 name=j1_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0204 name=p1_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0205 name=t2ld3 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0206 name=t2ld4 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0207 name=t4ld3 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0208 name=t4ld4 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0209 name=x_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=020b name=s1_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0210 name=pjv11 os=LX capacity="1.0 GB" pd=SSD attr=JV
pair mv=g1a rv=g1a_r activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:00 atg=PG1
pair mv=g1b rv=g1b_r activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:01 atg=PG1
pair mv=g1c rv=g1c_r activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:02 atg=PG1
pair mv=s1 rv=s1_r activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:03 atg=PG2
pair mv=j1 rv=j1_r activity=replicate sync=sync cc=jnl rvacc=ro diff=0 pit=2024-06-01T08:00:04 atg=PJ1
pair mv=p1 rv=p1_r activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:05
pair mv=t2ld1 rv=t2ld2 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:06
pair mv=t2ld2 rv=t2ld3 activity=replicate sync=sync cc=bg rvacc=ro diff=0 pit=2024-06-01T08:00:07
pair mv=t2ld3 rv=t2ld4 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:08
pair mv=t4ld1 rv=t4ext activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:09
pair mv=t4ld1 rv=t4ld2 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:10
pair mv=t4ld2 rv=t4ld3 activity=replicate sync=sync cc=bg rvacc=ro diff=0 pit=2024-06-01T08:00:11
pair mv=t4ld3 rv=t4ld4 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:12
pair mv=x_r rv=swp activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:13
atg name=PG1 array=Array01 link=Array02 mode=sync state=replicated
atg name=PG2 array=Array01 link=Array02 mode=sync state=replicated
atg name=PJ1 array=Array01 link=Array02 mode=jnl state=replicated jbv_mv=pjv01 jbuf_mv=2048 jbv_rv=pjv11 jbuf_rv=1024
)";

// Keeps, in their order, the progress lines that name the device inside square brackets. For
// example, "(0104)p1" matches lines holding "[(0104)p1]", so the tests compare the exact sequence
// of lines about one device.
std::vector<std::string> linesAbout(const AdapterRun& r, const std::string& device) {
    std::vector<std::string> out;
    for (const std::string& l : r.progressLines()) {
        if (l.find("[" + device + "]") != std::string::npos) out.push_back(l);
    }
    return out;
}

// One device's answer: its id and "ok", the error code or "none".
using Answer = std::pair<std::string, std::string>;

// Looks at the state as the run left it: true when any "atg" record has this name. A group deleted
// by the run is therefore missing here.
bool stateHasGroup(const AdapterRun& r, const std::string& atg) {
    const std::vector<e2e::StateRecord> groups = r.records("atg");
    return std::any_of(groups.begin(), groups.end(),
                       [&](const e2e::StateRecord& g) { return g.field("name") == atg; });
}

// These builders give the exact text that changeRuns reports, so the order of options matters. The
// plain separation is the group's line without -force; the forced one adds -force at the end.
std::string separate(const std::string& atg) {
    return "Vekrc_separate -atg " + atg + " -wait -arrayname Array01";
}
std::string separateForce(const std::string& atg) {
    return "Vekrc_separate -atg " + atg + " -wait -arrayname Array01 -force";
}
// One removal is expected per pair, naming the pair by its MV name with -mvflg ld; the group's
// delete comes only after these.
std::string removePair(const std::string& atg, const std::string& mv) {
    return "Vekrc_atg -remove -atg " + atg + " -mv " + mv + " -mvflg ld";
}
std::string deleteGroup(const std::string& atg) {
    return "Vekrc_atg -delete -atg " + atg + " -arrayname Array01";
}

// Each test starts from STATE with DPS on. Tests that loop over cases rewrite the state per case,
// but configuration values stay set from one case to the next unless a case sets them again.
class PrepareFailoverTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        writeState(STATE);
        setConfig(DPS, "true");
    }
    // Sends the request for Array01 (SAA1, the protected site) with the keys in the given order;
    // the expected answers in the tests follow that same order.
    AdapterRun prepare(const std::vector<std::string>& keys) {
        return runCommand("prepareFailover", requests::prepareFailover(SAA1, keys));
    }
};

// The forced separation runs even after a plain one that succeeded (first case, no fault). Pairs
// are removed in key order, and the group is deleted only when the request removed all of its
// pairs: PG1 has three pairs, so removing two of them leaves it in place.
TEST_F(PrepareFailoverTest, GroupCommandsRunOncePerGroupAndTheEmptiedGroupIsDeleted) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        // nullptr makes the loop remove the key from the configuration instead of setting it,
        // which tests the default mode.
        const char* jnlMode;  // nullptr: the key is absent
        // Appended after STATE. For example, "fault tool=Vekrc_atg arg=-remove mode=fail exit=0"
        // makes the removal exit 0 without "successfully"; the pair is then answered 2011 and no
        // delete runs.
        std::string fault;    // a fault line added to the state
        std::vector<std::string> runs;
        std::vector<Answer> answers;
        // Only the groups listed here are checked, so a case with both lists empty (the "part"
        // journal case) checks no group.
        std::vector<std::string> groupsGone, groupsLeft;
    } cases[] = {
        {"three devices of one group, any order",
         {"(0101)g1b", "(0100)g1a", "(0102)g1c"},
         "all",
         "",
         {separate("PG1"), separateForce("PG1"), removePair("PG1", "g1b"), removePair("PG1", "g1a"),
          removePair("PG1", "g1c"), deleteGroup("PG1")},
         {{"(0101)g1b", "ok"}, {"(0100)g1a", "ok"}, {"(0102)g1c", "ok"}},
         {"PG1"},
         {"PG2", "PJ1"}},
        {"two of three: the group stays",
         {"(0100)g1a", "(0101)g1b"},
         "all",
         "",
         {separate("PG1"), separateForce("PG1"), removePair("PG1", "g1a"),
          removePair("PG1", "g1b")},
         {{"(0100)g1a", "ok"}, {"(0101)g1b", "ok"}},
         {},
         {"PG1"}},
        {"a journal group without the expansion mode in the configuration",
         {"(0103)j1"},
         nullptr,
         "",
         {separate("PJ1"), "Vekrc_separate -atg PJ1 -wait -arrayname Array01 -force -jnldata all",
          "Vekrc_atg -removejnl -atg PJ1 -jbv -jbuf", removePair("PJ1", "j1"), deleteGroup("PJ1")},
         {{"(0103)j1", "ok"}},
         {"PJ1"},
         {"PG1"}},
        {"a journal group with its configured expansion mode",
         {"(0103)j1"},
         "part",
         "",
         {separate("PJ1"), "Vekrc_separate -atg PJ1 -wait -arrayname Array01 -force -jnldata part",
          "Vekrc_atg -removejnl -atg PJ1 -jbv -jbuf", removePair("PJ1", "j1"), deleteGroup("PJ1")},
         {{"(0103)j1", "ok"}},
         {},
         {}},
        {"the plain separation fails: only a warning, the forced one follows",
         {"(010b)s1"},
         "all",
         "fault tool=Vekrc_separate arg=-atg arg=PG2 arg=-wait arg=-arrayname arg=Array01 "
         "arg=-iopath\n",
         {separate("PG2"), separateForce("PG2"), removePair("PG2", "s1"), deleteGroup("PG2")},
         {{"(010b)s1", "ok"}},
         {"PG2"},
         {}},
        {"the removal exits 0 without \"successfully\": 2011 and no deletion",
         {"(010b)s1"},
         "all",
         "fault tool=Vekrc_atg arg=-remove mode=fail exit=0\n",
         {separate("PG2"), separateForce("PG2"), removePair("PG2", "s1")},
         {{"(010b)s1", "2011"}},
         {},
         {"PG2"}},
    };
    // Each case writes a fresh state, so pairs and groups removed by an earlier case are back. The
    // journal mode is set or removed every time because the configuration otherwise carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeState(std::string(STATE) + c.fault);
        if (c.jnlMode != nullptr) {
            setConfig(JNL_MODE, c.jnlMode);
        } else {
            removeConfig(JNL_MODE);
        }
        const AdapterRun r = prepare(c.keys);
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        // changeRuns is compared as an ordered vector, so for a journal group the journal release
        // (-removejnl) must come before the pair's removal, and the delete must come last.
        EXPECT_EQ(r.changeRuns(), c.runs);
        EXPECT_EQ(r.answers("PrepareFailoverResults"), c.answers);
        for (const std::string& g : c.groupsGone) EXPECT_FALSE(stateHasGroup(r, g)) << g;
        for (const std::string& g : c.groupsLeft) EXPECT_TRUE(stateHasGroup(r, g)) << g;
    }
}

// A run cut short after its pairs left their group and before the group's
// delete: the pairs are plain now, so only atg.ini (written by the test
// failover) still names the group. The rerun deletes a group the array shows
// empty, its journal first, before it answers the pairs Success.
std::string leftGroups(const std::string& groupTail) {
    // Builds the state of a run that stopped between the removals and the deletes. Each g1a, g1b,
    // g1c and j1 pair becomes separated, rw and groupless, while PG1 and PJ1 stay as separated
    // groups. For PJ1, groupTail "" means its journal was already released; the journal fields put
    // back mean it was not.
    std::string s = STATE;
    // Replaces the first match only and does nothing when the text is absent, whereas the loop
    // below expects every pair line it names to be present.
    const auto replace = [&s](const std::string& from, const std::string& to) {
        const std::size_t at = s.find(from);
        if (at != std::string::npos) s.replace(at, from.size(), to);
    };
    for (const char* mv : {"g1a", "g1b", "g1c", "j1"}) {
        // The trailing space keeps "pair mv=j1 " from matching any other MV whose name starts with
        // j1.
        const std::size_t at = s.find(std::string("pair mv=") + mv + " ");
        const std::size_t end = s.find('\n', at);
        std::string line = s.substr(at, end - at);
        // 28 is the length of "activity=replicate sync=sync". For example, "…activity=replicate
        // sync=sync cc=sync rvacc=ro diff=0 pit=… atg=PG1" becomes "…activity=separate
        // sync=separated cc=sync rvacc=rw diff=0 pit=…".
        line.replace(line.find("activity=replicate sync=sync"), 28,
                     "activity=separate sync=separated");
        line.replace(line.find("rvacc=ro"), 8, "rvacc=rw");
        // atg= is the last field of these pair lines, so erasing from it to the end of the line
        // drops only the group.
        line.erase(line.find(" atg="));
        s.replace(at, end - at, line);
    }
    replace("name=PG1 array=Array01 link=Array02 mode=sync state=replicated",
            "name=PG1 array=Array01 link=Array02 mode=sync state=separated");
    replace(
        "name=PJ1 array=Array01 link=Array02 mode=jnl state=replicated jbv_mv=pjv01 jbuf_mv=2048 "
        "jbv_rv=pjv11 jbuf_rv=1024",
        "name=PJ1 array=Array01 link=Array02 mode=jnl state=separated" + groupTail);
    return s;
}

// Erases each group's whole "atg name=G " line, including its newline. The space after the name
// keeps PG1 from matching a longer name that starts with PG1.
std::string withoutGroups(std::string s, const std::vector<std::string>& groups) {
    for (const std::string& g : groups) {
        const std::size_t at = s.find("atg name=" + g + " ");
        s.erase(at, s.find('\n', at) + 1 - at);
    }
    return s;
}

// The atg.ini a test failover would have left: PG1 with its three pairs and PJ1 with one pair and
// its journal volumes. Con_ holds pjv01/2048 and Dis_ holds pjv11/1024, matching jbv_mv/jbuf_mv
// and jbv_rv/jbuf_rv in STATE. PG2 is not in it.
const char* const kPreparedAtgIni =
    "[ATGList]\nATGName_0=PG1\nATGName_1=PJ1\ncount=2\n[PG1]\npair_0=g1a g1a_r\n"
    "pair_1=g1b g1b_r\npair_2=g1c g1c_r\ncount=3\n[PJ1]\nCon_JBVName=pjv01\nCon_JNL-BUF=2048\n"
    "Dis_JBVName=pjv11\nDis_JNL-BUF=1024\npair_0=j1 j1_r\ncount=1\n";

// A rerun deletes only the groups that atg.ini names and the state shows without pairs. When the
// PG1 delete keeps failing it is tried three times, after which only PG1's pairs get 2011 and PJ1
// is still deleted.
TEST_F(PrepareFailoverTest, RerunDeletesTheEmptyGroupThatItsPairsLeft) {
    const std::vector<std::string> keys = {"(0100)g1a", "(0101)g1b", "(0102)g1c", "(0103)j1"};
    const std::string withJournal = " jbv_mv=pjv01 jbuf_mv=2048 jbv_rv=pjv11 jbuf_rv=1024";
    struct Case {
        const char* what;
        std::string state;
        const char* atgIni;
        std::vector<std::string> runs;
        std::vector<Answer> answers;
        std::vector<std::string> groupsLeft;
    } cases[] = {
        {"killed before the deletes (the journal already released)",
         leftGroups(""),
         kPreparedAtgIni,
         {deleteGroup("PG1"), deleteGroup("PJ1")},
         {{"(0100)g1a", "ok"}, {"(0101)g1b", "ok"}, {"(0102)g1c", "ok"}, {"(0103)j1", "ok"}},
         {}},
        {"the journal release had failed: it goes first",
         leftGroups(withJournal),
         kPreparedAtgIni,
         {deleteGroup("PG1"), "Vekrc_atg -removejnl -atg PJ1 -jbv -jbuf", deleteGroup("PJ1")},
         {{"(0100)g1a", "ok"}, {"(0101)g1b", "ok"}, {"(0102)g1c", "ok"}, {"(0103)j1", "ok"}},
         {}},
        {"the delete fails again: the pairs of the group left behind are answered 2011",
         leftGroups("") + "fault tool=Vekrc_atg arg=-delete arg=-atg arg=PG1\n",
         kPreparedAtgIni,
         {deleteGroup("PG1"), deleteGroup("PG1"), deleteGroup("PG1"), deleteGroup("PJ1")},
         {{"(0100)g1a", "2011"}, {"(0101)g1b", "2011"}, {"(0102)g1c", "2011"}, {"(0103)j1", "ok"}},
         {"PG1"}},
        {"the groups are gone (a finished run again): nothing to do",
         withoutGroups(leftGroups(""), {"PG1", "PJ1"}),
         kPreparedAtgIni,
         {},
         {{"(0100)g1a", "ok"}, {"(0101)g1b", "ok"}, {"(0102)g1c", "ok"}, {"(0103)j1", "ok"}},
         {}},
        {"no record of the groups: the plain pairs need nothing, the groups are left",
         leftGroups(""),
         nullptr,
         {},
         {{"(0100)g1a", "ok"}, {"(0101)g1b", "ok"}, {"(0102)g1c", "ok"}, {"(0103)j1", "ok"}},
         {"PG1", "PJ1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeState(c.state);
        // The file is removed before every case, so a case with atgIni nullptr really runs without
        // one rather than reading the previous case's file.
        std::filesystem::remove(traceDir() + "/atg.ini");
        if (c.atgIni != nullptr) e2e::writeText(traceDir() + "/atg.ini", c.atgIni);
        const AdapterRun r = prepare(keys);
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_EQ(r.changeRuns(), c.runs);
        EXPECT_EQ(r.answers("PrepareFailoverResults"), c.answers);
        // Unlike the first test, both groups are checked in every case: groupsLeft is the exact
        // set expected to remain.
        for (const char* g : {"PG1", "PJ1"}) {
            const bool left =
                std::find(c.groupsLeft.begin(), c.groupsLeft.end(), g) != c.groupsLeft.end();
            EXPECT_EQ(stateHasGroup(r, g), left) << g;
        }
    }
}

TEST_F(PrepareFailoverTest, FailedSeparationIsTracedAsWarning) {
    // Writes the state file directly rather than through writeState; the fault makes PG2's plain
    // separation fail.
    e2e::writeText(statePath(),
                   std::string(STATE) +
                       "fault tool=Vekrc_separate arg=-atg arg=PG2 arg=-wait arg=-arrayname "
                       "arg=Array01 arg=-iopath\n");
    const AdapterRun r = prepare({"(010b)s1"});
    // The failure only shows up as this warning in the trace; the device is still answered ok.
    EXPECT_TRUE(r.traceHas("Warning: ATGGroup(PG2)'s Vekrc_separate command failed"));
    EXPECT_EQ(r.answers("PrepareFailoverResults"), (std::vector<Answer>{{"(010b)s1", "ok"}}));
}

// Devices without a group need no change run in any case; the patterns differ only in their
// progress lines and answer. swp is the RV of x_r, and its top volume's pattern-1 tree repeats the
// opening line.
TEST_F(PrepareFailoverTest, DevicesOutsideGroupsNeedNoCommand) {
    struct Case {
        const char* what;
        std::string key;
        std::string pattern4;
        std::string device;  // progress name
        std::vector<std::string> lines;
        std::string result;
    } cases[] = {
        {"pattern 1: the demotion lines",
         "(0104)p1",
         "false",
         "(0104)p1",
         {"Commence: Demotion of devices [(0104)p1] on array [Array01] for prepareFailover request",
          "->Source device [(0104)p1] is being offlined",
          "->Source device [(0104)p1] host access being changed to [r/o]",
          "->Source device [(0104)p1] is being onlined",
          "Complete: Demotion of source device [(0104)p1] is now COMPLETE for prepareFailover "
          "request."},
         "ok"},
        {"pattern 2", "(0105)t2ld1", "false", "(0105)t2ld1", {}, "ok"},
        {"pattern 4 with the switch on", "(0107)t4ld1", "true", "(0107)t4ld1", {}, "ok"},
        {"pattern 4 with the switch off", "(0107)t4ld1", "false", "(0107)t4ld1", {}, "2015"},
        {"pattern 4 with the switch in other letter case",
         "(0107)t4ld1",
         "True",
         "(0107)t4ld1",
         {},
         "2015"},
        // Its top volume's tree is pattern 1, so the opening line comes twice.
        {"a device that is no longer the top volume",
         "(010a)swp",
         "false",
         "(010a)swp",
         {"Commence: Demotion of devices [(010a)swp] on array [Array01] for prepareFailover "
          "request",
          "Commence: Demotion of devices [(010a)swp] on array [Array01] for prepareFailover "
          "request",
          "->source devices [(010a)swp]  has been executed, so does not any action",
          "Complete: Demotion of source device [(010a)swp] is now COMPLETE for prepareFailover "
          "request."},
         "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set in every case because the value would otherwise stay from the previous case.
        setConfig(PATTERN4, c.pattern4);
        const AdapterRun r = prepare({c.key});
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_EQ(r.changeRuns(), std::vector<std::string>{});
        EXPECT_EQ(linesAbout(r, c.device), c.lines);
        EXPECT_EQ(r.answers("PrepareFailoverResults"), (std::vector<Answer>{{c.key, c.result}}));
    }
}

// The keys have no parentheses, a non-hex number, an empty name and a five-digit number. Each gets
// 2005 while the valid key in the same request still succeeds, and no library call mentions g1a,
// so the name is never looked up.
TEST_F(PrepareFailoverTest, MalformedKeyIsAnswered2005AndNeverQueried) {
    // The loop variable is a std::string by value, so each literal becomes a string for the
    // expected Answer pair.
    for (const std::string key : {"g1a", "(zz)g1a", "(0100)", "(12345)g1a"}) {
        SCOPED_TRACE(key);
        const AdapterRun r = prepare({key, "(0104)p1"});
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_EQ(r.answers("PrepareFailoverResults"),
                  (std::vector<Answer>{{key, "2005"}, {"(0104)p1", "ok"}}));
        EXPECT_EQ(r.changeRuns(), std::vector<std::string>{});
        for (const std::string& call : r.libraryCalls()) {
            EXPECT_EQ(call.find("g1a"), std::string::npos) << call;
        }
    }
}

// The count=1 fault fails PG2's journal query once; the export records 2009 and goes on. The later
// removal fault stops the run, and the response is an error carrying the recorded 2009.
TEST_F(PrepareFailoverTest, FailingDeviceAfterARunErrorCodeEndsWithTheErrorResponse) {
    // The export's journal query of PG2 fails once (2009 is recorded, the
    // reader goes on); then the pair removal fails: the run stops there.
    e2e::writeText(statePath(), std::string(STATE) +
                                    "fault tool=Vekrc_query arg=-atg arg=PG2 count=1\n"
                                    "fault tool=Vekrc_atg arg=-remove arg=-atg arg=PG2\n");
    const AdapterRun r = prepare({"(010b)s1", "(0100)g1a"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errorCode(), 2009);
    EXPECT_TRUE(r.traceHas("Error: ErrorCode has been set, so output error."));
    // Nothing was done for the device after the failing one.
    for (const std::string& run : r.changeRuns())
        EXPECT_EQ(run.find("PG1"), std::string::npos) << run;
}

TEST_F(PrepareFailoverTest, RefusedWithTheSwitchOff) {
    setConfig(DPS, "false");
    const AdapterRun r = prepare({"(0100)g1a"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errorCode(), 2000);
    EXPECT_TRUE(r.changeRuns().empty());
    EXPECT_TRUE(r.traceHas("Error: prepareFailover command not support"));
}

TEST_F(PrepareFailoverTest, RequestFaults) {
    struct Case {
        const char* what;
        std::string inner;
        int code;
    } cases[] = {
        {"no source device",
         "<PrepareFailoverParameters><ArrayId>" + SAA1 + "</ArrayId></PrepareFailoverParameters>",
         2000},
        {"an unknown array",
         "<PrepareFailoverParameters><ArrayId>" + SAA2 +
             "</ArrayId><SourceDevices><SourceDevice id=\"(0100)g1a\"/></SourceDevices>"
             "</PrepareFailoverParameters>",
         2005},
    };
    // The inner XML is sent raw through runCommand so that a request without SourceDevices, or
    // with another ArrayId, can be built; both cases are refused before any change run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AdapterRun r = runCommand("prepareFailover", c.inner);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.errorCode(), c.code);
        EXPECT_TRUE(r.changeRuns().empty());
    }
}

}  // namespace
