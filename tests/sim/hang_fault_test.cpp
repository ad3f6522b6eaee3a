// A hung tool run: it journals itself, gives up the state lock, changes
// nothing and waits until a signal ends it, while other runs go on.
#include "sim_fixture.h"

#include <algorithm>
#include <csignal>

#include "model/state_io.h"
#include "model/store.h"

namespace simtest {
namespace {

const std::vector<std::string> kSeparate = {
    "Vekrc_separate", "-mv",    "vol01", "-mvflg",  "ld",     "-rv",
    "vol11",          "-rvflg", "ld",    "-iopath", "manager"};

class HangFaultTest : public SimTest {
protected:
    // The journal's hang lines (kind, tool, pid=N, arguments...).
    std::vector<std::vector<std::string>> hangLines() const {
        std::vector<std::vector<std::string>> out;
        for (auto& line : journal())
            if (line[0] == "hang") out.push_back(line);
        return out;
    }
    bool waitForHang(std::size_t n) {
        return testsupport::waitUntil([&] { return hangLines().size() >= n; }, 60);
    }
    // The state as text with its generation left out.
    std::string arrayText() const {
        veksim::State s = loadState();
        s.generation = 0;
        s.toolFaults.clear();
        return veksim::serializeState(s);
    }
};

TEST_F(HangFaultTest, BlocksWithTheLockFreeAndTheArrayUnchangedUntilKilled) {
    writeState(scenarioText("basic") + "fault tool=* after=1 count=1 mode=hang\n");
    const std::string before = arrayText();
    ASSERT_EQ(runTool({"Vekdrd", "-ver"}).exitCode, 0);  // the run the fault lets pass

    auto hung = startTool(kSeparate);
    ASSERT_TRUE(waitForHang(1)) << "no hang line in the journal";
    auto lines = hangLines();
    std::vector<std::string> expected = {"hang", "Vekrc_separate",
                                         "pid=" + std::to_string(hung->pid())};
    expected.insert(expected.end(), kSeparate.begin() + 1, kSeparate.end());
    EXPECT_EQ(lines[0], expected);
    // Its run line came first, like any run's.
    auto j = journal();
    ASSERT_GE(j.size(), 3u);
    EXPECT_EQ(j[1],
              std::vector<std::string>({"run", "Vekrc_separate", "-mv", "vol01", "-mvflg", "ld",
                                        "-rv", "vol11", "-rvflg", "ld", "-iopath", "manager"}));

    EXPECT_EQ(arrayText(), before);
    EXPECT_TRUE(loadState().toolFaults.empty()) << "the counted fault is used up";
    // The lock is free: the same command from another process does its work.
    ToolRun second = runTool(kSeparate);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(arrayText(), before);
    EXPECT_FALSE(hung->ended()) << "a hung run must wait for its signal";

    ASSERT_TRUE(hung->signal(SIGTERM));
    testsupport::SpawnResult r = hung->finish(60);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 128 + SIGTERM);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// Several hung runs at once: each journals its own pid, none holds the lock.
TEST_F(HangFaultTest, EveryMatchingRunHangsWhileOtherToolsWork) {
    writeState(scenarioText("basic") + "fault tool=Vekview arg=-d mode=hang\n");
    auto first = startTool({"Vekview", "-d"});
    auto second = startTool({"Vekview", "-d", "Array01"});
    ASSERT_TRUE(waitForHang(2));
    std::vector<std::string> pids;
    for (auto& line : hangLines()) pids.push_back(line[2]);
    std::sort(pids.begin(), pids.end());
    std::vector<std::string> expected = {"pid=" + std::to_string(first->pid()),
                                         "pid=" + std::to_string(second->pid())};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pids, expected);

    EXPECT_EQ(runTool({"Vekdrd", "-ver"}).exitCode, 0);
    EXPECT_EQ(loadState().toolFaults.size(), 1u) << "an uncounted hang stays";
    ASSERT_TRUE(first->signal(SIGKILL));
    EXPECT_EQ(first->finish(60).exitCode, 128 + SIGKILL);
    EXPECT_FALSE(second->ended());
}

}  // namespace
}  // namespace simtest
