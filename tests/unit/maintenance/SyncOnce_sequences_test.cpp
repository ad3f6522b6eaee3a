// The synchronisation pass of one device: for each pattern and pair state the
// exact command lines in order, the device's Status and the result, with
// every step failing in turn and the remote pair's copy mode put back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "synconce_fixture.h"

namespace {

using synctest::Argv;
using synctest::change;
using synctest::groupReplicate;
using synctest::replicate;
using synctest::replicateWithMode;
using synctest::separateWait;

constexpr uint8_t REP = ACTIVITY_REPLICATE;
constexpr uint8_t SEP = ACTIVITY_SEPARATE;
// The activity the restoring cases use; a pass that meets it on either pair runs no command and
// returns 1 with Status 1.
constexpr uint8_t RESTORE = 32;

// One expected command and the exit status the fake returns for it; 0 by default.
struct Step {
    Argv argv;
    int status = 0;
};

struct PassCase {
    const char* name;
    int pattern;
    uint8_t a1;             // activity of LD1-LD2
    uint8_t a2;             // activity of LD2-LD3 (patterns 2 and 4)
    uint8_t c2;             // copy control of LD2-LD3
    std::string copyModes;  // <CopyMode> settings
    std::vector<Step> steps;
    int rc;
    int status;
};

class SyncPass : public synctest::SyncTest {
protected:
    // Patterns 2 and 4 are cascades with three pairs: ld1-ld2, then ld2-ld3 carrying the remote
    // activity and copy control, then ld3-ld4 left at defaults. Other patterns have only ld1-ld2.
    void pairs(const PassCase& c) {
        lib.pairs.clear();
        if (c.pattern == 2 || c.pattern == 4) {
            lib.pair("ld1", "ld2").activity = c.a1;
            storagefake::PairRow& remote = lib.pair("ld2", "ld3");
            remote.activity = c.a2;
            remote.copy = c.c2;
            lib.pair("ld3", "ld4");
        } else {
            lib.pair("ld1", "ld2").activity = c.a1;
        }
    }
};

// For a cascade whose remote pair has copy control 0 or 1, the pass switches it to -bg, replicates
// ld1-ld2 only if that pair is separated, separates and waits, then switches it back to -sync or
// -semi. At 3 no switching happens; at 7 nothing runs. If the remote is separated too, it is
// replicated in bg first and never switched back. Once switched, a later failure still runs the
// switch back; a failed switch to -bg stops at once. Every failure gives 1 and Status 1.
TEST_F(SyncPass, CommandsByPatternAndState) {
    // p1 and p3 read Pattern1 and Pattern3, and p5 reads Pattern3-2, here bg. With no setting or
    // an empty one, p1 and p3 use sync and p5 uses jnl.
    const std::string modes =
        "<CopyMode><Pattern1>semi</Pattern1><Pattern3>semi</Pattern3>"
        "<Pattern3-2>bg</Pattern3-2></CopyMode>";
    // clang-format off
    const PassCase cases[] = {
        {"p1 separated, no setting: sync", 1, SEP, 0, 0, "", {{replicateWithMode("ld1", "ld2", "sync")}}, 0, 0},
        {"p1 separated, configured", 1, SEP, 0, 0, modes, {{replicateWithMode("ld1", "ld2", "semi")}}, 0, 0},
        {"p1 replicating: nothing", 1, REP, 0, 0, "", {}, 0, 0},
        {"p1 restoring: refused", 1, RESTORE, 0, 0, "", {}, 1, 1},
        {"p1 replicate fails", 1, SEP, 0, 0, "", {{replicateWithMode("ld1", "ld2", "sync"), 1}}, 1, 1},
        {"p3 separated, empty setting: sync", 3, SEP, 0, 0, "<CopyMode><Pattern3></Pattern3></CopyMode>",
         {{groupReplicate("G1", "sync")}}, 0, 0},
        {"p3 configured", 3, SEP, 0, 0, modes, {{groupReplicate("G1", "semi")}}, 0, 0},
        {"p5 no setting: jnl", 5, SEP, 0, 0, "", {{groupReplicate("G1", "jnl")}}, 0, 0},
        {"p5 configured", 5, SEP, 0, 0, modes, {{groupReplicate("G1", "bg")}}, 0, 0},
        {"p3 replicating: nothing", 3, REP, 0, 0, "", {}, 0, 0},
        {"p5 restoring: refused", 5, RESTORE, 0, 0, "", {}, 1, 1},
        {"p3 group replicate fails", 3, SEP, 0, 0, "", {{groupReplicate("G1", "sync"), 1}}, 1, 1},
        {"p2 sync, local separated", 2, SEP, REP, 0, "",
         {{change("ld2", "ld3", "-bg")}, {replicate("ld1", "ld2")}, {separateWait("ld1", "ld2")},
          {change("ld2", "ld3", "-sync")}},
         0, 0},
        {"p2 semi, local replicating", 2, REP, REP, 1, "",
         {{change("ld2", "ld3", "-bg")}, {separateWait("ld1", "ld2")}, {change("ld2", "ld3", "-semi")}}, 0, 0},
        {"p4 background, local replicating", 4, REP, REP, 3, "", {{separateWait("ld1", "ld2")}}, 0, 0},
        {"p2 background, local separated", 2, SEP, REP, 3, "",
         {{replicate("ld1", "ld2")}, {separateWait("ld1", "ld2")}}, 0, 0},
        {"p4 journal: nothing", 4, SEP, REP, 7, "", {}, 0, 0},
        {"p2 both separated", 2, SEP, SEP, 0, "",
         {{{"Vekrc_replicate", "-mv", "ld2", "-mvflg", "ld", "-rv", "ld3", "-rvflg", "ld", "-cpmode", "bg",
            "-iopath", "manager"}},
          {replicate("ld1", "ld2")},
          {separateWait("ld1", "ld2")}},
         0, 0},
        {"p2 remote restoring: refused", 2, SEP, RESTORE, 0, "", {}, 1, 1},
        {"p2 change to background fails", 2, SEP, REP, 0, "", {{change("ld2", "ld3", "-bg"), 1}}, 1, 1},
        {"p2 replicate fails, mode put back", 2, SEP, REP, 0, "",
         {{change("ld2", "ld3", "-bg")}, {replicate("ld1", "ld2"), 1}, {change("ld2", "ld3", "-sync")}}, 1, 1},
        {"p4 separate fails, mode put back", 4, SEP, REP, 1, "",
         {{change("ld2", "ld3", "-bg")},
          {replicate("ld1", "ld2")},
          {separateWait("ld1", "ld2"), 1},
          {change("ld2", "ld3", "-semi")}},
         1, 1},
        {"p2 change back fails", 2, REP, REP, 0, "",
         {{change("ld2", "ld3", "-bg")}, {separateWait("ld1", "ld2")}, {change("ld2", "ld3", "-sync"), 1}}, 1, 1},
        {"p2 background replicate fails", 2, SEP, SEP, 0, "",
         {{{"Vekrc_replicate", "-mv", "ld2", "-mvflg", "ld", "-rv", "ld3", "-rvflg", "ld", "-cpmode", "bg",
            "-iopath", "manager"},
           1}},
         1, 1},
        {"p2 background, separate fails", 2, REP, REP, 3, "", {{separateWait("ld1", "ld2"), 1}}, 1, 1},
    };
    // clang-format on
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        configure(features(c.copyModes));
        pairs(c);
        const bool cascade = c.pattern == 2 || c.pattern == 4;
        // Cascades get four records, ld1 to ld4; the others get two, grouped as G1 except for
        // pattern 1.
        LDInfo ld1 = cascade
                         ? synctest::chain(c.pattern, {"ld1", "ld2", "ld3", "ld4"})
                         : synctest::chain(c.pattern, {"ld1", "ld2"}, c.pattern == 1 ? "" : "G1");
        ld1.Status = 5;  // neither 0 nor 1: shows whether the pass wrote it
        testsupport::FakeRunner fake;
        std::vector<Argv> expected;
        for (const Step& s : c.steps) {
            // A step's output is successfully when it exits 0 and refused otherwise.
            fake.on(s.argv, s.status, s.status == 0 ? "successfully" : "refused");
            expected.push_back(s.argv);
        }
        EXPECT_EQ(syncOnce(&ld1), c.rc);
        // The commands must match in number and order, so any extra or missing command fails the
        // case.
        EXPECT_EQ(fake.commands(), expected);
        // The pattern 4 journal case runs nothing and must leave Status at the preset 5; every
        // other case has Status written.
        const bool unchanged = c.pattern == 4 && c.c2 == 7;
        EXPECT_EQ(ld1.Status, unchanged ? 5 : c.status);
    }
}

TEST_F(SyncPass, MissingLinksAndFailedQueries) {
    // ld1-ld2 and ld2-ld3 are set once for all cases, while ld8 and ld9 are unknown to the fake
    // library. Each case fails before any command runs: rc 1 and Status LDSTATUS_FAILED.
    lib.pair("ld1", "ld2").activity = SEP;
    lib.pair("ld2", "ld3").activity = SEP;
    struct Case {
        const char* name;
        int pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"no LD2", 1, {"ld1"}},
        {"no LD3", 2, {"ld1", "ld2"}},
        {"no LD4", 4, {"ld1", "ld2", "ld3"}},
        {"pair unknown to the library", 1, {"ld1", "ld9"}},
        {"remote pair unknown to the library", 2, {"ld1", "ld2", "ld8", "ld9"}},
        {"not classified", 0, {"ld1", "ld2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LDInfo ld1 = synctest::chain(c.pattern, c.names);
        testsupport::FakeRunner fake;  // no command may run
        EXPECT_EQ(syncOnce(&ld1), 1);
        EXPECT_EQ(ld1.Status, LDSTATUS_FAILED);
        EXPECT_TRUE(fake.commands().empty());
    }
    // A null device returns 1.
    EXPECT_EQ(syncOnce(nullptr), 1);
}

}  // namespace
