// Host directors and host-port WWPNs: the two parsers on the golden listings
// and literal edge cases, and the reading of all directors through the tool
// runner.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/DiscoverDevices.h"
#include "fake_runner.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "frame/xmlparser.h"
#include "test_files.h"
#include "xmltest.h"

namespace {

// Appends ".txt" to the name before reading it through testsupport::readGolden, so
// golden("Vekview-c") reads "Vekview-c.txt".
std::string golden(const std::string& name) { return testsupport::readGolden(name + ".txt"); }

// Reduces each WwpnInfo to its Wwpn string and keeps the order, so expectations can be written as
// plain string vectors.
std::vector<std::string> texts(const std::vector<WwpnInfo>& list) {
    std::vector<std::string> out;
    for (const WwpnInfo& w : list) out.push_back(w.Wwpn);
    return out;
}

// Clears g_errorCode before and after each test, so a code set by one test, such as 2008, is never
// seen by the next.
class DiscoveryPortsTest : public ::testing::Test {
protected:
    void SetUp() override { g_errorCode = 0; }
    void TearDown() override { g_errorCode = 0; }
};

// The expectation holds only the three director numbers, in the order the golden controller
// listing gives them.
TEST_F(DiscoveryPortsTest, ControllerListingGivesHostDirectorsOnly) {
    std::vector<std::string> directors;
    EXPECT_EQ(parseHostDirectors(golden("Vekview-c"), directors), 0);
    const std::vector<std::string> expected = {"00", "01", "02"};
    EXPECT_EQ(directors, expected);
}

// One parse case. "what" labels it, "output" is the listing fed in, "result" is the expected
// return value and "directors" is the expected list.
struct DirectorCase {
    const char* what;
    std::string output;
    int result;
    std::vector<std::string> directors;
};

class DirectorCases : public DiscoveryPortsTest,
                      public ::testing::WithParamInterface<DirectorCase> {};

// Checks both the return value and the vector, so a case expecting result 1 also requires that
// nothing was added to directors.
TEST_P(DirectorCases, Parse) {
    std::vector<std::string> directors;
    EXPECT_EQ(parseHostDirectors(GetParam().output, directors), GetParam().result);
    EXPECT_EQ(directors, GetParam().directors);
}

// These cases cover several situations. A listing without the section, or without the header row,
// returns 0 and gives no directors. A header lacking the State column returns 1. A blank line
// between rows does not stop the reading. CR LF line ends give "01" with no trailing '\r'.
// Lowercase hex such as "0a" is kept as written.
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
    {"CR LF line ends",
     "--- Controller Information ---\r\nType                 No.(h)  State\r\nHost Director     "
     "   01      ready\r\n",
     0,
     {"01"}},
};

INSTANTIATE_TEST_SUITE_P(Controllers, DirectorCases, ::testing::ValuesIn(kDirectorCases));

// Both listings go into the same list, and the second call appends after the first. "Vekview-cn"
// gives one WWPN and "Vekview-cn-01" gives two. The mixed-case "aB" is kept as written.
TEST_F(DiscoveryPortsTest, PortListingGivesHostPortWwpnsInPairs) {
    std::vector<WwpnInfo> list;
    EXPECT_EQ(parsePortWwpns(golden("Vekview-cn"), list), 0);
    EXPECT_EQ(parsePortWwpns(golden("Vekview-cn-01"), list), 0);
    const std::vector<std::string> expected = {"21:00:00:00:00:00:00:01", "21:00:00:00:00:00:00:aB",
                                               "21:00:00:00:00:00:00:04"};
    EXPECT_EQ(texts(list), expected);
}

// A WWPN counts only after a "host(FC)" Port Type. The first WWPN comes before any Port Type, and
// the second belongs to a replication port. The third is written in colon-separated byte pairs, so
// 3333333333333333 becomes 33:33:33:33:33:33:33:33.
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
    // Each expected argv gets exit status 0 and a golden listing. Director 02 is answered with the
    // same listing as 00.
    testsupport::FakeRunner fake;
    fake.on({"Vekview", "-c", "Array01"}, 0, golden("Vekview-c"));
    fake.on({"Vekview", "-cn", "Array01", "HD", "00h"}, 0, golden("Vekview-cn"));
    fake.on({"Vekview", "-cn", "Array01", "HD", "01h"}, 0, golden("Vekview-cn-01"));
    fake.on({"Vekview", "-cn", "Array01", "HD", "02h"}, 0, golden("Vekview-cn"));
    std::vector<WwpnInfo> list;
    // The assert stops the test here, so the recorded runs are compared only after a successful
    // read.
    ASSERT_EQ(getArrayWwpnInfo("Array01", list), 0);
    const std::vector<std::vector<std::string>> expectedRuns = {
        {"Vekview", "-c", "Array01"},
        {"Vekview", "-cn", "Array01", "HD", "00h"},
        {"Vekview", "-cn", "Array01", "HD", "01h"},
        {"Vekview", "-cn", "Array01", "HD", "02h"},
    };
    // commands() keeps the order of the runs. The controller listing comes first, then one run per
    // director in the order the listing gives them.
    EXPECT_EQ(fake.commands(), expectedRuns);
    EXPECT_EQ(list.size(), 4u);  // 1 + 2 + the 1 of director 02 answered like 00
}

// Director 01 exits with status 1 and no output. The read returns 1 and sets g_errorCode to 2008,
// and the one WWPN already read from director 00 stays in the list.
TEST_F(DiscoveryPortsTest, FailedDirectorFailsWith2008AndKeepsEarlierWwpns) {
    testsupport::FakeRunner fake;
    fake.on({"Vekview", "-c", "Array01"}, 0, golden("Vekview-c"));
    fake.on({"Vekview", "-cn", "Array01", "HD", "00h"}, 0, golden("Vekview-cn"));
    fake.on({"Vekview", "-cn", "Array01", "HD", "01h"}, 1, "");
    std::vector<WwpnInfo> list;
    EXPECT_EQ(getArrayWwpnInfo("Array01", list), 1);
    EXPECT_EQ(g_errorCode, 2008);
    EXPECT_EQ(list.size(), 1u);
}

// An exit status of 0 is not enough on its own. An empty controller listing still makes the read
// return 1 with error 2008.
TEST_F(DiscoveryPortsTest, EmptyControllerListingFails) {
    testsupport::FakeRunner fake;
    fake.on({"Vekview", "-c", "Array01"}, 0, "");
    std::vector<WwpnInfo> list;
    EXPECT_EQ(getArrayWwpnInfo("Array01", list), 1);
    EXPECT_EQ(g_errorCode, 2008);
}

// ---- InitiatorGroups and StoragePorts blocks --------------------------------------------

struct BlockWriters {
    // Name of the element under which this pair of writers places its InitiatorGroups and
    // StoragePorts blocks.
    const char* root;
    int (*groups)(const std::vector<InitiatorGroupInfo>&, int);
    // Takes the groups, their count and the array's host-port WWPNs, and writes StoragePort
    // elements derived from them.
    int (*ports)(const std::vector<InitiatorGroupInfo>&, int, const std::vector<WwpnInfo>&);
};

// One row per response kind. The test feeds all three the same input and expects identical blocks
// that differ only in the root element.
const BlockWriters kBlockWriters[] = {
    {"ReplicatedDevices", outputXmlInitiatorGroupsForDiscoverDevices,
     outputXmlStoragePortsForDiscoverDevices},
    {"FailoverResults", outputXmlInitiatorGroupsForFailover, outputXmlStoragePortsForFailover},
    {"TestFailoverStartResults", outputXmlInitiatorGroupsForTestFailoverStart,
     outputXmlStoragePortsForTestFailoverStart},
};

// Points g_outputDoc at a local document for each test and restores the saved pointer in TearDown,
// so later code writes to the document it had before. The base SetUp runs first, so g_errorCode is
// already cleared.
class ResponseBlocks : public DiscoveryPortsTest {
protected:
    void SetUp() override {
        DiscoveryPortsTest::SetUp();
        m_saved = g_outputDoc;
        g_outputDoc = &m_doc;
        ASSERT_TRUE(m_doc.LoadXML(emptyResponseTemplate()));
    }
    void TearDown() override {
        g_outputDoc = m_saved;
        DiscoveryPortsTest::TearDown();
    }
    // Builds the whole expected document: a Response element in SRA_RESPONSE_NAMESPACE wrapped
    // around the given inner XML.
    std::string response(const std::string& inner) const {
        return std::string("<Response xmlns=\"") + SRA_RESPONSE_NAMESPACE + "\">" + inner +
               "</Response>";
    }
    CXmlDocumentWrapper m_doc;
    CXmlDocumentWrapper* m_saved = nullptr;
};

// Groups listed FC, iSCSI, FC: every group with its initiators; the array's
// FC ports once, at the first FC group, then the iSCSI target; the second FC
// group adds no port. Each response root gets the same blocks.
TEST_F(ResponseBlocks, FcPortsOnceThenEachIscsiTarget) {
    // Each WwpnInfo is brace-initialized with only its Wwpn text.
    const std::vector<WwpnInfo> fc1 = {{"10:00:00:00:00:00:00:01"}, {"10:00:00:00:00:00:00:02"}};
    const std::vector<WwpnInfo> is1 = {{"iqn.1998-01.com.host:node1"}};
    const std::vector<WwpnInfo> fc2 = {{"10:00:00:00:00:00:00:03"}};
    // The fields are name, iSCSI target (empty for FC groups), type and a pointer to the
    // initiators. The pointers refer to these local vectors, which must outlive the writer calls.
    std::vector<InitiatorGroupInfo> groups(3);
    groups[0] = {"LX_fc1", "", LDSET_TYPE_FC, &fc1};
    groups[1] = {"WN_is1", "iqn.t1", LDSET_TYPE_ISCSI, &is1};
    groups[2] = {"LX_fc2", "", LDSET_TYPE_FC, &fc2};
    const std::vector<WwpnInfo> ports = {{"21:00:00:00:00:00:00:01"}, {"21:00:00:00:00:00:00:aB"}};
    for (const BlockWriters& w : kBlockWriters) {
        // Reloads the empty template on each pass, so each writer pair starts clean instead of
        // adding to the previous root's blocks.
        ASSERT_TRUE(m_doc.LoadXML(emptyResponseTemplate()));
        ASSERT_EQ(w.groups(groups, 3), 0) << w.root;
        ASSERT_EQ(w.ports(groups, 3, ports), 0) << w.root;
        const std::string root = w.root;
        const std::string expected = response(
            "<" + root +
            "><InitiatorGroups>"
            "<InitiatorGroup id=\"LX_fc1\"><Initiator id=\"10:00:00:00:00:00:00:01\" type=\"FC\"/>"
            "<Initiator id=\"10:00:00:00:00:00:00:02\" type=\"FC\"/></InitiatorGroup>"
            "<InitiatorGroup id=\"WN_is1\"><Initiator id=\"iqn.1998-01.com.host:node1\" "
            "type=\"iSCSI\"/></InitiatorGroup>"
            "<InitiatorGroup id=\"LX_fc2\"><Initiator id=\"10:00:00:00:00:00:00:03\" "
            "type=\"FC\"/></InitiatorGroup>"
            "</InitiatorGroups><StoragePorts>"
            "<StoragePort type=\"FC\" id=\"21:00:00:00:00:00:00:01\"/>"
            "<StoragePort type=\"FC\" id=\"21:00:00:00:00:00:00:aB\"/>"
            "<StoragePort type=\"iSCSI\" id=\"iqn.t1\"/>"
            "</StoragePorts></" +
            root + ">");
        // xmlDiff returns an empty string when the documents match. Streaming the root name shows
        // which writer pair failed.
        EXPECT_EQ(testsupport::xmlDiff(expected, m_doc.GetXML()), "") << w.root;
    }
}

// Without groups nothing is written, whatever ports the array has; an FC
// group on an array without host ports adds no port, and the iSCSI target
// after it takes the first position.
TEST_F(ResponseBlocks, PortsFollowTheGroupsOnly) {
    // With a count of 0, neither writer adds anything, even though the array has a port. The
    // document stays a bare Response element.
    const std::vector<WwpnInfo> ports = {{"21:00:00:00:00:00:00:01"}};
    ASSERT_EQ(outputXmlInitiatorGroupsForDiscoverDevices({}, 0), 0);
    ASSERT_EQ(outputXmlStoragePortsForDiscoverDevices({}, 0, ports), 0);
    EXPECT_EQ(testsupport::xmlDiff(response(""), m_doc.GetXML()), "");

    // Both groups share one path list, and only the ports writer is called. The FC group adds
    // nothing because the port list is empty, so the iSCSI target is the only StoragePort. The
    // ReplicatedDevices root still appears without the groups writer having run.
    const std::vector<WwpnInfo> paths = {{"10:00:00:00:00:00:00:01"}};
    std::vector<InitiatorGroupInfo> groups(2);
    groups[0] = {"LX_fc1", "", LDSET_TYPE_FC, &paths};
    groups[1] = {"WN_is1", "iqn.t1", LDSET_TYPE_ISCSI, &paths};
    ASSERT_EQ(outputXmlStoragePortsForDiscoverDevices(groups, 2, {}), 0);
    EXPECT_EQ(testsupport::xmlDiff(response("<ReplicatedDevices><StoragePorts><StoragePort "
                                            "type=\"iSCSI\" id=\"iqn.t1\"/></StoragePorts>"
                                            "</ReplicatedDevices>"),
                                   m_doc.GetXML()),
              "");
}

}  // namespace
