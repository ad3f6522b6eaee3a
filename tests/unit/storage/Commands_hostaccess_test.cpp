// Host access lookup: the three listing parsers on literal tool output, the
// lookup's command lines and stops, and the random CHAP name.
#include "storage_fixture.h"

namespace {

// The header offsets decide the columns, and the single row sits under the [ArrB] title. A lookup
// for ArrB therefore reads LX from the OS Type column.
const char* const kLdList =
    "[Disk Array Name]\n"
    "LDN   OS Type  LD Name                   Attribute  Capacity  PD Type\n"
    "[ArrB]\n"
    "0012  LX       vol01                     RV         10.0GB    HDD\n";

// The cases show that the OS Type column is found from the header and must come before LD Name.
// The value is taken from the first non-blank row after the asked array's title, and at most seven
// characters of the cell are kept: WindowsNT gives Windows. Any miss returns 1.
TEST(FindOStype, ParsesTheDeviceRowOfTheArray) {
    struct Case {
        const char* what;
        std::string output;
        int result;
        const char* os;
    };
    const Case cases[] = {
        {"one row", kLdList, 0, "LX"},
        {"cell longer than seven characters is cut",
         "[Disk Array Name]\nLDN   OS Type  LD Name\n[ArrB]\n0012  WindowsNT vol01\n", 0,
         "Windows"},
        {"first row counts", std::string(kLdList) + "0013  WN       vol02                     RV\n",
         0, "LX"},
        {"blank line before the row",
         "[Disk Array Name]\nLDN   OS Type  LD Name\n[ArrB]\n\n0012  AX       vol01\n", 0, "AX"},
        {"LD Name before OS Type",
         "[Disk Array Name]\nLDN   LD Name  OS Type\n[ArrB]\n0012  vol01    LX\n", 1, ""},
        {"OS Type missing", "[Disk Array Name]\nLDN   LD Name\n[ArrB]\n0012  vol01\n", 1, ""},
        {"row shorter than the OS column",
         "[Disk Array Name]\nLDN   OS Type  LD Name\n[ArrB]\n0012\n", 1, ""},
        {"another array's title only",
         "[Disk Array Name]\nLDN   OS Type  LD Name\n[ArrC]\n0012  LX       vol01\n", 1, ""},
        {"no title", "LDN   OS Type  LD Name\n0012  LX       vol01\n", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string os;
        EXPECT_EQ(parseOStype(c.output, "ArrB", os), c.result);
        // os is checked only on success; its content after a failure is not part of these
        // expectations.
        if (c.result == 0) {
            EXPECT_EQ(os, c.os);
        }
    }
}

// The expected set name joins the Platform cell and the LD Set Name cell with a colon: LX and
// host01 give LX:host01. Only the first row counts. The count label must suit the listing
// (Initiator Count for iSCSI, Path Count for FC or the older untitled listing) and must sit after
// the set name. A blank line or a too-short row right after the header means no set.
TEST(FindLDSetName, FirstSetOfTheListing) {
    struct Case {
        const char* what;
        std::string output;
        int result;
        const char* set;
    };
    const Case cases[] = {
        {"iSCSI",
         "--- LD Set(iSCSI) List ---\n"
         "Platform  LD Set Name        Initiator Count\n"
         "LX        host01             2\n"
         "LX        host02             1\n",
         0, "LX:host01"},
        {"FC",
         "--- LD Set(FC) List ---\n"
         "Platform  LD Set Name        Path Count\n"
         "WN        fcset              4\n",
         0, "WN:fcset"},
        {"older FC title",
         "--- LD Set List ---\n"
         "Platform  LD Set Name        Path Count\n"
         "WN        fcset\n",
         0, "WN:fcset"},
        {"in no LD set",
         "--- LD Set(iSCSI) List ---\n"
         "Platform  LD Set Name        Initiator Count\n"
         "\n",
         1, ""},
        // The empty line ends the rows even when it follows the header at once:
        // the next section is no LD set of the device.
        {"in no set of the first listing, another listing after it",
         "--- LD Set(FC) List ---\n"
         "Platform  LD Set Name  Path Count\n"
         "\n"
         "--- LD Set(iSCSI) List ---\n"
         "Platform  LD Set Name  Initiator Count\n"
         "WN        iset01       2\n",
         1, ""},
        {"in no LD set, CR LF line ends",
         "--- LD Set(FC) List ---\r\nPlatform  LD Set Name  Path Count\r\n\r\nLX        other      "
         "  1\r\n",
         1, ""},
        {"row shorter than the set column",
         "--- LD Set(iSCSI) List ---\n"
         "Platform  LD Set Name        Initiator Count\n"
         "LX\n",
         1, ""},
        {"count column before the set name",
         "--- LD Set(FC) List ---\n"
         "Platform  Path Count  LD Set Name\n"
         "WN        4           fcset\n",
         1, ""},
        {"iSCSI listing with FC count label",
         "--- LD Set(iSCSI) List ---\n"
         "Platform  LD Set Name        Path Count\n"
         "LX        host01             2\n",
         1, ""},
        {"no listing", "nothing here\n", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostInfo host;
        EXPECT_EQ(findLDSetName(c.output, host), c.result);
        // LDSetName stays empty on every failing case.
        EXPECT_EQ(host.LDSetName, c.set);
    }
}

// For iSCSI the target is the Target Name value and the initiator is the first Initiator List
// entry. For FC the LD Set Name serves as target and the first Path List entry as initiator. The
// target is kept even when no initiator follows, but the result is then 1. Without an Information
// section nothing is filled.
TEST(FindTargetInitiatorName, TargetAndFirstInitiatorOrPath) {
    struct Case {
        const char* what;
        std::string output;
        int result;
        const char* target;
        const char* initiator;
    };
    const Case cases[] = {
        {"iSCSI",
         "--- LD Set(iSCSI) Information ---\n"
         "Platform            : LX\n"
         "LD Set Name         : host01\n"
         "Target Mode         : Single-Target\n"
         "Target Name         : iqn.2020-01.test.veksra:target01\n"
         "Initiator List      : iqn.2020-01.test.veksra:host01\n"
         "                      iqn.2020-01.test.veksra:host02\n",
         0, "iqn.2020-01.test.veksra:target01", "iqn.2020-01.test.veksra:host01"},
        {"FC",
         "--- LD Set(FC) Information ---\n"
         "Platform            : WN\n"
         "LD Set Name         : fcset\n"
         "Path List           : 1000-0000-0000-0001\n"
         "                      1000-0000-0000-0002\n",
         0, "fcset", "1000-0000-0000-0001"},
        {"iSCSI without initiators",
         "--- LD Set(iSCSI) Information ---\n"
         "Target Name         : iqn.2020-01.test.veksra:target01\n"
         "Initiator List      :\n",
         1, "iqn.2020-01.test.veksra:target01", ""},
        {"output ends before the initiators",
         "--- LD Set(iSCSI) Information ---\n"
         "Target Name         : iqn.2020-01.test.veksra:target01\n",
         1, "iqn.2020-01.test.veksra:target01", ""},
        {"no section", "Target Name : t\nInitiator List : i\n", 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostInfo host;
        EXPECT_EQ(findTargetInitiatorName(c.output, host), c.result);
        EXPECT_EQ(host.TargetName, c.target);
        EXPECT_EQ(host.InitiatorName, c.initiator);
    }
}

// Each test gets device 0012/vol01, reachable through host.pLD. The pair registered in SetUp is
// what supplies host.PointInTime.
class HostAccessTest : public storage2test::Storage2Test {
protected:
    FailoverLdInfo ld;
    HostInfo host;

    void SetUp() override {
        Storage2Test::SetUp();
        ld.LDN = "0012";
        ld.LDName = "vol01";
        host.pLD = &ld;
        lib.pair("mv01", "vol01");  // its point in time: 2024-03-14 09:26:53
    }
};

// The argument lists show the lookup's order. The LD listing comes first, for the OS type. Next is
// the -an listing keyed by OSType:LDName (LX:vol01), for the set. Last is the -ac information
// keyed by the set name (LX:host01), for target and initiator.
TEST_F(HostAccessTest, ISCSISetGivesTargetAndInitiator) {
    tool({"Vekrc_ldlist", "-de", "ArrB", "vol01", "-iopath", "manager"}, kLdList);
    tool({"Vekview", "-an", "ArrB", "LX:vol01"},
         "--- LD Set(iSCSI) List ---\n"
         "Platform  LD Set Name        Initiator Count\n"
         "LX        host01             1\n");
    tool({"Vekview", "-ac", "ArrB", "LX:host01"},
         "--- LD Set(iSCSI) Information ---\n"
         "Target Name         : iqn.2020-01.test.veksra:t1\n"
         "Initiator List      : iqn.2020-01.test.veksra:h1\n");
    EXPECT_EQ(getHostInfoUseLD(&host, "ArrB"), 0);
    EXPECT_EQ(host.LDSetName, "LX:host01");
    EXPECT_EQ(host.TargetName, "iqn.2020-01.test.veksra:t1");
    EXPECT_EQ(host.InitiatorName, "iqn.2020-01.test.veksra:h1");
    EXPECT_EQ(host.PointInTime, "20240314-092653.0");
}

// An empty set listing leaves the host with NO_LDSET_TARGET_NAME, a name starting with iqn., and
// no initiator. No -ac run follows, because there is no set to describe.
TEST_F(HostAccessTest, DeviceInNoLDSetGetsThePlaceholderTarget) {
    tool({"Vekrc_ldlist", "-de", "ArrB", "vol01", "-iopath", "manager"}, kLdList);
    tool({"Vekview", "-an", "ArrB", "LX:vol01"},
         "--- LD Set(iSCSI) List ---\nPlatform  LD Set Name        Initiator Count\n\n");
    // The placeholder target is what counts here, not the result.
    (void)getHostInfoUseLD(&host, "ArrB");
    EXPECT_EQ(host.TargetName, NO_LDSET_TARGET_NAME);
    EXPECT_EQ(std::string(NO_LDSET_TARGET_NAME).rfind("iqn.", 0), 0u);
    EXPECT_EQ(host.InitiatorName, "");
    EXPECT_EQ(runsOf("Vekview"), 1);  // no -ac
}

// The OS type is read first. A header with LD Name ahead of OS Type fails there, so the lookup
// returns 1 before any view run and stores no set name.
TEST_F(HostAccessTest, BadListingHeaderStopsBeforeAnyViewRun) {
    tool({"Vekrc_ldlist", "-de", "ArrB", "vol01", "-iopath", "manager"},
         "[Disk Array Name]\nLDN   LD Name  OS Type\n[ArrB]\n0012  vol01    LX\n");
    EXPECT_EQ(getHostInfoUseLD(&host, "ArrB"), 1);
    EXPECT_EQ(runsOf("Vekview"), 0);
    EXPECT_EQ(host.LDSetName, "");
}

// An array name and a set name containing blanks must reach the tools as single arguments, or the
// registered argument lists would not match. The FC information then gives the set name as target
// and the first path as initiator.
TEST_F(HostAccessTest, EveryValueIsOneArgument) {
    tool({"Vekrc_ldlist", "-de", "Arr B", "vol01", "-iopath", "manager"},
         "[Disk Array Name]\nLDN   OS Type  LD Name\n[Arr B]\n0012  LX       vol01\n");
    tool({"Vekview", "-an", "Arr B", "LX:vol01"},
         "--- LD Set(FC) List ---\nPlatform  LD Set Name        Path Count\n"
         "LX        set one            1\n");
    tool(
        {"Vekview", "-ac", "Arr B", "LX:set one"},
        "--- LD Set(FC) Information ---\nLD Set Name : set one\nPath List : 1000-0000-0000-0009\n");
    EXPECT_EQ(getHostInfoUseLD(&host, "Arr B"), 0);
    EXPECT_EQ(host.TargetName, "set one");
    EXPECT_EQ(host.InitiatorName, "1000-0000-0000-0009");
}

// A null host, a host without pLD, an empty array name and an empty LDN each return 1 before any
// command is run.
TEST_F(HostAccessTest, MissingInputsEndTheLookup) {
    EXPECT_EQ(getHostInfoUseLD(nullptr, "ArrB"), 1);
    HostInfo noLd;
    EXPECT_EQ(getHostInfoUseLD(&noLd, "ArrB"), 1);
    EXPECT_EQ(getHostInfoUseLD(&host, ""), 1);
    ld.LDN.clear();
    EXPECT_EQ(getHostInfoUseLD(&host, "ArrB"), 1);
    EXPECT_TRUE(commands().empty());
}

// The expected strings show each generator value mapped into a to z modulo 26, with negative
// values wrapping upward. For example 25 gives z, 26 gives a, 53 gives b, and both -1 and -27 give
// z. A length of zero or less gives an empty string. The result is also left in g_randomString.
TEST(RandomString, LowerCaseLettersOfTheAskedLength) {
    struct Case {
        int length;
        std::vector<int> numbers;  // what the generator answers, in turn
        std::string want;
    };
    const Case cases[] = {
        {6, {0, 1, 2, 3, 4, 5}, "abcdef"},
        {3, {25, 26, 53}, "zab"},
        {2, {-1, -27}, "zz"},
        {0, {7}, ""},
        {-3, {7}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::size_t next = 0;
        // The lambda replays the case's numbers in a cycle, so a single number serves any length.
        platform::setRandomFunction([&] { return c.numbers[next++ % c.numbers.size()]; });
        EXPECT_EQ(getRandomString(c.length), c.want);
        EXPECT_EQ(g_randomString, c.want);
    }
    // A constant 1 yields only b, so the length alone shows that 500 is capped at
    // RANDOM_STRING_MAX.
    platform::setRandomFunction([] { return 1; });
    EXPECT_EQ(getRandomString(500), std::string(RANDOM_STRING_MAX, 'b'));
    // With the function cleared the letters are not predictable, so only their count and range are
    // checked.
    platform::setRandomFunction(nullptr);
    const std::string text = getRandomString(6);
    ASSERT_EQ(text.size(), 6u);
    for (char ch : text) EXPECT_TRUE(ch >= 'a' && ch <= 'z') << ch;
}

}  // namespace
