// Damaged work files end to end: atg.ini and pattern.ini cut short, filled
// with random bytes, emptied, behind a byte order mark, or replaced by a
// link, a FIFO, a folder or a sparse file over the bound, read and written
// by the commands that use them. A file that exists but cannot be read whole
// is never taken for "nothing recorded", and is never rewritten.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "requests.h"
#include "reverse_fixture.h"
#include "swap_fixture.h"
#include "work_file_damage.h"

namespace {

namespace fs = std::filesystem;
using namespace revtest;

const char* const DPS = "/Config/AdapterCapabilities/Features/DPS";

// What a path is, without following a link; a large file by its size only.
std::string entryOf(const std::string& path) {
    std::error_code ec;
    switch (fs::symlink_status(path, ec).type()) {
        case fs::file_type::not_found: return "missing";
        case fs::file_type::symlink: return "link:" + fs::read_symlink(path, ec).string();
        case fs::file_type::fifo: return "fifo";
        case fs::file_type::directory: return "folder";
        case fs::file_type::regular: {
            const auto size = fs::file_size(path, ec);
            if (size > (1u << 20)) return "file of " + std::to_string(size) + " bytes";
            return "file:" + readText(path);
        }
        default: return "other";
    }
}

using Damage = testsupport::WorkFileDamage;
using testsupport::linkTarget;
const std::vector<Damage>& damages() { return testsupport::workFileDamages(); }
const std::vector<Damage>& lockDamages() { return testsupport::lockFileDamages(); }

class WorkFileDamageTest : public ReverseCycleTest {
protected:
    std::string atgPath() const { return traceDir() + "/atg.ini"; }
    std::string patternPath() const { return traceDir() + "/pattern.ini"; }
    // A fresh trace folder holding the whole work files but the damaged one.
    void freshTraceFolder(const std::map<std::string, std::string>& whole) {
        fs::remove_all(traceDir());
        fs::create_directories(traceDir());
        for (const auto& [name, text] : whole) e2e::writeText(traceDir() + "/" + name, text);
    }
    // What planting left, to compare with what the run leaves.
    struct Planted {
        std::string entry, lock, target;
    };
    Planted planted(const std::string& path) const {
        return {entryOf(path), entryOf(path + ".lock"), entryOf(linkTarget(path))};
    }
    void expectUntouched(const std::string& path, const Planted& before) const {
        EXPECT_EQ(entryOf(path), before.entry);
        // A lock file that was not planted may be made by the run.
        if (before.lock != "missing") {
            EXPECT_EQ(entryOf(path + ".lock"), before.lock);
        }
        EXPECT_EQ(entryOf(linkTarget(path)), before.target);
    }
};

// The swap failover on the recovery site after testFailoverStart/Stop
// recorded G3 and G5 and prepareFailover released them on the protected site.
TEST_F(WorkFileDamageTest, SwapFailoverNeverSwapsAGroupMemberAsAPlainPairWhenAtgIniIsDamaged) {
    setConfig(DPS, "true");
    testStartAndStop(kTargets);
    site = "primary";
    const AdapterRun released =
        runCommand("prepareFailover", requests::prepareFailover(SAA1, kSources));
    ASSERT_EQ(released.exitCode, 0) << released.responseText;
    const std::string atgIni = readText(atgPath());
    const std::string patternIni = readText(patternPath());
    ASSERT_NE(atgIni.find("[G5]"), std::string::npos) << atgIni;

    const std::vector<std::string> everyTarget = {"(0200)q1 2014", "(0201)b1 2014", "(0202)b2 2014",
                                                  "(0203)b3 2014", "(0204)k1 2014", "(0205)c3 rw"};
    const std::vector<std::string> plainSwaps = {"(0200)q1 rw", "(0201)b1 rw", "(0202)b2 rw",
                                                 "(0203)b3 rw", "(0204)k1 rw", "(0205)c3 rw"};
    for (const Damage& d : damages()) {
        SCOPED_TRACE(d.what);
        writeState(released.state);
        freshTraceFolder({{"pattern.ini", patternIni}});
        d.plant(atgPath(), atgIni);
        const Planted before = planted(atgPath());

        const AdapterRun r = onRecovery("failover", requests::failover(SAA2, kTargets));
        EXPECT_EQ(r.exitCode, 0) << r.responseText;
        std::vector<std::string> got;
        for (const swaptest::Answer& a : r.answers("FailoverResults"))
            got.push_back(a.first + " " + a.second);
        const std::vector<std::string> runs = r.changeRuns();
        const auto ran = [&runs](const std::string& start) {
            return std::any_of(runs.begin(), runs.end(),
                               [&](const std::string& l) { return l.rfind(start, 0) == 0; });
        };
        if (d.refused) {
            // Nothing swapped; only the cascaded target, which needs no group, is opened.
            EXPECT_EQ(got, everyTarget);
            EXPECT_FALSE(ran("Vekrc_swap ")) << r.trace;
            EXPECT_FALSE(ran("Vekrc_atg ")) << r.trace;
            EXPECT_FALSE(swaptest::pairRecord(r, "b1", "a1")) << r.state;
            EXPECT_FALSE(swaptest::pairRecord(r, "k1", "j1")) << r.state;
            EXPECT_TRUE(r.traceHas("atg.ini cannot be used: ")) << r.trace;
            expectUntouched(atgPath(), before);
        } else if (std::string(d.what) == "emptied") {
            // An empty file cannot be told from one that records no group.
            EXPECT_EQ(got, plainSwaps);
            EXPECT_FALSE(ran("Vekrc_atg ")) << r.trace;
            EXPECT_EQ(readText(atgPath()), "");
        } else {
            EXPECT_EQ(got, plainSwaps);
            EXPECT_TRUE(swaptest::stateHasGroup(r, "G3")) << r.state;
            EXPECT_EQ(swaptest::groupField(r, "G5", "jbv_mv"), "jv11") << r.state;
            EXPECT_EQ(swaptest::pairField(r, "b1", "a1", "atg"), "G3");
            EXPECT_EQ(swaptest::pairField(r, "k1", "j1", "atg"), "G5");
            expectUntouched(atgPath(), before);
        }
    }
}

// testFailoverStart rewrites atg.ini after the test split: a damaged file or
// lock fails the command and is left as it is.
TEST_F(WorkFileDamageTest, TestFailoverStartNeverRewritesADamagedAtgIni) {
    const std::string whole = "[ATGList]\ncount=1\nATGName_0=GX\n[GX]\ncount=1\npair_0=x1 y1\n";
    std::vector<Damage> cases = damages();
    for (const Damage& d : lockDamages()) cases.push_back(d);
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        writeState(kCycleState);
        freshTraceFolder({});
        d.plant(atgPath(), whole);
        const Planted before = planted(atgPath());

        const AdapterRun r =
            onRecovery("testFailoverStart", requests::testFailoverStart(SAA2, kTargets));
        const std::string after = entryOf(atgPath());
        if (d.refused) {
            EXPECT_EQ(r.exitCode, 1) << r.responseText;
            EXPECT_EQ(r.errorCode(), 2000) << r.responseText;
            EXPECT_TRUE(r.traceHas("atg.ini cannot be used: ")) << r.trace;
            expectUntouched(atgPath(), before);
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.responseText;
        // Another array's group stays listed before the new ones.
        const std::string kept = std::string(d.what) == "emptied" ? "" : "ATGName_0=GX\n";
        EXPECT_NE(after.find(kept + (kept.empty() ? "ATGName_0=G3\n" : "ATGName_1=G3\n")),
                  std::string::npos)
            << after;
        EXPECT_NE(after.find("[G5]"), std::string::npos) << after;
        if (!kept.empty()) {
            EXPECT_NE(after.find("[GX]\ncount=1\npair_0=x1 y1\n"), std::string::npos) << after;
        }
        EXPECT_EQ(after.find("\xEF\xBB\xBF"), std::string::npos) << after;
    }
}

// The pair and group records of a state, without the points in time that a
// separation and its replication move.
std::vector<std::string> withoutPointsInTime(const std::string& state) {
    std::vector<std::string> out;
    std::istringstream lines(state);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("pair ", 0) != 0 && line.rfind("atg ", 0) != 0) continue;
        const std::size_t pit = line.find(" pit=");
        if (pit != std::string::npos) line.erase(pit, line.find(' ', pit + 1) - pit);
        out.push_back(line);
    }
    return out;
}

// testFailoverStart writes atg.ini and pattern.ini, and looks up the host
// access, only after the replicas are opened: a file it cannot use or a
// failed lookup fails the command while they stay open. The trace says so,
// and the stop, with the file still damaged, puts every one of them back.
TEST_F(WorkFileDamageTest, TestFailoverStartFailedAfterOpeningLeavesTheReplicasToTheStop) {
    const Damage& cut = damages().front();
    ASSERT_EQ(std::string(cut.what), "cut short inside its last record");
    struct Case {
        const char* label;
        const char* file;  // cut short; nullptr: none
        const char* whole;
        const char* fault;  // a state line; "" for none
        bool dps;
        std::vector<std::string> targets;
        int code;
        const char* failedStep;
    } cases[] = {
        {"AT group, groups not recorded",
         "atg.ini",
         kAtgIni,
         "",
         false,
         {"(0201)b1", "(0202)b2", "(0203)b3"},
         2000,
         "call saveATGIniFile() failed"},
        {"plain pair, groups not updated (swap switch on)",
         "atg.ini",
         kAtgIni,
         "",
         true,
         {"(0200)q1"},
         2000,
         "call ATGInfoModify() failed"},
        {"cascade, chain not recorded",
         "pattern.ini",
         kPatternIni,
         "",
         false,
         {"(0205)c3"},
         2000,
         "saveLDinfo() failed. LDNAME is c3"},
        {"plain pair, host ports not listed",
         nullptr,
         "",
         "fault tool=Vekview arg=-c count=1 mode=fail\n",
         false,
         {"(0200)q1"},
         2008,
         "Failed to getArrayWwpnInfo()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeState(kCycleState + c.fault);
        setConfig(DPS, c.dps ? "true" : "false");
        freshTraceFolder({});
        const std::string path = c.file == nullptr ? "" : traceDir() + "/" + c.file;
        if (c.file != nullptr) cut.plant(path, c.whole);
        const Planted before = c.file == nullptr ? Planted{} : planted(path);

        const AdapterRun start =
            onRecovery("testFailoverStart", requests::testFailoverStart(SAA2, c.targets));
        EXPECT_EQ(start.exitCode, 1) << start.responseText;
        EXPECT_EQ(start.errorCode(), c.code) << start.responseText;
        EXPECT_TRUE(start.traceHas(c.failedStep)) << start.trace;
        EXPECT_TRUE(
            start.traceHas("Error: the replicas that this test opened stay read-write, "
                           "their saved states stay in tmp.ini: testFailoverStop puts "
                           "them back"))
            << start.trace;
        // Every target's replica is open, as the separations left it.
        const std::vector<e2e::StateRecord> pairs = start.records("pair");
        for (const std::string& key : c.targets) {
            const std::string rv = key.substr(key.find(')') + 1);
            const auto pair =
                std::find_if(pairs.begin(), pairs.end(),
                             [&rv](const e2e::StateRecord& p) { return p.field("rv") == rv; });
            ASSERT_NE(pair, pairs.end()) << rv;
            EXPECT_EQ(pair->field("rvacc"), "rw") << rv;
        }

        const AdapterRun stop =
            onRecovery("testFailoverStop", requests::testFailoverStop(SAA2, c.targets));
        EXPECT_EQ(stop.exitCode, 0) << stop.responseText;
        EXPECT_EQ(stop.answers("TestFailoverStopResults").size(), c.targets.size());
        for (const auto& [key, outcome] : stop.answers("TestFailoverStopResults"))
            EXPECT_EQ(outcome, "ok") << key << "\n" << stop.trace;
        EXPECT_EQ(withoutPointsInTime(stop.state), withoutPointsInTime(kCycleState));
        EXPECT_EQ(readText(traceDir() + "/tmp.ini"), "");
        if (c.file != nullptr) expectUntouched(path, before);
    }
}

// reverseReplication after a split failover reads both files back.
TEST_F(WorkFileDamageTest, ReverseAnswersTheDevicesOfADamagedFileAsErrors) {
    const std::vector<std::string> whole = {"(0200)q1 Success", "(0201)b1 Success",
                                            "(0202)b2 Success", "(0203)b3 Success",
                                            "(0204)k1 Success", "(0205)c3 Success"};
    struct Table {
        const char* file;
        std::string wholeText;
        std::vector<std::string> refusedAnswers;
        std::vector<std::string> emptiedAnswers;
    } tables[] = {
        {"atg.ini",
         kAtgIni,
         {"(0200)q1 Success", "(0201)b1 2009", "(0202)b2 2009", "(0203)b3 2009", "(0204)k1 2009",
          "(0205)c3 Success"},
         {"(0200)q1 Success", "(0201)b1 2009", "(0202)b2 2009", "(0203)b3 2009", "(0204)k1 2009",
          "(0205)c3 Success"}},
        {"pattern.ini",
         kPatternIni,
         {"(0200)q1 Success", "(0201)b1 Success", "(0202)b2 Success", "(0203)b3 Success",
          "(0204)k1 Success", "(0205)c3 2009"},
         {"(0200)q1 Success", "(0201)b1 Success", "(0202)b2 Success", "(0203)b3 Success",
          "(0204)k1 Success", "(0205)c3 2009"}},
    };
    for (const Table& t : tables) {
        for (const Damage& d : damages()) {
            SCOPED_TRACE(std::string(t.file) + ", " + d.what);
            writeState(afterPrepareState());
            std::map<std::string, std::string> files = {{"atg.ini", kAtgIni},
                                                        {"pattern.ini", kPatternIni}};
            files.erase(t.file);
            freshTraceFolder(files);
            const std::string path = traceDir() + "/" + t.file;
            d.plant(path, t.wholeText);
            const Planted before = planted(path);

            const AdapterRun r = reverse(kTargets);
            const std::vector<std::string> got = answers(r, "ReverseReplicationResults");
            if (d.refused) {
                EXPECT_EQ(got, t.refusedAnswers) << r.trace;
                EXPECT_TRUE(r.traceHas(std::string(t.file) + " cannot be used: ")) << r.trace;
            } else if (std::string(d.what) == "emptied") {
                EXPECT_EQ(got, t.emptiedAnswers) << r.trace;
            } else {
                EXPECT_EQ(got, whole) << r.trace;
            }
            // No group or cascade is paired from what could not be read.
            const std::vector<std::string> runs = r.changeRuns();
            if (got != whole) {
                const bool groupsLost = std::string(t.file) == "atg.ini";
                for (const std::string& l : runs) {
                    if (groupsLost) {
                        EXPECT_EQ(l.find("-atg "), std::string::npos) << l;
                        EXPECT_EQ(l.find("-mv b"), std::string::npos) << l;
                        EXPECT_EQ(l.find("-mv k1"), std::string::npos) << l;
                    } else {
                        EXPECT_EQ(l.find("-mv c4"), std::string::npos) << l;
                    }
                }
            }
            expectUntouched(path, before);
        }
    }
}

// The split failover records the cascade of c3 in pattern.ini: a damaged file
// or lock is left as it is, and c3, whose chain a later reverse could not
// rebuild, is answered 2009 instead of read-write.
TEST_F(WorkFileDamageTest, SplitFailoverLeavesADamagedPatternIniAsItIs) {
    const std::string whole = "[x3]\nLD1=(0301)x1\nLD2=(0302)x2\nLD3=(0303)x3\nLD4=(0304)x4\n";
    std::vector<Damage> cases = damages();
    for (const Damage& d : lockDamages()) cases.push_back(d);
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        writeState(kCycleState);
        freshTraceFolder({});
        d.plant(patternPath(), whole);
        const Planted before = planted(patternPath());

        const AdapterRun r = splitFailover({"(0205)c3"});
        EXPECT_EQ(r.exitCode, 0) << r.responseText;
        const std::string base = "/Response/FailoverResults/TargetDevices/TargetDevice[0]";
        if (d.refused) {
            EXPECT_EQ(r.value(base + "/Error/@code"), std::optional<std::string>("2009"))
                << r.responseText;
            EXPECT_TRUE(r.traceHas("pattern.ini cannot be used: ")) << r.trace;
            expectUntouched(patternPath(), before);
            continue;
        }
        EXPECT_EQ(r.value(base + "/@state"), std::optional<std::string>("read-write"))
            << r.responseText;
        const std::string after = readText(patternPath());
        EXPECT_NE(after.find(kPatternIni), std::string::npos) << after;
        if (std::string(d.what) != "emptied") {
            EXPECT_NE(after.find(whole), std::string::npos) << after;
        }
        EXPECT_EQ(after.find("\xEF\xBB\xBF"), std::string::npos) << after;
    }
}

}  // namespace
