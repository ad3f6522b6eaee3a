// The swap failover of single pairs on the recovery site: the swap of a
// remote pair (synchronised first when separated), the cascaded devices made
// writable, devices already done or not swappable, and what the array and
// the work files hold afterwards.
#include <string>
#include <vector>

#include "swap_fixture.h"

namespace {

using namespace swaptest;

// a1, b1: remote pairs toward Array02, synchronised and separated.
// d1_r: swapped in an earlier run (the MV of d1). e1 -> e1_r: still in EG.
// t2ld1 -> t2ld2 -> t2ld3 -> t2ld4: pattern 2, t2ld3 the target.
// t4ld1 -> t4ext, t4ld2 -> t4ld3 -> t4ld4: pattern 4, t4ld3 the target.
const std::string PAIRS = std::string(ARRAYS) + R"(link a=Array01 b=Array02
ld array=Array01 ldn=0100 name=a1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0200 name=a1_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0101 name=b1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0201 name=b1_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0102 name=d1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0202 name=d1_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0103 name=e1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0203 name=e1_r os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0106 name=t2ld1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0107 name=t2ld2 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0204 name=t2ld3 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0205 name=t2ld4 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0108 name=t4ld1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0109 name=t4ext os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=010a name=t4ld2 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0206 name=t4ld3 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0207 name=t4ld4 os=LX capacity="10.0 GB" pd=SAS
pair mv=a1 rv=a1_r activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:00
pair mv=b1 rv=b1_r activity=separate sync=separated cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:01
pair mv=d1_r rv=d1 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:02
pair mv=e1 rv=e1_r activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:03 atg=EG
pair mv=t2ld1 rv=t2ld2 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:06
pair mv=t2ld2 rv=t2ld3 activity=replicate sync=sync cc=bg rvacc=ro diff=0 pit=2024-06-01T08:00:07
pair mv=t2ld3 rv=t2ld4 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:08
pair mv=t4ld1 rv=t4ext activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:09
pair mv=t4ld1 rv=t4ld2 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:10
pair mv=t4ld2 rv=t4ld3 activity=replicate sync=sync cc=bg rvacc=ro diff=0 pit=2024-06-01T08:00:11
pair mv=t4ld3 rv=t4ld4 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-06-01T08:00:12
atg name=EG array=Array01 link=Array02 mode=sync state=replicated
)";

// Builds the exact swap command the tests expect, with both sides named by LD name. changeRuns()
// is compared with these strings literally, so the spacing and the order of the options matter.
std::string swapOf(const std::string& mv, const std::string& rv) {
    return "Vekrc_swap -mv " + mv + " -mvflg ld -rv " + rv + " -rvflg ld";
}
// Uses the same literal form for a replication. wait appends " -wait", which the cases expect only
// for the resynchronisation of a separated pair before its swap, and never for the replication
// started afterwards in the new direction.
std::string replicate(const std::string& mv, const std::string& rv, const std::string& mode,
                      bool wait) {
    return "Vekrc_replicate -mv " + mv + " -mvflg ld -rv " + rv + " -rvflg ld -cpmode " + mode +
           (wait ? " -wait" : "");
}
// D1 and D2 are the two separations of the pattern 2 link t2ld2 -> t2ld3 that leave t2ld3
// read-write. D2 repeats D1 with -force rv, and the cases expect it only after D1 has failed.
const std::string D1 = "Vekrc_separate -mv t2ld2 -mvflg ld -rv t2ld3 -rvflg ld -rvacc rw -wait";
const std::string D2 =
    "Vekrc_separate -mv t2ld2 -mvflg ld -rv t2ld3 -rvflg ld -rvacc rw -force rv -wait";

// The four opening lines of a device N.
std::vector<std::string> opening(const std::string& n) {
    // Each line names n with and without the .001 suffix, so linesAbout(r, n) finds all four. The
    // double spaces inside the texts are part of the expected output and must stay.
    return {
        "Commence: Suspending replication of [" + n + "] on array [Array02] for failover request",
        "->Replication session [" + n + "] to target [" + n +
            ".001] on array [Array02] is terminated. Target is now promotable",
        "Complete: Suspension of replication of [" + n +
            "] on array [Array02] for failover request is now COMPLETE",
        "Commence: Revert Snapshot Copy of [" + n +
            ".001] is being  created for potential restoreReplication request"};
}
// These are the two lines that follow opening() when the device cannot be promoted. opening plus
// failed gives the six lines expected of a failed swap.
std::vector<std::string> failed(const std::string& n) {
    return {"->Device [" + n + "] State error",
            "Complete: Revert Snapshot Copy of [" + n +
                ".001] not  created for potential use by a restoreReplication request"};
}
// a is taken by value, so the caller's vector is left untouched and the joined copy is returned.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class SwapPairs : public SwapTest {
protected:
    // Every test starts from PAIRS. Tests that loop over cases write it again on each pass,
    // because a failover changes the stored state.
    void SetUp() override {
        SwapTest::SetUp();
        writeState(PAIRS);
    }
};

TEST_F(SwapPairs, RemotePairIsSwappedAndReplicatesTheNewWay) {
    // Each case runs one failover of a single key and lists the commands expected, in order. For a
    // separated pair the copy mode from CopyMode/Pattern1 serves both the resynchronisation and
    // the reverse replication, and sync is used when the setting is absent.
    struct Case {
        const char* what;
        std::string key;
        const char* copyMode;  // CopyMode/Pattern1; nullptr: absent
        std::vector<std::string> runs;
        std::string after;  // the pair line's start after the run
    } cases[] = {
        {"synchronised",
         "(0200)a1_r",
         "sync",
         {swapOf("a1", "a1_r"), replicate("a1_r", "a1", "sync", false)},
         "pair mv=a1_r rv=a1 activity=replicate"},
        {"separated, copy mode configured",
         "(0201)b1_r",
         "semi",
         {replicate("b1", "b1_r", "semi", true), swapOf("b1", "b1_r"),
          replicate("b1_r", "b1", "semi", false)},
         "pair mv=b1_r rv=b1 activity=replicate"},
        {"separated, no copy mode configured",
         "(0201)b1_r",
         nullptr,
         {replicate("b1", "b1_r", "sync", true), swapOf("b1", "b1_r"),
          replicate("b1_r", "b1", "sync", false)},
         "pair mv=b1_r rv=b1 activity=replicate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeState(PAIRS);
        // The setting is removed rather than left over, so the nullptr case really sees no copy
        // mode after the semi case before it.
        if (c.copyMode != nullptr) {
            setConfig(COPYMODE1, c.copyMode);
        } else {
            removeConfig(COPYMODE1);
        }
        const AdapterRun r = failover({c.key});
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_EQ(r.changeRuns(), c.runs);
        EXPECT_EQ(r.answers("FailoverResults"), (std::vector<Answer>{{c.key, "rw"}}));
        // The key has the form "(nnnn)name" with a four-digit ldn, so substr(6) keeps the name.
        // For example "(0201)b1_r" gives "b1_r", whose first two characters "b1" name the old MV.
        // The swapped pair line must then start with "pair mv=b1_r rv=b1 activity=replicate".
        const std::string swapped = c.key.substr(6);
        EXPECT_EQ(pairLine(r, swapped, swapped.substr(0, 2)).rfind(c.after, 0), 0u) << r.state;
        // A successful swap leaves twelve progress lines naming the device.
        EXPECT_EQ(linesAbout(r, c.key).size(), 12u);
        // devicePath(0) addresses the first device of the response, and its recovery point carries
        // the key as it was asked.
        EXPECT_EQ(r.value(devicePath(0) + "/RecoveryPoint/@id"), c.key);
    }
}

TEST_F(SwapPairs, SwapFailuresAnswer2014AndARerunFinishesTheJob) {
    // The swap exits 0 without "successfully": nothing changes, no C3.
    writeState(PAIRS + "fault tool=Vekrc_swap mode=fail exit=0\n");
    // Only the swap runs: without its success text, the replication in the new direction is never
    // attempted. The device gets 2014 and the pair record still has a1 as MV.
    AdapterRun r = failover({"(0200)a1_r"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.changeRuns(), std::vector<std::string>{swapOf("a1", "a1_r")});
    EXPECT_EQ(r.answers("FailoverResults"), (std::vector<Answer>{{"(0200)a1_r", "2014"}}));
    EXPECT_EQ(linesAbout(r, "(0200)a1_r"), join(opening("(0200)a1_r"), failed("(0200)a1_r")));
    EXPECT_TRUE(pairRecord(r, "a1", "a1_r")) << r.state;

    // The restart of replication fails after the swap: 2014, the pair stays swapped.
    writeState(PAIRS + "fault tool=Vekrc_replicate arg=-mv arg=a1_r\n");
    // The state is reset from PAIRS, so the first scenario's fault is gone. This fault matches
    // only the replication with -mv a1_r, so the swap succeeds and the pair stays a1_r -> a1 even
    // though the answer is 2014.
    r = failover({"(0200)a1_r"});
    EXPECT_EQ(r.changeRuns(), (std::vector<std::string>{swapOf("a1", "a1_r"),
                                                        replicate("a1_r", "a1", "sync", false)}));
    EXPECT_EQ(r.answers("FailoverResults"), (std::vector<Answer>{{"(0200)a1_r", "2014"}}));
    EXPECT_TRUE(pairRecord(r, "a1_r", "a1")) << r.state;

    // The rerun finds the device on top of a separated pair: it starts the
    // replication the failed run left out, with the lines of a swap.
    e2e::writeText(statePath(), [&] {
        // Drops everything from the first fault line on and keeps the swapped pair a1_r -> a1 that
        // the failed run left. The fault was appended last, so no array line is lost.
        std::string s = e2e::readText(statePath());
        return s.substr(0, s.find("fault "));
    }());
    // Nothing is swapped again. Only the missing replication a1_r -> a1 runs, and the device still
    // gets the twelve lines of a swap.
    r = failover({"(0200)a1_r"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.changeRuns(), std::vector<std::string>{replicate("a1_r", "a1", "sync", false)});
    EXPECT_EQ(r.answers("FailoverResults"), (std::vector<Answer>{{"(0200)a1_r", "rw"}}));
    EXPECT_EQ(linesAbout(r, "(0200)a1_r").size(), 12u);
    EXPECT_EQ(pairField(r, "a1_r", "a1", "activity"), "replicate");

    // Replicating now: the next run has nothing to do.
    r = failover({"(0200)a1_r"});
    EXPECT_EQ(r.exitCode, 0);
    // With the pair already replicating from a1_r, no command runs and the progress holds only the
    // two lines below.
    EXPECT_TRUE(r.changeRuns().empty());
    EXPECT_EQ(r.answers("FailoverResults"), (std::vector<Answer>{{"(0200)a1_r", "rw"}}));
    EXPECT_EQ(
        linesAbout(r, "(0200)a1_r"),
        (std::vector<std::string>{
            "->Promoted target devices [(0200)a1_r]  has been executed, so does not any action",
            "Complete: Promotion is now complete for devices [(0200)a1_r.001] for failover "
            "request."}));
}

TEST_F(SwapPairs, DevicesThatNeedNoSwap) {
    // Each case gives the commands, the answer and the count of progress lines naming the key that
    // it expects. The error answers 2014 and 2015 without a partial progress come with 0 lines.
    struct Case {
        const char* what;
        std::string key;
        std::string fault;
        std::string pattern4;
        std::vector<std::string> runs;
        std::string result;
        std::size_t lines;  // progress lines naming the device
    } cases[] = {
        {"pattern 1 already on top, not recorded", "(0202)d1_r", "", "false", {}, "rw", 2},
        {"still in a group on the array and not on top", "(0203)e1_r", "", "false", {}, "2014", 0},
        {"pattern 2 replicated", "(0204)t2ld3", "", "false", {D1}, "rw", 12},
        {"pattern 2, the first separation fails",
         "(0204)t2ld3",
         "fault tool=Vekrc_separate arg=-mv arg=t2ld2 arg=-mvflg arg=ld arg=-rv arg=t2ld3 "
         "arg=-rvflg arg=ld "
         "arg=-rvacc arg=rw arg=-wait\n",
         "false",
         {D1, D2},
         "rw",
         12},
        {"pattern 2, both separations fail",
         "(0204)t2ld3",
         "fault tool=Vekrc_separate arg=-mv arg=t2ld2\n",
         "false",
         {D1, D2},
         "2014",
         6},
        {"pattern 4 with the switch on",
         "(0206)t4ld3",
         "",
         "true",
         {"Vekrc_separate -mv t4ld2 -mvflg ld -rv t4ld3 -rvflg ld -rvacc rw -wait"},
         "rw",
         12},
        {"pattern 4 with the switch off", "(0206)t4ld3", "", "false", {}, "2015", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fault text is appended to PAIRS. In the first failing pattern 2 case it names every
        // argument of D1, so D1 fails while D2 (with -force rv added) is expected to pass and the
        // device gets rw. The shorter fault, naming only -mv t2ld2, catches both separations and
        // gives 2014 with six lines.
        writeState(PAIRS + c.fault);
        // PATTERN4 is set on every pass, so no case inherits the switch from the one before. With
        // the switch off, the pattern 4 target t4ld3 is answered 2015 without any command.
        setConfig(PATTERN4, c.pattern4);
        const AdapterRun r = failover({c.key});
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_EQ(r.changeRuns(), c.runs);
        EXPECT_EQ(r.answers("FailoverResults"), (std::vector<Answer>{{c.key, c.result}}));
        EXPECT_EQ(linesAbout(r, c.key).size(), c.lines);
    }
}

TEST_F(SwapPairs, CascadedTargetIsLeftWritable) {
    // Only the t2ld2 -> t2ld3 line differs between the cases. An already writable target needs no
    // command and gets four lines, while a read-only one gets Vekrc_rvmode and twelve lines.
    struct Case {
        const char* what;
        std::string edit;  // pair line of t2ld2 -> t2ld3
        std::vector<std::string> runs;
        std::size_t lines;
    } cases[] = {
        {"already writable: no command",
         "pair mv=t2ld2 rv=t2ld3 activity=separate sync=separated cc=bg rvacc=rw diff=0 "
         "pit=2024-06-01T08:00:07",
         {},
         4},
        {"separated, not writable: opened",
         "pair mv=t2ld2 rv=t2ld3 activity=separate sync=separated cc=bg rvacc=ro diff=0 "
         "pit=2024-06-01T08:00:07",
         {"Vekrc_rvmode -rv t2ld3 -rvflg ld -rvacc rw"},
         12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string state = PAIRS;
        const std::string old =
            "pair mv=t2ld2 rv=t2ld3 activity=replicate sync=sync cc=bg rvacc=ro diff=0 "
            "pit=2024-06-01T08:00:07";
        // old must match the pair line in PAIRS character for character. Otherwise find returns
        // npos and std::string::replace throws std::out_of_range.
        state.replace(state.find(old), old.size(), c.edit);
        writeState(state);
        const AdapterRun r = failover({"(0204)t2ld3"});
        EXPECT_EQ(r.changeRuns(), c.runs);
        EXPECT_EQ(r.answers("FailoverResults"), (std::vector<Answer>{{"(0204)t2ld3", "rw"}}));
        EXPECT_EQ(linesAbout(r, "(0204)t2ld3").size(), c.lines);
        // Either way the cascaded target ends up read-write in the state.
        EXPECT_EQ(pairField(r, "t2ld2", "t2ld3", "rvacc"), "rw") << r.state;
    }
}

TEST_F(SwapPairs, Pattern2ChainIsSavedAndLeavesItsRecordedGroup) {
    // XG records two pairs. After the failover only the pair of the pattern 2 chain must be gone
    // from atg.ini, and the a1 a1_r entry must remain.
    recordGroups({{"XG", {"t2ld2 t2ld3", "a1 a1_r"}, ""}});
    const AdapterRun r = failover({"(0204)t2ld3"});
    EXPECT_EQ(r.answers("FailoverResults"), (std::vector<Answer>{{"(0204)t2ld3", "rw"}}));
    // The time of the remote pair just separated (stamped by the
    // separation), not that of the local pair above it.
    const auto time = r.value(devicePath(0) + "/RecoveryPoint/Time");
    ASSERT_TRUE(time.has_value());
    const std::string pit = pairField(r, "t2ld2", "t2ld3", "pit");
    ASSERT_NE(pit, "") << r.state;
    // The expected time is the pair's pit with ".0" appended. 08:00:06 is the pit of t2ld1 ->
    // t2ld2 in PAIRS, which must not be used.
    EXPECT_EQ(*time, pit + ".0");
    EXPECT_NE(*time, "2024-06-01T08:00:06.0");
    // An absent work file counts as empty, so the find below fails and shows the file's text.
    const std::string pattern =
        r.workFiles.count("pattern.ini") ? r.workFiles.at("pattern.ini") : "";
    EXPECT_NE(pattern.find("t2ld3"), std::string::npos) << pattern;
    const std::string atg = r.workFiles.count("atg.ini") ? r.workFiles.at("atg.ini") : "";
    EXPECT_EQ(atg.find("t2ld2 t2ld3"), std::string::npos) << atg;
    EXPECT_NE(atg.find("a1 a1_r"), std::string::npos) << atg;
}

TEST_F(SwapPairs, MalformedKeyIsAnswered2005AndNeverQueried) {
    // The three keys lack the bracketed number, hold letters in its place, or lack the name. Each
    // is sent with the well-formed d1_r, whose answer must stay rw.
    for (const std::string key : {"a1_r", "(zz)a1_r", "(0200)"}) {
        SCOPED_TRACE(key);
        const AdapterRun r = failover({key, "(0202)d1_r"});
        EXPECT_EQ(r.exitCode, 0) << r.trace;
        EXPECT_EQ(r.answers("FailoverResults"),
                  (std::vector<Answer>{{key, "2005"}, {"(0202)d1_r", "rw"}}));
        EXPECT_TRUE(r.changeRuns().empty());
        // No library call may mention a1_r, so the malformed key must be rejected before anything
        // is queried.
        for (const std::string& call : r.libraryCalls())
            EXPECT_EQ(call.find("a1_r"), std::string::npos) << call;
    }
}

TEST_F(SwapPairs, HostAccessFailureAfterTheLoopFailsTheRunAndTheSwapsStay) {
    // A failing Vekview -c makes the whole run exit 1 with error code 2008. The swap already done
    // stays in the pair record as a1_r -> a1.
    writeState(PAIRS + "fault tool=Vekview arg=-c\n");
    const AdapterRun r = failover({"(0200)a1_r"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errorCode(), 2008);
    EXPECT_TRUE(pairRecord(r, "a1_r", "a1")) << r.state;
}

}  // namespace
