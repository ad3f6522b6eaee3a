// Pairs and AT groups keep a record on each of their two arrays: forced
// commands change one side, plain commands need both sides to agree, and a
// pair is gone only when both records are.
#include "sim_fixture.h"

#include <functional>

#include "model/state_io.h"

namespace simtest {
namespace {

using veksim::Activity;
using veksim::AtgState;
using veksim::PairRecords;
using veksim::Side;
using veksim::State;

// Every tool command gets "-iopath manager" appended. argv is taken by value, so the caller's
// vector is left unchanged.
std::vector<std::string> cmd(std::vector<std::string> argv) {
    argv.push_back("-iopath");
    argv.push_back("manager");
    return argv;
}

// The tool comes first, then the extra options, then the MV and RV arguments. Swapping mv and rv
// names the pair in the other direction, as the re-pair steps do.
std::vector<std::string> pairCmd(const char* tool, std::vector<std::string> extra,
                                 const char* mv = "vol01", const char* rv = "vol11") {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), extra.begin(), extra.end());
    for (const char* s : {"-mv", mv, "-mvflg", "ld", "-rv", rv, "-rvflg", "ld"}) argv.push_back(s);
    return cmd(argv);
}

// One tool run at a named site. text only has to appear somewhere in the chosen stream, so a short
// fragment such as "successfully" is enough.
struct Step {
    std::vector<std::string> argv;
    const char* site;
    int exitCode;
    const char* text;  // in standard output on success, standard error otherwise
};

// A side's view: "replicate", "separate", or "-" when that array keeps no record.
std::string view(const State& s, const std::string& mv, const std::string& rv, Side side) {
    // A negative index means neither direction of the pair is recorded. "-" means the pair exists
    // but this side's array keeps no record of it.
    const int i = s.findPairIndex(mv, rv);
    if (i < 0) return "no pair";
    const veksim::Pair& p = s.pairs[std::size_t(i)];
    if (!veksim::hasSide(p, side)) return "-";
    return veksim::activityName(veksim::sideOf(p, side).activity);
}

// Reports the state the group holds for one side, or "no group" when the name is not found.
std::string groupView(const State& s, const std::string& g, Side side) {
    const veksim::AtGroup* a = s.findAtg(g);
    return a ? veksim::atgStateName(a->sideState(side)) : "no group";
}

// The views are always taken of vol01 -> vol11 after all steps; check adds case-specific
// assertions on the final state.
struct SideCase {
    const char* name;
    std::vector<Step> steps;
    const char* mvView;  // of vol01 -> vol11 afterwards
    const char* rvView;
    std::function<void(const State&)> check;  // more, or nullptr
};

// force is "mv" or "rv" and picks the one side whose record the command changes.
std::vector<std::string> separate(const char* force) {
    return pairCmd("Vekrc_separate", {"-force", force});
}
// A null force builds the plain unpair, which needs both records.
std::vector<std::string> unpair(const char* force) {
    return force ? pairCmd("Vekrc_pair", {"-unpair", "-force", force})
                 : pairCmd("Vekrc_pair", {"-unpair"});
}

// Every case starts from the basic scenario, with the pair and group sides in agreement. Cases
// forcing the MV side run at the primary site and those forcing the RV side at recovery.
const SideCase kSideCases[] = {
    {"ForceMvSeparatesOnlyTheMvSide",
     {{separate("mv"), "primary", 0, "successfully"}},
     "separate",
     "replicate",
     [](const State& s) {
         // Only the MV side's record gains read-write access; the RV side keeps read-only access
         // and its point-in-time year.
         const veksim::Pair& p = s.pairs[std::size_t(s.findPairIndex("vol01", "vol11"))];
         EXPECT_EQ(veksim::sideOf(p, Side::Mv).rvAccess, veksim::RvAccess::ReadWrite);
         EXPECT_EQ(veksim::sideOf(p, Side::Rv).rvAccess, veksim::RvAccess::ReadOnly);
         EXPECT_EQ(veksim::sideOf(p, Side::Rv).pointInTime.year, 2024);  // untouched
     }},
    {"ForceRvSeparatesOnlyTheRvSide",
     {{separate("rv"), "recovery", 0, "successfully"}},
     "replicate",
     "separate",
     nullptr},
    {"PlainReplicateRefusedWhileSidesDisagree",
     {{separate("rv"), "recovery", 0, "successfully"},
      {pairCmd("Vekrc_replicate", {}), "primary", 1,
       "sides disagree (MV side replicate, RV side separate)"}},
     "replicate",
     "separate",
     nullptr},
    {"PlainSeparateRefusedWhileSidesDisagree",
     {{separate("mv"), "primary", 0, "successfully"},
      {pairCmd("Vekrc_separate", {}), "primary", 1, "sides disagree"}},
     "separate",
     "replicate",
     nullptr},
    {"CopyModeChangeRefusedWhileSidesDisagree",
     {{separate("rv"), "recovery", 0, "successfully"},
      {pairCmd("Vekrc_change", {"-bg"}), "primary", 1, "sides disagree"}},
     "replicate",
     "separate",
     nullptr},
    {"ForcedSeparationOfASeparatedSideRefused",
     {{separate("rv"), "recovery", 0, "successfully"},
      {separate("rv"), "recovery", 1, "already separated on the RV side"}},
     "replicate",
     "separate",
     nullptr},
    {"BothSidesSeparatedThenReplicatedAsOne",
     {{separate("rv"), "recovery", 0, "successfully"},
      {separate("mv"), "primary", 0, "successfully"},
      {pairCmd("Vekrc_replicate", {}), "primary", 0, "successfully"}},
     "replicate",
     "replicate",
     [](const State& s) {
         // Once both sides agree again, the separate RV-side record is dropped and the shared
         // fields hold the pair, with read-only access restored.
         const veksim::Pair& p = s.pairs[std::size_t(s.findPairIndex("vol01", "vol11"))];
         EXPECT_FALSE(p.rvSide.has_value()) << "the records should be alike again";
         EXPECT_EQ(p.rvAccess, veksim::RvAccess::ReadOnly);
     }},
    {"ForcedUnpairRemovesOnlyThatSide",
     {{separate("mv"), "primary", 0, "successfully"}, {unpair("mv"), "primary", 0, "successfully"}},
     "-",
     "replicate",
     nullptr},
    {"PlainUnpairNeedsBothRecords",
     {{separate("mv"), "primary", 0, "successfully"},
      {unpair("mv"), "primary", 0, "successfully"},
      {unpair(nullptr), "primary", 1, "has no MV-side record"}},
     "-",
     "replicate",
     nullptr},
    {"UnpairForceRvWithoutRvRecordRefused",
     {{separate("rv"), "recovery", 0, "successfully"},
      {unpair("rv"), "recovery", 0, "successfully"},
      {unpair("rv"), "recovery", 1, "has no RV-side record"}},
     "replicate",
     "-",
     nullptr},
    {"PairRefusedWhileAHalfRecordRemains",
     {{separate("mv"), "primary", 0, "successfully"},
      {unpair("mv"), "primary", 0, "successfully"},
      {pairCmd("Vekrc_pair", {"-pair"}, "vol11", "vol01"), "recovery", 1,
       "pair vol01 -> vol11 still exists"},
      {pairCmd("Vekrc_pair", {"-pair"}), "primary", 1, "already exists"}},
     "-",
     "replicate",
     nullptr},
    {"PairGoneWithBothRecordsAndPairedAgain",
     {{separate("mv"), "primary", 0, "successfully"},
      {unpair("mv"), "primary", 0, "successfully"},
      {unpair("rv"), "recovery", 0, "successfully"},
      {pairCmd("Vekrc_pair", {"-pair"}, "vol11", "vol01"), "recovery", 0, "successfully"}},
     "no pair",
     "no pair",
     [](const State& s) {
         // Re-pairing in the reverse direction creates vol11 -> vol01, which starts separated on
         // both sides, while vol01 -> vol11 stays "no pair".
         EXPECT_EQ(view(s, "vol11", "vol01", Side::Mv), "separate");
         EXPECT_EQ(view(s, "vol11", "vol01", Side::Rv), "separate");
     }},
    {"GroupForcedOnTheConcentratorSide",
     {{cmd({"Vekrc_separate", "-atg", "ATG01", "-force", "-site", "conc"}), "primary", 0,
       "successfully"}},
     "replicate",
     "replicate",
     [](const State& s) {
         // Only the concentrator side changes, for the group and for each member pair.
         EXPECT_EQ(groupView(s, "ATG01", Side::Mv), "separated");
         EXPECT_EQ(groupView(s, "ATG01", Side::Rv), "replicated");
         for (const char* mv : {"vol03", "vol04"}) {
             // The RV name is built from the MV's fifth character, so "vol03" gives "vol13" and
             // "vol04" gives "vol14".
             const std::string rv = std::string("vol1") + mv[4];
             EXPECT_EQ(view(s, mv, rv, Side::Mv), "separate") << mv;
             EXPECT_EQ(view(s, mv, rv, Side::Rv), "replicate") << mv;
         }
     }},
    {"GroupPlainCommandsRefusedWhileSidesDisagree",
     {{cmd({"Vekrc_separate", "-atg", "ATG01", "-force", "-site", "dist", "-arrayname", "Array02"}),
       "recovery", 0, "successfully"},
      {cmd({"Vekrc_replicate", "-atg", "ATG01"}), "primary", 1,
       "sides disagree (concentrator replicated, distributor "
       "separated)"},
      {cmd({"Vekrc_separate", "-atg", "ATG01"}), "primary", 1, "sides disagree"}},
     "replicate",
     "replicate",
     [](const State& s) {
         // Forcing the distributor side from recovery leaves vol01 untouched. Member vol03 differs
         // by side, just as the group does.
         EXPECT_EQ(groupView(s, "ATG01", Side::Rv), "separated");
         EXPECT_EQ(view(s, "vol03", "vol13", Side::Mv), "replicate");
         EXPECT_EQ(view(s, "vol03", "vol13", Side::Rv), "separate");
     }},
    {"GroupBothSidesForcedThenReplicatedAsOne",
     {{cmd({"Vekrc_separate", "-atg", "ATG01", "-force", "-site", "dist"}), "recovery", 0,
       "successfully"},
      {cmd({"Vekrc_separate", "-atg", "ATG01", "-force", "-site", "conc"}), "primary", 0,
       "successfully"},
      {cmd({"Vekrc_replicate", "-atg", "ATG01"}), "primary", 0, "successfully"}},
     "replicate",
     "replicate",
     [](const State& s) {
         // After both sides are forced and a plain replicate runs, the group holds one state again
         // and its distributor state is cleared.
         EXPECT_EQ(groupView(s, "ATG01", Side::Mv), "replicated");
         EXPECT_FALSE(s.findAtg("ATG01")->distState.has_value());
         EXPECT_EQ(view(s, "vol04", "vol14", Side::Rv), "replicate");
     }},
};

class PairSidesTest : public SimTest, public ::testing::WithParamInterface<SideCase> {};

// Steps run in order against one state file. A refused step must leave the file byte-identical, so
// a failing command may write nothing. The vol01 -> vol11 views and the optional check run on the
// final state.
TEST_P(PairSidesTest, CommandsActOnTheirSide) {
    const SideCase& c = GetParam();
    useScenario("basic");
    int i = 0;
    for (const Step& step : c.steps) {
        const std::string before = readFile(statePath());
        ToolRun r = runTool(step.argv, step.site);
        // The step index and both streams go into each message so a failure names the step that
        // broke.
        EXPECT_EQ(r.exitCode, step.exitCode) << "step " << i << ": " << r.out << r.err;
        const std::string& where = step.exitCode == 0 ? r.out : r.err;
        EXPECT_NE(where.find(step.text), std::string::npos)
            << "step " << i << ": " << r.out << r.err;
        if (step.exitCode != 0) {
            EXPECT_EQ(readFile(statePath()), before) << "step " << i << " changed the state";
        }
        ++i;
    }
    const State s = loadState();
    EXPECT_EQ(view(s, "vol01", "vol11", Side::Mv), c.mvView);
    EXPECT_EQ(view(s, "vol01", "vol11", Side::Rv), c.rvView);
    if (c.check) c.check(s);
}

// Each case's name field becomes the test name, so names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(PairSides, PairSidesTest, ::testing::ValuesIn(kSideCases),
                         [](const ::testing::TestParamInfo<SideCase>& i) {
                             return std::string(i.param.name);
                         });

// Each array exports its own record of a pair; once that is gone the row is too.
TEST_F(SimTest, ExportShowsTheArraysOwnRecord) {
    // The four runs leave vol01 with only its RV record on Array02, and ATG01 separated on the
    // distributor side only.
    useScenario("basic");
    ASSERT_EQ(runTool(separate("rv"), "recovery").exitCode, 0);
    ASSERT_EQ(runTool(separate("mv"), "primary").exitCode, 0);
    ASSERT_EQ(runTool(unpair("mv"), "primary").exitCode, 0);
    ASSERT_EQ(
        runTool(cmd({"Vekrc_separate", "-atg", "ATG01", "-force", "-site", "dist"}), "recovery")
            .exitCode,
        0);
    struct Case {
        const char* array;
        const char* site;
        bool vol01Listed;
        const char* vol03Activity;
    };
    // Array01 no longer lists vol01 and still shows vol03 replicating. Array02 keeps its vol01
    // record and shows vol03 separated by the forced distributor step.
    for (const Case& c : {Case{"Array01", "primary", false, "Replicate"},
                          Case{"Array02", "recovery", true, "Separate"}}) {
        ToolRun r = runTool({"Vekpairinfo", "-arrayname", c.array, "-out", dir()}, c.site);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string csv = readFile(dir() + "/PairInfo_" + c.array + ".csv");
        // The trailing comma keeps a longer name that merely starts with "vol01" from counting as
        // a match.
        EXPECT_EQ(csv.find("LX:vol01,") != std::string::npos, c.vol01Listed) << csv;
        const std::size_t row = csv.find("LX:vol03,");
        ASSERT_NE(row, std::string::npos) << csv;
        // The row is cut at the next newline; without one, find returns npos and substr takes the
        // rest of the file.
        const std::string line = csv.substr(row, csv.find('\n', row) - row);
        EXPECT_NE(line.find(std::string(c.vol03Activity) + ","), std::string::npos)
            << c.array << ": " << line;
    }
    // The MV whose record went is no longer an MV on its array; the RV still is.
    ToolRun mv = runTool(cmd({"Vekrc_ldlist", "-de", "Array01", "vol01"}), "primary");
    ToolRun rv = runTool(cmd({"Vekrc_ldlist", "-de", "Array02", "vol11"}), "recovery");
    // Matching with the surrounding spaces picks out the role column rather than a name that
    // contains the letters.
    EXPECT_NE(mv.out.find("  IV "), std::string::npos) << mv.out << mv.err;
    EXPECT_NE(rv.out.find("  RV "), std::string::npos) << rv.out << rv.err;
}

}  // namespace
}  // namespace simtest
