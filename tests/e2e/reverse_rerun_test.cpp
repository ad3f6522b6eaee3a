// reverseReplication run again over what an earlier run left part way: a new
// pair made but not started, an old pair gone with no new one, a group whose
// pairs were made but which never started. The rerun finishes what is safe to
// finish and answers an error code for the rest, never Success while the
// arrays do not replicate.
#include "reverse_fixture.h"

namespace {

using namespace revtest;

// The after-prepare state with its lines edited: each "from" line removed
// (to empty) or replaced, then the extra lines appended.
struct Edit {
    // Searched for in the state text and replaced at its first match only; an empty to deletes it,
    // including the trailing newline when from ends with one.
    std::string from;
    std::string to;
};

// The record that prepare leaves for p1 -> q1, spelled exactly as in kAfterPrepareLines and ending
// in a newline, so an edit to "" removes the whole line.
const char* const kOldP1 =
    "pair mv=p1 rv=q1 activity=separate sync=separated cc=sync rvacc=rw diff=0 "
    "pit=2024-05-02T00:00:00 gone=mv\n";

// Builds a record that has never held a copy (pit=none, diff=0); state is kSeparated or
// kReplicating, and tail holds extra fields. For example newPair("q1", "p1", kSeparated, "rw",
// "sync") gives "pair mv=q1 rv=p1 activity=separate sync=separated cc=sync rvacc=rw diff=0
// pit=none" plus a newline.
std::string newPair(const char* mv, const char* rv, const char* state, const char* rvacc,
                    const char* cc, const char* tail = "") {
    return std::string("pair mv=") + mv + " rv=" + rv + " " + state + " cc=" + cc +
           " rvacc=" + rvacc + " diff=0 pit=none" + tail + "\n";
}

// A replicating pair whose RV has held a copy (a separation stamped it).
std::string copiedRecord(const char* mv, const char* rv) {
    // Has no newline, so the same text compares equal to a record that replication() and pairsOf()
    // split out of a state.
    return std::string("pair mv=") + mv + " rv=" + rv +
           " activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=2024-05-03T00:00:00";
}
// The same record with a newline, ready to append to a state.
std::string copiedPair(const char* mv, const char* rv) { return copiedRecord(mv, rv) + "\n"; }

// The two activity and sync field pairs that a record carries in these cases: separated and not
// replicating, or replicating and in sync.
const char* const kSeparated = "activity=separate sync=separated";
const char* const kReplicating = "activity=replicate sync=sync";

// Applies the edits in order to the after-prepare state, each at its first match. A from that is
// not found fails the test through EXPECT_NE and is skipped. With no edits there is nothing to
// check.
std::string stateWith(const std::vector<Edit>& edits, const std::string& extra) {
    std::string s = afterPrepareState();
    for (const Edit& e : edits) {
        const std::size_t at = s.find(e.from);
        EXPECT_NE(at, std::string::npos) << e.from;
        if (at != std::string::npos) s.replace(at, e.from.size(), e.to);
    }
    // extra goes after the last line of kAfterPrepareLines, so appended records follow the
    // prepared ones in the state.
    return s + extra;
}

// Collects the state's pair and group records that start with any of the prefixes, in state order,
// each cut at " since=" as in the cycle test; a line that matches two prefixes is pushed twice.
std::vector<std::string> pairsOf(const AdapterRun& r, const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (std::string line : replication(r)) {
        const std::size_t since = line.find(" since=");
        if (since != std::string::npos) line.resize(since);
        for (const std::string& p : prefixes)
            if (line.rfind(p, 0) == 0) out.push_back(line);
    }
    return out;
}

// One rerun scenario: the state as an earlier run left it, the request's devices, and what the
// rerun must command, answer and leave behind.
struct RerunCase {
    const char* what;
    bool farReachable;  // the library reaches the former source array
    std::string state;  // the arrays as the earlier run left them
    // The request's target devices; the expected answers follow this order.
    std::vector<std::string> devices;
    // Every change command of the rerun, in order; empty means the rerun changed nothing.
    std::vector<std::string> commands;
    std::vector<std::string> answers;
    std::vector<std::string> pairsAfter;  // the records starting with watched
    // The prefixes handed to pairsOf to pick out the records that pairsAfter lists.
    std::vector<std::string> watched;
};

// G3's former RV devices on Array02, which are the MV side after the reverse.
const std::vector<std::string> kG3 = {"(0201)b1", "(0202)b2", "(0203)b3"};
// "pair mv=b" matches every new-direction pair of b1, b2 and b3, whatever its state.
const std::vector<std::string> kG3Records = {"pair mv=b", "atg name=G3"};
const std::vector<std::string> kG3Success = {"(0201)b1 Success", "(0202)b2 Success",
                                             "(0203)b3 Success"};
// In each case that uses this list, all three members get the same code, even where only one
// member's record is off.
const std::vector<std::string> kG3Failed = {"(0201)b1 2011", "(0202)b2 2011", "(0203)b3 2011"};
// Each add puts one new pair, MV on Array02 and RV on Array01, into G3; in kFinishG3AfterB1 the
// adds come after the group's create.
const char* const kAddB1 = "Vekrc_atg -add -atg G3 -mv b1 -mvflg ld -rv a1 -rvflg ld";
const char* const kAddB2 = "Vekrc_atg -add -atg G3 -mv b2 -mvflg ld -rv a2 -rvflg ld";
const char* const kAddB3 = "Vekrc_atg -add -atg G3 -mv b3 -mvflg ld -rv a3 -rvflg ld";
// Starts G3 as a group in semi mode; in every command list here it comes last, after any adds.
const char* const kStartG3 = "Vekrc_replicate -atg G3 -cpmode semi";
// The rest of G3 made and started once b1's new pair stands.
const std::vector<std::string> kFinishG3AfterB1 = {
    "Vekrc_pair -pair -mv b2 -mvflg ld -rv a2 -rvflg ld",
    "Vekrc_pair -pair -mv b3 -mvflg ld -rv a3 -rvflg ld",
    "Vekrc_atg -create -atg G3 -arrayname Array02 -linkarrayname Array01",
    kAddB1,
    kAddB2,
    kAddB3,
    kStartG3};
// G3 started after b2 and b3 were paired by the rerun: their full copy runs.
const std::vector<std::string> kFreshG3 = {
    "pair mv=b1 rv=a1 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
    "pair mv=b2 rv=a2 activity=replicate sync=syncing cc=semi rvacc=ro diff=10485760 pit=none "
    "atg=G3",
    "pair mv=b3 rv=a3 activity=replicate sync=syncing cc=semi rvacc=ro diff=10485760 pit=none "
    "atg=G3",
    "atg name=G3 array=Array02 link=Array01 mode=semi state=replicating"};

// G3 gone from Array02 with b1..b3 -> a1..a3 replicating as plain pairs;
// every pair has held a copy, or b1's never has.
const std::string kDissolvedG3 =
    stateWith({}, copiedPair("b1", "a1") + copiedPair("b2", "a2") + copiedPair("b3", "a3"));
// What the watched records must still be after a rerun over kDissolvedG3: unchanged, copy stamps
// included.
const std::vector<std::string> kDissolvedG3After = {
    copiedRecord("b1", "a1"), copiedRecord("b2", "a2"), copiedRecord("b3", "a3")};
// Like kDissolvedG3, except that b1's pair carries pit=none, so it has never held a copy.
const std::string kB1NeverCopied =
    stateWith({}, newPair("b1", "a1", kReplicating, "ro", "semi") + copiedPair("b2", "a2") +
                      copiedPair("b3", "a3"));
const std::vector<std::string> kB1NeverCopiedAfter = {
    "pair mv=b1 rv=a1 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none",
    copiedRecord("b2", "a2"), copiedRecord("b3", "a3")};

// Built on the first call and kept after that; the position of a case gives its test name, case0
// onward, so inserting a case renames every case after it.
const std::vector<RerunCase>& rerunCases() {
    // Cases on q1 alone answer 2009 where the rerun refuses, and cases on G3 or G5 answer 2011. A
    // separated new q1 -> p1 pair whose RV is rw is refused with 2009. With its RV at nr, far side
    // out of reach, or ro, far side reached, the rerun issues one replicate command. Cases that
    // differ only in farReachable expect the same commands and answers.
    static const std::vector<RerunCase> cases = {
        {"old pair removed, new one not made: nothing tells the former primary, 2009",
         false,
         stateWith({{kOldP1, ""}}, ""),
         {"(0200)q1"},
         {},
         {"(0200)q1 2009"},
         {},
         {"pair mv=q1", "pair mv=p1"}},
        {"new pair made, not started, its RV writable as the pair command leaves it: 2009",
         false,
         stateWith({{kOldP1, ""}}, newPair("q1", "p1", kSeparated, "rw", "sync")),
         {"(0200)q1"},
         {},
         {"(0200)q1 2009"},
         {"pair mv=q1 rv=p1 activity=separate sync=separated cc=sync rvacc=rw diff=0 "
          "pit=none"},
         {"pair mv=q1", "pair mv=p1"}},
        {"the same with the former source reached: no longer taken as done",
         true,
         stateWith({{kOldP1, ""}}, newPair("q1", "p1", kSeparated, "rw", "sync")),
         {"(0200)q1"},
         {},
         {"(0200)q1 2009"},
         {"pair mv=q1 rv=p1 activity=separate sync=separated cc=sync rvacc=rw diff=0 "
          "pit=none"},
         {"pair mv=q1", "pair mv=p1"}},
        {"new pair made, not started, its RV not ready: the rerun starts it",
         false,
         stateWith({{kOldP1, ""}}, newPair("q1", "p1", kSeparated, "nr", "sync")),
         {"(0200)q1"},
         {"Vekrc_replicate -mv q1 -mvflg ld -rv p1 -rvflg ld -cpmode sync"},
         {"(0200)q1 Success"},
         {"pair mv=q1 rv=p1 activity=replicate sync=sync cc=sync rvacc=nr diff=0 pit=none"},
         {"pair mv=q1", "pair mv=p1"}},
        {"the same with the former source reached",
         true,
         stateWith({{kOldP1, ""}}, newPair("q1", "p1", kSeparated, "ro", "sync")),
         {"(0200)q1"},
         {"Vekrc_replicate -mv q1 -mvflg ld -rv p1 -rvflg ld -cpmode sync"},
         {"(0200)q1 Success"},
         {"pair mv=q1 rv=p1 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=none"},
         {"pair mv=q1", "pair mv=p1"}},
        {"new pair replicating: done, nothing commanded",
         false,
         stateWith({{kOldP1, ""}}, newPair("q1", "p1", kReplicating, "ro", "sync")),
         {"(0200)q1"},
         {},
         {"(0200)q1 Success"},
         {"pair mv=q1 rv=p1 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=none"},
         {"pair mv=q1", "pair mv=p1"}},
        // A new pair never copied (no point in time) is as the pair command
        // left it: the rerun finishes the group from atg.ini as the first run would.
        {"a group's first new pair made: the rest of the group is made and started", false,
         stateWith({}, newPair("b1", "a1", kSeparated, "rw", "sync")), kG3, kFinishG3AfterB1,
         kG3Success, kFreshG3, kG3Records},
        {"the same with the former source reached (b1 tops a pattern-1 tree)", true,
         stateWith({}, newPair("b1", "a1", kSeparated, "rw", "sync")), kG3, kFinishG3AfterB1,
         kG3Success, kFreshG3, kG3Records},
        {"every pair in the group, the group never started: the rerun starts it",
         false,
         stateWith({}, newPair("b1", "a1", kSeparated, "rw", "sync", " atg=G3") +
                           newPair("b2", "a2", kSeparated, "rw", "sync", " atg=G3") +
                           newPair("b3", "a3", kSeparated, "rw", "sync", " atg=G3") +
                           "atg name=G3 array=Array02 link=Array01 mode=sync state=separated\n"),
         kG3,
         {kStartG3},
         kG3Success,
         {"pair mv=b1 rv=a1 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
          "pair mv=b2 rv=a2 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
          "pair mv=b3 rv=a3 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
          "atg name=G3 array=Array02 link=Array01 mode=semi state=replicated"},
         kG3Records},
        {"b3's add to the group failed: the rerun adds it and starts the group",
         false,
         stateWith({}, newPair("b1", "a1", kSeparated, "rw", "sync", " atg=G3") +
                           newPair("b2", "a2", kSeparated, "rw", "sync", " atg=G3") +
                           newPair("b3", "a3", kSeparated, "rw", "sync") +
                           "atg name=G3 array=Array02 link=Array01 mode=sync state=separated\n"),
         kG3,
         {kAddB3, kStartG3},
         kG3Success,
         {"pair mv=b1 rv=a1 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
          "pair mv=b2 rv=a2 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
          "pair mv=b3 rv=a3 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
          "atg name=G3 array=Array02 link=Array01 mode=semi state=replicated"},
         kG3Records},
        {"a new pair's RV writable after it held a copy: nothing rebuilt over it, 2011",
         false,
         stateWith({}, newPair("b1", "a1", kSeparated, "rw", "sync", " atg=G3") +
                           "pair mv=b2 rv=a2 activity=separate sync=separated cc=sync rvacc=rw "
                           "diff=0 pit=2024-05-03T00:00:00 atg=G3\n" +
                           newPair("b3", "a3", kSeparated, "rw", "sync") +
                           "atg name=G3 array=Array02 link=Array01 mode=sync state=separated\n"),
         kG3,
         {},
         kG3Failed,
         {"pair mv=b1 rv=a1 activity=separate sync=separated cc=sync rvacc=rw diff=0 "
          "pit=none atg=G3",
          "pair mv=b2 rv=a2 activity=separate sync=separated cc=sync rvacc=rw diff=0 "
          "pit=2024-05-03T00:00:00 atg=G3",
          "pair mv=b3 rv=a3 activity=separate sync=separated cc=sync rvacc=rw diff=0 pit=none",
          "atg name=G3 array=Array02 link=Array01 mode=sync state=separated"},
         kG3Records},
        {"a member's new pair replicates outside the group: no command, 2011",
         false,
         stateWith({}, newPair("b1", "a1", kReplicating, "ro", "semi", " atg=G3") +
                           newPair("b2", "a2", kReplicating, "ro", "sync") +
                           newPair("b3", "a3", kReplicating, "ro", "semi", " atg=G3") +
                           "atg name=G3 array=Array02 link=Array01 mode=semi state=replicated\n"),
         kG3,
         {},
         kG3Failed,
         {"pair mv=b1 rv=a1 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
          "pair mv=b2 rv=a2 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=none",
          "pair mv=b3 rv=a3 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
          "atg name=G3 array=Array02 link=Array01 mode=semi state=replicated"},
         kG3Records},
        // G3 dissolved by hand in the new direction: its pairs have held copies,
        // so they are the plain pairs they look like, and done.
        {"the group gone from the array, its pairs replicating and copied before: done",
         false,
         kDissolvedG3,
         kG3,
         {},
         kG3Success,
         kDissolvedG3After,
         kG3Records},
        {"the same with the former source reached (each device tops its pair's tree)",
         true,
         kDissolvedG3,
         kG3,
         {},
         kG3Success,
         kDissolvedG3After,
         kG3Records},
        // A pair that never held a copy is one a cut-short reverse made: the
        // group is half built, not dissolved.
        {"the same with one pair never copied: the group is refused, 2011",
         false,
         kB1NeverCopied,
         kG3,
         {},
         kG3Failed,
         kB1NeverCopiedAfter,
         kG3Records},
        {"the same with the former source reached",
         true,
         kB1NeverCopied,
         kG3,
         {},
         kG3Failed,
         kB1NeverCopiedAfter,
         kG3Records},
        // A pre-reverse cut short inside G3's removal, its record lost: a2 left
        // G3 and was then unpaired as a plain pair from its MV side only.
        {"a member left paired outside its group by a pre-reverse: no command, 2011",
         false,
         stateWith({},
                   "pair mv=a2 rv=b2 activity=separate sync=separated cc=semi rvacc=rw diff=0 "
                   "pit=2024-05-02T00:00:00 gone=mv\n"),
         kG3,
         {},
         kG3Failed,
         {"pair mv=a2 rv=b2 activity=separate sync=separated cc=semi rvacc=rw diff=0 "
          "pit=2024-05-02T00:00:00 gone=mv"},
         {"pair mv=b", "pair mv=a2", "atg name=G3"}},
        {"the journal group's create was cut short: the rerun makes it with its journal",
         false,
         stateWith({}, newPair("k1", "j1", kSeparated, "rw", "sync")),
         {"(0204)k1"},
         {"Vekrc_atg -create -atg G5 -arrayname Array02 -linkarrayname Array01",
          "Vekrc_atg -addjnl -atg G5 -mvjbv jv11 -rvjbv jv01 -mvjbufcap 2048 -rvjbufcap 1024",
          "Vekrc_atg -add -atg G5 -mv k1 -mvflg ld -rv j1 -rvflg ld",
          "Vekrc_replicate -atg G5 -cpmode jnl"},
         {"(0204)k1 Success"},
         {"pair mv=k1 rv=j1 activity=replicate sync=sync cc=jnl rvacc=ro diff=0 pit=none atg=G5"},
         {"pair mv=k1"}},
        {"every pair in the group, RVs protected, the group never started: the rerun starts it",
         false,
         stateWith({}, newPair("b1", "a1", kSeparated, "ro", "semi", " atg=G3") +
                           newPair("b2", "a2", kSeparated, "ro", "semi", " atg=G3") +
                           newPair("b3", "a3", kSeparated, "ro", "semi", " atg=G3") +
                           "atg name=G3 array=Array02 link=Array01 mode=semi state=separated\n"),
         kG3,
         {"Vekrc_replicate -atg G3 -cpmode semi"},
         {"(0201)b1 Success", "(0202)b2 Success", "(0203)b3 Success"},
         {"pair mv=b1 rv=a1 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
          "pair mv=b2 rv=a2 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
          "pair mv=b3 rv=a3 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
          "atg name=G3 array=Array02 link=Array01 mode=semi state=replicated"},
         kG3Records},
        {"the group replicating: done, nothing commanded",
         false,
         stateWith({}, newPair("b1", "a1", kReplicating, "ro", "semi", " atg=G3") +
                           newPair("b2", "a2", kReplicating, "ro", "semi", " atg=G3") +
                           newPair("b3", "a3", kReplicating, "ro", "semi", " atg=G3") +
                           "atg name=G3 array=Array02 link=Array01 mode=semi state=replicated\n"),
         kG3,
         {},
         {"(0201)b1 Success", "(0202)b2 Success", "(0203)b3 Success"},
         {"pair mv=b1 rv=a1 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
          "pair mv=b2 rv=a2 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
          "pair mv=b3 rv=a3 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
          "atg name=G3 array=Array02 link=Array01 mode=semi state=replicated"},
         kG3Records},
    };
    return cases;
}

// Takes SetUp and the run helpers from ReverseCycleTest, so kCycleState is written before each
// case replaces it.
class ReverseRerun : public ReverseCycleTest, public ::testing::WithParamInterface<RerunCase> {};

// Each case starts from a state it writes itself. No failover runs here to write atg.ini and
// pattern.ini, so writeWorkFiles supplies them.
TEST_P(ReverseRerun, FinishesWhatIsSafeAndAnswersTheRestWithAnErrorCode) {
    const RerunCase& c = GetParam();
    // Overwrites the kCycleState written by SetUp.
    writeState(c.state);
    writeWorkFiles();
    const std::string request = requests::reverseReplication(SAA2, SAA1, c.devices);
    // Without farReachable, reverse() marks Array01's reach as site before running; with it,
    // onRecovery runs on the state exactly as written.
    const AdapterRun r =
        c.farReachable ? onRecovery("reverseReplication", request) : reverse(c.devices);
    // Exit code 0 is expected even in the cases where devices fail; failures show only in the
    // per-device answers.
    EXPECT_EQ(r.exitCode, 0) << r.responseText;
    // Compared as whole ordered lists, so an extra, missing or reordered command fails the case.
    EXPECT_EQ(r.changeRuns(), c.commands);
    // answers() shows ok as Success, and codes such as 2009 and 2011 as they come.
    EXPECT_EQ(answers(r, "ReverseReplicationResults"), c.answers);
    // Only records that start with the case's watched prefixes are compared, each cut at "
    // since=".
    EXPECT_EQ(pairsOf(r, c.watched), c.pairsAfter);
}

// Names come from the index because the case descriptions contain spaces and punctuation, which
// gtest does not allow in test names.
INSTANTIATE_TEST_SUITE_P(Reverse, ReverseRerun, ::testing::ValuesIn(rerunCases()),
                         [](const ::testing::TestParamInfo<RerunCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

}  // namespace
