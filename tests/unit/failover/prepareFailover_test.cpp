// The prepareFailover response writer: the element written for each device
// outcome, names taken from the request keys, and a failed write failing the
// command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_fixture.h"

namespace {

// The helpers read the response that the writer under test produced. `at` returns the text of a
// node under the SourceDevices path, or "<absent>" when the node is missing, so a missing Error
// code compares like any other string.
class PrepareFailoverWriter : public frametest::FrameTest {
protected:
    std::string at(const std::string& tail) const {
        const CXmlNodeWrapper n = output.GetDocumentElement().FindNode(
            "/Response/PrepareFailoverResults/SourceDevices/" + tail);
        return n.IsValid() ? n.GetText() : "<absent>";
    }
    // `has` checks only whether a node is present; the Success element is checked this way because
    // it has no text to compare.
    bool has(const std::string& tail) const {
        return output.GetDocumentElement()
            .FindNode("/Response/PrepareFailoverResults/SourceDevices/" + tail)
            .IsValid();
    }
};

// Each row gives the LDInfo fields to set for one device, whether the device gets an RVInfo, and
// the id and error code the writer is expected to report. A code of 0 means a Success element and
// no Error element.
struct Row {
    const char* what;
    std::string ldn, name;
    int pattern, status;
    bool chain;
    std::string id;  // expected @id
    int code;        // expected Error/@code, 0 for Success
};

TEST_F(PrepareFailoverWriter, OneElementPerDeviceByPatternAndStatus) {
    // Pattern 1 gives Success whatever its status, but pattern 3 with status 1 gives Error 2011.
    // The last row has an empty LDN, and its expected id is the bare name "vol01" with no "(LDN)"
    // prefix in front.
    const std::vector<Row> rows = {
        {"pattern 1", "0100", "p1", 1, 0, true, "(0100)p1", 0},
        {"pattern 1 whatever its status", "0101", "p1b", 1, 1, true, "(0101)p1b", 0},
        {"pattern 2", "0102", "p2", 2, 0, false, "(0102)p2", 0},
        {"pattern 3 done", "0103", "p3", 3, 0, true, "(0103)p3", 0},
        {"pattern 3 failed", "0104", "p3f", 3, 1, true, "(0104)p3f", 2011},
        {"pattern 5 failed without replica", "0105", "p5f", 5, 1, false, "(0105)p5f", 2011},
        {"pattern 5 done", "0106", "p5", 5, 0, true, "(0106)p5", 0},
        {"pattern 4 refused", "0107", "p4r", 4, 2015, false, "(0107)p4r", 2015},
        {"pattern 4 done", "0108", "p4", 4, 0, false, "(0108)p4", 0},
        {"no longer the top volume", "0109", "pv", 3, 127, false, "(0109)pv", 0},
        {"never classified", "010a", "u", 0, 0, false, "(010a)u", 2009},
        {"a key that did not split", "", "vol01", 0, 0, false, "vol01", 2005},
    };
    ArrayInfo info, names;
    for (const Row& r : rows) {
        LDInfo ld;
        ld.LDN = r.ldn;
        ld.LDName = r.name;
        ld.PatternType = r.pattern;
        ld.Status = r.status;
        // Only rows marked chain get an RVInfo, so the failed pattern 5 row is checked without
        // one.
        if (r.chain) ld.RVInfo = std::make_unique<LDInfo>();
        info.LdInfo.push_back(std::move(ld));
    }
    // The writer is given the count apart from the vector, so LDCount is set here from the number
    // of rows.
    info.LDCount = static_cast<int>(rows.size());
    // The names list is built from these same devices, so each id here carries the device's own
    // name. The next test gives the names list a different name.
    fillXMLFileLDInfo(info.LdInfo, info.LDCount, names);
    ASSERT_EQ(outputXMLPrepareFailover(&info, &names), 0);
    // SourceDevice[i] is compared with row i, so the elements must come out in input order.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.what);
        const std::string dev = "SourceDevice[" + std::to_string(i) + "]";
        EXPECT_EQ(at(dev + "/@id"), r.id);
        EXPECT_EQ(has(dev + "/Success"), r.code == 0);
        EXPECT_EQ(at(dev + "/Error/@code"), r.code == 0 ? "<absent>" : std::to_string(r.code));
    }
    // The index one past the last row must be absent, so the writer writes one element per device
    // and no more.
    EXPECT_FALSE(has("SourceDevice[" + std::to_string(rows.size()) + "]"));
    EXPECT_NE(traceText().find("outputXMLPreFailover() PrepareFailover start"), std::string::npos);
}

// The device's LDName is "p1", but the names list holds "asked" for the same LDN. The expected id
// "(0100)asked" shows that the writer takes the name from the names list.
TEST_F(PrepareFailoverWriter, NamesComeFromTheRequestKeys) {
    ArrayInfo info, names;
    info.LdInfo.resize(1);
    info.LdInfo[0].LDN = "0100";
    info.LdInfo[0].LDName = "p1";
    info.LdInfo[0].PatternType = 1;
    info.LDCount = 1;
    names.LdInfo.resize(1);
    names.LdInfo[0].LDN = "0100";
    names.LdInfo[0].LDName = "asked";
    names.LDCount = 1;
    ASSERT_EQ(outputXMLPrepareFailover(&info, &names), 0);
    EXPECT_EQ(at("SourceDevice[0]/@id"), "(0100)asked");
}

TEST_F(PrepareFailoverWriter, FailuresFailTheWriter) {
    ArrayInfo info, names, empty;
    info.LdInfo.resize(2);
    info.LdInfo[0].LDN = "0100";
    info.LdInfo[0].LDName = "p1";
    info.LdInfo[0].PatternType = 1;
    info.LdInfo[1] = LDInfo{};
    info.LDCount = 2;
    fillXMLFileLDInfo(info.LdInfo, 2, names);
    // A null pointer for either argument, or an ArrayInfo with no devices on either side, must
    // return 1.
    EXPECT_EQ(outputXMLPrepareFailover(nullptr, &names), 1);
    EXPECT_EQ(outputXMLPrepareFailover(&info, nullptr), 1);
    EXPECT_EQ(outputXMLPrepareFailover(&empty, &names), 1);
    EXPECT_EQ(outputXMLPrepareFailover(&info, &empty), 1);
    // Only the two null cases are checked for their own trace lines.
    const std::string trace = traceText();
    EXPECT_NE(trace.find("Error: InputInfo Point is null"), std::string::npos);
    EXPECT_NE(trace.find("Error: LDlist Point is null"), std::string::npos);

    // A write that fails: no document to write into.
    g_outputDoc = nullptr;
    // With the global output document cleared, the first attribute the writer sets fails. The
    // trace names the exact path and value, here SourceDevice[0]/@id with "(0100)p1", and the
    // writer returns 1.
    EXPECT_EQ(outputXMLPrepareFailover(&info, &names), 1);
    EXPECT_NE(traceText().find("Error: set xml path(/Response/PrepareFailoverResults/SourceDevices/"
                               "SourceDevice[0]/@id) value((0100)p1)"),
              std::string::npos);
}

}  // namespace
