// The strict tool-runner stand-in: exact matching, answer sequences, the
// failure on an unknown command and the restoring of the real runner.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake_runner.h"
#include "frame/utils.h"

namespace {

using testsupport::Argv;
using testsupport::FakeRunner;

// Answers are matched on the whole argument vector. A second on() for the same vector adds to that
// vector's answer sequence rather than replacing it, and the last answer repeats once the sequence
// runs out. For Vekrc_query that gives 1, 0, 2, 2.
TEST(FakeRunner, AnswersExactVectorsInOrderAndRepeatsTheLast) {
    FakeRunner fake;
    fake.on({"Vekview", "-d"}, 0, "listing\n");
    fake.on({"Vekrc_query", "-atg", "g1"}, 1, "busy\n").then(0, "ok\n");
    fake.on({"Vekrc_query", "-atg", "g1"}, 2, "late\n");  // same vector again: follows

    struct Step {
        Argv argv;
        int status;
        std::string output;
    };
    // The calls mix the two vectors to show that each vector keeps its own place in its own
    // sequence.
    const std::vector<Step> steps = {
        {{"Vekrc_query", "-atg", "g1"}, 1, "busy\n"}, {{"Vekview", "-d"}, 0, "listing\n"},
        {{"Vekrc_query", "-atg", "g1"}, 0, "ok\n"},   {{"Vekrc_query", "-atg", "g1"}, 2, "late\n"},
        {{"Vekrc_query", "-atg", "g1"}, 2, "late\n"}, {{"Vekview", "-d"}, 0, "listing\n"},
    };
    std::vector<Argv> expected;
    for (const Step& s : steps) {
        SCOPED_TRACE(testsupport::showArgv(s.argv));
        const ToolRunResult r = runTool(s.argv);
        // started is 0 for a program that ran; the unknown-command case below gives -1.
        EXPECT_EQ(r.started, 0);
        EXPECT_EQ(r.status, s.status);
        EXPECT_EQ(r.output, s.output);
        expected.push_back(s.argv);
    }
    // commands() records every call in call order. runsOf counts by program name alone, so it
    // finds four Vekrc_query runs.
    EXPECT_EQ(fake.commands(), expected);
    EXPECT_EQ(fake.runsOf("Vekrc_query"), 4);
    fake.clearCommands();
    EXPECT_TRUE(fake.commands().empty());
}

// Matching is exact and case-sensitive. Each near miss, including the empty vector, takes the
// unknown-command path.
TEST(FakeRunner, UnknownCommandFailsTheTestAndDoesNotStart) {
    // Near misses of a registered vector: one argument more, less or changed.
    const std::vector<Argv> misses = {
        {"Vekview", "-d", "x"}, {"Vekview"}, {"Vekview", "-D"}, {"vekview", "-d"}, {}};
    for (const Argv& argv : misses) {
        SCOPED_TRACE(testsupport::showArgv(argv));
        // A new fake for each case keeps the recorded commands down to the one miss.
        FakeRunner fake;
        fake.on({"Vekview", "-d"}, 0, "listing\n");
        ToolRunResult r;
        // An unknown command raises a nonfatal gtest failure and is answered as a program that
        // could not start: started -1, err ENOENT, no output. The call is still recorded.
        EXPECT_NONFATAL_FAILURE(r = runTool(argv), "no fake answer for the command");
        EXPECT_EQ(r.started, -1);
        EXPECT_EQ(r.err, ENOENT);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(fake.commands(), std::vector<Argv>{argv});
    }
}

// times(2) sets an exact count: the third run raises a failure and is answered as not started.
TEST(FakeRunner, TimesIsExactAndActionsRunWithTheirAnswer) {
    std::vector<std::string> log;
    {
        FakeRunner fake;
        // beforeEach runs on every call, the refused third call included, as the log shows.
        fake.beforeEach([&log](const Argv& argv) { log.push_back("before " + argv[0]); });
        // does() belongs to the answer just before it, "done", so "written" is logged only after
        // the second call.
        fake.on({"Vekpairinfo"}, 1, "no answer")
            .then(0, "done")
            .does([&log](const Argv&) { log.push_back("written"); })
            .times(2);
        EXPECT_EQ(runTool({"Vekpairinfo"}).status, 1);
        EXPECT_EQ(runTool({"Vekpairinfo"}).output, "done");
        ToolRunResult third;
        EXPECT_NONFATAL_FAILURE(third = runTool({"Vekpairinfo"}), "ran more than 2 times");
        EXPECT_EQ(third.started, -1);
    }
    const std::vector<std::string> expected = {"before Vekpairinfo", "before Vekpairinfo",
                                               "written", "before Vekpairinfo"};
    EXPECT_EQ(log, expected);

    // The count is also checked when the fake is destroyed. One run against times(2) reports a
    // failure at the end of the block.
    EXPECT_NONFATAL_FAILURE(
        {
            FakeRunner fake;
            fake.on({"Vekview", "-d"}).times(2);
            (void)runTool({"Vekview", "-d"});
        },
        "ran 1 times, expected 2");
}

// notStarted gives a program that never ran, with the errno given. A full ToolRunResult lets a
// started run carry a read error and part of its output.
TEST(FakeRunner, NotStartedAndFailedReadAreAnswered) {
    FakeRunner fake;
    fake.notStarted({"Vekdrd", "-ver"}, EACCES);
    ToolRunResult failedRead;
    failedRead.started = 0;
    failedRead.err = EIO;
    failedRead.output = "half";
    fake.on({"Vekview", "-d"}, failedRead);
    std::string out;
    // SYSTEM returns 1 for both, and for the read error it still hands back the partial output
    // "half".
    EXPECT_EQ(SYSTEM(makeCommand("Vekdrd -ver"), out), 1);
    const ToolRunResult r = runTool({"Vekdrd", "-ver"});
    EXPECT_EQ(r.started, -1);
    EXPECT_EQ(r.err, EACCES);
    EXPECT_EQ(SYSTEM(makeCommand("Vekview -d"), out), 1);
    EXPECT_EQ(out, "half");
}

// Once the fake is destroyed the real runner is used again. That program name is expected not to
// exist, so the same vector now gives started -1 and no output.
TEST(FakeRunner, RealRunnerIsBackAfterScope) {
    {
        FakeRunner fake;
        fake.on({"veksra-no-such-program"}, 0, "faked");
        EXPECT_EQ(runTool({"veksra-no-such-program"}).output, "faked");
    }
    const ToolRunResult r = runTool({"veksra-no-such-program"});
    EXPECT_EQ(r.started, -1);
    EXPECT_EQ(r.output, "");
}

}  // namespace
