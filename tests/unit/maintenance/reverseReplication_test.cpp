// reverseReplicationMain in process: the request's array identified through
// the listing tools, each device classified, worked and answered; the
// progress lines, the response and the result for each kind of device.
#include <string>
#include <vector>

#include "failover/frame_fixture.h"
#include "reverse_fixture.h"
#include "xmltest.h"

namespace {

using reversetest::ReverseTest;
using reversetest::Tree;
using testsupport::Argv;

const int M6 = MODE_REVERSE_REPLICATION;
const int M7 = MODE_PREPARE_REVERSE_REPLICATION;
// The same argv that the array identification sends, answered once at the start of each row with
// the link listing.
const Argv kLinkQuery = frametest::linkQuery("ArrA");

Argv pairCmd(const char* mv, const char* rv) {
    return {"Vekrc_pair", "-pair", "-mv",    mv,   "-mvflg",  "ld",
            "-rv",        rv,      "-rvflg", "ld", "-iopath", "manager"};
}
// The forced unpair that opens a mode 6 pattern 1 reversal of M to D.
const Argv kUnpairForceRv = {"Vekrc_pair", "-unpair", "-mv",     "M",      "-mvflg",
                             "ld",         "-rv",     "D",       "-rvflg", "ld",
                             "-force",     "rv",      "-iopath", "manager"};
const Argv kReplicate = {"Vekrc_replicate", "-mv", "D",       "-mvflg", "ld",      "-rv",    "M",
                         "-rvflg",          "ld",  "-cpmode", "sync",   "-iopath", "manager"};
Argv addCmd(const char* mv, const char* rv) {
    return {"Vekrc_atg", "-add", "-atg", "G1",     "-mv", mv,        "-mvflg",
            "ld",        "-rv",  rv,     "-rvflg", "ld",  "-iopath", "manager"};
}
const Argv kCreate = {"Vekrc_atg", "-create",        "-atg", "G1",      "-arrayname",
                      "ArrA",      "-linkarrayname", "ArrB", "-iopath", "manager"};

// One device command and its exit status; 1 makes that command fail.
struct Answer {
    Argv argv;
    int status;
};

// The defaults give the plain row that Row starts from; the fields left empty mean no work file,
// no features and no command.
struct HandlerCase {
    const char* what = "";
    int mode = M6;
    Tree tree = reversetest::loneDevice();
    const char* patternIni = "";
    const char* atgIni = "";
    const char* features = "";
    std::vector<std::string> keys = {"(0010)D"};
    std::vector<Answer> answers;  // the device commands, in the order they run
    bool errorCodeSet = false;    // a run error code before the command
    int rc = 0;
    std::vector<std::string> devices;  // "<@id> <Success|Warnings|code>"; empty: no result
    std::vector<std::string> lines;    // progress lines after the time prefix
};

// A row of the handler table. It starts as a request for (0010)D alone on
// this array, without work files or features, that runs no device command,
// returns 0 and answers nothing; each setter names what the row changes.
class Row {
public:
    // The setters can be chained in any order. Each overwrites one field, so a field set twice
    // keeps the last value.
    Row(const char* what, int mode) {
        m_case.what = what;
        m_case.mode = mode;
    }
    Row& tree(Tree t) {
        m_case.tree = std::move(t);
        return *this;
    }
    Row& patternIni(const char* text) {
        m_case.patternIni = text;
        return *this;
    }
    Row& atgIni(const char* text) {
        m_case.atgIni = text;
        return *this;
    }
    Row& features(const char* xml) {
        m_case.features = xml;
        return *this;
    }
    Row& keys(std::vector<std::string> k) {
        m_case.keys = std::move(k);
        return *this;
    }
    Row& runs(std::vector<Answer> commands) {
        m_case.answers = std::move(commands);
        return *this;
    }
    Row& errorCodeSet() {
        m_case.errorCodeSet = true;
        return *this;
    }
    Row& returns(int rc) {
        m_case.rc = rc;
        return *this;
    }
    Row& devices(std::vector<std::string> d) {
        m_case.devices = std::move(d);
        return *this;
    }
    Row& lines(std::vector<std::string> l) {
        m_case.lines = std::move(l);
        return *this;
    }
    // The implicit conversion lets a chain of Row calls stand directly as an element of the
    // HandlerCase vector.
    operator HandlerCase() const { return m_case; }

private:
    HandlerCase m_case;
};

// G1 holds two pairs. A request naming only (0010)D leaves the group incomplete (code 2012);
// naming both lets the group run.
const char* const kTwoPairGroup =
    "[ATGList]\ncount=1\nATGName_0=G1\n[G1]\ncount=2\npair_0=M D\npair_1=M2 D2\n";
const char* const kPattern4 = "<ExtendPattern><Pattern4>true</Pattern4></ExtendPattern>";

const std::vector<HandlerCase>& handlerCases() {
    using reversetest::deviceOnTop;
    using reversetest::otherOnTop;
    using reversetest::outsidePrimary;
    using reversetest::pattern4Tree;
    using reversetest::remoteReplica;
    // Rows without lines() expect no progress output at all, and rows without devices() expect no
    // Device element.
    static const std::vector<HandlerCase> cases = {
        Row("pattern 4 is refused whatever its switch says", M6)
            .tree(pattern4Tree())
            .features(kPattern4)
            .devices({"(0010)D 2015"}),
        Row("mode 6, a device already on top: three lines with .001", M6)
            .tree(deviceOnTop())
            .devices({"(0010)D Success"})
            .lines({"Commence: Reversing replication of [(0010)D.001] on array [ArrA] for "
                    "reverseReplication request",
                    "->This devices [(0010)D]  has been executed, so does not any action",
                    "Complete: Reversing replication of [(0010)D.001] on array [ArrA] for "
                    "reverseReplication request is now COMPLETE"}),
        Row("mode 7, a device whose top volume is another one", M7)
            .tree(otherOnTop())
            .devices({"(0010)D Success"})
            .lines({"Commence: Pre-Reverse replication of [(0010)D] on array [ArrA] for "
                    "prepareReverseReplication request",
                    "->This devices [(0010)D]  has been executed, so does not any action",
                    "Complete: Pre-Reverse replication of [(0010)D] on array [ArrA] for "
                    "prepareReverseReplication request is now COMPLETE"}),
        Row("mode 6, pattern 1 reversed", M6)
            .tree(outsidePrimary())
            .runs({{kUnpairForceRv, 0}, {pairCmd("D", "M"), 0}, {kReplicate, 0}})
            .devices({"(0010)D Success"})
            .lines({"->Replication session [(0010)D.001] to target [(0010)D] is destroyed.",
                    "->Replication session [(0010)D] to target [(0010)D.001] is created.",
                    "Complete: Reversing replication of [(0010)D] on array [ArrA] for "
                    "reverseReplication request is now COMPLETE"}),
        Row("mode 6, pattern 1 with a failing unpair: 2009, the command succeeds", M6)
            .tree(outsidePrimary())
            .runs({{kUnpairForceRv, 1}})
            .devices({"(0010)D 2009"})
            .lines({"->Replication session [(0010)D.001] to target [(0010)D] is destroyed.",
                    "->Replication session [(0010)D] to target [(0010)D.001] is created.",
                    "->Replication session [(0010)D] send command error",
                    "Complete: Reversing replication of [(0010)D] on array [ArrA] for "
                    "reverseReplication request is now COMPLETE"}),
        Row("a failing sequence with the run's error code set ends the command", M6)
            .tree(outsidePrimary())
            .runs({{kUnpairForceRv, 1}})
            .errorCodeSet()
            .returns(1)
            .lines({"->Replication session [(0010)D.001] to target [(0010)D] is destroyed.",
                    "->Replication session [(0010)D] to target [(0010)D.001] is created.",
                    "->Replication session [(0010)D] send command error",
                    "Complete: Reversing replication of [(0010)D] on array [ArrA] for "
                    "reverseReplication request is now COMPLETE"}),
        Row("unclassified devices: 2009, or 2005 without LD number", M6)
            .tree({{{"D", 'A', 0x10}, {"E", 'A', 0x11}}, {}, {}})
            .keys({"(0010)D", "E"})
            .devices({"(0010)D 2009", "E 2005"}),
        Row("a group not whole in the request: 2012 and no command", M6)
            .atgIni(kTwoPairGroup)
            .devices({"(0010)D 2012"}),
        Row("a member failing before the count: the group never starts, all 2011", M6)
            .tree({{{"D", 'A', 0x10}, {"D2", 'A', 0x11}}, {}, {}})
            .atgIni(kTwoPairGroup)
            .keys({"(0010)D", "(0011)D2"})
            .runs({{pairCmd("D", "M"), 0},
                   {kLinkQuery, 0},
                   {kCreate, 0},
                   {addCmd("D", "M"), 0},
                   {pairCmd("D2", "M2"), 1}})
            .devices({"(0010)D 2011", "(0011)D2 2011"}),
        Row("mode 6, pattern 2 answers the request device, LD3 of the stored chain", M6)
            .patternIni("[D]\nLD1=(0001)P\nLD2=(0002)L2\nLD3=(0010)D\nLD4=(0011)L4\n")
            .keys({"D"})
            .runs({{pairCmd("L4", "P"), 0},
                   {{"Vekrc_replicate", "-mv", "L4", "-mvflg", "ld", "-rv", "P", "-rvflg", "ld",
                     "-cpmode", "bg", "-iopath", "manager"},
                    0}})
            .devices({"(0010)D Success"}),
        Row("mode 7, pattern 1 torn down", M7)
            .tree(remoteReplica())
            .runs({{{"Vekrc_separate", "-mv", "D", "-mvflg", "ld", "-rv", "R", "-rvflg", "ld",
                     "-force", "mv", "-iopath", "manager"},
                    0},
                   {{"Vekrc_pair", "-unpair", "-mv", "D", "-mvflg", "ld", "-rv", "R", "-rvflg",
                     "ld", "-force", "mv", "-iopath", "manager"},
                    0}})
            .devices({"(0010)D Success"})
            .lines({"->Replication session [(0010)D] to target [(0020)R] is terminated.",
                    "Complete: Pre-Reverse replication of [(0010)D] on array [ArrA] for "
                    "prepareReverseReplication request is now COMPLETE"}),
    };
    return cases;
}

// Progress lines without their time and level prefix.
std::vector<std::string> progressLines(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(pos, end - pos);
        const std::size_t mark = line.find("[verbose] ");
        if (mark != std::string::npos) lines.push_back(line.substr(mark + 10));
        pos = end + 1;
    }
    return lines;
}

// The Device elements of the response as "<@id> <outcome>".
std::vector<std::string> answeredDevices(const std::string& xml, int mode) {
    // An unparsable response or a missing Devices element gives an empty list, the same as a
    // response that answers nothing. Error is checked last, so its code wins over Success or
    // Warnings, and a device with none of the three gets an empty outcome.
    std::vector<std::string> out;
    const auto doc = testsupport::parseXml(xml);
    if (!doc) return out;
    const testsupport::XmlElement* devices = testsupport::elementAt(
        *doc, mode == M6 ? "/Response/ReverseReplicationResults/Devices"
                         : "/Response/PrepareReverseReplicationResults/Devices");
    if (devices == nullptr) return out;
    for (const testsupport::XmlElement* d : devices->childrenNamed("Device")) {
        std::string outcome;
        if (d->child("Success")) outcome = "Success";
        if (d->child("Warnings")) outcome = "Warnings";
        if (const testsupport::XmlElement* e = d->child("Error"))
            outcome = e->attribute("code").value_or("?");
        out.push_back(d->attribute("id").value_or("?") + " " + outcome);
    }
    return out;
}

class HandlerTable : public ReverseTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(HandlerTable, AnswersEachDevice) {
    const HandlerCase& c = GetParam();
    world(c.tree);
    features(c.features);
    if (*c.patternIni) workFile("pattern.ini", c.patternIni);
    if (*c.atgIni) workFile("atg.ini", c.atgIni);
    request(c.mode, c.keys, storagefake::saaOf('B'));
    // The array listing and ArrA's detail identify the request's array through its SAA.
    fake->on({"Vekview", "-d"}, 0, frametest::arrayList({"ArrA"}));
    fake->on({"Vekview", "-d", "ArrA"}, 0,
             frametest::arrayDetail("ArrA", storagefake::saaOf('A'), "0000000123456701"));
    fake->on(
        kLinkQuery, 0,
        frametest::linkList("ArrA", storagefake::saaOf('A'), {{"ArrB", storagefake::saaOf('B')}}));
    // Mode 7 sends one more identification-time command, the export, which is answered empty here.
    if (c.mode == M7) answerEmptyExport();
    std::vector<Argv> expected;
    for (const Answer& a : c.answers) {
        // The link query keeps the listing answer set above; it is still expected in order among
        // the device commands.
        if (a.argv != kLinkQuery) fake->on(a.argv, a.status);
        expected.push_back(a.argv);
    }
    // Set before the run, so a failing sequence ends the whole command with 1 and answers no
    // device.
    if (c.errorCodeSet) setErrorCode(ERR_VEKRC);

    testing::internal::CaptureStdout();
    const int rc = reverseReplicationMain(c.mode);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(answeredDevices(responseXml(), c.mode), c.devices);
    EXPECT_EQ(progressLines(out), c.lines);
    // The device commands, after the array identification and (mode 7) the export.
    std::vector<Argv> ran = fake->commands();
    // Three identification commands come first, plus the export in mode 7. min keeps the erase
    // within the commands that ran, so a run that stopped early still reaches the comparison.
    const std::size_t skip = c.mode == M7 ? 4 : 3;
    ran.erase(ran.begin(), ran.begin() + static_cast<std::ptrdiff_t>(std::min(skip, ran.size())));
    EXPECT_EQ(ran, expected);
}

INSTANTIATE_TEST_SUITE_P(Reverse, HandlerTable, ::testing::ValuesIn(handlerCases()),
                         [](const ::testing::TestParamInfo<HandlerCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

// A response that cannot be written fails the writer (the frame then
// answers with the error response); so does a write refused midway.
TEST_F(ReverseTest, FailedWriteFailsTheWriter) {
    // One pattern-less device, written into a default-built document that, as the comment above
    // says, cannot be written.
    ArrayInfo info;
    info.LDCount = 1;
    info.LdInfo.push_back(frametest::chain({"0010|D"}));
    ArrayInfo keys;
    CXmlDocumentWrapper invalid;
    g_outputDoc = &invalid;
    EXPECT_EQ(outputXMLReverse(info, keys, M6), 1);
    ArrayInfo none;
    EXPECT_EQ(outputXMLReverse(none, keys, M7), 1);
    // Pointing back at the fixture's output shows that the same empty mode 7 input writes, and
    // that the failures came from the document.
    g_outputDoc = &output;
    EXPECT_EQ(outputXMLReverse(none, keys, M7), 0);
    EXPECT_NE(responseXml().find("PrepareReverseReplicationResults"), std::string::npos);
}

// Records the writer meets that no sequence leaves behind: a cascade cut
// short names the request's key with 2009; an unknown status gets the
// pattern's default code.
TEST_F(ReverseTest, WriterAnswersDamagedRecordsWithTheDefaultCode) {
    // Three records, answered under the ids of the keys at the same index. The pattern 2 chain
    // ends at L2, the pattern 3 replica carries status 5, and the pattern 1 record has no LD2.
    ArrayInfo info;
    info.LDCount = 3;
    info.LdInfo.resize(3);
    LDInfo& cut = info.LdInfo[0] = frametest::chain({"|P", "|L2"});
    cut.PatternType = 2;
    LDInfo& odd = info.LdInfo[1] = frametest::chain({"|M", "|E"});
    odd.PatternType = 3;
    odd.RVInfo->Status = 5;
    LDInfo& noLd2 = info.LdInfo[2] = frametest::chain({"0012|F"});
    noLd2.PatternType = 1;
    ArrayInfo keys;
    keys.LDCount = 3;
    for (const char* key : {"0010|D", "0011|E", "0012|F"})
        keys.LdInfo.push_back(frametest::chain({key}));
    ASSERT_EQ(outputXMLReverse(info, keys, M6), 0);
    // The cut cascade and the record with no LD2 get 2009, and the unknown status gets 2011.
    EXPECT_EQ(answeredDevices(responseXml(), M6),
              (std::vector<std::string>{"(0010)D 2009", "(0011)E 2011", "(0012)F 2009"}));
}

}  // namespace
