// The change tools as processes: command sequences of the adapter's flows,
// wrong command lines, and concurrent changes from several processes.
#include "sim_fixture.h"

#include <thread>

#include "model/builder.h"
#include "model/store.h"

namespace simtest {
namespace {

// One tool run: its command line, the site it runs on, the exit code it must end with, and a text
// that the run must print.
struct Step {
    const char* site;
    std::vector<std::string> argv;
    int exitCode;
    const char* text;  // expected in standard output (exit 0) or standard error
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// Appended by cmd() to every command line in the sequences; the swap step in WrongCommandLines
// leaves it off on purpose and expects exit 2 naming "-iopath manager".
const std::vector<std::string> kIopath = {"-iopath", "manager"};

// Takes the words by value and returns them with "-iopath manager" at the end, so each literal
// list stays unchanged.
std::vector<std::string> cmd(std::vector<std::string> argv) {
    argv.insert(argv.end(), kIopath.begin(), kIopath.end());
    return argv;
}

// Each sequence starts from the "basic" scenario, and its steps build on one another's state. For
// example, the last replicate of vol01 fails with "not separated" only because the replicate
// before it rejoined the pair. Likewise, deleting ATG01 first fails with "still has pairs" and
// succeeds only after vol04 is removed too. Exit 1 marks a refused change and exit 2 a rejected
// command line.
const Sequence kSequences[] = {
    {"SplitFailoverAndRestore",
     {{"recovery",
       cmd({"Vekrc_separate", "-mv", "vol01", "-mvflg", "ld", "-rv", "vol11", "-rvflg", "ld",
            "-rvacc", "rw", "-wait"}),
       0, "successfully"},
      {"recovery", cmd({"Vekrc_rvmode", "-rv", "vol11", "-rvflg", "ld", "-rvacc", "rw"}), 0,
       "successfully"},
      {"recovery",
       cmd({"Vekrc_replicate", "-mv", "vol01", "-mvflg", "ld", "-rv", "vol11", "-rvflg", "ld",
            "-cpmode", "sync", "-rvacc", "ro", "-wait"}),
       0, "successfully"},
      {"recovery",
       cmd({"Vekrc_replicate", "-mv", "vol01", "-mvflg", "ld", "-rv", "vol11", "-rvflg", "ld"}), 1,
       "not separated"}}},
    {"SwapFailoverOfAGroupMember",
     {{"primary",
       cmd({"Vekrc_swap", "-mv", "vol03", "-mvflg", "ld", "-rv", "vol13", "-rvflg", "ld"}), 1,
       "belongs to AT group ATG01"},
      {"primary", cmd({"Vekrc_separate", "-atg", "ATG01", "-wait", "-arrayname", "Array01"}), 0,
       "successfully"},
      {"primary", cmd({"Vekrc_atg", "-remove", "-atg", "ATG01", "-mv", "vol03", "-mvflg", "ld"}), 0,
       "successfully"},
      {"primary", cmd({"Vekrc_atg", "-delete", "-atg", "ATG01", "-arrayname", "Array01"}), 1,
       "still has pairs"},
      {"primary", cmd({"Vekrc_atg", "-remove", "-atg", "ATG01", "-mv", "vol04", "-mvflg", "ld"}), 0,
       "successfully"},
      {"primary", cmd({"Vekrc_atg", "-delete", "-atg", "ATG01", "-arrayname", "Array01"}), 0,
       "successfully"},
      {"recovery",
       cmd({"Vekrc_replicate", "-mv", "vol03", "-mvflg", "ld", "-rv", "vol13", "-rvflg", "ld",
            "-cpmode", "sync", "-wait"}),
       0, "successfully"},
      {"recovery",
       cmd({"Vekrc_swap", "-mv", "vol03", "-mvflg", "ld", "-rv", "vol13", "-rvflg", "ld"}), 0,
       "successfully"},
      {"recovery",
       cmd({"Vekrc_atg", "-create", "-atg", "ATG01", "-arrayname", "Array02", "-linkarrayname",
            "Array01"}),
       0, "successfully"},
      {"recovery",
       cmd({"Vekrc_atg", "-add", "-atg", "ATG01", "-mv", "vol13", "-mvflg", "ld", "-rv", "vol03",
            "-rvflg", "ld"}),
       0, "successfully"},
      {"recovery", cmd({"Vekrc_replicate", "-atg", "ATG01", "-cpmode", "semi"}), 0, "successfully"},
      {"recovery", cmd({"Vekrc_query", "-atg", "ATG01", "-arrayname", "Array02"}), 0,
       "LD Name           : vol13"}}},
    {"JournalGroupTakenApart",
     {{"primary",
       cmd({"Vekrc_separate", "-atg", "ATG02", "-wait", "-arrayname", "Array01", "-force",
            "-jnldata", "keep"}),
       0, "successfully"},
      {"primary", cmd({"Vekrc_atg", "-delete", "-atg", "ATG02", "-arrayname", "Array01"}), 1,
       "still has pairs"},
      {"primary", cmd({"Vekrc_atg", "-removejnl", "-atg", "ATG02", "-jbv", "-jbuf"}), 0,
       "successfully"},
      {"primary", cmd({"Vekrc_atg", "-remove", "-atg", "ATG02", "-mv", "vol05", "-mvflg", "ld"}), 0,
       "successfully"},
      {"primary", cmd({"Vekrc_atg", "-delete", "-atg", "ATG02", "-arrayname", "Array01"}), 0,
       "successfully"},
      {"primary", cmd({"Vekrc_query", "-atg", "ATG02"}), 1, "does not exist"}}},
    {"ReversePairing",
     {{"primary",
       cmd({"Vekrc_separate", "-mv", "vol01", "-mvflg", "ld", "-rv", "vol11", "-rvflg", "ld",
            "-force", "mv"}),
       0, "successfully"},
      {"primary",
       cmd({"Vekrc_pair", "-unpair", "-mv", "vol01", "-mvflg", "ld", "-rv", "vol11", "-rvflg",
            "ld"}),
       1, "sides disagree"},
      {"recovery",
       cmd({"Vekrc_separate", "-mv", "vol01", "-mvflg", "ld", "-rv", "vol11", "-rvflg", "ld",
            "-force", "rv"}),
       0, "successfully"},
      {"primary",
       cmd({"Vekrc_pair", "-unpair", "-mv", "vol01", "-mvflg", "ld", "-rv", "vol11", "-rvflg",
            "ld"}),
       0, "successfully"},
      {"primary",
       cmd({"Vekrc_pair", "-pair", "-mv", "vol11", "-mvflg", "ld", "-rv", "vol01", "-rvflg", "ld"}),
       0, "successfully"},
      {"primary",
       cmd({"Vekrc_replicate", "-mv", "vol11", "-mvflg", "ld", "-rv", "vol01", "-rvflg", "ld",
            "-cpmode", "bg"}),
       0, "successfully"},
      {"primary",
       cmd({"Vekrc_change", "-mv", "vol11", "-mvflg", "ld", "-rv", "vol01", "-rvflg", "ld",
            "-sync"}),
       0, "successfully"}}},
    {"WrongCommandLines",
     {{"primary", cmd({"Vekrc_separate", "-mv", "vol01", "-rv", "vol11", "-rvflg", "ld"}), 2,
       "-mvflg is required"},
      {"primary",
       cmd({"Vekrc_separate", "-mv", "vol01", "-mvflg", "ld", "-rv", "vol11", "-rvflg", "ld",
            "-force", "-wait"}),
       2, "mv or rv"},
      {"primary", cmd({"Vekrc_separate", "-atg", "ATG01", "-site", "far"}), 2, "conc or dist"},
      {"primary",
       cmd({"Vekrc_replicate", "-mv", "vol01", "-mvflg", "ld", "-rv", "vol11", "-rvflg", "ld",
            "-cpmode", "fast"}),
       2, "-cpmode"},
      {"primary",
       cmd({"Vekrc_rvmode", "-rv", "vol11", "-rvflg", "ld", "-rvacc", "rw", "-rvacc", "ro"}), 2,
       "twice"},
      {"primary",
       cmd({"Vekrc_change", "-mv", "vol01", "-mvflg", "ld", "-rv", "vol11", "-rvflg", "ld"}), 2,
       "exactly one"},
      {"primary", cmd({"Vekrc_atg", "-create", "-remove", "-atg", "X"}), 2, "exactly one action"},
      {"primary",
       cmd({"Vekrc_atg", "-addjnl", "-atg", "ATG01", "-mvjbv", "jv01", "-rvjbv", "jv11",
            "-mvjbufcap", "1k", "-rvjbufcap", "1"}),
       2, "decimal"},
      {"primary",
       {"Vekrc_swap", "-mv", "vol01", "-mvflg", "ld", "-rv", "vol11", "-rvflg", "ld"},
       2,
       "-iopath manager"},
      {"primary",
       cmd({"Vekrc_pair", "-pair", "-mv", "vol02", "-mvflg", "ld", "-rv", "vol09", "-rvflg", "ld",
            "-force", "mv"}),
       2, "does not belong"},
      {"primary",
       cmd({"Vekrc_atg", "-create", "-atg", "G9", "-arrayname", "Array02", "-linkarrayname",
            "Array01"}),
       1, "not monitored"}}},
};

// Runs one Sequence per instance, so each flow gets its own fresh state and journal.
class SequenceTest : public SimTest, public ::testing::WithParamInterface<Sequence> {};

// Checks every step's exit code and text. Any step that fails must leave the state file byte for
// byte as it was. Every run, refused or rejected, must add exactly one journal entry.
TEST_P(SequenceTest, Runs) {
    useScenario("basic");
    int i = 0;
    for (const Step& step : GetParam().steps) {
        // Taken before every step but only compared after a step that is expected to fail.
        const std::string before = readFile(statePath());
        ToolRun r = runTool(step.argv, step.site);
        EXPECT_EQ(r.exitCode, step.exitCode) << "step " << i << ": " << r.out << r.err;
        // A successful run is searched in standard output and a failing one in standard error, as
        // the Step field says.
        const std::string& where = step.exitCode == 0 ? r.out : r.err;
        EXPECT_NE(where.find(step.text), std::string::npos)
            << "step " << i << ": " << r.out << r.err;
        if (step.exitCode != 0) {
            // A failing tool must not have written a partial change, whether it was refused (1) or
            // rejected at parsing (2).
            EXPECT_EQ(readFile(statePath()), before) << "step " << i << " changed the state";
        }
        ++i;
    }
    // One entry per step, so even a command line rejected with exit 2 is journalled.
    EXPECT_EQ(journal().size(), GetParam().steps.size());
}

// The sequence names become the test names, so they must stay unique and free of spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(ChangeTools, SequenceTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& i) {
                             return std::string(i.param.name);
                         });

// Each process creates its own pairs; a lost read-modify-write would drop some.
TEST_F(SimTest, ConcurrentChangesAllLand) {
    // 4 threads × 10 pairs = 40 pairs, with 40 LDs on each array, numbered 0 to 39.
    constexpr int kThreads = 4, kPairsEach = 10;
    veksim::ScenarioBuilder b;
    b.array("ArrayA", "primary");
    b.array("ArrayB", "recovery");
    b.link("ArrayA", "ArrayB");
    for (int i = 0; i < kThreads * kPairsEach; ++i) {
        // m<i> on the primary array and r<i> on the recovery array, so pair n joins m<n> to r<n>.
        b.ld("ArrayA", uint32_t(i), "m" + std::to_string(i));
        b.ld("ArrayB", uint32_t(i), "r" + std::to_string(i));
    }
    std::string err;
    ASSERT_TRUE(b.save(statePath(), err)) << err;
    std::vector<std::thread> threads;
    // Each thread counts only into its own slot, so no two threads write the same int.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kPairsEach; ++k) {
                // Thread t takes numbers t*10 to t*10+9; for example, thread 2 pairs m20 to r20 up
                // to m29 to r29. The threads never touch the same LDs, so every run should
                // succeed.
                const std::string n = std::to_string(t * kPairsEach + k);
                ToolRun r = runTool(cmd({"Vekrc_pair", "-pair", "-mv", "m" + n, "-mvflg", "ld",
                                         "-rv", "r" + n, "-rvflg", "ld"}));
                if (r.exitCode != 0) ++failures[std::size_t(t)];
            }
        });
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    // All 40 must be in the saved state; a run that read the state before another run saved it and
    // then overwrote it would leave fewer.
    EXPECT_EQ(loadState().pairs.size(), std::size_t(kThreads * kPairsEach));
}

}  // namespace
}  // namespace simtest
