// The test-failover work file end to end: whatever tmp.ini holds (lost,
// emptied, cut short, garbage, a link, a FIFO, a folder, oversized), the
// stop answers Success only where it restored a device or the arrays show
// that nothing is under test; a start never saves an entry for a device it
// refuses; a record that cannot be removed is not answered as restored.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>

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
