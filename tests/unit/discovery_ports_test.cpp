// Host directors and host-port WWPNs: the two parsers on the golden listings
// and literal edge cases, and the reading of all directors through the tool
// runner.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DiscoverDevices.h"
#include "stdafx.h"
#include "utils.h"

namespace {

// Reads TEST_DATA_DIR/tool-output/<name>.txt in binary mode, so any CR bytes reach the parser
// unchanged. A missing or empty file fails the current test but still returns the empty string.
std::string golden(const std::string& name) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/tool-output/" + name + ".txt",
                     std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_FALSE(ss.str().empty()) << "missing golden " << name;
    return ss.str();
}

std::vector<std::string> texts(const std::vector<WwpnInfo>& list) {
    std::vector<std::string> out;
    for (const WwpnInfo& w : list) out.push_back(w.Wwpn);
    return out;
}

// TearDown removes the tool runner, so a lambda that captured test locals such as runs by
// reference is not called once the test has ended.
class DiscoveryPortsTest : public ::testing::Test {
protected:
    void SetUp() override { g_errorCode = 0; }
    void TearDown() override {
        setToolRunner(nullptr);
        g_errorCode = 0;
    }
};

// Expects only the three director numbers, in the order the golden controller listing gives them.
TEST_F(DiscoveryPortsTest, ControllerListingGivesHostDirectorsOnly) {
    std::vector<std::string> directors;
    EXPECT_EQ(parseHostDirectors(golden("Vekview-c"), directors), 0);
    const std::vector<std::string> expected = {"00", "01", "02"};
    EXPECT_EQ(directors, expected);
}

struct DirectorCase {
    const char* what;
    std::string output;
    int result;
    std::vector<std::string> directors;
};

class DirectorCases : public DiscoveryPortsTest,
                      public ::testing::WithParamInterface<DirectorCase> {};

// Each case checks the return value and the vector together, so an expected result of 1 also
// requires an empty list.
TEST_P(DirectorCases, Parse) {
    std::vector<std::string> directors;
    EXPECT_EQ(parseHostDirectors(GetParam().output, directors), GetParam().result);
    EXPECT_EQ(directors, GetParam().directors);
}

// These cases cover several situations. A listing without the section, or without the header row,
// returns 0 with no directors. A header missing State returns 1. A blank line between rows does
// not end the reading, and "0a" is kept in lowercase.
const DirectorCase kDirectorCases[] = {
    {"no section", "Disk Array Name : A\n", 0, {}},
    {"no header", "--- Controller Information ---\nHost Director        00      ready\n", 0, {}},
    {"header without State",
     "--- Controller Information ---\nType                 No.(h)\nHost Director 00\n",
     1,
     {}},
    {"blank lines do not end the rows",
     "--- Controller Information ---\nType                 No.(h)  State\nHost Director        00  "
     "    ready\n\n"
     "Host Director        0a      ready\n",
     0,
     {"00", "0a"}},
};

INSTANTIATE_TEST_SUITE_P(Controllers, DirectorCases, ::testing::ValuesIn(kDirectorCases));

// The list is not cleared between calls. One WWPN comes from "Vekview-cn", then two from
// "Vekview-cn-01".
TEST_F(DiscoveryPortsTest, PortListingGivesHostPortWwpnsInPairs) {
    std::vector<WwpnInfo> list;
    EXPECT_EQ(parsePortWwpns(golden("Vekview-cn"), list), 0);
    EXPECT_EQ(parsePortWwpns(golden("Vekview-cn-01"), list), 0);
    const std::vector<std::string> expected = {"21:00:00:00:00:00:00:01", "21:00:00:00:00:00:00:aB",
                                               "21:00:00:00:00:00:00:04"};
    EXPECT_EQ(texts(list), expected);
}

// Only WWPNs after a "host(FC)" Port Type count, and the 16 digits are written in colon-separated
// pairs.
TEST_F(DiscoveryPortsTest, WwpnBeforeAnyPortTypeAndOfOtherPortsIsIgnored) {
    const std::string out =
        "WWPN                   : 1111111111111111\n"
        "Port Type              : replication\n"
        "WWPN                   : 2222222222222222\n"
        "Port Type              : host(FC)\n"
        "WWPN                   : 3333333333333333\n";
    std::vector<WwpnInfo> list;
    EXPECT_EQ(parsePortWwpns(out, list), 0);
    const std::vector<std::string> expected = {"33:33:33:33:33:33:33:33"};
    EXPECT_EQ(texts(list), expected);
}

// The controller listing and each host director's ports, with the director
// handed over as one argument ending in 'h'.
TEST_F(DiscoveryPortsTest, EveryHostDirectorIsAskedInOrder) {
    std::vector<std::vector<std::string>> runs;
    // Records every argv and chooses the answer from argv[1] and the last argument. "-c" gets the
    // controller listing, "01h" gets the second port listing, and every other director, including
    // 02, gets "Vekview-cn".
    setToolRunner([&runs](const std::vector<std::string>& argv) {
        runs.push_back(argv);
        ToolRunResult r;
        r.started = 0;
        if (argv[1] == "-c")
            r.output = golden("Vekview-c");
        else if (argv.back() == "01h")
            r.output = golden("Vekview-cn-01");
        else
            r.output = golden("Vekview-cn");
        return r;
    });
    std::vector<WwpnInfo> list;
    ASSERT_EQ(getArrayWwpnInfo("Array01", list), 0);
    const std::vector<std::vector<std::string>> expectedRuns = {
        {"Vekview", "-c", "Array01"},
        {"Vekview", "-cn", "Array01", "HD", "00h"},
        {"Vekview", "-cn", "Array01", "HD", "01h"},
        {"Vekview", "-cn", "Array01", "HD", "02h"},
    };
    EXPECT_EQ(runs, expectedRuns);
    EXPECT_EQ(list.size(), 4u);  // 1 + 2 + the 1 of director 02 answered like 00
}

TEST_F(DiscoveryPortsTest, FailedDirectorFailsWith2008AndKeepsEarlierWwpns) {
    // Only director 01 gets status 1, with no output. The expectations require return 1, error
    // 2008 and the one WWPN already read from director 00.
    setToolRunner([](const std::vector<std::string>& argv) {
        ToolRunResult r;
        r.started = 0;
        if (argv[1] == "-c") {
            r.output = golden("Vekview-c");
        } else if (argv.back() == "01h") {
            r.status = 1;
        } else {
            r.output = golden("Vekview-cn");
        }
        return r;
    });
    std::vector<WwpnInfo> list;
    EXPECT_EQ(getArrayWwpnInfo("Array01", list), 1);
    EXPECT_EQ(g_errorCode, 2008);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(DiscoveryPortsTest, EmptyControllerListingFails) {
    // Every command gets started set to 0 and otherwise default fields, so the controller listing
    // comes back empty and the read must fail with 2008.
    setToolRunner([](const std::vector<std::string>&) {
        ToolRunResult r;
        r.started = 0;
        return r;
    });
    std::vector<WwpnInfo> list;
    EXPECT_EQ(getArrayWwpnInfo("Array01", list), 1);
    EXPECT_EQ(g_errorCode, 2008);
}

}  // namespace
