// The simulated pair-information export: the file it writes against the
// golden exports that the adapter's parser tests read too, the file name of
// an array with '/', and the three faults. VEKSIM_WRITE_GOLDEN=1 writes
// the tool's files to a scratch folder instead, for a person to compare.
#include "sim_fixture.h"

#include <filesystem>

namespace simtest {
namespace {

// One golden export per case: the scenario to load, the site the tool runs as, and the array to
// export. Two cases load the same "basic" scenario but differ in site and array.
struct ExportCase {
    const char* golden;  // tests/data/tool-output/Vekpairinfo-<golden>.csv
    const char* scenario;
    const char* site;
    const char* array;
};

// Each golden name also becomes the instantiated test's name (see the generator below), so every
// entry needs a distinct name made only of letters, digits and underscores.
const ExportCase kExportCases[] = {
    {"basic", "basic", "primary", "Array01"},
    {"recovery", "basic", "recovery", "Array02"},
    {"topologies", "topologies", "primary", "Array01"},
};

class PairInfoExport : public SimTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(PairInfoExport, WritesTheGoldenFile) {
    const ExportCase& c = GetParam();
    useScenario(c.scenario);
    // The tool writes PairInfo_<array>.csv into dir(), which is also the folder runTool starts the
    // process in.
    ToolRun r = runTool({"Vekpairinfo", "-arrayname", c.array, "-out", dir()}, c.site);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("successfully"), std::string::npos) << r.out;
    const std::string written = readFile(dir() + "/PairInfo_" + c.array + ".csv");
    // matchGolden compares the written file with the golden CSV. With VEKSIM_WRITE_GOLDEN set it
    // only copies the file to the scratch folder and compares nothing, so the test then passes
    // whatever the tool wrote.
    matchGolden(testsupport::goldenPath("Vekpairinfo-" + std::string(c.golden) + ".csv"), written);
}

INSTANTIATE_TEST_SUITE_P(Golden, PairInfoExport, ::testing::ValuesIn(kExportCases),
                         [](const ::testing::TestParamInfo<ExportCase>& info) {
                             return std::string(info.param.golden);
                         });

class PairInfoTool : public SimTest {};

TEST_F(PairInfoTool, EveryPairOfTheArrayOnceWithItsColumns) {
    useScenario("basic");
    ToolRun r = runTool({"Vekpairinfo", "-arrayname", "Array01", "-out", dir()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = readFile(dir() + "/PairInfo_Array01.csv");
    std::vector<std::string> lines;
    // Splits on '\n' without an empty last entry. For "h\nr\n", pos goes 0 -> 2 -> 4 and yields
    // "h" and "r". A text without a final newline takes its tail through the npos branch.
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = text.find('\n', pos);
        lines.push_back(text.substr(pos, end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 7u);  // the header and six pairs
    const std::string& header = lines[0];
    // rfind with start 0 only matches at offset 0, so this checks that the header begins with
    // "#Type:MV".
    ASSERT_EQ(header.rfind("#Type:MV", 0), 0u);
    const char* const labels[] = {"Type:RV",      "Activity State",     "Pair Type",
                                  "ATgroup Name", "MV Disk Array Name", "RV Disk Array Name",
                                  "OS Type"};
    // Each label must be found further right than the one before it, which fixes the column order.
    // The first label cannot be at 0 because the header starts with '#'.
    std::size_t last = 0;
    for (const char* label : labels) {
        const std::size_t at = header.find(label);
        ASSERT_NE(at, std::string::npos) << label;
        EXPECT_GT(at, last) << label;
        last = at;
    }
    // The cells start at their labels' columns.
    const std::string& row = lines[2];  // vol03 -> vol13 in ATG01
    EXPECT_EQ(row.compare(0, 9, "LX:vol03,"), 0) << row;
    EXPECT_EQ(row.compare(header.find("Type:RV"), 9, "LX:vol13,"), 0) << row;
    EXPECT_EQ(row.compare(header.find("Pair Type"), 7, "WCX/CX,"), 0) << row;
    EXPECT_EQ(row.compare(header.find("ATgroup Name"), 6, "ATG01,"), 0) << row;
    EXPECT_EQ(row.compare(header.find("RV Disk Array Name"), 8, "Array02,"), 0) << row;
}

TEST_F(PairInfoTool, SlashInTheArrayNameBecomesUnderscoreInTheFileName) {
    useScenario("inventory");
    ToolRun r = runTool({"Vekpairinfo", "-arrayname", "Array/03", "-out", dir()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The '/' in "Array/03" must turn into '_', or the name would point into a subfolder of dir().
    EXPECT_TRUE(std::filesystem::exists(dir() + "/PairInfo_Array_03.csv"));
}

TEST_F(PairInfoTool, Faults) {
    struct Case {
        const char* what;
        const char* fault;
        std::vector<int> exits;         // of the runs in turn
        std::vector<bool> successWord;  // "successfully" printed by each run
        bool fileAfterLastRun;
    };
    // The third case exits 0 and prints the success word but writes no file, so neither the exit
    // code nor the word alone proves that an export happened.
    const Case cases[] = {
        {"fails the next two runs",
         "fault tool=Vekpairinfo mode=fail count=2",
         {1, 1, 0},
         {false, false, true},
         true},
        {"ends well without the success word",
         "fault tool=Vekpairinfo mode=nosuccess",
         {0},
         {false},
         true},
        {"ends well without writing",
         "fault tool=Vekpairinfo mode=fail exit=0 text=\"The pair information was output "
         "successfully.\"",
         {0},
         {true},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useScenario("basic");
        // The fault line is appended to the scenario text, so the state holds the whole "basic"
        // scenario plus that one fault. count=2 makes the first two runs fail and the third
        // succeed.
        writeState(scenarioText("basic") + c.fault + "\n");
        const std::string file = dir() + "/PairInfo_Array01.csv";
        // All cases share dir(), so the previous case's file is removed first; otherwise the
        // existence check after the last run could see an old file.
        std::filesystem::remove(file);
        for (std::size_t i = 0; i < c.exits.size(); ++i) {
            ToolRun r = runTool({"Vekpairinfo", "-arrayname", "Array01", "-out", dir()});
            EXPECT_EQ(r.exitCode, c.exits[i]) << "run " << i;
            EXPECT_EQ(r.out.find("successfully") != std::string::npos, c.successWord[i])
                << "run " << i << ": " << r.out;
        }
        EXPECT_EQ(std::filesystem::exists(file), c.fileAfterLastRun);
    }
}

// Exit 2 covers argument errors: a missing -out, a missing -arrayname with a repeated -out, and a
// stray extra word. Exit 1 covers refusals after parsing: Array01 seen from the recovery site, an
// unknown array, and an output folder that does not exist.
TEST_F(PairInfoTool, RefusesBadArgumentsAndArraysOfAnotherSite) {
    useScenario("basic");
    const struct {
        std::vector<std::string> argv;
        const char* site;
        int exit;
    } cases[] = {
        {{"Vekpairinfo", "-arrayname", "Array01"}, "primary", 2},
        {{"Vekpairinfo", "-out", dir(), "-out", dir()}, "primary", 2},
        {{"Vekpairinfo", "-arrayname", "Array01", "-out", dir(), "x"}, "primary", 2},
        {{"Vekpairinfo", "-arrayname", "Array01", "-out", dir()}, "recovery", 1},
        {{"Vekpairinfo", "-arrayname", "Nowhere", "-out", dir()}, "primary", 1},
        {{"Vekpairinfo", "-arrayname", "Array01", "-out", dir() + "/missing"}, "primary", 1},
    };
    for (const auto& c : cases) {
        ToolRun r = runTool(c.argv, c.site);
        // c.argv.back() is printed only to tell the failing case apart in the message.
        EXPECT_EQ(r.exitCode, c.exit) << c.argv.back() << " " << r.err;
        EXPECT_EQ(r.out.find("successfully"), std::string::npos);
    }
}

}  // namespace
}  // namespace simtest
