// A failover taken while a test failover is still in progress: the failover
// (by split and by swap) ends the test of every device it promotes, so that
// discoverDevices no longer reports it under test and a later
// testFailoverStop never copies the old primary over the promoted replica.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "reverse_fixture.h"
#include "swap_fixture.h"

namespace {

using e2e::AdapterRun;
using e2e::SAA1;
using e2e::SAA2;
using swaptest::Answer;

const std::vector<std::string> kQ1 = {"(0200)q1"};
const std::vector<std::string> kP1 = {"(0100)p1"};
const std::vector<std::string> kG3 = {"(0201)b1", "(0202)b2", "(0203)b3"};
const std::vector<std::string> kA = {"(0101)a1", "(0102)a2", "(0103)a3"};

std::vector<Answer> each(const std::vector<std::string>& keys, const std::string& result) {
    std::vector<Answer> out;
    for (const std::string& k : keys) out.push_back({k, result});
    return out;
}

struct Case {
    const char* what;
    bool swap;
    std::vector<std::string> targets;
    std::vector<std::string> sources;  // of prepareFailover before a swap
    const char* stopCode;              // of a testFailoverStop after the failover
};
// After the swap, G3 is re-created with b1..b3 as its MVs: the stop's group
// check refuses them (2012) before any record is looked at.
const Case kCases[] = {
    {"split, plain pair", false, kQ1, {}, "2009"},
    {"split, AT group", false, kG3, {}, "2009"},
    {"swap, plain pair", true, kQ1, kP1, "2009"},
    {"swap, AT group", true, kG3, kA, "2012"},
};

class FailoverEndsTest : public revtest::ReverseCycleTest {
protected:
    std::string tmpIni() const { return e2e::readText(traceDir() + "/tmp.ini"); }
    // A test started on the recovery site and, for a swap, the sources
    // released on the protected site: the state the failover meets.
    void startTest(const Case& c) {
        writeState(revtest::kCycleState);
        std::filesystem::remove_all(traceDir());
        if (c.swap)
            setConfig(swaptest::DPS, "true");
        else
            removeConfig(swaptest::DPS);
        const AdapterRun start =
            onRecovery("testFailoverStart", requests::testFailoverStart(SAA2, c.targets));
        ASSERT_EQ(start.exitCode, 0) << start.responseText;
        ASSERT_NE(tmpIni(), "");
        if (!c.swap) return;
        site = "primary";
        const AdapterRun prepared =
            runCommand("prepareFailover", requests::prepareFailover(SAA1, c.sources));
        ASSERT_EQ(prepared.exitCode, 0) << prepared.responseText;
    }
    AdapterRun failover(const Case& c) {
        return onRecovery("failover", requests::failover(SAA2, c.targets));
    }
    AdapterRun testStop(const Case& c) {
        return onRecovery("testFailoverStop", requests::testFailoverStop(SAA2, c.targets));
    }
    // The targets that discoverDevices reports under test (with a Snapshot).
    std::vector<std::string> underTest() {
        const AdapterRun r = onRecovery("discoverDevices", requests::discoverDevices(SAA2, SAA1));
        EXPECT_EQ(r.exitCode, 0) << r.responseText;
        std::vector<std::string> out;
        for (int i = 0;; ++i) {
            const std::string device =
                "/Response/ReplicatedDevices/TargetDevices/TargetDevice[" + std::to_string(i) + "]";
            const auto key = r.value(device + "/@key");
            if (!key) break;
            if (r.value(device + "/Snapshot/@id")) out.push_back(*key);
        }
        return out;
    }
};

TEST_F(FailoverEndsTest, FailoverEndsTheTestOfEveryDeviceItPromotes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        startTest(c);
        if (HasFatalFailure()) return;
        const AdapterRun r = failover(c);
        ASSERT_EQ(r.exitCode, 0) << r.responseText << r.trace;
        EXPECT_EQ(r.answers("FailoverResults"), each(c.targets, "rw"));
        // The array's entries are gone with their section; the file stays.
        EXPECT_EQ(r.workFiles.count("tmp.ini") ? r.workFiles.at("tmp.ini") : "-", "");
        EXPECT_EQ(underTest(), std::vector<std::string>{});

        const std::vector<std::string> promoted = revtest::replication(r);
        const AdapterRun stop = testStop(c);
        EXPECT_EQ(stop.exitCode, 0) << stop.responseText;
        EXPECT_EQ(stop.answers("TestFailoverStopResults"), each(c.targets, c.stopCode));
        EXPECT_EQ(stop.changeRuns(), std::vector<std::string>{});
        EXPECT_EQ(revtest::replication(stop), promoted);
    }
}

// Without a test in progress the failover leaves tmp.ini as it is and makes none.
TEST_F(FailoverEndsTest, WithoutATestTmpIniIsLeftAsItIs) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        for (const bool withFile : {false, true}) {
            startTest(c);
            if (HasFatalFailure()) return;
            // Another array's test entry is not the failover's.
            const std::string other = "[Array09]\n0200=0,4,2,0,0,\n";
            std::filesystem::remove(traceDir() + "/tmp.ini");
            std::filesystem::remove(traceDir() + "/tmp.ini.lock");
            if (withFile) e2e::writeText(traceDir() + "/tmp.ini", other);
            const AdapterRun r = failover(c);
            ASSERT_EQ(r.exitCode, 0) << r.responseText;
            EXPECT_EQ(r.answers("FailoverResults"), each(c.targets, "rw"));
            EXPECT_EQ(r.workFiles.count("tmp.ini"), withFile ? 1u : 0u);
            EXPECT_EQ(r.workFiles.count("tmp.ini.lock"), 0u);
            if (withFile) {
                EXPECT_EQ(tmpIni(), other);
            }
        }
    }
}

// A test entry that cannot be removed is never answered as promoted: the
// device gets 2009 and keeps its entry; once tmp.ini is usable again a rerun
// (as after a kill between the promotion and the removal) finds the device
// promoted, removes the entry and answers it read-write without a command.
TEST_F(FailoverEndsTest, EntryThatCannotBeRemovedIsAnsweredWithAnErrorAndARerunEndsIt) {
    const auto link = [this] {
        const std::string path = traceDir() + "/tmp.ini";
        std::filesystem::rename(path, traceDir() + "/saved.ini");
        std::filesystem::create_symlink("saved.ini", path);
    };
    const auto damage = [this] {
        e2e::writeText(traceDir() + "/tmp.ini", tmpIni() + "stray line\n");
    };
    struct Fault {
        const char* what;
        std::function<void()> make;
        std::function<void()> repair;
    } faults[] = {
        {"a link at tmp.ini", link,
         [this] {
             std::filesystem::remove(traceDir() + "/tmp.ini");
             std::filesystem::rename(traceDir() + "/saved.ini", traceDir() + "/tmp.ini");
         }},
        // The file reads whole, but its lock cannot be taken: the rewrite fails.
        {"a folder at its lock",
         [this] {
             std::filesystem::remove(traceDir() + "/tmp.ini.lock");
             std::filesystem::create_directory(traceDir() + "/tmp.ini.lock");
         },
         [this] { std::filesystem::remove(traceDir() + "/tmp.ini.lock"); }},
        {"damaged text", damage,
         [this] {
             std::string text = tmpIni();
             text.erase(text.find("stray line\n"));
             e2e::writeText(traceDir() + "/tmp.ini", text);
         }},
    };
    for (const Case& c : kCases) {
        for (const Fault& f : faults) {
            SCOPED_TRACE(std::string(c.what) + ", " + f.what);
            startTest(c);
            if (HasFatalFailure()) return;
            const std::string saved = tmpIni();
            f.make();
            AdapterRun r = failover(c);
            ASSERT_EQ(r.exitCode, 0) << r.responseText;
            EXPECT_EQ(r.answers("FailoverResults"), each(c.targets, "2009"));
            EXPECT_TRUE(r.traceHas("its test entry is kept")) << r.trace;
            f.repair();
            EXPECT_EQ(tmpIni(), saved);

            r = failover(c);
            ASSERT_EQ(r.exitCode, 0) << r.responseText;
            EXPECT_EQ(r.answers("FailoverResults"), each(c.targets, "rw"));
            EXPECT_EQ(r.changeRuns(), std::vector<std::string>{});
            EXPECT_EQ(tmpIni(), "");
        }
    }
}

}  // namespace
