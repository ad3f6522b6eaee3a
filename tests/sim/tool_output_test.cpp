// The simulated tools' outputs against the golden texts that the adapter's
// parser tests read too. VEKSIM_WRITE_GOLDEN=1 writes the tools'
// outputs to a scratch folder instead, for a person to compare.
#include "sim_fixture.h"

namespace simtest {
namespace {

// Compares the standard output of simulated tool commands with golden files that the adapter's
// parser tests also read. Each table row names the golden file, the scenario to load, the site to
// run as and the argument vector. MatchesGolden loads the scenario, runs the command at that site,
// and requires exit 0 and empty standard error before handing the output to matchGolden. Test
// names come from the golden names.
struct OutputCase {
    const char* golden;  // tests/data/tool-output/<golden>.txt
    const char* scenario;
    // Passed to runTool as the site; the same command can list differently at "recovery", as with
    // Vekview-d and Vekview-d-recovery.
    const char* site;
    std::vector<std::string> argv;
};

// Several rows repeat one command under another scenario or site so that each golden covers one
// variant. For example, Array01 in "basic", "topologies" and "inventory" gives a listing, a
// topology listing and an empty one. "Array/03" tests a slash inside an array name.
const OutputCase kOutputCases[] = {
    {"Vekdrd-ver", "basic", "primary", {"Vekdrd", "-ver"}},
    {"Vekrc_arrayinfo-ver", "basic", "primary", {"Vekrc_arrayinfo", "-ver"}},
    {"Vekrc_arrayinfo-linfo",
     "basic",
     "primary",
     {"Vekrc_arrayinfo", "-arrayname", "Array01", "-linfo", "-iopath", "manager"}},
    {"Vekrc_arrayinfo-linfo-two",
     "inventory",
     "primary",
     {"Vekrc_arrayinfo", "-arrayname", "Array01", "-linfo", "-iopath", "manager"}},
    {"Vekrc_arrayinfo-linfo-none",
     "inventory",
     "primary",
     {"Vekrc_arrayinfo", "-arrayname", "Array04", "-linfo", "-iopath", "manager"}},
    {"Vekview-d", "basic", "primary", {"Vekview", "-d"}},
    {"Vekview-d-recovery", "basic", "recovery", {"Vekview", "-d"}},
    {"Vekview-d-inventory", "inventory", "primary", {"Vekview", "-d"}},
    {"Vekview-d-array", "basic", "primary", {"Vekview", "-d", "Array01"}},
    {"Vekview-d-slash", "inventory", "primary", {"Vekview", "-d", "Array/03"}},
    {"Vekrc_ldlist-cr", "basic", "primary", {"Vekrc_ldlist", "-cr", "-iopath", "manager"}},
    {"Vekrc_ldlist-de",
     "basic",
     "primary",
     {"Vekrc_ldlist", "-de", "Array01", "-iopath", "manager"}},
    {"Vekrc_ldlist-de-ld",
     "basic",
     "primary",
     {"Vekrc_ldlist", "-de", "Array01", "vol03", "-iopath", "manager"}},
    {"Vekrc_ldlist-de-recovery",
     "basic",
     "recovery",
     {"Vekrc_ldlist", "-de", "Array02", "-iopath", "manager"}},
    {"Vekrc_ldlist-de-topologies",
     "topologies",
     "primary",
     {"Vekrc_ldlist", "-de", "Array01", "-iopath", "manager"}},
    {"Vekrc_ldlist-de-empty",
     "inventory",
     "primary",
     {"Vekrc_ldlist", "-de", "Array01", "-iopath", "manager"}},
    {"Vekrc_query-atg",
     "basic",
     "primary",
     {"Vekrc_query", "-atg", "ATG01", "-arrayname", "Array01", "-iopath", "manager"}},
    {"Vekrc_query-atg-noarray",
     "basic",
     "primary",
     {"Vekrc_query", "-atg", "ATG01", "-iopath", "manager"}},
    {"Vekrc_query-atg-jnl",
     "basic",
     "primary",
     {"Vekrc_query", "-atg", "ATG02", "-arrayname", "Array01", "-iopath", "manager"}},
    {"Vekrc_query-atg-jnl-dash",
     "basic",
     "primary",
     {"Vekrc_query", "-atg", "ATG03", "-arrayname", "Array01", "-iopath", "manager"}},
    {"Vekrc_query-atg-jnl-half",
     "basic",
     "primary",
     {"Vekrc_query", "-atg", "ATG04", "-arrayname", "Array01", "-iopath", "manager"}},
    {"Vekrc_query-atg-recovery",
     "basic",
     "recovery",
     {"Vekrc_query", "-atg", "ATG02", "-arrayname", "Array02", "-iopath", "manager"}},
};

class ToolOutputTest : public SimTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ToolOutputTest, MatchesGolden) {
    const OutputCase& c = GetParam();
    useScenario(c.scenario);
    ToolRun r = runTool(c.argv, c.site);
    // ASSERT stops the test here, so a failed run's empty output is never compared with the golden
    // text.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // matchGolden may write the output to a scratch folder instead of comparing it, as the file
    // header describes.
    matchGolden(goldenPath(c.golden), r.out);
}

INSTANTIATE_TEST_SUITE_P(Golden, ToolOutputTest, ::testing::ValuesIn(kOutputCases),
                         [](const ::testing::TestParamInfo<OutputCase>& info) {
                             return testName(info.param.golden);
                         });

}  // namespace
}  // namespace simtest
