// In-process tests of the split failover's request reader, array search and
// pair export: literal tool output through the strict fake runner, waits
// through the sleep seam.
#include <gtest/gtest.h>

#include <fstream>

#include "failover/FailOver.h"
#include "fake_runner.h"
#include "frame/mirror.h"
#include "frame_fixture.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "test_files.h"

namespace {

using frametest::arrayDetail;
using frametest::arrayList;
using frametest::saa;
using testsupport::Argv;

// Drives the split failover's readers in-process. chkSaaGetArrayInfo parses one array's detail
// listing, and getValidDiskArrayInfo walks the array list through a strict fake runner.
// ParseSAAInfo reads the request document set up by the fixture. FailOver's pair export retries
// the export tool under a file lock, with its waits recorded through the sleep seam. The listing
// readers are covered by parameterized tables, and the request and export tests rely on FrameTest
// to reset documents, error code and done tables.
const std::string kSaa = "02000000000000000000005E00532C3D4E5F60000000000000000002";

// ---- Detail listing ------------------------------------------------------------------

struct DetailCase {
    // Becomes the test instance name, so it must be unique and usable as a test name.
    const char* name;
    std::string requestSaa;
    std::string output;
    int result;
    // 1 when the identifier matched and ArrayFound was set, else 0.
    int found;
    std::string serial;
};

// A detail listing whose two-line SAA equals kSaa exactly. Each faulty case derives its listing
// from this one by editing a single piece.
const std::string kDetail = arrayDetail("Array02", kSaa, "0000000123456702");

// Replaces only the first occurrence. Text without the pattern comes back unchanged, so a mistyped
// pattern leaves the listing valid and the case would test nothing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Turns every line feed into a carriage return plus line feed, for the CRLF case.
std::string crlf(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// A read that finds a well-formed listing for another identifier returns 0 with ArrayFound 0.
// Every malformed or empty listing returns 1.
const DetailCase kDetailCases[] = {
    {"TwoLineIdentifierMatches", kSaa, kDetail, 0, 1, "0000000123456702"},
    // The request's identifier is compared exactly: another letter case does not match.
    {"OtherLetterCaseDoesNotMatch", replaced(kSaa, "5E00532C3D4E5F6", "5e00532c3d4e5f6"), kDetail,
     0, 0, ""},
    {"OtherArray", saa('7'), kDetail, 0, 0, ""},
    {"NoIdentifierLine", kSaa, replaced(kDetail, "SAA ", "XAA "), 1, 0, ""},
    {"IdentifierWithoutContinuation", kSaa,
     replaced(kDetail, std::string(25, ' ') + kSaa.substr(28) + "\n", "\n"), 1, 0, ""},
    {"EmptySerialNumberIsNotFound", kSaa, replaced(kDetail, ": 0000000123456702", ": "), 1, 0, ""},
    {"NoDetailTitle", kSaa,
     replaced(kDetail, "--- Disk Array Detail Information ---", "--- Other ---"), 1, 0, ""},
    {"EmptyOutput", kSaa, "", 1, 0, ""},
    // Line ends with a carriage return before the line feed read as plain ones.
    {"CarriageReturnBeforeLineFeed", kSaa, crlf(kDetail), 0, 1, "0000000123456702"},
};

class DetailTable : public frametest::FrameTest,
                    public ::testing::WithParamInterface<DetailCase> {};

TEST_P(DetailTable, ReadsIdentifierAndSerial) {
    const DetailCase& c = GetParam();
    failoverArrayInfo info;
    info.SAA = c.requestSaa;
    // Array02 is the name the listing was taken under. It becomes ArrayName only on a match.
    EXPECT_EQ(chkSaaGetArrayInfo(info, c.output, "Array02"), c.result);
    EXPECT_EQ(info.ArrayFound, c.found);
    EXPECT_EQ(info.SerialNumber, c.serial);
    EXPECT_EQ(info.ArrayName, c.found ? "Array02" : "");
}

// The lambda names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, DetailTable, ::testing::ValuesIn(kDetailCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Array search over the listing ---------------------------------------------------

struct SearchCase {
    const char* name;
    // details is indexed in step with arrays, so both vectors need the same length.
    std::vector<std::string> arrays;
    std::vector<std::pair<int, std::string>> details;  // per array: status, output
    int result;
    std::string arrayName;
    int errorCode;
};

// Every listed array is read even after a match. A later array with the same identifier and a
// serial number replaces the earlier one, while one without a serial keeps it. A failed detail
// listing sets ERR_VEKVIEW but stops neither the search nor the result.
const SearchCase kSearchCases[] = {
    {"SecondArrayMatches",
     {"Array01", "Array02"},
     {{0, arrayDetail("Array01", saa('1'), "0000000123456701")}, {0, kDetail}},
     0,
     "Array02",
     0},
    {"TwoArraysWithTheIdentifierLastWins",
     {"Array02", "Array09"},
     {{0, kDetail}, {0, arrayDetail("Array09", kSaa, "0000000123456709")}},
     0,
     "Array09",
     0},
    {"FailedListingBeforeAMatchIsRecorded",
     {"Array01", "Array02"},
     {{1, "boom"}, {0, kDetail}},
     0,
     "Array02",
     ERR_VEKVIEW},
    // A match without serial number does not take over an earlier match.
    {"MatchWithoutSerialKeepsTheEarlierMatch",
     {"Array02", "Array09"},
     {{0, kDetail},
      {0, replaced(arrayDetail("Array09", kSaa, "0000000123456709"), ": 0000000123456709", ": ")}},
     0,
     "Array02",
     ERR_VEKVIEW},
    {"NoArrayMatches",
     {"Array01"},
     {{0, arrayDetail("Array01", saa('1'), "0000000123456701")}},
     1,
     "",
     0},
};

class SearchTable : public frametest::FrameTest,
                    public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchTable, FindsTheArrayByIdentifier) {
    const SearchCase& c = GetParam();
    testsupport::FakeRunner fake;
    // The fake is strict, so every command the search runs must be set up: the list once, then the
    // detail of each array.
    fake.on({"Vekview", "-d"}, 0, arrayList(c.arrays));
    for (std::size_t i = 0; i < c.arrays.size(); ++i)
        fake.on({"Vekview", "-d", c.arrays[i]}, c.details[i].first, c.details[i].second);
    failoverArrayInfo info;
    info.SAA = kSaa;
    EXPECT_EQ(getValidDiskArrayInfo(info), c.result);
    EXPECT_EQ(info.ArrayName, c.arrayName);
    // FrameTest::SetUp starts g_errorCode at 0, so any other value was set by the search.
    EXPECT_EQ(g_errorCode, c.errorCode);
    // Every listed array is read, also after a match.
    EXPECT_EQ(fake.runsOf("Vekview"), int(c.arrays.size()) + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchTable, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Request reader ------------------------------------------------------------------

class RequestTest : public frametest::FrameTest {
protected:
    // The key text goes into the attribute unescaped, so a case can carry an entity such as &quot;
    // for the parser to decode.
    void keys(const std::string& arrayId, const std::vector<std::string>& list) {
        std::string xml = "<FailoverParameters><ArrayId>" + arrayId + "</ArrayId><TargetDevices>";
        for (const std::string& k : list) xml += "<TargetDevice key=\"" + k + "\"/>";
        request(xml + "</TargetDevices></FailoverParameters>");
    }
};

struct KeyCase {
    const char* key;  // as written in the XML attribute
    const char* ldn;
    const char* ldName;
};

// A key splits into LDN and LDName only in the (0012)vol01 form, and a bare name keeps an empty
// LDN. Empty parentheses, five characters inside them, nothing after them, or a quote in the name
// all keep the whole key as LDName with no LDN.
TEST_F(RequestTest, KeysThatDoNotSplitKeepTheWholeKey) {
    const KeyCase cases[] = {
        {"(0012)vol01", "0012", "vol01"}, {"vol01", "", "vol01"},
        {"(0012)", "", "(0012)"},         {"()vol01", "", "()vol01"},
        {"(12345)x", "", "(12345)x"},     {"(0012)a&quot;b", "", "(0012)a\"b"},
    };
    std::vector<std::string> list;
    for (const KeyCase& c : cases) list.push_back(c.key);
    keys(kSaa, list);
    failoverArrayInfo info;
    ASSERT_EQ(ParseSAAInfo(info, MODE_FAILOVER), 0);
    ASSERT_EQ(info.LDCount, int(std::size(cases)));
    EXPECT_EQ(info.SAA, kSaa);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(info.LDList[i].LDN, cases[i].ldn) << cases[i].key;
        EXPECT_EQ(info.LDList[i].LDName, cases[i].ldName) << cases[i].key;
        // A device counts as keyed exactly when an LDN was split out of its key.
        EXPECT_EQ(isKeyedDevice(info.LDList[i]), *cases[i].ldn != '\0') << cases[i].key;
    }
    EXPECT_EQ(g_errorCode, 0);
}

// An empty ArrayId is a request fault: 1 and ERR_REQUEST.
TEST_F(RequestTest, EmptyArrayIdIsRefusedWith2005) {
    keys("", {"(0010)r1"});
    failoverArrayInfo info;
    EXPECT_EQ(ParseSAAInfo(info, MODE_FAILOVER), 1);
    EXPECT_EQ(g_errorCode, ERR_REQUEST);
}

// Unlike an empty ArrayId, an empty device list fails with 1 but leaves g_errorCode at 0.
TEST_F(RequestTest, NoDeviceFailsWithoutCode) {
    keys(kSaa, {});
    failoverArrayInfo info;
    EXPECT_EQ(ParseSAAInfo(info, MODE_FAILOVER), 1);
    EXPECT_EQ(g_errorCode, 0);
    EXPECT_EQ(info.LDCount, 0);
}

TEST_F(RequestTest, ReadsAtMost8192Keys) {
    std::vector<std::string> list;
    // Writes one key more than the limit. Taking i modulo 0x10000 keeps the LDN at four hex
    // digits, and the unique name shows which keys were kept. The last kept one is d8191, so the
    // surplus key is dropped.
    for (int i = 0; i <= MAX_REQUEST_DEVICES; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "(%04x)d%d", i % 0x10000, i);
        list.push_back(key);
    }
    keys(kSaa, list);
    failoverArrayInfo info;
    ASSERT_EQ(ParseSAAInfo(info, MODE_FAILOVER), 0);
    EXPECT_EQ(info.LDCount, MAX_REQUEST_DEVICES);
    EXPECT_EQ(info.LDList.back().LDName, "d8191");
}

// ---- Pair export under the lock ---------------------------------------------------------

int failingQuery(mirror::Vekrc_dev*, mirror::PairQueryResult*, int) { return -1; }

// Sets up one failover device and the array search so that FailOver reaches the pair export. The
// device's host look-up and the pair query both fail, which leaves the export as the step under
// test.
class ExportTest : public frametest::FrameTest {
protected:
    void SetUp() override {
        frametest::FrameTest::SetUp();
        // Records each wait instead of sleeping. The lambda captures this, so TearDown removes it
        // before the fixture goes away.
        platform::setSleepFunction([this](int ms) { waits.push_back(ms); });
        MirrorApi api;
        api.queryEx = failingQuery;
        setMirrorApi(api);
        request("<FailoverParameters><ArrayId>" + kSaa +
                "</ArrayId><TargetDevices><TargetDevice "
                "key=\"(0010)r1\"/></TargetDevices></FailoverParameters>");
        ASSERT_EQ(ParseSAAInfo(info, MODE_FAILOVER), 0);
        fake.on({"Vekview", "-d"}, 0, arrayList({"Array02"}));
        fake.on({"Vekview", "-d", "Array02"}, 0, kDetail);
        // The device's host look-up ends at its first listing.
        fake.on({"Vekrc_ldlist", "-de", "Array02", "r1", "-iopath", "manager"}, 1, "");
    }
    void TearDown() override {
        platform::setSleepFunction(nullptr);
        setMirrorApi(MirrorApi{});
        frametest::FrameTest::TearDown();
    }
    Argv exportCommand() const {
        return {"Vekpairinfo", "-arrayname", "Array02", "-out", getLogDir()};
    }
    std::string exportPath() const {
        return platform::joinPath(getLogDir(), "PairInfo_Array02.csv");
    }
    // Keeps only the header line of the stored recovery CSV and appends the given rows, standing
    // in for the file the export tool writes.
    void writeExport(const std::string& rows) const {
        const std::string header = testsupport::readText(std::string(TEST_DATA_DIR) +
                                                         "/tool-output/Vekpairinfo-recovery.csv");
        std::ofstream(exportPath()) << header.substr(0, header.find('\n') + 1) << rows;
    }
    // Succeeds only if FailOver has released the export lock.
    bool lockIsFree() const {
        platform::FileLock probe;
        return probe.tryLock(
            platform::joinPath(getLogDir(), std::string(PAIRINFO_LOCK_NAME) + ".lock"));
    }

    testsupport::FakeRunner fake;
    failoverArrayInfo info;
    std::vector<int> waits;
};

// Each failed run is followed by one 3000 ms wait. The third run succeeds and writes an export
// with no rows, so the device ends up marked failed.
TEST_F(ExportTest, TwoFailedRunsAreRetriedAfterThreeSeconds) {
    fake.on(exportCommand(), 1, "busy")
        .then(1, "busy")
        .then(0, "Vekpairinfo completed successfully\n")
        .does([this](const Argv&) { writeExport(""); });
    EXPECT_EQ(FailOver(info, MODE_FAILOVER), 0);
    EXPECT_EQ(fake.runsOf("Vekpairinfo"), 3);
    EXPECT_EQ(waits, (std::vector<int>{3000, 3000}));
    // The device has no row: failed, never queried.
    EXPECT_EQ(info.LDList[0].LDState, STATE_FAILED);
    EXPECT_TRUE(lockIsFree());
}

// The tool fails every time. That gives twenty runs, each followed by a wait, then failure with
// ERR_PAIRINFO and the lock freed.
TEST_F(ExportTest, TwentyFailuresFailWith2010AndFreeTheLock) {
    fake.on(exportCommand(), 1, "busy");
    EXPECT_EQ(FailOver(info, MODE_FAILOVER), 1);
    EXPECT_EQ(fake.runsOf("Vekpairinfo"), 20);
    EXPECT_EQ(waits, std::vector<int>(20, 3000));
    EXPECT_EQ(g_errorCode, ERR_PAIRINFO);
    EXPECT_TRUE(lockIsFree());
}

// Exit status 0 is not enough: without "successfully" in the output the export is never parsed,
// and no error code is set.
TEST_F(ExportTest, ExitZeroWithoutSuccessfullyFailsWithoutParsing) {
    fake.on(exportCommand(), 0, "Vekpairinfo: nothing to do\n").does([this](const Argv&) {
        writeExport("");
    });
    EXPECT_EQ(FailOver(info, MODE_FAILOVER), 1);
    EXPECT_EQ(fake.runsOf("Vekpairinfo"), 1);
    EXPECT_EQ(g_errorCode, 0);
    EXPECT_TRUE(lockIsFree());
    EXPECT_EQ(traceText().find("ParsePairInfoFile() start"), std::string::npos);
}

// An earlier run's export is removed before the tool runs: a run that
// writes nothing cannot hand it over.
TEST_F(ExportTest, ExitZeroWithoutAFileNeverReadsAnOldExport) {
    writeExport("old row that must not be read\n");
    fake.on(exportCommand(), 0, "Vekpairinfo completed successfully\n");
    EXPECT_EQ(FailOver(info, MODE_FAILOVER), 1);
    EXPECT_FALSE(platform::exists(exportPath()));
    // Only the fact of failure is checked here: any nonzero code counts.
    EXPECT_NE(g_errorCode, 0);
    EXPECT_TRUE(lockIsFree());
}

}  // namespace
