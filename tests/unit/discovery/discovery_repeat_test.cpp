// A listing that repeats its lines starts one tool run per distinct host
// director, LD set and array, never one per line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/DiscoverDevices.h"
#include "fake_runner.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "storage/Commands.h"
#include "test_files.h"
#include "trace_folder.h"

namespace {

using testsupport::Argv;
using testsupport::FakeRunner;
using testsupport::readGolden;

// Concatenates the line the given number of times. A count of 0 or less gives an empty string.
std::string repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

// Counts how many recorded commands equal argv exactly, argument by argument.
int runsOf(const FakeRunner& fake, const Argv& argv) {
    int n = 0;
    for (const Argv& a : fake.commands()) n += a == argv ? 1 : 0;
    return n;
}

// Director 00 appears 1011 times and 01 once. A total of 3 commands means one controller listing
// plus one run per distinct director, not one run per row.
TEST(RepeatedListingLines, EachHostDirectorIsQueriedOnce) {
    testsupport::TraceFolder trace;
    FakeRunner fake;
    const std::string listing =
        "--- Controller Information ---\n"
        "Disk Array Name        : Array01\n\n"
        "Type                 No.(h)  State\n" +
        repeated("Host Director        00      ready\n", 1000) +
        "Host Director        01      ready\n" +
        repeated("Host Director        00      ready\n", 10);
    fake.on({"Vekview", "-c", "Array01"}, 0, listing);
    const std::string cn = readGolden("Vekview-cn.txt");
    fake.on({"Vekview", "-cn", "Array01", "HD", "00h"}, 0, cn).times(1);
    fake.on({"Vekview", "-cn", "Array01", "HD", "01h"}, 0, cn).times(1);
    std::vector<WwpnInfo> wwpns;
    ASSERT_EQ(getArrayWwpnInfo("Array01", wwpns), 0);
    EXPECT_EQ(fake.commands().size(), 3u);
    // Finds the WWPN count for a single director in an inner scope with its own FakeRunner. The
    // full read must give exactly twice that, so repeated rows add no duplicate WWPNs.
    std::vector<WwpnInfo> once;
    {
        FakeRunner single;
        single.on({"Vekview", "-cn", "Array01", "HD", "00h"}, 0, cn);
        ASSERT_EQ(getCntWwpnInfo("Array01", "00", once), 0);
    }
    EXPECT_EQ(wwpns.size(), 2 * once.size()) << "each director's ports once";
}

TEST(RepeatedListingLines, EachLdSetIsQueriedOnce) {
    testsupport::TraceFolder trace;
    FakeRunner fake;
    const std::string listing =
        "Disk Array Name        : Array01\n\n"
        "--- LD Set(FC) List ---\n"
        "Platform  LD Set Name                   Path Count\n" +
        repeated("LX        set01                         2\n", 500) +
        "\n--- LD Set(iSCSI) List ---\n"
        "Platform  LD Set Name  Initiator Count\n" +
        repeated("WN        iset01       2\n", 500) +
        // The same name under the other type is another set.
        "LX        set01        2\n";
    // Each set is queried with its platform and name joined by ':', as in "LX:set01".
    fake.on({"Vekview", "-a", "Array01"}, 0, listing);
    fake.on({"Vekview", "-ac", "Array01", "LX:set01"}, 0, readGolden("Vekview-ac-fc.txt"));
    fake.on({"Vekview", "-ac", "Array01", "WN:iset01"}, 0, readGolden("Vekview-ac-iscsi.txt"));
    std::vector<LDsetInfo> sets;
    ASSERT_EQ(getLDsetInfo("Array01", sets), 0);
    // This gives three sets: LX set01 under FC, WN iset01 under iSCSI, and LX set01 again under
    // iSCSI. LX:set01 runs twice, once per section type. With the -a listing, that makes 4
    // commands in all.
    EXPECT_EQ(sets.size(), 3u);
    EXPECT_EQ(runsOf(fake, {"Vekview", "-ac", "Array01", "LX:set01"}), 2) << "once per type";
    EXPECT_EQ(runsOf(fake, {"Vekview", "-ac", "Array01", "WN:iset01"}), 1);
    EXPECT_EQ(fake.commands().size(), 4u);
}

TEST(RepeatedListingLines, EachArrayIsQueriedOnce) {
    testsupport::TraceFolder trace;
    FakeRunner fake;
    const std::string header =
        "--- Disk Array List ---\n"
        "Product ID        Disk Array Name                   Resource State   Monitoring\n";
    const std::string row1 =
        "E100              Array01                           ready            running\n";
    const std::string row2 =
        "E100              Array02                           ready            running\n";
    // Array02 is listed 1001 times and Array01 once.
    fake.on({"Vekview", "-d"}, 0, header + row1 + repeated(row2, 1000));
    fake.on({"Vekview", "-d", "Array01"}, 0, readGolden("Vekview-d-array.txt")).times(1);
    std::vector<DiskArrayInfo> arrays;
    int count = 0;
    ASSERT_EQ(getDiskArrayList(arrays, count, 0), 0);
    // A name listed twice stands for two arrays that cannot be told apart:
    // neither is used, and neither is queried.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(arrays[0].ArrayName, "Array01");
    // Two commands: the -d list and the single "-d Array01" query. No run is made for Array02.
    EXPECT_EQ(fake.commands().size(), 2u);
}

}  // namespace
