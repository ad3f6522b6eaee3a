// The restore sequences in process: by pattern and by the two sides' pair
// activities, the commands run, the device's recorded outcome and the
// pattern-1 progress lines; and the per-device results they lead to.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "failover/frame_fixture.h"
#include "fake_runner.h"
#include "frame/mirror.h"
#include "maintenance/restoreReplication.h"
#include "storage/Commands.h"
#include "xmltest.h"

namespace {

using testsupport::Argv;

// The library's answers: each pair's activity as its MV side and its RV side record it.
struct SidedPair {
    // Each side's activity is stored separately so that a query through the MV and a query through
    // the RV can disagree.
    std::string mv, rv;
    int mvActivity = ACTIVITY_REPLICATE;
    int rvActivity = ACTIVITY_REPLICATE;
    // When set, any query of the pair, by MV or by RV, fails.
    bool fails = false;  // queries of the pair fail
};

// A static slot lets the plain-function query callback reach the fixture's vector; SetUp points it
// at m_pairs and TearDown resets it to null.
std::vector<SidedPair>*& pairs() {
    static std::vector<SidedPair>* p = nullptr;
    return p;
}

// Stub for the mirror library's pair query. A selector byte in dev tells whether the device names
// its MV or its RV, and the name is read from the matching offset. The first pair with that name
// on that side answers with the MV name, one RV entry and the activity seen from the side that was
// asked. A failing pair, or no matching pair, sets the return-code byte and returns -1.
int sidedQuery(mirror::Vekrc_dev* dev, mirror::PairQueryResult* result, int) {
    const bool byMv = dev->bytes[mirror::Vekrc_dev::OFF_MV_SEL] == mirror::Vekrc_dev::SEL_GIVEN;
    const std::string name = mirror::getText(
        dev->bytes + (byMv ? mirror::Vekrc_dev::OFF_MV_NAME : mirror::Vekrc_dev::OFF_RV_NAME),
        mirror::NAME_FIELD);
    for (const SidedPair& p : *pairs()) {
        if ((byMv ? p.mv : p.rv) != name) continue;
        if (p.fails) {
            dev->bytes[mirror::Vekrc_dev::OFF_RC] = 0x54;
            return -1;
        }
        mirror::putText(result->bytes + mirror::PairQueryResult::OFF_MV_NAME, mirror::NAME_FIELD,
                        p.mv);
        uint8_t* e = result->entry(0);
        // Asking through the MV reports mvActivity and asking through the RV reports rvActivity;
        // this is how the tests build the row cases with differing sides.
        e[mirror::RVEntry::OFF_ACTIVITY] = uint8_t(byMv ? p.mvActivity : p.rvActivity);
        mirror::putText(e + mirror::RVEntry::OFF_RV_NAME, mirror::NAME_FIELD, p.rv);
        return 0;
    }
    dev->bytes[mirror::Vekrc_dev::OFF_RC] = mirror::Vekrc_dev::RC_NO_PAIR;
    return -1;
}
// Option setting always succeeds, while volume sense and group sense always fail (-1), so only
// pair queries give answers.
int noOptions(mirror::RcOptionsInfo*) { return 0; }
int noSense(mirror::SenseVolInfo*, mirror::SenseResultInfo*) { return -1; }
int noGroup(mirror::ATGSenseInfo*, void*, void*) { return -1; }

// Argument lists that the fake runner matches exactly, element by element and in this order.
Argv forceSeparate(const std::string& mv, const std::string& rv) {
    return {"Vekrc_separate", "-mv", mv,       "-mvflg", "ld",      "-rv",    rv,
            "-rvflg",         "ld",  "-force", "mv",     "-iopath", "manager"};
}
Argv replicate(const std::string& mv, const std::string& rv) {
    return {"Vekrc_replicate", "-mv", mv,        "-mvflg", "ld", "-rv", rv,
            "-rvflg",          "ld",  "-iopath", "manager"};
}
Argv groupForceSeparate(const std::string& g) {
    return {"Vekrc_separate", "-atg", g, "-force", "-site", "conc", "-iopath", "manager"};
}
Argv groupReplicate(const std::string& g) {
    return {"Vekrc_replicate", "-atg", g, "-iopath", "manager"};
}

// LD1 of the pattern with a chain of the names (LD2 [, LD3, LD4]).
LDInfo device(int pattern, const std::vector<std::string>& names, const std::string& atg = "") {
    LDInfo ld1;
    ld1.LDN = "0010";
    ld1.LDName = names[0];
    ld1.ArrayName = "Array01";
    ld1.PatternType = pattern;
    ld1.ATGName = atg;
    LDInfo* last = &ld1;
    for (std::size_t i = 1; i < names.size(); ++i) {
        last->RVInfo = std::make_unique<LDInfo>();
        last = last->RVInfo.get();
        last->LDN = "00" + std::to_string(10 + i);
        last->LDName = names[i];
    }
    return ld1;
}

class RestoreSequences : public frametest::FrameTest {
protected:
    // The API is installed after the base SetUp and after pairs() points at m_pairs, so the first
    // query already finds this test's table.
    void SetUp() override {
        FrameTest::SetUp();
        pairs() = &m_pairs;
        MirrorApi api;
        api.set_options = noOptions;
        api.queryEx = sidedQuery;
        api.sense = noSense;
        api.atgsense = noGroup;
        setMirrorApi(api);
    }
    void TearDown() override {
        // Installs an empty MirrorApi and clears the static pointer, so no stub outlives the test.
        setMirrorApi(MirrorApi{});
        pairs() = nullptr;
        FrameTest::TearDown();
    }
    // Loads a config whose only feature, ExtendPattern/Pattern4, is set to on or off; the restore
    // sequences and result writer read that switch.
    void pattern4(bool on) {
        ASSERT_TRUE(config.LoadXML(
            std::string("<Config><AdapterCapabilities><Features><ExtendPattern><Pattern4>") +
            (on ? "true" : "false") +
            "</Pattern4></ExtendPattern></Features></AdapterCapabilities></Config>"));
    }
    // Runs the sequences over the devices; returns the progress lines printed.
    std::vector<std::string> restore(RestoreReplicationInfo& info) {
        // Any return other than 0 is recorded as a failure here, but the captured lines are still
        // returned.
        testing::internal::CaptureStdout();
        EXPECT_EQ(restoreReplication(&info, MODE_RESTORE_REPLICATION), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        std::vector<std::string> lines;
        std::size_t pos = 0;
        while (pos < out.size()) {
            std::size_t end = out.find('\n', pos);
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(pos, end - pos);
            const std::size_t mark = line.find("[verbose] ");
            // Only text after the "[verbose] " marker (10 characters) is kept; for example, "x
            // [verbose] abc" yields "abc". Lines without the marker are dropped.
            if (mark != std::string::npos) lines.push_back(line.substr(mark + 10));
            // Skips the newline; a last line with no newline is still taken because end falls back
            // to out.size().
            pos = end + 1;
        }
        return lines;
    }
    std::vector<SidedPair> m_pairs;
};

// One row of the restore table: the pattern, the activities of the pair being restored, whether
// its query fails, the command made to fail, the commands expected and the final LD status.
struct RowCase {
    const char* what;
    int pattern;
    int a1, a2;  // activities of the pair restored: MV side, RV side
    bool queryFails;
    Argv failing;  // a command that exits 1; empty: all succeed
    std::vector<Argv> commands;
    int status;
};

// Short names; the case labels show the same two activities as the pair (MV side, RV side).
const int REP = ACTIVITY_REPLICATE, SEP = ACTIVITY_SEPARATE;

// Patterns 1 and 3 restore the LD1 to LD2 pair, and patterns 2 and 4 restore the remote LD2 to LD3
// pair of the cascade. Both sides replicating: nothing runs and the device is done. MV side
// replicating and RV side separated: a forced separation, then a replicate. Both separated: a
// replicate only. MV separated and RV replicating: no row applies and the device fails. Pattern 3
// uses the group commands on G1, and a failing command fails the device with no further commands.
TEST_F(RestoreSequences, RowsByPatternAndSides) {
    const RowCase cases[] = {
        {"1: (16,16) nothing", 1, REP, REP, false, {}, {}, LDSTATUS_DONE},
        {"1: (16,64) force, replicate",
         1,
         REP,
         SEP,
         false,
         {},
         {forceSeparate("v1", "v2"), replicate("v1", "v2")},
         LDSTATUS_DONE},
        {"1: (64,64) replicate", 1, SEP, SEP, false, {}, {replicate("v1", "v2")}, LDSTATUS_DONE},
        {"1: (64,16) no row", 1, SEP, REP, false, {}, {}, LDSTATUS_FAILED},
        {"1: query fails", 1, SEP, SEP, true, {}, {}, LDSTATUS_FAILED},
        {"1: forced separation fails, no replicate",
         1,
         REP,
         SEP,
         false,
         forceSeparate("v1", "v2"),
         {forceSeparate("v1", "v2")},
         LDSTATUS_FAILED},
        {"1: replicate fails",
         1,
         SEP,
         SEP,
         false,
         replicate("v1", "v2"),
         {replicate("v1", "v2")},
         LDSTATUS_FAILED},
        {"3: (16,16) nothing", 3, REP, REP, false, {}, {}, LDSTATUS_DONE},
        {"3: (16,64) group force, group replicate",
         3,
         REP,
         SEP,
         false,
         {},
         {groupForceSeparate("G1"), groupReplicate("G1")},
         LDSTATUS_DONE},
        {"3: (64,64) group replicate fails",
         3,
         SEP,
         SEP,
         false,
         groupReplicate("G1"),
         {groupReplicate("G1")},
         LDSTATUS_FAILED},
        {"3: (64,16) no row", 3, SEP, REP, false, {}, {}, LDSTATUS_FAILED},
        {"2: remote pair (16,64)",
         2,
         REP,
         SEP,
         false,
         {},
         {forceSeparate("v2", "v3"), replicate("v2", "v3")},
         LDSTATUS_DONE},
        {"2: remote pair (64,64) replicate fails",
         2,
         SEP,
         SEP,
         false,
         replicate("v2", "v3"),
         {replicate("v2", "v3")},
         LDSTATUS_FAILED},
        {"4: remote pair (16,16) nothing", 4, REP, REP, false, {}, {}, LDSTATUS_DONE},
        {"4: remote pair query fails", 4, SEP, SEP, true, {}, {}, LDSTATUS_FAILED},
    };
    // Switched on so that the pattern-4 rows are processed instead of being rejected.
    pattern4(true);
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.what);
        // In a cascade, v1 to v2 stays replicating and the case's activities go to v2 to v3;
        // otherwise the single pair v1 to v2 carries them.
        const bool cascade = c.pattern == 2 || c.pattern == 4;
        m_pairs = {{"v1", "v2", REP, REP, false}};
        if (cascade)
            m_pairs.push_back({"v2", "v3", c.a1, c.a2, c.queryFails});
        else
            m_pairs[0] = {"v1", "v2", c.a1, c.a2, c.queryFails};
        RestoreReplicationInfo info;
        info.ArrayName = "Array01";
        // Cascades get four names, so LD4 exists; only pattern 3 is given the group name G1.
        info.LdInfo.push_back(device(c.pattern,
                                     cascade ? std::vector<std::string>{"v1", "v2", "v3", "v4"}
                                             : std::vector<std::string>{"v1", "v2"},
                                     c.pattern == 3 ? "G1" : ""));
        info.LDCount = 1;
        testsupport::FakeRunner fake;
        // Only the expected commands are registered, and the one equal to failing exits 1. Any
        // other command still shows up in commands() and breaks the equality check below.
        for (const Argv& a : c.commands) fake.on(a, a == c.failing ? 1 : 0, "");
        restore(info);
        // Compares the commands in the order they ran, so the forced separation must come before
        // the replicate.
        EXPECT_EQ(fake.commands(), c.commands);
        EXPECT_EQ(info.LdInfo[0].Status, c.status);
    }
}

// Pattern 1 always prints the Commence line, then either "restored" and Complete, "command error"
// when the replicate exits non-zero, or "get status error" when the query fails; the no-row case
// prints only Commence.
TEST_F(RestoreSequences, PatternOneLinesFollowTheOutcome) {
    const std::string commence =
        "Commence: Restoring replication of [(0010)v1] on array [Array01] for "
        "restoreReplication request";
    const std::string restored =
        "->Replication session [(0010)v1] to target [(0011)v2] is restored.";
    const std::string complete =
        "Complete: Restoring replication of [(0010)v1] on array [Array01] for "
        "restoreReplication request is now COMPLETE";
    struct Case {
        const char* what;
        int a1, a2;
        bool queryFails;
        int replicateStatus;
        std::vector<std::string> lines;
    } cases[] = {
        {"restored", SEP, SEP, false, 0, {commence, restored, complete}},
        {"command error",
         SEP,
         SEP,
         false,
         1,
         {commence, "->Replication session [(0010)v1] command error."}},
        {"status error",
         SEP,
         SEP,
         true,
         0,
         {commence, "->Replication session [(0010)v1] get status error."}},
        {"no row", SEP, REP, false, 0, {commence}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Activities and query failure come from the case; the device itself is always the same v1
        // to v2 pattern-1 chain.
        m_pairs = {{"v1", "v2", c.a1, c.a2, c.queryFails}};
        RestoreReplicationInfo info;
        info.ArrayName = "Array01";
        info.LdInfo.push_back(device(1, {"v1", "v2"}));
        info.LDCount = 1;
        testsupport::FakeRunner fake;
        // Registered in every case; the no-row and query-failure cases are told apart by their
        // printed lines only.
        fake.on(replicate("v1", "v2"), c.replicateStatus, "");
        EXPECT_EQ(restore(info), c.lines);
    }
}

// Each device of a group queries its pair again: after the first device's
// group replicate the others find their pairs replicating and run nothing.
TEST_F(RestoreSequences, GroupDevicesSeeTheFirstDevicesCommands) {
    // All three group pairs start separated, so the first device sees (SEP, SEP) and runs the
    // group replicate.
    m_pairs = {{"g1", "g1r", SEP, SEP}, {"g2", "g2r", SEP, SEP}, {"g3", "g3r", SEP, SEP}};
    RestoreReplicationInfo info;
    info.ArrayName = "Array01";
    for (const char* n : {"g1", "g2", "g3"})
        info.LdInfo.push_back(device(3, {n, std::string(n) + "r"}, "G1"));
    info.LDCount = 3;
    testsupport::FakeRunner fake;
    // The side effect switches every pair to replicating; times(1) means a second group replicate
    // would not be allowed.
    fake.on(groupReplicate("G1"), 0, "").times(1).does([this](const Argv&) {
        for (SidedPair& p : m_pairs) p.mvActivity = p.rvActivity = REP;
    });
    // Pattern 3 prints no verbose lines.
    EXPECT_TRUE(restore(info).empty());
    EXPECT_EQ(fake.commands(), std::vector<Argv>{groupReplicate("G1")});
    for (const LDInfo& ld : info.LdInfo) EXPECT_EQ(ld.Status, LDSTATUS_DONE) << ld.LDName;
}

// Three devices that cannot be restored, each rejected before any command: pattern 4 with the
// switch off, pattern 0 with only LD1, and pattern 2 missing its LD4.
TEST_F(RestoreSequences, UnrestorableDevicesRunNothing) {
    pattern4(false);
    // A separated v2 to v3 pair would draw a replicate if either cascade device were processed.
    m_pairs = {{"v2", "v3", SEP, SEP}};
    RestoreReplicationInfo info;
    info.ArrayName = "Array01";
    info.LdInfo.push_back(device(4, {"v1", "v2", "v3", "v4"}));  // switch off
    info.LdInfo.push_back(device(0, {"iv"}));                    // unclassified
    info.LdInfo.push_back(device(2, {"v1", "v2", "v3"}));        // a cascade without LD4
    info.LDCount = 3;
    testsupport::FakeRunner fake;
    restore(info);
    EXPECT_TRUE(fake.commands().empty());
    // Only the incomplete cascade is checked for LDSTATUS_FAILED; the other two are checked
    // through their trace lines.
    EXPECT_EQ(info.LdInfo[2].Status, LDSTATUS_FAILED);
    EXPECT_NE(traceText().find(
                  "Contains the pattern does not support this function.LD Name:v1  Pattern Type:4"),
              std::string::npos);
    EXPECT_NE(traceText().find("Error: LD2 \"iv\" is null"), std::string::npos);
    EXPECT_NE(traceText().find("Error: LD4 Point is null"), std::string::npos);
    // A null info is refused with 1.
    EXPECT_EQ(restoreReplication(nullptr, MODE_RESTORE_REPLICATION), 1);
}

// name[@attr=value]{children}, attributes in document order.
std::string render(const testsupport::XmlElement& e) {
    std::string s = e.name;
    for (const auto& a : e.attributes) s += " @" + a.first + "=" + a.second;
    if (!e.children.empty()) {
        s += " {";
        for (std::size_t i = 0; i < e.children.size(); ++i)
            s += (i ? "; " : "") + render(e.children[i]);
        s += "}";
    }
    return s;
}

// The result writer only, with no restore run: an empty LD number gives 2005 whatever the pattern;
// pattern 4 gives 2015 with the switch off and Success with it on; a failed status, pattern 5 or
// pattern 0 gives 2009; any other done device gives Success.
TEST_F(RestoreSequences, ResultsByIdentityPatternAndOutcome) {
    struct Case {
        const char* what;
        std::string ldn;
        int pattern;
        int status;
        bool pattern4On;
        std::string expected;
    } cases[] = {
        {"restored", "001a", 1, LDSTATUS_DONE, false, "Device @id=(001a)v1 {Success}"},
        {"failed", "001a", 3, LDSTATUS_FAILED, false, "Device @id=(001a)v1 {Error @code=2009}"},
        {"no LD number", "", 1, LDSTATUS_DONE, false, "Device @id=v1 {Error @code=2005}"},
        {"no LD number and unclassified", "", 0, LDSTATUS_DONE, false,
         "Device @id=v1 {Error @code=2005}"},
        {"pattern 4 switched off", "001a", 4, LDSTATUS_DONE, false,
         "Device @id=(001a)v1 {Error @code=2015}"},
        {"pattern 4 switched on", "001a", 4, LDSTATUS_DONE, true, "Device @id=(001a)v1 {Success}"},
        {"pattern 5", "001a", 5, LDSTATUS_DONE, true, "Device @id=(001a)v1 {Error @code=2009}"},
        {"unclassified", "001a", 0, LDSTATUS_DONE, true, "Device @id=(001a)v1 {Error @code=2009}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh response template for each case, so the previous case's Device element cannot
        // remain.
        ASSERT_TRUE(output.LoadXML(emptyResponseTemplate()));
        pattern4(c.pattern4On);
        RestoreReplicationInfo info;
        info.LdInfo.push_back(device(c.pattern, {"v1"}));
        // LDN and Status are set after device(), which always gives LDN 0010 and leaves Status at
        // its default.
        info.LdInfo[0].LDN = c.ldn;
        info.LdInfo[0].Status = c.status;
        info.LDCount = 1;
        ASSERT_EQ(outputXMLRestore(&info, MODE_RESTORE_REPLICATION), 0);
        const auto doc = testsupport::parseXml(output.GetXML());
        ASSERT_TRUE(doc.has_value());
        const testsupport::XmlElement* devices =
            testsupport::elementAt(*doc, "/Response/RestoreReplicationResults/Devices");
        ASSERT_NE(devices, nullptr) << output.GetXML();
        ASSERT_EQ(devices->children.size(), 1u);
        EXPECT_EQ(render(devices->children[0]), c.expected);
    }
}

TEST_F(RestoreSequences, FailedWriteFailsTheWriter) {
    RestoreReplicationInfo info;
    info.LdInfo.push_back(device(1, {"v1", "v2"}));
    info.LDCount = 1;
    // With no output document, writing the first device's @id fails; the writer returns 1 and
    // traces the path and value it tried.
    g_outputDoc = nullptr;
    EXPECT_EQ(outputXMLRestore(&info, MODE_RESTORE_REPLICATION), 1);
    EXPECT_NE(traceText().find(
                  "Error: set xml Path(/Response/RestoreReplicationResults/Devices/Device[0]/@id) "
                  "value((0010)v1)"),
              std::string::npos);
    RestoreReplicationInfo empty;
    // An info with no devices and a null info are both refused with 1.
    EXPECT_EQ(outputXMLRestore(&empty, MODE_RESTORE_REPLICATION), 1);
    EXPECT_EQ(outputXMLRestore(nullptr, MODE_RESTORE_REPLICATION), 1);
}

}  // namespace
