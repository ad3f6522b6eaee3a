// discoverArrays and discoverDevices run end to end against the simulated
// array: responses compared structurally, progress lines, error order and
// the tool runs behind them.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e.h"
#include "frame/xmlparser.h"
#include "model/hosts_generate.h"
#include "model/state.h"
#include "model/state_io.h"
#include "requests.h"
#include "work_file_damage.h"

namespace {

using e2e::AdapterRun;
using e2e::AdapterTest;

using e2e::SAA1;
using e2e::SAA2;
// Identifier of a third array, passed as the peer in ThirdArrayAsPeerReportsOnlyItsPair.
const std::string SAA3 = "02000000000000000000005E00532C3D4E5F60000000000000000003";
// Configuration path of the pattern 4 switch; setConfig turns it on with "true", and the discovery
// state leaves it off.
const char* const PATTERN4 = "/Config/AdapterCapabilities/Features/ExtendPattern/Pattern4";
// Configuration path of the replication software entry; EmptyVeksvrFailsWith2001BeforeAnyArrayTool
// sets it to an empty string.
const char* const VEKSVR = "/Config/AdapterCapabilities/ReplicationSoftwares/Veksvr";

// Wraps a fragment in the namespaced Response element, so that xmlDiff compares whole responses.
// For example, response("<Arrays/>") gives <Response xmlns="..."><Arrays/></Response>.
std::string response(const std::string& inner) {
    return std::string("<Response xmlns=\"") + SRA_RESPONSE_NAMESPACE + "\">" + inner +
           "</Response>";
}

// Keeps, in their original order, only the progress lines that name the device inside square
// brackets. The bracket requirement means a line mentioning a longer name containing this one does
// not match. Order matters because the results are compared as whole vectors.
std::vector<std::string> linesAbout(const AdapterRun& r, const std::string& device) {
    std::vector<std::string> out;
    for (const std::string& l : r.progressLines()) {
        if (l.find("[" + device + "]") != std::string::npos) out.push_back(l);
    }
    return out;
}

// The exact three lines for a device that is discovered and then rejected. They are compared
// verbatim, so the missing final periods on the last two lines must stay as written.
std::vector<std::string> skipped(const std::string& device) {
    return {"->The device [" + device + "] is discovered.",
            "->The device [" + device + "] configuration is not correct",
            "->The device [" + device + "] will not be reported"};
}

// The exact two lines for a device that is discovered and then reported.
std::vector<std::string> reported(const std::string& device) {
    return {"->The device [" + device + "] is discovered.",
            "->The device [" + device + "] will be reported."};
}

// Fixture adding the shared discovery state, a tmp.ini with targets under test, and a
// discoverDevices call taking the array and peer identifiers.
class DiscoveryTest : public AdapterTest {
protected:
    // Loads the common discovery state from the test data directory. Tests that also call
    // editState do so afterwards, so their edits apply on top of this state.
    void useDiscoveryState() {
        writeState(e2e::readText(std::string(TEST_DATA_DIR) + "/discovery.state"));
    }
    // Array01's two targets a_test (010a) and a_badtime (010b) under test; the
    // section and the first key in other letter cases. The first of two equal
    // names is the one read: a_rw's (0108) empty first entry and the later
    // second Array01 section with a_repl (0109) put neither under test.
    static constexpr const char* kTestFailoverText =
        "[ARRAY01]\n0108=\n010A=0,4,2,0,0,\n0108=0,4,2,0,0,\n010b=0,4,2,0,0,\n"
        "[Array02]\n0200=0,4,2,0,0,\n[array01]\n0109=0,4,2,0,0,\n";
    // The tmp.ini is written in the trace directory, which is where the damaged-file test also
    // plants and removes it.
    void writeTestFailoverFile() { e2e::writeText(traceDir() + "/tmp.ini", kTestFailoverText); }
    AdapterRun discoverDevices(const std::string& arrayId, const std::string& peerId) {
        // The first identifier names the array whose devices are listed; the second names the
        // partner that the pairs must lead to.
        return runCommand("discoverDevices", requests::discoverDevices(arrayId, peerId));
    }
};

// ---- discoverDevices ------------------------------------------------------------------

const char* const ARRAY01_DEVICES = R"(
<ReplicatedDevices>
  <InitiatorGroups>
    <InitiatorGroup id="LX_fc01">
      <Initiator id="10:00:00:00:00:00:00:01" type="FC"/>
      <Initiator id="10:00:00:00:00:00:00:02" type="FC"/>
    </InitiatorGroup>
    <InitiatorGroup id="LX_Long_LD_Set_Name_Of_30_Chars">
      <Initiator id="10:00:00:00:00:00:00:03" type="FC"/>
    </InitiatorGroup>
    <InitiatorGroup id="WN_is01">
      <Initiator id="iqn.1998-01.com.host:node1" type="iSCSI"/>
    </InitiatorGroup>
  </InitiatorGroups>
  <StoragePorts>
    <StoragePort type="FC" id="21:00:00:00:00:00:00:01"/>
    <StoragePort type="FC" id="21:00:00:00:00:00:00:aB"/>
    <StoragePort type="iSCSI" id="iqn.2001-03.jp.vek:array01.is01"/>
  </StoragePorts>
  <SourceDevices>
    <SourceDevice id="(0100)p1src" state="read-write">
      <Name>(0100)p1src</Name>
      <TargetDevice key="(0200)p1tgt"/>
      <Identity>
        <Lun initiatorGroupId="LX_fc01">16</Lun>
        <Lun initiatorGroupId="WN_is01">10</Lun>
      </Identity>
    </SourceDevice>
    <SourceDevice id="(0101)t3src" state="read-write">
      <Name>(0101)t3src</Name>
      <TargetDevice key="(0201)t3tgt"/>
    </SourceDevice>
    <SourceDevice id="(0102)t5src" state="read-write">
      <Name>(0102)t5src</Name>
      <TargetDevice key="(0202)t5tgt"/>
    </SourceDevice>
    <SourceDevice id="(0103)t2ld1" state="read-write">
      <Name>(0103)t2ld1</Name>
      <TargetDevice key="(0203)t2ld3"/>
      <Identity>
        <Lun initiatorGroupId="LX_Long_LD_Set_Name_Of_30_Chars">4660</Lun>
      </Identity>
    </SourceDevice>
  </SourceDevices>
  <TargetDevices>
    <TargetDevice id="(0108)a_rw" key="(0108)a_rw" state="read-write">
      <Name>(0108)a_rw</Name>
      <Identity>
        <Lun initiatorGroupId="LX_fc01">1</Lun>
      </Identity>
    </TargetDevice>
    <TargetDevice key="(0109)a_repl">
      <Name>(0109)a_repl</Name>
    </TargetDevice>
    <TargetDevice key="(010a)a_test">
      <Name>(010a)a_test</Name>
      <Snapshot id="(010a)a_test">
        <Identity>
          <Lun initiatorGroupId="LX_fc01">3</Lun>
          <Lun initiatorGroupId="WN_is01">4</Lun>
        </Identity>
        <RecoveryPoint id="(010a)a_test">
          <Time>2024-05-01T10:20:30.0</Time>
        </RecoveryPoint>
      </Snapshot>
    </TargetDevice>
    <TargetDevice key="(010b)a_badtime">
      <Name>(010b)a_badtime</Name>
      <Snapshot id="(010b)a_badtime">
        <RecoveryPoint id="(010b)a_badtime">
          <Time>2012-01-01T00:00:00.0</Time>
        </RecoveryPoint>
      </Snapshot>
    </TargetDevice>
  </TargetDevices>
</ReplicatedDevices>)";

// Sources of every shape, the three target forms, LUNs in hex and in two
// sets, rejected and unused sets, storage ports, and the skipped LDs.
TEST_F(DiscoveryTest, DevicesOfArrayWithItsPartner) {
    useDiscoveryState();
    writeTestFailoverFile();
    const AdapterRun r = discoverDevices(SAA1, SAA2);
    // The adapter output and response text are streamed only when the run fails, so a failure
    // shows why.
    ASSERT_EQ(r.exitCode, 0) << r.out << r.responseText;
    // xmlDiff returns an empty string when the two documents match structurally, so any difference
    // is printed as the failure message.
    EXPECT_EQ(testsupport::xmlDiff(response(ARRAY01_DEVICES), r.responseText), "");

    const std::vector<std::string> lines = r.progressLines();
    // At least four lines are needed before indexing lines[1], lines[2] and back(); lines[0] is
    // left unchecked.
    ASSERT_GE(lines.size(), 4u);
    // The expected text keeps the spelling "Receving" exactly as the adapter emits it.
    EXPECT_EQ(lines[1], "Receving \"discoverDevices\" command from SRM");
    EXPECT_EQ(lines[2],
              "Commence: discover devices on array [Array01] for discoverDevices request");
    EXPECT_EQ(lines.back(),
              "Complete: discover devices on array [Array01] for discoverDevices request is now "
              "COMPLETE");
    EXPECT_EQ(linesAbout(r, "(0100)p1src"), reported("(0100)p1src"));
    EXPECT_EQ(linesAbout(r, "(010a)a_test"), reported("(010a)a_test"));
    // The local replica of a cascade leads to the PV already reported.
    EXPECT_EQ(linesAbout(r, "(0104)t2ld2"), skipped("(0104)t2ld2"));
    // A pair with a third array, a looped chain, a top volume managed elsewhere.
    for (const char* d : {"(010c)a_third", "(010d)lp1", "(010e)lp2", "(010f)a_out"}) {
        EXPECT_EQ(linesAbout(r, d), skipped(d)) << d;
    }
    // Pattern 4 with the switch off: discovered, then only a trace notice.
    for (const char* d : {"(0105)t4ld1", "(0106)t4ext", "(0107)t4ld2"}) {
        EXPECT_EQ(linesAbout(r, d),
                  std::vector<std::string>{std::string("->The device [") + d + "] is discovered."});
    }
    EXPECT_TRUE(
        r.traceHas("Notice: The LD(t4ld1) is pattern4, but pattern4 feature is not support."));
    // This device gets no progress line at all, not even the "is discovered" one.
    EXPECT_TRUE(linesAbout(r, "(0110)iv01").empty());

    // The tools run once per array, director and LD set, never per device.
    const std::vector<std::string> expectedRuns = {
        "Vekdrd -ver",
        "Vekrc_arrayinfo -ver",
        "Vekview -d",
        "Vekview -d Array01",
        "Vekview -d Array02",
        "Vekview -d Array03",
        "Vekrc_ldlist -cr -iopath manager",
        "Vekrc_ldlist -de Array01 -iopath manager",
        "Vekview -c Array01",
        "Vekview -cn Array01 HD 00h",
        "Vekview -cn Array01 HD 01h",
        "Vekview -a Array01",
        "Vekview -ac Array01 LX:fc01",
        "Vekview -ac Array01 LX:fc02",
        "Vekview -ac Array01 LX:badpath",
        "Vekview -ac Array01 LX:Long_LD_Set_Name_Of_30_Chars",
        "Vekview -ac Array01 WN:is01",
        "Vekview -ac Array01 WN:multi",
    };
    EXPECT_EQ(r.toolRuns(), expectedRuns);
}

// A tmp.ini that cannot be read whole (cut short, a link, a FIFO, a folder,
// over the bound) puts no target under test, not even the entries of its
// whole lines, and the trace names the file and why; one behind a byte order
// mark reads as usual and an emptied one records nothing.
TEST_F(DiscoveryTest, DamagedTestFailoverFilePutsNoTargetUnderTest) {
    useDiscoveryState();
    // Each damage case runs in isolation; SCOPED_TRACE tags any failure with that case's
    // description.
    for (const testsupport::WorkFileDamage& d : testsupport::workFileDamages()) {
        SCOPED_TRACE(d.what);
        const std::string path = traceDir() + "/tmp.ini";
        // remove_all is used because one damage case leaves a folder at this path.
        std::filesystem::remove_all(path);
        // Old trace files are deleted so that traceHas only sees what this iteration's run wrote.
        for (const char* trc : {"/Veksra0.trc", "/Veksra1.trc"})
            std::filesystem::remove(traceDir() + trc);
        d.plant(path, kTestFailoverText);
        const AdapterRun r = discoverDevices(SAA1, SAA2);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.responseText;
        // Targets go under test only when the file was read and was not emptied. A byte order
        // mark, for example, leaves both flags false.
        const bool underTest = !d.refused && !d.emptied;
        // Element indexes in these paths count from zero. In ARRAY01_DEVICES, TargetDevice[0] is
        // a_rw, [1] is a_repl and [2] is a_test.
        EXPECT_EQ(r.value("/Response/ReplicatedDevices/TargetDevices/TargetDevice[2]/Snapshot/@id")
                      .value_or(""),
                  underTest ? "(010a)a_test" : "");
        // No Snapshot element appears anywhere unless the file was read. Both a_test and a_badtime
        // get their snapshots only from tmp.ini.
        EXPECT_EQ(r.responseText.find("<Snapshot") != std::string::npos, underTest);
        // The "tmp.ini is " notice appears in the trace exactly for refused files. An emptied file
        // leaves no such notice.
        EXPECT_EQ(r.traceHas("tmp.ini is "), d.refused);
        std::filesystem::remove_all(path);
        // The link case leaves its target file behind, so that file is removed too before the next
        // iteration.
        std::filesystem::remove_all(testsupport::linkTarget(path));
    }
}

TEST_F(DiscoveryTest, PatternFourWithTheSwitchOnIsReportedOnce) {
    useDiscoveryState();
    // Turning the switch on makes the first LD of the pattern 4 chain reportable. The other two
    // LDs in the chain are then skipped instead of only being discovered.
    setConfig(PATTERN4, "true");
    const AdapterRun r = discoverDevices(SAA1, SAA2);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(linesAbout(r, "(0105)t4ld1"), reported("(0105)t4ld1"));
    EXPECT_EQ(linesAbout(r, "(0106)t4ext"), skipped("(0106)t4ext"));
    EXPECT_EQ(linesAbout(r, "(0107)t4ld2"), skipped("(0107)t4ld2"));
    // Counting from zero, sources [0] to [3] are the four Array01 sources shown in
    // ARRAY01_DEVICES, so the pattern 4 source comes fifth.
    const char* const base = "/Response/ReplicatedDevices/SourceDevices/SourceDevice[4]";
    EXPECT_EQ(r.value(std::string(base) + "/@id"), "(0105)t4ld1");
    EXPECT_EQ(r.value(std::string(base) + "/TargetDevice/@key"), "(0205)t4ld3");
    // Only one source is added for the chain; there is no sixth source.
    EXPECT_EQ(r.value("/Response/ReplicatedDevices/SourceDevices/SourceDevice[5]/@id"),
              std::nullopt);
    // With the switch on, the "not support" notice seen in the first test no longer appears.
    EXPECT_FALSE(r.traceHas("is pattern4, but pattern4 feature is not support"));
}

const char* const ARRAY02_DEVICES = R"(
<ReplicatedDevices>
  <TargetDevices>
    <TargetDevice key="(0200)p1tgt">
      <Name>(0200)p1tgt</Name>
      <Snapshot id="(0200)p1tgt">
        <RecoveryPoint id="(0200)p1tgt">
          <Time>2024-05-01T10:00:00.0</Time>
        </RecoveryPoint>
      </Snapshot>
    </TargetDevice>
    <TargetDevice key="(0201)t3tgt">
      <Name>(0201)t3tgt</Name>
    </TargetDevice>
    <TargetDevice key="(0202)t5tgt">
      <Name>(0202)t5tgt</Name>
    </TargetDevice>
    <TargetDevice key="(0203)t2ld3">
      <Name>(0203)t2ld3</Name>
    </TargetDevice>
  </TargetDevices>
  <SourceDevices>
    <SourceDevice id="(0207)b_rw" state="read-write">
      <Name>(0207)b_rw</Name>
      <TargetDevice key="(0108)a_rw"/>
    </SourceDevice>
    <SourceDevice id="(0208)b_repl" state="read-write">
      <Name>(0208)b_repl</Name>
      <TargetDevice key="(0109)a_repl"/>
    </SourceDevice>
    <SourceDevice id="(0209)b_test" state="read-write">
      <Name>(0209)b_test</Name>
      <TargetDevice key="(010a)a_test"/>
    </SourceDevice>
    <SourceDevice id="(020a)b_badtime" state="read-write">
      <Name>(020a)b_badtime</Name>
      <TargetDevice key="(010b)a_badtime"/>
    </SourceDevice>
  </SourceDevices>
</ReplicatedDevices>)";

// Run for the partner with the identifiers swapped, the same pairs appear
// from the other side; Array02 has no LD sets, so no groups and no ports.
// The first reported device is a target, so TargetDevices comes first.
TEST_F(DiscoveryTest, SwappedIdentifiersShowThePairsFromThePartner) {
    useDiscoveryState();
    writeTestFailoverFile();
    // The arguments are swapped compared with DevicesOfArrayWithItsPartner, so Array02 is the
    // listed array and Array01 is the partner.
    const AdapterRun r = discoverDevices(SAA2, SAA1);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(testsupport::xmlDiff(response(ARRAY02_DEVICES), r.responseText), "");
    EXPECT_EQ(linesAbout(r, "(0204)t2ld4"), skipped("(0204)t2ld4"));
    EXPECT_EQ(linesAbout(r, "(020b)lp3"), skipped("(020b)lp3"));
}

TEST_F(DiscoveryTest, ThirdArrayAsPeerReportsOnlyItsPair) {
    useDiscoveryState();
    // With Array03 as the peer, only pairs leading to Array03 qualify. Pairs with Array02 are then
    // skipped.
    const AdapterRun r = discoverDevices(SAA1, SAA3);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(linesAbout(r, "(010c)a_third"), reported("(010c)a_third"));
    EXPECT_EQ(linesAbout(r, "(0100)p1src"), skipped("(0100)p1src"));
    const auto* devices =
        testsupport::elementAt(*r.response, "/Response/ReplicatedDevices/SourceDevices");
    ASSERT_NE(devices, nullptr);
    // Exactly one source device is present: the pair with the third array.
    ASSERT_EQ(devices->children.size(), 1u);
    EXPECT_EQ(devices->children[0].attribute("id"), "(010c)a_third");
    EXPECT_EQ(r.value("/Response/ReplicatedDevices/SourceDevices/SourceDevice/TargetDevice/@key"),
              "(0300)c_rv");
    // Array01 has no reported target devices here, so TargetDevices has no TargetDevice child.
    EXPECT_EQ(r.value("/Response/ReplicatedDevices/TargetDevices/TargetDevice/@key"), std::nullopt);
    // No set presents the device: no group, no port, no LUN.
    EXPECT_EQ(r.value("/Response/ReplicatedDevices/InitiatorGroups/InitiatorGroup/@id"),
              std::nullopt);
    EXPECT_EQ(r.value("/Response/ReplicatedDevices/StoragePorts/StoragePort/@id"), std::nullopt);
}

// One request that must be refused with 2005, and how many tool runs happen before the refusal.
struct RequestErrorCase {
    const char* what;
    std::string arrayId;
    std::string peerId;
    int toolRuns;  // tool processes after the two version checks
};

// Parameterised over RequestErrorCase, reusing the discovery state and the request helper.
class DiscoveryRequestErrors : public DiscoveryTest,
                               public ::testing::WithParamInterface<RequestErrorCase> {};

TEST_P(DiscoveryRequestErrors, AnswerWith2005) {
    const RequestErrorCase& c = GetParam();
    useDiscoveryState();
    const AdapterRun r = discoverDevices(c.arrayId, c.peerId);
    // Exit code 1 with error 2005, and no Commence line, so the refusal happens before any
    // discovery starts.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errorCode(), 2005);
    EXPECT_EQ(r.out.find("Commence:"), std::string::npos);
    // Two version checks plus the case's own count. For example, a lower-case identifier gives 2 +
    // 4 = 6 runs, while a missing identifier stops after the two version checks.
    EXPECT_EQ(static_cast<int>(r.toolRuns().size()), 2 + c.toolRuns);
}

// Each character is cast through unsigned char before std::tolower, as that function requires for
// values outside the char range.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    return s;
}

// A lower-cased identifier is not accepted, so the identifier comparison is case sensitive.
// Appending "0" to SAA2 gives an identifier no array has. Empty identifiers are refused before any
// array tool runs.
INSTANTIATE_TEST_SUITE_P(Requests, DiscoveryRequestErrors,
                         ::testing::Values(RequestErrorCase{"array id in lower case", lower(SAA1),
                                                            SAA2, 4},
                                           RequestErrorCase{"unknown array", SAA2 + "0", SAA1, 4},
                                           RequestErrorCase{"no array id", "", SAA2, 0},
                                           RequestErrorCase{"no peer id", SAA1, "", 0}));

TEST_F(DiscoveryTest, NoUsableArrayEndsWithExitTwoAnd2008) {
    // No state is written before the call, so the run sees the state the base fixture provides.
    const AdapterRun r = discoverDevices(SAA1, SAA2);  // the empty state lists no array
    // Unlike the 2005 cases, this failure uses exit code 2.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.errorCode(), 2008);
    EXPECT_EQ(r.out.find("Commence:"), std::string::npos);
}

TEST_F(DiscoveryTest, NoReportableDeviceFailsWith2006AfterTheCompleteLine) {
    // Builds two linked arrays and one LD on Array01 that has no pair, so Array01 has nothing to
    // report.
    editState([](veksim::State& s) {
        veksim::Array a;
        a.name = "Array01";
        a.saa = SAA1;
        a.serial = "0000000123456701";
        a.product = "E100";
        a.wwn = "2000005E00532C01";
        a.vendor = "VEKSTOR";
        s.arrays.push_back(a);
        // The same Array object is reused, so Array02 keeps the serial, product, wwn and vendor
        // set above; only its name and identifier change.
        a.name = "Array02";
        a.saa = SAA2;
        s.arrays.push_back(a);
        s.links.push_back(veksim::Link{"Array01", "Array02"});
        veksim::LogicalDisk ld;
        ld.array = "Array01";
        ld.ldn = 0x10;
        ld.name = "alone";
        s.lds.push_back(ld);
    });
    const AdapterRun r = discoverDevices(SAA1, SAA2);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errorCode(), 2006);
    const std::vector<std::string> lines = r.progressLines();
    ASSERT_FALSE(lines.empty());
    // Error 2006 is raised only after the Complete line has been printed, unlike 2005 and 2008,
    // which stop before Commence.
    EXPECT_EQ(lines.back(),
              "Complete: discover devices on array [Array01] for discoverDevices request is now "
              "COMPLETE");
    EXPECT_TRUE(r.traceHas("Error: Devices's ld count is 0"));
}

TEST_F(DiscoveryTest, FailedLdSetListingFailsWith2008) {
    useDiscoveryState();
    editState([](veksim::State& s) {
        // The fault on Vekview with -a makes the LD set listing fail. The first test shows this
        // listing as "Vekview -a Array01".
        veksim::ToolFault f;
        f.tool = "Vekview";
        f.args = {"-a"};
        s.toolFaults.push_back(f);
    });
    const AdapterRun r = discoverDevices(SAA1, SAA2);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errorCode(), 2008);
    // The trace names the failing step; the request then fails with 2008.
    EXPECT_TRUE(r.traceHas("Failed to getLDsetInfo() "));
}

// A LUN cell that is not hexadecimal skips its row; the device's other sets
// still count.
TEST_F(DiscoveryTest, NonHexLunCellSkipsOnlyItsRow) {
    useDiscoveryState();
    // An Output fault replaces the tool's text for the fc01 set and exits with 0. The listing
    // therefore succeeds, but its first LUN cell, 00x0, is not hexadecimal.
    editState([](veksim::State& s) {
        veksim::ToolFault f;
        f.tool = "Vekview";
        f.args = {"-ac", "Array01", "LX:fc01"};
        f.mode = veksim::ToolFault::Mode::Output;
        f.exitStatus = 0;
        f.text =
            "--- LD Set(FC) Information ---\n"
            "Path List              : 1000-0000-0000-0001\n"
            "\n"
            "--- LUN/LD List ---\n"
            "LUN(h)  LDN(h)  LD Name\n"
            "00x0    0100    p1src\n"
            "0001    0108    a_rw\n"
            "\n";
        s.toolFaults.push_back(f);
    });
    const AdapterRun r = discoverDevices(SAA1, SAA2);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const char* const lun =
        "/Response/ReplicatedDevices/SourceDevices/SourceDevice[0]/Identity/Lun";
    // With its fc01 row dropped, p1src's only LUN is the one in WN_is01. That value, 10, moves
    // from index [1] to [0].
    EXPECT_EQ(r.value(std::string(lun) + "[0]/@initiatorGroupId"), "WN_is01");
    EXPECT_EQ(r.value(std::string(lun) + "[0]"), "10");
    EXPECT_EQ(r.value(std::string(lun) + "[1]"), std::nullopt);
    // The a_rw row of the same listing still counts: LUN cell 0001, read as hexadecimal, gives 1.
    EXPECT_EQ(r.value("/Response/ReplicatedDevices/TargetDevices/TargetDevice[0]/Identity/Lun"),
              "1");
    EXPECT_TRUE(r.traceHas("is not hexadecimal"));
}

// Pattern-1 pairs in both directions and cascades: more than 8192 LDs are
// all reported, each source with its LUNs.
TEST_F(DiscoveryTest, MoreThan8192DevicesAreAllReported) {
    // Scenario options start from their defaults; only the site and the fields set below change.
    veksim::DiscoveryScenarioOptions o;
    o.site = "primary";
    // One FC and one iSCSI set presenting every LD of array A, one host
    // director: few tool processes, since each one reads the whole large state.
    o.ldsetsPerArray = 2;
    // Two sets of 4200 LUNs each present every LD of array A.
    o.lunsPerSet = 4200;
    o.hostDirectors = 1;
    writeState(veksim::serializeState(veksim::generateDiscoveryScenario(o)));
    // Pattern 4 is on, so each pattern 4 chain contributes one source.
    setConfig(PATTERN4, "true");
    // Below the test timeout, so that a slow run fails here with its output.
    AdapterRun r =
        runCommand("discoverDevices",
                   requests::discoverDevices(veksim::genArraySaa(0), veksim::genArraySaa(1)),
                   e2e::RunOptions{false, 900, {}});
    // Only the first 2000 characters of output are printed, so a failure stays readable with this
    // many devices.
    ASSERT_EQ(r.exitCode, 0) << r.out.substr(0, 2000);
    ASSERT_TRUE(r.response.has_value());
    const auto* sources =
        testsupport::elementAt(*r.response, "/Response/ReplicatedDevices/SourceDevices");
    const auto* targets =
        testsupport::elementAt(*r.response, "/Response/ReplicatedDevices/TargetDevices");
    ASSERT_NE(sources, nullptr);
    ASSERT_NE(targets, nullptr);
    // One source per A-to-B pair, per pattern 2 chain and per pattern 4 chain.
    ASSERT_EQ(sources->children.size(),
              std::size_t(o.pairsAtoB + o.pattern2Chains + o.pattern4Chains));
    EXPECT_EQ(targets->children.size(), std::size_t(o.pairsBtoA));
    // The arithmetic assumes LD numbers are given out in order: the pairs in both directions, then
    // two LDs per pattern 2 chain, then three per pattern 4 chain. 3 * (chains - 1) is where the
    // last pattern 4 chain begins, and the last source is the first LD of that chain.
    const uint32_t lastLdn =
        uint32_t(o.pairsAtoB + o.pairsBtoA + 2 * o.pattern2Chains + 3 * (o.pattern4Chains - 1));
    EXPECT_EQ(
        sources->children.back().attribute("id"),
        "(" + veksim::ldnText(lastLdn) + ")" + veksim::genChainLd(4, o.pattern4Chains - 1, 1));
    // Every source must carry at least one LUN, so no source is dropped from the LD set listings
    // however many LDs there are.
    for (const auto& d : sources->children) {
        const auto* identity = d.child("Identity");
        ASSERT_NE(identity, nullptr) << *d.attribute("id");
        EXPECT_FALSE(identity->children.empty());
    }
    const auto* groups =
        testsupport::elementAt(*r.response, "/Response/ReplicatedDevices/InitiatorGroups");
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->children.size(), std::size_t(o.ldsetsPerArray));
    // One tool process per array, director and LD set, whatever the LD count.
    EXPECT_EQ(r.toolRuns().size(),
              std::size_t(2 + 3 + 2 + 1 + o.hostDirectors + 1 + o.ldsetsPerArray));
}

// ---- discoverArrays --------------------------------------------------------------------

veksim::Array array(const std::string& name, int index, const std::string& product) {
    veksim::Array a;
    a.name = name;
    a.saa = veksim::genArraySaa(index);
    a.serial = "00000001234567" + std::to_string(10 + index);
    a.product = product;
    a.wwn = "2000005E00532C" + std::to_string(10 + index);
    a.vendor = "VEKSTOR";
    return a;
}

TEST_F(DiscoveryTest, ArraysWithoutLinksAreLeftOutWithoutGaps) {
    editState([](veksim::State& s) {
        // ArrayD is listed second but has no link. The expected response keeps A, B and C in state
        // order with D removed.
        s.arrays = {array("ArrayA", 0, "E100"), array("ArrayD", 3, "E200"),
                    array("ArrayB", 1, "E100"), array("ArrayC", 2, "E300")};
        s.links = {{"ArrayA", "ArrayB"}, {"ArrayA", "ArrayC"}};
    });
    const AdapterRun r = runCommand("discoverArrays");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Builds one expected Array element. The Name equals the identifier, and the peers are listed
    // in the order given.
    auto arrayXml = [](int index, const char* product, std::vector<int> peers) {
        const std::string saa = veksim::genArraySaa(index);
        std::string x = "<Array id=\"" + saa + "\"><Name>" + saa + "</Name><Model><Name>" +
                        product +
                        "</Name><Vendor stringId=\"AdapterVendor\">VEKSTOR</Vendor></Model>"
                        "<ReplicationSoftware><Name>Vek "
                        "Server</Name><Version>9.3.0</Version></ReplicationSoftware>"
                        "<PeerArrays>";
        for (int p : peers) x += "<PeerArray id=\"" + veksim::genArraySaa(p) + "\"/>";
        return x + "</PeerArrays></Array>";
    };
    const std::string expected =
        response("<Arrays>" + arrayXml(0, "E100", {1, 2}) + arrayXml(1, "E100", {0}) +
                 arrayXml(2, "E300", {0}) + "</Arrays>");
    EXPECT_EQ(testsupport::xmlDiff(expected, r.responseText), "");
    // discoverArrays writes nothing to standard output.
    EXPECT_EQ(r.out, "");
}

// A failed link query records no error code: that array is left out and
// the others are reported at contiguous positions.
TEST_F(DiscoveryTest, ArrayWhoseLinkQueryFailsIsLeftOut) {
    editState([](veksim::State& s) {
        s.arrays = {array("ArrayA", 0, "E100"), array("ArrayB", 1, "E100"),
                    array("ArrayC", 2, "E300")};
        s.links = {{"ArrayA", "ArrayB"}, {"ArrayB", "ArrayC"}};
        veksim::ToolFault f;
        f.tool = "Vekrc_arrayinfo";
        // The link query for ArrayB fails. ArrayB is dropped, while A and C are still reported.
        f.args = {"-arrayname", "ArrayB"};
        s.toolFaults.push_back(f);
    });
    const AdapterRun r = runCommand("discoverArrays");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.traceHas("Error: getLinkArraysInfo() is failed"));
    const auto* arrays = testsupport::elementAt(*r.response, "/Response/Arrays");
    ASSERT_NE(arrays, nullptr);
    ASSERT_EQ(arrays->children.size(), 2u);
    EXPECT_EQ(arrays->children[0].attribute("id"), veksim::genArraySaa(0));
    EXPECT_EQ(arrays->children[1].attribute("id"), veksim::genArraySaa(2));
    // ArrayC, now at index [1], still lists ArrayB as its peer, even though ArrayB itself is not
    // reported.
    EXPECT_EQ(r.value("/Response/Arrays/Array[1]/PeerArrays/PeerArray/@id"),
              veksim::genArraySaa(1));
    // The failed query adds no warning code to the response.
    EXPECT_EQ(r.value("/Response/Warnings/Warning/@code"), std::nullopt);
}

// Whether the state holds one array without a link or no arrays at all.
struct NoArrayCase {
    const char* what;
    bool withArray;
};

class DiscoverNoArray : public DiscoveryTest, public ::testing::WithParamInterface<NoArrayCase> {};

// Both cases give the same answer: exit code 0, an empty Arrays element and warning 1001.
TEST_P(DiscoverNoArray, AnswersEmptyArraysWithWarning1001) {
    if (GetParam().withArray) {
        editState([](veksim::State& s) { s.arrays = {array("Lonely", 0, "E100")}; });
    }
    const AdapterRun r = runCommand("discoverArrays");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(
        testsupport::xmlDiff(response("<Arrays/><Warnings><Warning code=\"1001\"/></Warnings>"),
                             r.responseText),
        "");
}

INSTANTIATE_TEST_SUITE_P(Arrays, DiscoverNoArray,
                         ::testing::Values(NoArrayCase{"array without link", true},
                                           NoArrayCase{"empty listing", false}));

TEST_F(DiscoveryTest, EmptyVeksvrFailsWith2001BeforeAnyArrayTool) {
    useDiscoveryState();
    // The replication software entry is emptied, so discoverArrays fails with 2001.
    setConfig(VEKSVR, "");
    const AdapterRun r = runCommand("discoverArrays");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errorCode(), 2001);
    const std::vector<std::string> versionRuns = {"Vekdrd -ver", "Vekrc_arrayinfo -ver"};
    // Only the two version checks run, so the failure comes before any array listing.
    EXPECT_EQ(r.toolRuns(), versionRuns);
}

}  // namespace
