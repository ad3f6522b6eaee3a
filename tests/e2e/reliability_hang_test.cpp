// A tool that never returns: the adapter waits for it (tool runs have no
// time-out), and the orchestrator's time limit ends the adapter with SIGKILL
// or SIGTERM. What must hold then: the hung tool ends with the adapter, no
// lock stays held, every work file reads back, no response is half written,
// and the command can simply be run again. A second adapter queued on the
// export lock behind the hung one goes on once the hung one is gone.
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/lock.h"
#include "reverse_fixture.h"

namespace fs = std::filesystem;

namespace {

using namespace revtest;
using e2e::BackgroundRun;
using e2e::HungTool;

// Far above the time the adapter needs to reach a tool run under the
// sanitizers on a loaded machine; only a run that never gets there meets it.
constexpr int kLimitSeconds = 300;

const std::vector<std::string> kPair = {"(0200)q1"};
const std::vector<std::string> kGroup = {"(0201)b1", "(0202)b2", "(0203)b3"};

std::string targetsRequest(const char* params, const std::vector<std::string>& targets) {
    return requests::params(params, SAA2, "", requests::targets(targets));
}

std::string testStartRequest(const std::vector<std::string>& targets) {
    return targetsRequest("TestFailoverStartParameters", targets);
}

// Every line of a work file is a section header or a key=value line, and the
// file ends with a complete line: nothing was left half written.
std::string iniProblem(const std::string& text) {
    if (!text.empty() && text.back() != '\n') return "last line incomplete";
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const bool header = line.size() >= 2 && line.front() == '[' && line.back() == ']';
        if (!header && line.find('=') == std::string::npos) return "stray line \"" + line + "\"";
    }
    return "";
}

struct HangCase {
    const char* name;
    // Commands run before, on the recovery site, to reach the command's start.
    std::function<void(e2e::AdapterTest&)> before;
    const char* command;
    std::string request;
    const char* fault;  // the state line that makes the chosen tool run hang
    const char* tool;   // the tool that hangs
    const char* firstArg;
};

class HangTest : public e2e::AdapterTest {
public:
    AdapterRun onRecovery(const std::string& command, const std::string& inner) {
        site = "recovery";
        return runCommand(command, inner);
    }
    void ok(const std::string& command, const std::string& inner) {
        const AdapterRun r = onRecovery(command, inner);
        ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.responseText;
        ASSERT_EQ(r.responseText.find("<Error"), std::string::npos) << r.responseText;
    }
    void appendToState(const std::string& line) {
        std::string state = readText(statePath());
        if (!state.empty() && state.back() != '\n') state += '\n';
        writeState(state + line + "\n");
    }
    std::string exportLock() const { return traceDir() + "/" + "MutexGetPairInfo.lock"; }

    // The lock files that must be free: the simulator's state lock and every
    // lock file of the trace folder, the export lock among them.
    std::vector<std::string> heldLocks() const {
        std::vector<std::string> paths = {statePath() + ".lock", exportLock()};
        for (const auto& entry : fs::directory_iterator(traceDir())) {
            const std::string p = entry.path().string();
            if (p.size() > 5 && p.compare(p.size() - 5, 5, ".lock") == 0 && p != exportLock())
                paths.push_back(p);
        }
        std::vector<std::string> held;
        for (const std::string& p : paths) {
            platform::FileLock lock;
            if (!lock.tryLock(p)) held.push_back(p);
        }
        return held;
    }

    // What the kill must leave: the checks shared by every hang test.
    void expectCleanAfterKill(const AdapterRun& killed, int signalNumber, const HungTool& hung) {
        EXPECT_EQ(killed.exitCode, 128 + signalNumber) << killed.out;
        EXPECT_TRUE(testsupport::waitUntilProcessEnds(hung.pid, kLimitSeconds))
            << hung.tool << " (pid " << hung.pid << ") outlived the adapter";
        EXPECT_EQ(heldLocks(), std::vector<std::string>{});
        for (const auto& [name, text] : killed.workFiles) {
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ini") == 0) {
                EXPECT_EQ(iniProblem(text), "") << name << ":\n" << text;
            }
        }
        if (killed.responseWritten) {
            EXPECT_TRUE(killed.response.has_value()) << "half-written response:\n"
                                                     << killed.responseText;
        }
        const std::string trace = testsupport::readTraceText(traceDir());
        EXPECT_TRUE(trace.empty() || trace.back() == '\n') << "torn last trace line";
    }
};

class HangKillTest : public HangTest,
                     public ::testing::WithParamInterface<std::tuple<HangCase, int>> {};

const HangCase kCases[] = {
    {"ExportOfTestStart", [](e2e::AdapterTest&) {}, "testFailoverStart", testStartRequest(kPair),
     "fault tool=Vekpairinfo count=1 mode=hang", "Vekpairinfo", "-arrayname"},
    {"PairSplitOfFailover",
     [](e2e::AdapterTest& t) {
         auto& h = static_cast<HangTest&>(t);
         h.ok("testFailoverStart", testStartRequest(kPair));
         h.ok("testFailoverStop", targetsRequest("TestFailoverStopParameters", kPair));
     },
     "failover", targetsRequest("FailoverParameters", kPair),
     "fault tool=Vekrc_separate arg=-mv count=1 mode=hang", "Vekrc_separate", "-mv"},
    {"GroupSplitOfFailover",
     [](e2e::AdapterTest& t) {
         auto& h = static_cast<HangTest&>(t);
         h.ok("testFailoverStart", testStartRequest(kGroup));
         h.ok("testFailoverStop", targetsRequest("TestFailoverStopParameters", kGroup));
     },
     "failover", targetsRequest("FailoverParameters", kGroup),
     "fault tool=Vekrc_separate arg=-atg count=1 mode=hang", "Vekrc_separate", "-atg"},
};

TEST_P(HangKillTest, AdapterWaitsAndItsKillLeavesNothingARerunCannotTakeUp) {
    const HangCase& c = std::get<0>(GetParam());
    const int signalNumber = std::get<1>(GetParam());
    writeState(kCycleState);
    c.before(*this);
    if (HasFatalFailure()) return;
    appendToState(c.fault);

    site = "recovery";
    BackgroundRun run = startCommand(c.command, c.request);
    const std::optional<HungTool> hung = waitForHang(run, kLimitSeconds);
    ASSERT_TRUE(hung.has_value()) << "no tool run hung";
    EXPECT_EQ(hung->tool, c.tool);
    ASSERT_FALSE(hung->args.empty());
    EXPECT_EQ(hung->args[0], c.firstArg);
    // The adapter waits for its tool; a grace second shows it sets no limit of its own.
    EXPECT_FALSE(run.child->waitFor(1)) << c.command << " gave up on its hung tool";
    const AdapterRun killed = finishRun(run, signalNumber);
    expectCleanAfterKill(killed, signalNumber, *hung);

    // The fault is used up: the same command runs through.
    const AdapterRun rerun = onRecovery(c.command, c.request);
    EXPECT_EQ(rerun.exitCode, 0) << rerun.responseText;
    EXPECT_TRUE(rerun.response.has_value()) << rerun.responseText;
    EXPECT_EQ(rerun.responseText.find("<Error"), std::string::npos) << rerun.responseText;
    EXPECT_TRUE(rerun.journal.end() ==
                std::find_if(rerun.journal.begin(), rerun.journal.end(),
                             [](const std::string& l) { return l.rfind("hang\t", 0) == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Hung, HangKillTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(SIGKILL, SIGTERM)),
                         [](const ::testing::TestParamInfo<HangKillTest::ParamType>& i) {
                             return std::string(std::get<0>(i.param).name) +
                                    (std::get<1>(i.param) == SIGKILL ? "_Sigkill" : "_Sigterm");
                         });

// Whether process pid waits in /proc/locks for a lock on the file with this inode.
bool waitsForLock(int pid, unsigned long inode) {
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string pidField = " " + std::to_string(pid) + " ";
    const std::string inodeEnd = ":" + std::to_string(inode) + " ";
    while (std::getline(locks, line)) {
        if (line.find("-> ") == std::string::npos) continue;
        if (line.find(pidField) != std::string::npos && line.find(inodeEnd) != std::string::npos)
            return true;
    }
    return false;
}

TEST_F(HangTest, AdapterQueuedOnTheExportLockGoesOnOnceTheHungHolderIsKilled) {
    writeState(kCycleState);
    appendToState("fault tool=Vekpairinfo count=1 mode=hang");
    site = "recovery";
    BackgroundRun first = startCommand("testFailoverStart", testStartRequest(kPair));
    const std::optional<HungTool> hung = waitForHang(first, kLimitSeconds);
    ASSERT_TRUE(hung.has_value());
    ASSERT_EQ(hung->tool, "Vekpairinfo");

    // The first run read its request long ago: the second may write its own.
    BackgroundRun second = startCommand("testFailoverStart", testStartRequest(kGroup));
    struct stat st {};
    ASSERT_EQ(::stat(exportLock().c_str(), &st), 0) << exportLock();
    const int secondPid = second.pid();
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return waitsForLock(secondPid, static_cast<unsigned long>(st.st_ino)); },
        kLimitSeconds))
        << "the second adapter never queued on the export lock";
    EXPECT_FALSE(second.child->ended());

    const AdapterRun killed = finishRun(first, SIGKILL);
    EXPECT_EQ(killed.exitCode, 128 + SIGKILL);
    EXPECT_TRUE(testsupport::waitUntilProcessEnds(hung->pid, kLimitSeconds));

    const AdapterRun after = finishRun(second);
    EXPECT_EQ(after.exitCode, 0) << after.responseText;
    EXPECT_EQ(after.responseText.find("<Error"), std::string::npos) << after.responseText;
    const std::vector<std::string> runs = after.toolRuns();
    EXPECT_NE(std::find_if(runs.begin(), runs.end(),
                           [](const std::string& r) { return r.rfind("Vekpairinfo ", 0) == 0; }),
              runs.end());
    EXPECT_EQ(heldLocks(), std::vector<std::string>{});
}

}  // namespace
