// Vekview's LD-set, host-access and port listings against the golden texts
// that the adapter's parser tests read too (VEKSIM_WRITE_GOLDEN=1 writes
// the outputs to a scratch folder), and the listings' refusals.
#include "sim_fixture.h"

#include <cstdlib>

namespace simtest {
namespace {

// Runs Vekview's listing options against a shared hosts state from the test data folder. A row may
// append extra lines, such as a setting, to that state. MatchesGolden compares each listing with
// its golden file unless writeGoldenToScratch takes the output instead. A table of refusals runs
// in a single test, requiring each row's exit code, empty standard output and some error text. A
// last test checks that a port listing's arguments reach the journal unchanged.
std::string hostsState() { return readFile(std::string(TEST_DATA_DIR) + "/hosts.state"); }

struct HostCase {
    const char* golden;      // tests/data/tool-output/<golden>.txt
    const char* extraState;  // lines appended to the hosts state
    std::vector<std::string> argv;
};

// Rows with "setting ldset_title=old" run the same command as the row before, so only that setting
// separates the two goldens. Set and LD names carry a platform prefix such as "LX:" or "WN:".
const HostCase kHostCases[] = {
    {"Vekview-a", "", {"Vekview", "-a", "Array01"}},
    {"Vekview-a-old", "setting ldset_title=old\n", {"Vekview", "-a", "Array01"}},
    {"Vekview-ac-fc", "", {"Vekview", "-ac", "Array01", "LX:set01"}},
    {"Vekview-ac-fc-old", "setting ldset_title=old\n", {"Vekview", "-ac", "Array01", "LX:set01"}},
    {"Vekview-ac-badpath", "", {"Vekview", "-ac", "Array01", "LX:badpath"}},
    {"Vekview-ac-iscsi", "", {"Vekview", "-ac", "Array01", "WN:iset01"}},
    {"Vekview-ac-multi", "", {"Vekview", "-ac", "Array01", "WN:multi01"}},
    {"Vekview-ac-long", "", {"Vekview", "-ac", "Array01", "LX:Long_LD_Set_Name_Of_30_Chars"}},
    {"Vekview-an", "", {"Vekview", "-an", "Array01", "LX:vol01"}},
    {"Vekview-an-none", "", {"Vekview", "-an", "Array01", "LX:vol03"}},
    {"Vekview-c", "", {"Vekview", "-c", "Array01"}},
    {"Vekview-cn", "", {"Vekview", "-cn", "Array01", "HD", "00h"}},
    {"Vekview-cn-01", "", {"Vekview", "-cn", "Array01", "HD", "01h"}},
};

class VekviewHostsTest : public SimTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(VekviewHostsTest, MatchesGolden) {
    const HostCase& c = GetParam();
    writeState(hostsState() + c.extraState);
    ToolRun r = runTool(c.argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // When writeGoldenToScratch returns true the output went to the scratch folder and nothing is
    // compared.
    if (writeGoldenToScratch(goldenPath(c.golden), r.out)) return;
    const std::string golden = readFile(goldenPath(c.golden));
    // An empty read is treated as a missing file, so a golden that is absent or empty cannot match
    // an empty output by accident.
    ASSERT_FALSE(golden.empty()) << "missing golden file " << goldenPath(c.golden);
    EXPECT_EQ(r.out, golden);
}

// Every character that is not a letter or digit becomes '_', since GoogleTest names allow only
// those and underscores: "Vekview-ac-fc" becomes "Vekview_ac_fc". The cast to unsigned char keeps
// isalnum defined for negative char values.
std::string caseName(const ::testing::TestParamInfo<HostCase>& info) {
    std::string n = info.param.golden;
    for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Golden, VekviewHostsTest, ::testing::ValuesIn(kHostCases), caseName);

struct RefusalCase {
    const char* what;
    std::vector<std::string> argv;
    const char* site;
    int exitCode;
};

// Exit 2 marks a malformed director operand ("00", or "00" and "h" as separate words). Exit 1
// marks well-formed operands that name something refused: a disk director, an unknown set or
// array, an LD of another OS type, or Array01 asked for at the recovery site.
const RefusalCase kRefusals[] = {
    {"director without h", {"Vekview", "-cn", "Array01", "HD", "00"}, "primary", 2},
    {"director split from h", {"Vekview", "-cn", "Array01", "HD", "00", "h"}, "primary", 2},
    {"disk director", {"Vekview", "-cn", "Array01", "HD", "03h"}, "primary", 1},
    {"unknown set", {"Vekview", "-ac", "Array01", "LX:nosuch"}, "primary", 1},
    {"set named without platform", {"Vekview", "-ac", "Array01", "set01"}, "primary", 1},
    {"LD with another OS type", {"Vekview", "-an", "Array01", "WN:vol01"}, "primary", 1},
    {"array of another site", {"Vekview", "-a", "Array01"}, "recovery", 1},
    {"controllers of an unknown array", {"Vekview", "-c", "Array09"}, "primary", 1},
};

TEST_F(SimTest, VekviewHostListingsRefuseBadArguments) {
    writeState(hostsState());
    // All rows run in one test against the same unchanged state; c.what labels whichever row
    // fails.
    for (const RefusalCase& c : kRefusals) {
        ToolRun r = runTool(c.argv, c.site);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_NE(r.err, "") << c.what;
    }
}

// Every listing run is journaled with its exact argument vector, so the
// adapter's "HD" argument can be checked as one word.
TEST_F(SimTest, VekviewPortListingIsJournaledWithItsArguments) {
    writeState(hostsState());
    ASSERT_EQ(runTool({"Vekview", "-cn", "Array01", "HD", "01h"}).exitCode, 0);
    const auto lines = journal();
    ASSERT_FALSE(lines.empty());
    const std::vector<std::string> expected = {"run", "Vekview", "-cn", "Array01", "HD", "01h"};
    // The last journal line belongs to this run; "HD" and "01h" must arrive as separate single
    // fields.
    EXPECT_EQ(lines.back(), expected);
}

}  // namespace
}  // namespace simtest
