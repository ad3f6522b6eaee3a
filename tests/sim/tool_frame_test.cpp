// The multi-call frame: wrong command lines fail loudly, every run is
// journalled with its exact arguments, faults apply, the state format is
// checked, and concurrent runs lose no update.
#include "sim_fixture.h"

#include <thread>

#include "model/state_io.h"
#include "model/store.h"

namespace simtest {
namespace {

// Tests the tools' shared front end through the SimTest fixture: set up a scenario or a written
// state, call runTool, then inspect the exit code, both output streams, the state file and the
// journal. Each bad command line in a table must exit with its code and message, print nothing to
// standard output, leave the state file unchanged and still add exactly one "run" journal line.
// Other tests read the journal both parsed and raw to show that arguments survive escaping. They
// also check that fault records in the state change each run's result as counted, and that
// unsupported or missing state files are refused.
struct BadCommand {
    std::vector<std::string> argv;
    int exitCode;
    const char* message;  // part of the standard-error text
};

// Exit code 2 pairs with malformed command lines (missing operands, unknown options, extra words,
// a missing or wrong -iopath manager); 1 pairs with well-formed lines that name something the
// basic scenario refuses, such as Array02, NoSuchArray, vol11 or ATG NOPE.
const BadCommand kBadCommands[] = {
    {{"Vekdrd"}, 2, "usage"},
    {{"Vekdrd", "-ver", "x"}, 2, "usage"},
    {{"Vekdrd", "-VER"}, 2, "usage"},
    {{"Vekrc_arrayinfo", "-arrayname", "Array01", "-linfo"}, 2, "-iopath manager"},
    {{"Vekrc_arrayinfo", "-arrayname", "Array01", "-linfo", "-iopath", "other"},
     2,
     "-iopath manager"},
    {{"Vekrc_arrayinfo", "-arrayname", "Array01", "-iopath", "manager"}, 2, "usage"},
    {{"Vekrc_arrayinfo", "-arrayname", "Array02", "-linfo", "-iopath", "manager"},
     1,
     "not monitored"},
    {{"Vekview"}, 2, "usage"},
    {{"Vekview", "-z"}, 2, "unknown option"},
    {{"Vekview", "-d", "Array01", "extra"}, 2, "usage"},
    {{"Vekview", "-d", "Array02"}, 1, "not monitored"},
    {{"Vekview", "-d", "NoSuchArray"}, 1, "not monitored"},
    {{"Vekrc_ldlist", "-de", "-iopath", "manager"}, 2, "usage"},
    {{"Vekrc_ldlist", "-de", "Array01"}, 2, "-iopath manager"},
    {{"Vekrc_ldlist", "-de", "Array01", "nosuch", "-iopath", "manager"}, 1, "not on disk array"},
    {{"Vekrc_ldlist", "-de", "Array01", "vol11", "-iopath", "manager"}, 1, "not on disk array"},
    {{"Vekrc_ldlist", "-cr", "extra", "-iopath", "manager"}, 2, "usage"},
    {{"Vekrc_query", "-atg", "-iopath", "manager"}, 2, "usage"},
    {{"Vekrc_query", "-atg", "NOPE", "-iopath", "manager"}, 1, "does not exist"},
    {{"Vekrc_query", "-atg", "ATG01", "-arrayname", "Array02", "-iopath", "manager"},
     1,
     "not monitored"},
    {{"Vekrc_query", "-atg", "ATG01", "-arrayname", "-iopath", "manager"}, 2, "usage"},
};

class BadCommandTest : public SimTest, public ::testing::WithParamInterface<BadCommand> {};

TEST_P(BadCommandTest, FailsWithMessageAndLeavesStateAlone) {
    useScenario("basic");
    // Snapshot taken before the run so the comparison after it can show a refused command left the
    // state file as it was.
    const std::string before = readFile(statePath());
    const BadCommand& c = GetParam();
    ToolRun r = runTool(c.argv);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(statePath()), before);
    // Even a refused command is journalled: exactly one line, and its first field is "run".
    auto j = journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0][0], "run");
}

INSTANTIATE_TEST_SUITE_P(Frame, BadCommandTest, ::testing::ValuesIn(kBadCommands));

TEST_F(SimTest, UnknownToolNameFails) {
    useScenario("basic");
    // The first word is the frame's own name and the second an unknown tool; the run must exit 2
    // and name the problem.
    ToolRun r = runTool({"simtool", "Vekbogus", "-ver"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("unknown tool name"), std::string::npos);
}

TEST_F(SimTest, JournalKeepsTheExactArgumentVector) {
    useScenario("basic");
    runTool({"Vekdrd", "-ver"});
    // This argument holds a space, a tab and a backslash, so it tests the journal's escaping in
    // both directions.
    runTool({"Vekrc_query", "-atg", "a b\tc\\d", "-iopath", "manager"});
    runTool({"Vekview", "-d", "Array01"});
    using Line = std::vector<std::string>;
    // journal() returns each line split into unescaped fields, so the odd argument must come back
    // exactly as it was passed.
    EXPECT_EQ(journal(), (std::vector<Line>{
                             {"run", "Vekdrd", "-ver"},
                             {"run", "Vekrc_query", "-atg", "a b\tc\\d", "-iopath", "manager"},
                             {"run", "Vekview", "-d", "Array01"},
                         }));
    const std::string raw = readFile(journalPath());
    // On disk the tab inside the field is written as backslash-t and the backslash is doubled, so
    // only raw tabs separate fields.
    EXPECT_NE(raw.find("run\tVekrc_query\t-atg\ta b\\tc\\\\d\t-iopath\tmanager\n"),
              std::string::npos)
        << raw;
}

// A line splits at its raw tabs only; escapes inside a field stay in it.
TEST(JournalFields, SplitsAtTabsAndUnescapesEachField) {
    using Fields = std::vector<std::string>;
    // Each case pairs a raw journal line with its expected fields. An escaped backslash followed
    // by t stays a backslash and a t, not a tab. Empty fields between or after tabs are kept, and
    // an empty line yields one empty field.
    const struct {
        const char* line;
        Fields fields;
    } cases[] = {
        {"run\tVekdrd\t-ver", {"run", "Vekdrd", "-ver"}},
        {"run\tVekrc_query\ta b\\tc", {"run", "Vekrc_query", "a b\tc"}},
        {"run\tVek\\\\tx", {"run", "Vek\\tx"}},
        {"call\t\tx", {"call", "", "x"}},
        {"run\tVekdrd\t", {"run", "Vekdrd", ""}},
        {"hang", {"hang"}},
        {"", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(veksim::journalFields(c.line), c.fields) << c.line;
}

TEST_F(SimTest, StateOfAnotherFormatVersionIsRefused) {
    // The header carries version 2, which the tools do not read; the body is otherwise a valid
    // one-array state.
    writeState(
        "veksim-state 2 generation=4\narray name=A saa=00 serial=1 product=P wwn=1 vendor=V\n");
    ToolRun r = runTool({"Vekdrd", "-ver"});
    EXPECT_EQ(r.exitCode, 2);
    // The message must name both the version found and the version the tool reads.
    EXPECT_NE(r.err.find("version 2 is not supported"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("reads version 1"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // A refused state file still leaves the run's journal line.
    EXPECT_EQ(journal().size(), 1u);
}

TEST_F(SimTest, MissingStateFileFails) {
    // Neither useScenario nor writeState is called, so no state file exists for the run.
    ToolRun r = runTool({"Vekdrd", "-ver"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("cannot read state file"), std::string::npos) << r.err;
}

struct FaultCase {
    const char* name;
    const char* fault;  // the fault record line
    std::vector<std::vector<std::string>> runs;
    std::vector<int> exitCodes;        // one per run
    // Rows marked "*" are checked for their exit code only.
    std::vector<std::string> outputs;  // one per run; "*" skips the check
    // Number of fault records left in the state after all runs. A counted fault that has been used
    // up is removed (count=2 after two failing runs leaves 0); a fault without a count stays (1).
    size_t faultsLeft;
};

// Worked case AfterLetsRunsPassThenCounts: after=2 lets the first two matching runs pass, count=1
// fails the third with "down" and exit 1, and the fourth passes again because the record is gone.
// Without exit= the failure code is 1; without text= the message is "<tool>: simulated failure".
// mode=nosuccess exits 0 with no output. mode=output replaces standard output, with "\n" unescaped
// and a newline added. arg= filters must match the leading options in order, so "-de Array01
// -iopath" does not match "arg=vol03".
const FaultCase kFaultCases[] = {
    {"FailWithStatusAndText",
     "fault tool=Vekview arg=-d mode=fail exit=5 text=\"boom\"",
     {{"Vekview", "-d"}, {"Vekview", "-d", "Array01"}, {"Vekdrd", "-ver"}},
     {5, 5, 0},
     {"boom\n", "boom\n", "Vekdrd Version 9.3.0\n"},
     1},
    {"MatchesFirstOptions",
     "fault tool=Vekrc_ldlist arg=-de arg=Array01 arg=vol03",
     {{"Vekrc_ldlist", "-de", "Array01", "-iopath", "manager"},
      {"Vekrc_ldlist", "-de", "Array01", "vol03", "-iopath", "manager"}},
     {0, 1},
     {"*", "Vekrc_ldlist: simulated failure\n"},
     1},
    {"FailsNextRunsThenSucceeds",
     "fault tool=Vekdrd count=2 text=\"down\"",
     {{"Vekdrd", "-ver"}, {"Vekdrd", "-ver"}, {"Vekdrd", "-ver"}},
     {1, 1, 0},
     {"down\n", "down\n", "Vekdrd Version 9.3.0\n"},
     0},
    {"OmitsSuccessfully",
     "fault tool=Vekrc_ldlist arg=-cr mode=nosuccess",
     {{"Vekrc_ldlist", "-cr", "-iopath", "manager"}},
     {0},
     {""},
     1},
    {"ReplacesOutput",
     "fault tool=Vekdrd mode=output text=\"Banner 1.2\\nVekdrd Version 9.2.9\"",
     {{"Vekdrd", "-ver"}},
     {0},
     {"Banner 1.2\nVekdrd Version 9.2.9\n"},
     1},
    {"AfterLetsRunsPassThenCounts",
     "fault tool=Vekdrd after=2 count=1 text=\"down\"",
     {{"Vekdrd", "-ver"}, {"Vekdrd", "-ver"}, {"Vekdrd", "-ver"}, {"Vekdrd", "-ver"}},
     {0, 0, 1, 0},
     {"Vekdrd Version 9.3.0\n", "Vekdrd Version 9.3.0\n", "down\n", "Vekdrd Version 9.3.0\n"},
     0},
    {"AfterCountsOnlyMatchingRuns",
     "fault tool=Vekdrd after=1 count=1 text=\"down\"",
     {{"Vekview", "-d"}, {"Vekdrd", "-ver"}, {"Vekview", "-d"}, {"Vekdrd", "-ver"}},
     {0, 0, 0, 1},
     {"*", "Vekdrd Version 9.3.0\n", "*", "down\n"},
     0},
    {"AnyToolKeepsItsOptionFilter",
     "fault tool=* arg=-ver text=\"down\"",
     {{"Vekdrd", "-ver"}, {"Vekrc_arrayinfo", "-ver"}, {"Vekview", "-d"}},
     {1, 1, 0},
     {"down\n", "down\n", "*"},
     1},
    {"AnyToolAfterPicksOneRunOfTheSequence",
     "fault tool=* after=2 count=1",
     {{"Vekdrd", "-ver"}, {"Vekview", "-d"}, {"Vekrc_arrayinfo", "-ver"}, {"Vekdrd", "-ver"}},
     {0, 0, 1, 0},
     {"Vekdrd Version 9.3.0\n", "*", "Vekrc_arrayinfo: simulated failure\n",
      "Vekdrd Version 9.3.0\n"},
     0},
    // A line still letting runs pass hands the run on to the next matching line.
    {"WaitingFaultHandsTheRunOn",
     "fault tool=Vekdrd after=1 count=1 text=\"first\"\n"
     "fault tool=Vekdrd count=1 text=\"second\"",
     {{"Vekdrd", "-ver"}, {"Vekdrd", "-ver"}, {"Vekdrd", "-ver"}},
     {1, 1, 0},
     {"second\n", "first\n", "Vekdrd Version 9.3.0\n"},
     0},
};

class FaultTest : public SimTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, Applies) {
    const FaultCase& c = GetParam();
    // The fault text is appended after the basic scenario; the last case holds two records
    // separated by a newline.
    writeState(scenarioText("basic") + c.fault + "\n");
    for (size_t i = 0; i < c.runs.size(); ++i) {
        ToolRun r = runTool(c.runs[i]);
        EXPECT_EQ(r.exitCode, c.exitCodes[i]) << "run " << i << ": " << r.err;
        if (c.outputs[i] != "*") {
            EXPECT_EQ(r.out, c.outputs[i]) << "run " << i;
        }
    }
    // The state is reloaded after all runs, so this counts the records the runs left behind.
    EXPECT_EQ(loadState().toolFaults.size(), c.faultsLeft);
    // Every run is journalled once, whether the fault made it fail or not.
    EXPECT_EQ(journal().size(), c.runs.size());
}

INSTANTIATE_TEST_SUITE_P(Frame, FaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(SimTest, VersionTextsComeFromTheState) {
    // Settings in the state replace the version banners; 9.3.0 is what the tools print without
    // them.
    writeState(scenarioText("basic") +
               "setting vekdrd_version=\"Vekdrd Version 10.1.0\" "
               "arrayinfo_version=\"Vekrc_arrayinfo Version 9.2.9\"\n");
    EXPECT_EQ(runTool({"Vekdrd", "-ver"}).out, "Vekdrd Version 10.1.0\n");
    EXPECT_EQ(runTool({"Vekrc_arrayinfo", "-ver"}).out, "Vekrc_arrayinfo Version 9.2.9\n");
}

// Counted faults are read-modify-write changes of the state: runs of many
// processes at once must each use up exactly one.
TEST_F(SimTest, ConcurrentRunsLoseNoUpdate) {
    writeState(scenarioText("basic") +
               "fault tool=Vekdrd mode=output text=\"Vekdrd Version 9.3.0\" count=500\n");
    constexpr int kThreads = 6, kRuns = 12;
    std::vector<std::thread> threads;
    // One slot per thread, so no two threads increment the same counter.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRuns; ++i)
                if (runTool({"Vekdrd", "-ver"}).exitCode != 0) ++failures[std::size_t(t)];
        });
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    veksim::State s = loadState();
    ASSERT_EQ(s.toolFaults.size(), 1u);
    // 6 threads times 12 runs use up 72, leaving 428; a lost read-modify-write update would leave
    // more.
    EXPECT_EQ(s.toolFaults[0].count, 500 - kThreads * kRuns);
    EXPECT_EQ(journal().size(), std::size_t(kThreads * kRuns));
}

}  // namespace
}  // namespace simtest
