// The test-failover work file end to end: whatever tmp.ini holds (lost,
// emptied, cut short, garbage, a link, a FIFO, a folder, oversized), the
// stop answers Success only where it restored a device or the arrays show
// that nothing is under test; a start never saves an entry for a device it
// refuses; a record that cannot be removed is not answered as restored;
// whatever a start opened, even through a tool that then failed, a stop can
// put back.
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>

#include "failover_fixture.h"
#include "platform/ini.h"
#include "reverse_fixture.h"

namespace fs = std::filesystem;

namespace {

using revtest::kTargets;
using revtest::SAA1;
using revtest::SAA2;

const char* const kStopRoot = "/Response/TestFailoverStopResults";
const char* const kStartRoot = "/Response/TestFailoverStartResults";
// The replicas of kTargets, in request order.
const std::vector<std::string> kReplicas = {"q1", "b1", "b2", "b3", "k1", "c3"};

class WorkFileTest : public revtest::ReverseCycleTest {
protected:
    std::string tmpIni() const { return traceDir() + "/tmp.ini"; }
    e2e::AdapterRun start(const std::vector<std::string>& targets = kTargets) {
        return onRecovery("testFailoverStart", requests::testFailoverStart(SAA2, targets));
    }
    e2e::AdapterRun stop(const std::vector<std::string>& targets = kTargets) {
        return onRecovery("testFailoverStop", requests::testFailoverStop(SAA2, targets));
    }
    e2e::AdapterRun discoverRecovery() {
        return onRecovery("discoverDevices", requests::discoverDevices(SAA2, SAA1));
    }
    static std::vector<std::string> answers(const e2e::AdapterRun& r, const char* root,
                                            std::size_t count = kTargets.size()) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < count; ++i) out.push_back(fotest::answerOf(r, root, int(i)));
        return out;
    }
    // "activity rvacc" of each replica of kTargets.
    static std::vector<std::string> replicas(const std::string& state) {
        std::vector<std::string> out;
        for (const std::string& rv : kReplicas)
            out.push_back(fotest::pairField(state, rv, "activity") + " " +
                          fotest::pairField(state, rv, "rvacc"));
        return out;
    }
};

const std::vector<std::string> kAllOk(kTargets.size(), "ok");
const std::vector<std::string> kAll2009(kTargets.size(), "2009");
const std::vector<std::string> kOpen(kReplicas.size(), "separate rw");
const std::vector<std::string> kClosed(kReplicas.size(), "replicate ro");

// ---- Damage of tmp.ini ---------------------------------------------------------------

// What is in the place of tmp.ini, and how it looks afterwards.
enum class Kind { Missing, Text, Link, Fifo, Folder, Sparse };
struct Damage {
    const char* name;
    Kind kind;
    // The file's text made from what is there (Text, Link target, Sparse head).
    std::function<std::string(const std::string&)> text;
    bool readable;  // the entries can still be read: the stop restores
};

std::string randomBytes(const std::string&) {
    std::mt19937 gen(20240501u);  // fixed seed: the same bytes in every run
    std::string bytes(4096, '\0');
    for (char& c : bytes) c = static_cast<char>(gen() & 0xffu);
    return bytes;
}

const Damage kDamages[] = {
    {"Missing", Kind::Missing, nullptr, false},
    {"Truncated", Kind::Text, [](const std::string& t) { return t.substr(0, t.size() - 4); },
     false},
    {"RandomBytes", Kind::Text, randomBytes, false},
    {"Emptied", Kind::Text, [](const std::string&) { return std::string(); }, false},
    {"ByteOrderMark", Kind::Text, [](const std::string& t) { return "\xEF\xBB\xBF" + t; }, true},
    // The link's target holds intact entries: it is never followed.
    {"Link", Kind::Link, [](const std::string& t) { return t; }, false},
    {"Fifo", Kind::Fifo, nullptr, false},
    {"Folder", Kind::Folder, nullptr, false},
    {"Oversized", Kind::Sparse, [](const std::string& t) { return t; }, false},
};

// Puts the damage in the place of `path` (whose text is `was`); returns the
// link target's path for a link.
std::string applyDamage(const Damage& d, const std::string& path, const std::string& was,
                        const std::string& elsewhere) {
    fs::remove_all(path);
    switch (d.kind) {
        case Kind::Missing: break;
        case Kind::Text: e2e::writeText(path, d.text(was)); break;
        case Kind::Link:
            e2e::writeText(elsewhere, d.text(was));
            fs::create_symlink(elsewhere, path);
            break;
        case Kind::Fifo: EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        case Kind::Folder: fs::create_directory(path); break;
        case Kind::Sparse:
            e2e::writeText(path, d.text(was));
            fs::resize_file(path, platform::MAX_INI_FILE + 1);
            break;
    }
    return elsewhere;
}

// The place of tmp.ini is as the damage left it.
void expectUntouched(const Damage& d, const std::string& path, const std::string& was,
                     const std::string& elsewhere) {
    const fs::file_status st = fs::symlink_status(path);
    switch (d.kind) {
        case Kind::Missing: EXPECT_FALSE(fs::exists(st)); break;
        case Kind::Text: EXPECT_EQ(e2e::readText(path), d.text(was)); break;
        case Kind::Link:
            EXPECT_TRUE(fs::is_symlink(st));
            EXPECT_EQ(e2e::readText(elsewhere), d.text(was));
            break;
        case Kind::Fifo: EXPECT_TRUE(fs::is_fifo(st)); break;
        case Kind::Folder: EXPECT_TRUE(fs::is_directory(st)); break;
        case Kind::Sparse:
            EXPECT_TRUE(fs::is_regular_file(st));
            EXPECT_EQ(fs::file_size(path), platform::MAX_INI_FILE + 1);
            break;
    }
}

class DamageTable : public WorkFileTest, public ::testing::WithParamInterface<Damage> {
protected:
    std::string elsewhere() const { return dir() + "/elsewhere.ini"; }
};

// After the start of the six, the stop restores only from a file that it
// can read whole; otherwise every replica left open is answered 2009, no
// command runs and the file stays as it is for a retried stop.
TEST_P(DamageTable, StopAnswersOnlyWhatItRestored) {
    const Damage& d = GetParam();
    const e2e::AdapterRun s = start();
    ASSERT_EQ(s.exitCode, 0) << s.responseText;
    ASSERT_EQ(answers(s, kStartRoot), kAllOk);
    const std::string saved = e2e::readText(tmpIni());
    applyDamage(d, tmpIni(), saved, elsewhere());

    const e2e::AdapterRun r = stop();
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    if (d.readable) {
        EXPECT_EQ(answers(r, kStopRoot), kAllOk);
        EXPECT_EQ(replicas(r.state), kClosed);
        EXPECT_EQ(fotest::iniValue(e2e::readText(tmpIni()), "Array02", "0200"), "<absent>");
        return;
    }
    EXPECT_EQ(answers(r, kStopRoot), kAll2009);
    EXPECT_EQ(r.changeRuns(), std::vector<std::string>{});
    EXPECT_EQ(replicas(r.state), kOpen);
    expectUntouched(d, tmpIni(), saved, elsewhere());
}

// A start that cannot read tmp.ini whole opens nothing and keeps the file;
// a missing, emptied or marked file takes the entries.
TEST_P(DamageTable, StartOpensNothingWithoutSavingTheState) {
    const Damage& d = GetParam();
    const std::string other = "[Array09]\n0001=0,4,2,0,0,\n";
    fs::create_directories(traceDir());
    applyDamage(d, tmpIni(), other, elsewhere());

    const e2e::AdapterRun s = start();
    const bool takes = d.readable || d.kind == Kind::Missing || d.name == std::string("Emptied");
    if (takes) {
        ASSERT_EQ(s.exitCode, 0) << s.responseText;
        EXPECT_EQ(answers(s, kStartRoot), kAllOk);
        const std::string tmp = e2e::readText(tmpIni());
        EXPECT_EQ(fotest::iniValue(tmp, "Array02", "0200"), "0,4,2,0,0,");
        if (d.readable) {
            EXPECT_EQ(fotest::iniValue(tmp, "Array09", "0001"), "0,4,2,0,0,");
        }
        return;
    }
    EXPECT_NE(s.exitCode, 0);
    EXPECT_TRUE(s.value("/Response/Error/@code")) << s.responseText;
    EXPECT_EQ(s.changeRuns(), std::vector<std::string>{});
    EXPECT_EQ(replicas(s.state), kClosed);
    expectUntouched(d, tmpIni(), other, elsewhere());
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamageTable, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Records that cannot be removed ----------------------------------------------------

// The stop restores the six but cannot remove their entries (the file cannot
// be rewritten): each is answered 2009, as the entries still mark them as
// under test; once the file can be written, a retried stop finds nothing to
// restore, answers Success and removes them.
TEST_F(WorkFileTest, EntriesThatCannotBeRemovedAreNotAnsweredAsRestored) {
    ASSERT_EQ(start().exitCode, 0);
    const std::string lock = tmpIni() + ".lock";
    fs::remove(lock);
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);

    const e2e::AdapterRun r = stop();
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    EXPECT_EQ(answers(r, kStopRoot), kAll2009);
    EXPECT_EQ(replicas(r.state), kClosed);
    EXPECT_EQ(fotest::iniValue(e2e::readText(tmpIni()), "Array02", "0200"), "0,4,2,0,0,");
    EXPECT_NE(r.trace.find("Error, fail to remove array(Array02)'s  ldn(0201) info from ini file"),
              std::string::npos);

    fs::remove(lock);
    const e2e::AdapterRun retried = stop();
    ASSERT_EQ(retried.exitCode, 0);
    EXPECT_EQ(answers(retried, kStopRoot), kAllOk);
    EXPECT_EQ(retried.changeRuns(), std::vector<std::string>{});
    EXPECT_EQ(e2e::readText(tmpIni()).find("[Array02]"), std::string::npos);
}

// ---- Devices refused at the start --------------------------------------------------------

// One member of G3 alone is refused (2012): it gets no entry, and
// discoverDevices reports it as replicating, not as under test.
TEST_F(WorkFileTest, DeviceRefusedAtTheStartIsNotUnderTest) {
    const e2e::AdapterRun s = start({"(0200)q1", "(0201)b1"});
    ASSERT_EQ(s.exitCode, 0) << s.responseText;
    EXPECT_EQ(answers(s, kStartRoot, 2), (std::vector<std::string>{"ok", "2012"}));
    const std::string tmp = e2e::readText(tmpIni());
    EXPECT_EQ(fotest::iniValue(tmp, "Array02", "0200"), "0,4,2,0,0,");
    EXPECT_EQ(fotest::iniValue(tmp, "Array02", "0201"), "<absent>");

    const e2e::AdapterRun d = discoverRecovery();
    ASSERT_EQ(d.exitCode, 0) << d.responseText;
    bool sawQ1 = false;
    bool sawB1 = false;
    for (int t = 0;; ++t) {
        const std::string base =
            "/Response/ReplicatedDevices/TargetDevices/TargetDevice[" + std::to_string(t) + "]";
        const auto key = d.value(base + "/@key");
        if (!key) break;
        if (*key == "(0200)q1") {
            sawQ1 = true;
            EXPECT_TRUE(d.value(base + "/Snapshot/@id"));
        }
        if (*key == "(0201)b1") {
            sawB1 = true;
            EXPECT_FALSE(d.value(base + "/Snapshot/@id"));
            EXPECT_FALSE(d.value(base + "/@state"));
        }
    }
    EXPECT_TRUE(sawQ1);
    EXPECT_TRUE(sawB1);
}

}  // namespace

// ---- Groups with a member read-write before the test ------------------------------------

namespace {

using fotest::FailoverTest;

const char* const kRoot = "/Response/TestFailoverStopResults";

struct MixedGroup {
    const char* name;
    std::vector<fotest::StateEdit> edits;
    std::vector<std::string> stopRuns;
    const char* groupState;  // G1's state after the stop
    const char* r5Access;
    const char* r6Access;
};

const MixedGroup kMixedGroups[] = {
    // The group stays separated: the member that the test opened is closed
    // again, the one read-write before keeps its access.
    {"Separated",
     {{"atg name=G1 array=Array01 link=Array02 mode=sync state=replicated",
       "atg name=G1 array=Array01 link=Array02 mode=sync state=separated"},
      {"pair mv=m5 rv=r5 activity=replicate sync=sync cc=sync rvacc=ro",
       "pair mv=m5 rv=r5 activity=separate sync=separated cc=sync rvacc=rw"},
      {"pair mv=m6 rv=r6 activity=replicate sync=sync cc=sync rvacc=ro",
       "pair mv=m6 rv=r6 activity=separate sync=separated cc=sync rvacc=ro"}},
     {"Vekrc_rvmode -rv r6 -rvflg ld -rvacc ro"},
     "separated",
     "rw",
     "ro"},
    // Replicated before the test: the group is replicated again with the
    // access of the member that was saved, though the other comes first.
    {"Replicated",
     {{"pair mv=m5 rv=r5 activity=replicate sync=sync cc=sync rvacc=ro",
       "pair mv=m5 rv=r5 activity=replicate sync=sync cc=sync rvacc=rw"}},
     {"Vekrc_replicate -atg G1 -cpmode sync -rvacc ro -wait -arrayname Array02"},
     "replicated",
     "ro",
     "ro"},
};

class MixedGroupTable : public FailoverTest, public ::testing::WithParamInterface<MixedGroup> {};

TEST_P(MixedGroupTable, StopRestoresTheGroupAroundTheWritableMember) {
    const MixedGroup& c = GetParam();
    writeState(fotest::editedState(c.edits));
    const e2e::AdapterRun s = start({"(0014)r5", "(0015)r6"});
    ASSERT_EQ(s.exitCode, 0) << s.responseText;
    const std::string saved = s.workFiles.at("tmp.ini");
    EXPECT_EQ(fotest::iniValue(saved, "Array02", "0014"), "<absent>");
    EXPECT_EQ(fotest::iniValue(saved, "Array02", "0014.rw"), "1");

    const e2e::AdapterRun r = stop({"(0014)r5", "(0015)r6"});
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    EXPECT_EQ(fotest::answerOf(r, kRoot, 0), "ok");
    EXPECT_EQ(fotest::answerOf(r, kRoot, 1), "ok");
    EXPECT_EQ(r.changeRuns(), c.stopRuns);
    EXPECT_EQ(fotest::atgField(r.state, "G1", "state"), c.groupState);
    EXPECT_EQ(fotest::pairField(r.state, "r5", "rvacc"), c.r5Access);
    EXPECT_EQ(fotest::pairField(r.state, "r6", "rvacc"), c.r6Access);
    const std::string tmp = r.workFiles.count("tmp.ini") ? r.workFiles.at("tmp.ini") : "";
    EXPECT_EQ(tmp.find("[Array02]"), std::string::npos) << tmp;
}

INSTANTIATE_TEST_SUITE_P(Cases, MixedGroupTable, ::testing::ValuesIn(kMixedGroups),
                         [](const auto& info) { return std::string(info.param.name); });

// A replica read-write before the test is reported read-write by
// discoverDevices after the start, not as under test, and the stop leaves it.
TEST_F(FailoverTest, WritableBeforeTheTestIsToldFromALostEntry) {
    ASSERT_EQ(start({"(0012)r3"}).exitCode, 0);
    const e2e::AdapterRun d =
        runCommand("discoverDevices", requests::discoverDevices(fotest::SAA2, fotest::SAA1));
    ASSERT_EQ(d.exitCode, 0) << d.responseText;
    bool reported = false;
    for (int t = 0;; ++t) {
        const std::string base =
            "/Response/ReplicatedDevices/TargetDevices/TargetDevice[" + std::to_string(t) + "]";
        const auto key = d.value(base + "/@key");
        if (!key) break;
        if (*key != "(0012)r3") continue;
        reported = true;
        EXPECT_EQ(d.value(base + "/@state"), "read-write");
        EXPECT_FALSE(d.value(base + "/Snapshot/@id"));
    }
    EXPECT_TRUE(reported);

    e2e::AdapterRun r = stop({"(0012)r3"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(fotest::answerOf(r, kRoot, 0), "ok");
    EXPECT_EQ(fotest::pairField(r.state, "r3", "rvacc"), "rw");

    // Started again, then its record lost: the replica is open and its
    // state before the test unknown.
    ASSERT_EQ(start({"(0012)r3"}).exitCode, 0);
    fs::remove(traceDir() + "/tmp.ini");
    r = stop({"(0012)r3"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(fotest::answerOf(r, kRoot, 0), "2009");
    EXPECT_TRUE(r.changeRuns().empty());
}

}  // namespace

// ---- Every test start can be undone -------------------------------------------------------

namespace {

using fotest::FailoverTest;

const char* const kStartResults = "/Response/TestFailoverStartResults";
const char* const kStopResults = "/Response/TestFailoverStopResults";
const char* const kPattern4 = "/Config/AdapterCapabilities/Features/ExtendPattern/Pattern4";

std::vector<std::string> answersOf(const e2e::AdapterRun& r, const char* root, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(fotest::answerOf(r, root, int(i)));
    return out;
}
std::string tmpIniOf(const e2e::AdapterRun& r) {
    return r.workFiles.count("tmp.ini") ? r.workFiles.at("tmp.ini") : "";
}

// A change tool that acts and then exits 1 (a separation whose wait times
// out): the start answers 2009, the replica is open, and its entry stays so
// that the stop puts it back.
struct ActedThenFailed {
    const char* name;
    std::vector<std::string> keys;
    const char* fault;
    std::vector<std::string> ldns;
    std::vector<std::string> rvs;
    std::vector<std::string> stopRuns;
};

const ActedThenFailed kActedThenFailed[] = {
    {"PairSeparation",
     {"(0010)r1"},
     "fault tool=Vekrc_separate arg=-mv mode=output exit=1 count=1",
     {"0010"},
     {"r1"},
     {"Vekrc_replicate -mv m1 -mvflg ld -rv r1 -rvflg ld -cpmode sync -rvacc ro -wait"}},
    {"AccessChange",
     {"(0011)r2"},
     "fault tool=Vekrc_rvmode mode=output exit=1 count=1",
     {"0011"},
     {"r2"},
     {"Vekrc_rvmode -rv r2 -rvflg ld -rvacc ro"}},
    {"GroupSeparation",
     {"(0014)r5", "(0015)r6"},
     "fault tool=Vekrc_separate arg=-atg mode=output exit=1 count=1",
     {"0014", "0015"},
     {"r5", "r6"},
     {"Vekrc_replicate -atg G1 -cpmode sync -rvacc ro -wait -arrayname Array02"}},
};

class ActedThenFailedTable : public FailoverTest,
                             public ::testing::WithParamInterface<ActedThenFailed> {};

TEST_P(ActedThenFailedTable, StopRestoresWhatTheFailedToolOpened) {
    const ActedThenFailed& c = GetParam();
    writeState(fotest::editedState({{"", c.fault}}));
    const e2e::AdapterRun s = start(c.keys);
    ASSERT_EQ(s.exitCode, 0) << s.responseText;
    EXPECT_EQ(answersOf(s, kStartResults, c.keys.size()),
              std::vector<std::string>(c.keys.size(), "2009"));
    for (const std::string& rv : c.rvs) EXPECT_EQ(fotest::pairField(s.state, rv, "rvacc"), "rw");
    for (const std::string& ldn : c.ldns)
        EXPECT_NE(fotest::iniValue(tmpIniOf(s), "Array02", ldn), "<absent>") << ldn;

    const e2e::AdapterRun r = stop(c.keys);
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    EXPECT_EQ(answersOf(r, kStopResults, c.keys.size()),
              std::vector<std::string>(c.keys.size(), "ok"));
    EXPECT_EQ(r.changeRuns(), c.stopRuns);
    for (const std::string& rv : c.rvs)
        for (const char* f : {"activity", "rvacc"})
            EXPECT_EQ(fotest::pairField(r.state, rv, f),
                      fotest::pairField(fotest::BASE_STATE, rv, f))
                << rv << " " << f;
    EXPECT_EQ(tmpIniOf(r).find("[Array02]"), std::string::npos) << tmpIniOf(r);
}

INSTANTIATE_TEST_SUITE_P(Cases, ActedThenFailedTable, ::testing::ValuesIn(kActedThenFailed),
                         [](const auto& info) { return std::string(info.param.name); });

// A later member of G1 whose pair state the stop does not accept, or whose
// pattern it cannot read, does not keep the group open: G1 is replicated
// again with the first member's saved access, and both are answered by the
// group. (A pair query that fails outright leaves the member without its MV,
// so the group check already answers the group 2012.)
struct LaterMemberFault {
    const char* name;
    std::function<std::string(const std::string&)> edit;  // of the state after the start
    const char* refusal;                                  // the member's trace line
};
const LaterMemberFault kLaterMemberFaults[] = {
    {"PairStateNotAccepted",
     [](const std::string& state) {
         static const std::regex r6("(pair mv=m6 rv=r6 [^\n]*?)sync=separated");
         return std::regex_replace(state, r6, "$1sync=separating");
     },
     "Error, failover(start), MV(\"m6\") and RV(\"r6\")'s sync state is 5"},
    // The member's third query as an RV is the pattern check's.
    {"PatternCheck",
     [](const std::string& state) {
         return fotest::withLine(
             state, "libfault call=Vekrc_queryEx name=r6 role=rv ret=-1 code=0x54 after=2 count=1");
     },
     "Error: getPatternTree() is failed"},
};

class LaterMemberFaultTable : public FailoverTest,
                              public ::testing::WithParamInterface<LaterMemberFault> {};

TEST_P(LaterMemberFaultTable, StopRestoresTheGroup) {
    const std::vector<std::string> keys = {"(0014)r5", "(0015)r6"};
    ASSERT_EQ(start(keys).exitCode, 0);
    const std::string opened = e2e::readText(statePath());
    const std::string edited = GetParam().edit(opened);
    ASSERT_NE(edited, opened);
    writeState(edited);
    const e2e::AdapterRun r = stop(keys);
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    EXPECT_TRUE(r.traceHas(GetParam().refusal));
    EXPECT_EQ(answersOf(r, kStopResults, 2), (std::vector<std::string>{"ok", "ok"}));
    EXPECT_EQ(r.changeRuns(),
              std::vector<std::string>{
                  "Vekrc_replicate -atg G1 -cpmode sync -rvacc ro -wait -arrayname Array02"});
    EXPECT_EQ(fotest::atgField(r.state, "G1", "state"), "replicated");
    for (const char* rv : {"r5", "r6"}) EXPECT_EQ(fotest::pairField(r.state, rv, "rvacc"), "ro");
}

INSTANTIATE_TEST_SUITE_P(Cases, LaterMemberFaultTable, ::testing::ValuesIn(kLaterMemberFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A pattern-4 cascade inside an AT group (t4ld2 -> t4ld3 in T4G), switch
// off: the member is answered by its group, which the start opens and the
// stop replicates again.
TEST_F(FailoverTest, Pattern4MemberOfAGroupIsAnsweredByItsGroup) {
    useScenario("topologies");
    std::string state = e2e::readText(statePath());
    const std::string pair =
        "pair mv=t4ld2 rv=t4ld3 activity=replicate sync=sync rvacc=ro diff=0 "
        "pit=2024-06-01T08:00:11 cc=bg";
    const std::size_t at = state.find(pair);
    ASSERT_NE(at, std::string::npos);
    state.insert(at + pair.size(), " atg=T4G");
    writeState(fotest::withLine(state,
                                "atg name=T4G array=Array01 link=Array02 mode=bg "
                                "state=replicated"));
    setConfig(kPattern4, "false");
    const std::vector<std::string> keys = {"(0206)t4ld3"};

    const e2e::AdapterRun s = start(keys);
    ASSERT_EQ(s.exitCode, 0) << s.responseText;
    EXPECT_EQ(fotest::answerOf(s, kStartResults, 0), "ok") << s.trace;
    EXPECT_EQ(s.changeRuns(),
              std::vector<std::string>{"Vekrc_separate -atg T4G -wait -arrayname Array02"});
    EXPECT_EQ(fotest::pairField(s.state, "t4ld3", "rvacc"), "rw");
    EXPECT_NE(fotest::iniValue(tmpIniOf(s), "Array02", "0206"), "<absent>");

    const e2e::AdapterRun r = stop(keys);
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    EXPECT_EQ(fotest::answerOf(r, kStopResults, 0), "ok") << r.trace;
    EXPECT_EQ(r.changeRuns(),
              std::vector<std::string>{
                  "Vekrc_replicate -atg T4G -cpmode bg -rvacc ro -wait -arrayname Array02"});
    EXPECT_EQ(fotest::atgField(r.state, "T4G", "state"), "replicated");
    EXPECT_EQ(fotest::pairField(r.state, "t4ld3", "rvacc"), "ro");
    EXPECT_EQ(tmpIniOf(r).find("[Array02]"), std::string::npos) << tmpIniOf(r);
}

// A stop killed after its restores (here in its host-access lookup) finds
// every record again when it is run once more: the pair it put back and the
// replica read-write before the test are both answered Success.
TEST_F(FailoverTest, StopKilledAfterItsRestoresKeepsItsRecords) {
    const std::vector<std::string> keys = {"(0011)r2", "(0012)r3"};
    ASSERT_EQ(start(keys).exitCode, 0);
    writeState(fotest::withLine(e2e::readText(statePath()),
                                "fault tool=Vekview arg=-c mode=hang count=1"));
    e2e::HungTool hung;
    const e2e::AdapterRun killed = runUntilHangThenKill(
        "testFailoverStop", requests::testFailoverStop(fotest::SAA2, keys), SIGKILL, &hung);
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL);
    EXPECT_EQ(hung.tool, "Vekview");
    EXPECT_TRUE(testsupport::waitUntilProcessEnds(hung.pid, 60));
    EXPECT_EQ(killed.changeRuns(),
              std::vector<std::string>{"Vekrc_rvmode -rv r2 -rvflg ld -rvacc ro"});
    const std::string kept = e2e::readText(traceDir() + "/tmp.ini");
    EXPECT_EQ(fotest::iniValue(kept, "Array02", "0011"), "0,0,2,0,0,");
    EXPECT_EQ(fotest::iniValue(kept, "Array02", "0012.rw"), "1");

    const e2e::AdapterRun r = stop(keys);
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    EXPECT_EQ(answersOf(r, kStopResults, 2), (std::vector<std::string>{"ok", "ok"}));
    EXPECT_EQ(r.changeRuns(), std::vector<std::string>{});
    EXPECT_EQ(fotest::pairField(r.state, "r2", "rvacc"), "ro");
    EXPECT_EQ(fotest::pairField(r.state, "r3", "rvacc"), "rw");
    EXPECT_EQ(tmpIniOf(r).find("[Array02]"), std::string::npos) << tmpIniOf(r);
}

}  // namespace
