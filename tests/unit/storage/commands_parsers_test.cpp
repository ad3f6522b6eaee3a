// Parsers of the storage tools' output, on literal outputs laid out the way
// the tools print them: the array list and details, link arrays, LD lists and
// capacities, and an AT group's journal and pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/Commands.h"
#include "storage_fixture.h"

namespace {

using storagefake::pad;
using storagefake::StorageTest;

// One array-list line in the tool's columns.
std::string arrayRow(const std::string& product, const std::string& name,
                     const std::string& resource, const std::string& monitoring) {
    // Columns are 18, 34 and 17 characters wide, so Monitoring starts at character 69. Shorter
    // values are padded, and each row ends with a newline.
    return pad(product, 18) + pad(name, 34) + pad(resource, 17) + monitoring + "\n";
}
// Puts text in the Monitoring column of a line whose other columns are blank. This is how a
// wrapped value appears on the next line.
std::string continuationRow(const std::string& text) {
    return std::string(18 + 34 + 17, ' ') + text + "\n";
}

// The header names every column. Data rows built with arrayRow keep the same widths as the header.
const std::string kListHead =
    "--- Disk Array List ---\n" +
    arrayRow("Product ID", "Disk Array Name", "Resource State", "Monitoring");

// One scenario for findArrayNameList: the whole output, the expected return code, and the names
// expected to survive.
struct ArrayListCase {
    const char* what;
    std::string output;
    int rc;
    std::vector<std::string> names;  // kept arrays, in order
};

class ArrayListParse : public StorageTest {};

// Only rc 0 cases check the table. Every kept record is expected to have product E100 and a
// Duplicate flag of 0.
TEST_F(ArrayListParse, KeepsUsableUniqueArraysInListingOrder) {
    const ArrayListCase cases[] = {
        {"two usable arrays",
         kListHead + arrayRow("E100", "Array01", "ready", "running") +
             arrayRow("E100", "Array02", "ready", "running") + "\n",
         0,
         {"Array01", "Array02"}},
        {"a name listed twice drops both, a third array stays",
         kListHead + arrayRow("E100", "Dup", "ready", "running") +
             arrayRow("E100", "Array03", "ready", "running") +
             arrayRow("E100", "Dup", "ready", "running") + "\n",
         0,
         {"Array03"}},
        {"a name listed three times is still dropped",
         kListHead + arrayRow("E100", "Dup", "ready", "running") +
             arrayRow("E100", "Dup", "ready", "running") +
             arrayRow("E100", "Dup", "ready", "running") + "\n",
         0,
         {}},
        {"a continuation starting with ( skips the array and the continuation",
         kListHead + arrayRow("E100", "Array01", "ready", "running") +
             continuationRow("(stopped)") + arrayRow("E100", "Array02", "ready", "running") + "\n",
         0,
         {"Array02"}},
        {"wait with recovery on the next line is skipped",
         kListHead + arrayRow("E100", "Array01", "ready", "wait") + continuationRow(" recovery") +
             arrayRow("E100", "Array02", "ready", "running") + "\n",
         0,
         {"Array02"}},
        {"monitoring other than running is skipped",
         kListHead + arrayRow("E100", "Array01", "ready", "stopped") +
             arrayRow("E100", "Array02", "ready", "running") + "\n",
         0,
         {"Array02"}},
        {"? in the name or the product identifier is skipped",
         kListHead + arrayRow("E100", "Arr?y01", "ready", "running") +
             arrayRow("M3?0", "Array02", "ready", "running") +
             arrayRow("E100", "Array03", "ready", "running") + "\n",
         0,
         {"Array03"}},
        {"an unusable first row does not make a later one a duplicate",
         kListHead + arrayRow("E100", "Array01", "ready", "stopped") +
             arrayRow("E100", "Array01", "ready", "running") + "\n",
         0,
         {"Array01"}},
        {"header then an empty line lists nothing",
         kListHead + "\n" + arrayRow("E100", "Array01", "ready", "running"),
         0,
         {}},
        {"rows end at a blank line of spaces",
         kListHead + arrayRow("E100", "Array01", "ready", "running") + "   \n" +
             arrayRow("E100", "Array02", "ready", "running"),
         0,
         {"Array01"}},
        {"a short row gives empty cells, not a crash",
         kListHead + "E100\n" + arrayRow("E100", "Array02", "ready", "running") + "\n",
         0,
         {"Array02"}},
        {"a header without Monitoring fails",
         "--- Disk Array List ---\n" + pad("Product ID", 18) + pad("Disk Array Name", 34) +
             "Resource State\n" + arrayRow("E100", "Array01", "ready", "running"),
         1,
         {}},
        {"a row without line end fails",
         kListHead + arrayRow("E100", "Array01", "ready", "running").substr(0, 75),
         1,
         {}},
        {"no list section lists nothing", "something else\n", 0, {}},
    };
    for (const ArrayListCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DiskArrayInfo> table;
        // count starts at -1, so a success that never sets it fails the check.
        int count = -1;
        ASSERT_EQ(findArrayNameList(c.output, table, count), c.rc);
        // On a failing return, neither the table nor count is examined.
        if (c.rc != 0) continue;
        ASSERT_EQ(count, int(c.names.size()));
        ASSERT_EQ(table.size(), c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(table[i].ArrayName, c.names[i]);
            EXPECT_EQ(table[i].ProductID, "E100");
            EXPECT_EQ(table[i].Duplicate, 0);
        }
    }
}

// Seventy usable arrays fill the 64-slot table with Array100 to Array163, and the overflow is
// traced. The trailing repeat of Array100 then drops that kept record, leaving 63 that start at
// Array101.
TEST_F(ArrayListParse, MoreThanSixtyFourArraysKeepsTheFirstSixtyFourWithATrace) {
    std::string out = kListHead;
    for (int i = 0; i < 70; ++i)
        out += arrayRow("E100", "Array" + std::to_string(100 + i), "ready", "running");
    // A duplicate of a kept array after the table is full still drops it.
    out += arrayRow("E100", "Array100", "ready", "running");
    // The empty line ends the list section.
    out += "\n";
    std::vector<DiskArrayInfo> table;
    int count = 0;
    ASSERT_EQ(findArrayNameList(out, table, count), 0);
    ASSERT_EQ(count, 63);
    EXPECT_EQ(table.front().ArrayName, "Array101");
    EXPECT_EQ(table.back().ArrayName, "Array163");
    // The overflow leaves one trace line naming the 64-array limit.
    EXPECT_NE(traceText().find("more than 64 usable arrays"), std::string::npos);
}

// The header columns here are 20 and 44 wide, so the column positions follow the header. The name
// is cut to 32 characters and the product identifier to 16.
TEST_F(ArrayListParse, LongNamesAreCutToTheirWidths) {
    const std::string name(40, 'n');
    const std::string out = "--- Disk Array List ---\n" + pad("Product ID", 20) +
                            pad("Disk Array Name", 44) + pad("Resource State", 17) +
                            "Monitoring\n" + pad(std::string(19, 'p'), 20) + pad(name, 44) +
                            pad("ready", 17) + "running\n\n";
    std::vector<DiskArrayInfo> table;
    int count = 0;
    ASSERT_EQ(findArrayNameList(out, table, count), 0);
    ASSERT_EQ(count, 1);
    // 40 characters of name come back as 32.
    EXPECT_EQ(table[0].ArrayName, std::string(32, 'n'));
    EXPECT_EQ(table[0].ProductID, std::string(16, 'p'));
}

// Records with Duplicate set are removed in place. count drops from 5 to 3, and the survivors keep
// their relative order.
TEST(RemoveInvalidArray, DropsFlaggedRecordsKeepingOrder) {
    std::vector<DiskArrayInfo> table(5);
    for (int i = 0; i < 5; ++i) table[std::size_t(i)].ArrayName = "A" + std::to_string(i);
    table[1].Duplicate = 1;
    table[3].Duplicate = 1;
    int count = 5;
    removeInvalidArray(table, count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(table[0].ArrayName, "A0");
    EXPECT_EQ(table[1].ArrayName, "A2");
    EXPECT_EQ(table[2].ArrayName, "A4");
}

// ---- Array details ------------------------------------------------------------------

std::string labelLine(const std::string& label, const std::string& value, std::size_t width = 23) {
    // A label padded to width, then ": " and the value. With the default width of 23, the value
    // starts at character 25.
    return pad(label, width) + ": " + value + "\n";
}

// The two halves of an SAA as the tool prints them over two lines, in lower case.
const std::string kSaa1 = "02000000000000000000005e0053";
const std::string kSaa2 = "2c3d4e5f60000000000000000001";

// The SAA's second half sits on a line of 25 spaces, the value column of labelLine. withWwn false
// leaves out the World Wide Name line.
std::string detailOutput(bool withWwn = true) {
    return "--- Disk Array Detail Information ---\n" + labelLine("Disk Array Name", "Array01") +
           labelLine("Product ID", "E100") + labelLine("SAA", kSaa1) + std::string(25, ' ') +
           kSaa2 + "\n" + labelLine("Serial Number", "0000000123456701") +
           (withWwn ? labelLine("World Wide Name", "2000005E00532C01") : std::string()) +
           labelLine("Vendor ID", "VEKSTOR") + "\n";
}

// The two SAA halves are joined and upper-cased into one 56-character value.
TEST(ArrayDetail, ReadsEveryValueAndJoinsTheTwoLineSaaInUpperCase) {
    const std::string out = detailOutput();
    std::string saa, serial, wwn, vendor;
    ASSERT_EQ(findSAA(out, saa), 0);
    EXPECT_EQ(saa, "02000000000000000000005E00532C3D4E5F60000000000000000001");
    ASSERT_EQ(findSerialNumber(out, serial), 0);
    EXPECT_EQ(serial, "0000000123456701");
    ASSERT_EQ(findWWN(out, wwn), 0);
    EXPECT_EQ(wwn, "2000005E00532C01");
    ASSERT_EQ(findVendorName(out, vendor), 0);
    EXPECT_EQ(vendor, "VEKSTOR");
}

// After the label, spaces with no colon still give the text that follows.
TEST(ArrayDetail, LabelWithOrWithoutColonReadsTheSame) {
    const std::string withColon = "--- Disk Array Detail Information ---\nVendor ID : VEKSTOR\n";
    const std::string without = "--- Disk Array Detail Information ---\nVendor ID   VEKSTOR\n";
    std::string a, b;
    ASSERT_EQ(findVendorName(withColon, a), 0);
    ASSERT_EQ(findVendorName(without, b), 0);
    EXPECT_EQ(a, "VEKSTOR");
    EXPECT_EQ(b, "VEKSTOR");
}

// Each case must make findSAA return 1 and leave its output string as it was.
TEST(ArrayDetail, FailuresOfTheDetailParsers) {
    struct Case {
        const char* what;
        std::string output;
    } cases[] = {
        {"no section title", labelLine("SAA", kSaa1) + std::string(25, ' ') + kSaa2 + "\n"},
        {"the SAA without its second line",
         "--- Disk Array Detail Information ---\n" + labelLine("SAA", kSaa1) + "\n"},
        {"the line after the SAA ends before its column",
         "--- Disk Array Detail Information ---\n" + labelLine("SAA", kSaa1) + "  abc\n"},
        {"the line after the SAA is another label", "--- Disk Array Detail Information ---\n" +
                                                        labelLine("SAA", kSaa1) +
                                                        labelLine("Serial Number", "0123456789")},
        {"the SAA at the end of the output",
         "--- Disk Array Detail Information ---\n" + labelLine("SAA", kSaa1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sentinel text that shows a failing findSAA did not write.
        std::string saa = "untouched";
        EXPECT_EQ(findSAA(c.output, saa), 1);
        EXPECT_EQ(saa, "untouched");
    }
    std::string wwn;
    // Without the World Wide Name line, findWWN returns 1.
    EXPECT_EQ(findWWN(detailOutput(false), wwn), 1);
    std::string vendor;
    // A label with a colon and nothing after it fails rather than giving an empty vendor.
    EXPECT_EQ(findVendorName("--- Disk Array Detail Information ---\nVendor ID :\n", vendor), 1);
}

// ---- Link arrays --------------------------------------------------------------------

std::string linkOutput(const std::vector<std::pair<std::string, std::string>>& links) {
    // Builds a link listing: each link follows an empty line, indented two spaces at label width
    // 21. An empty SAA leaves out that link's Link SAA line.
    std::string out = labelLine("Disk Array Name", "Array01") +
                      labelLine("SAA", std::string(56, '1')) +
                      labelLine("Link Count", std::to_string(links.size()));
    for (const auto& l : links) {
        out += "\n  " + labelLine("Link Disk Array Name", l.first, 21);
        // An empty SAA drops the line, which lets a case put a name with no SAA after it.
        if (!l.second.empty()) out += "  " + labelLine("Link SAA", l.second, 21);
        out += "  " + labelLine("Link State", "normal", 21);
    }
    return out;
}

// Expected records give the SAA first and the name second. SAAs come back upper-cased, and a
// repeat of an SAA in another case keeps only the first name.
TEST(LinkArrays, ParsesNamesAndUpperCaseSaas) {
    const std::string saaB(56, 'b');
    const std::string saaC(56, 'C');
    struct Case {
        const char* what;
        std::string output;
        int rc;
        std::vector<LinkArrayInfo> links;
    } cases[] = {
        {"two links, lower-case SAA upper-cased",
         linkOutput({{"Array02", saaB}, {"Array03", saaC}}),
         0,
         {{std::string(56, 'B'), "Array02"}, {saaC, "Array03"}}},
        {"a repeated SAA in another case gives one record with the first name",
         linkOutput({{"Array02", saaB}, {"Array02b", std::string(56, 'B')}}),
         0,
         {{std::string(56, 'B'), "Array02"}}},
        {"no link", linkOutput({}), 0, {}},
        {"a name without its SAA fails", linkOutput({{"Array02", saaB}, {"Array03", ""}}), 1, {}},
        {"output ending after a name fails", "Link Disk Array Name : Array02\n", 1, {}},
        {"a label without value is passed over",
         "Link Disk Array Name :\nLink Disk Array Name : A2\nLink SAA : aa\n",
         0,
         {{"AA", "A2"}}},
    };
    // The record count is checked on failing cases too; those expect an empty list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LinkArrayInfo> links;
        ASSERT_EQ(parseLinkArrays(c.output, links), c.rc);
        ASSERT_EQ(links.size(), c.links.size());
        for (std::size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(links[i].SAA, c.links[i].SAA);
            EXPECT_EQ(links[i].ArrayName, c.links[i].ArrayName);
        }
    }
}

// getKeyArrayValue matches the key only at the line start and only as a whole word, with or
// without a colon. It returns 1 when no value follows.
TEST(LinkArrays, KeyValueAndLineCount) {
    KeyValueInfo kv{"Link SAA", ""};
    EXPECT_EQ(getKeyArrayValue("Link SAA : abc", kv), 0);
    EXPECT_EQ(kv.Value, "abc");
    EXPECT_EQ(getKeyArrayValue("Link SAA abc", kv), 0);
    EXPECT_EQ(kv.Value, "abc");
    EXPECT_EQ(getKeyArrayValue("Link SAA", kv), 1);
    EXPECT_EQ(getKeyArrayValue("Link SAA   :  ", kv), 1);
    EXPECT_EQ(getKeyArrayValue("  The Link SAA : x", kv), 1);  // a key inside the line is no label
    EXPECT_EQ(getKeyArrayValue("Link SAAX : x", kv), 1);
    kv.Key = "Link Disk Array Name";
    EXPECT_EQ(getKeyArrayValue("Link Disk Array Name : " + std::string(200, 'v'), kv), 0);
    // A 200-character value comes back cut to 113 characters.
    EXPECT_EQ(kv.Value.size(), 113u);

    // getCommandLineCount counts lines holding any non-whitespace character. Empty and
    // whitespace-only lines count 0, and "a\n\n\nb\n  c" gives a, b and c, which is 3.
    EXPECT_EQ(getCommandLineCount(""), 0);
    EXPECT_EQ(getCommandLineCount("\n \t\n\r\n"), 0);
    EXPECT_EQ(getCommandLineCount("a\n\n\nb\n  c"), 3);
}

// Matching is on the SAA member, is case-sensitive, and looks only at the first count records.
// With count 1, "BBB" at index 1 is not found.
TEST(LinkArrays, CheckLinkArraysInfoLooksAtTheFirstCountRecords) {
    const std::vector<LinkArrayInfo> table = {{"AAA", "a"}, {"BBB", "b"}};
    EXPECT_EQ(checkLinkArraysInfo(table, 2, "BBB"), 1);
    EXPECT_EQ(checkLinkArraysInfo(table, 1, "BBB"), 0);
    EXPECT_EQ(checkLinkArraysInfo(table, 2, "bbb"), 0);
    EXPECT_EQ(checkLinkArraysInfo(table, -1, "CCC"), 1);
}

// ---- LD lists --------------------------------------------------------------------------

std::string ldRow(const std::string& ldn, const std::string& os, const std::string& name,
                  const std::string& attr, const std::string& cap, const std::string& pd) {
    // LD row columns are 6, 9, 26, 11 and 12 wide, followed by the PD Type.
    return pad(ldn, 6) + pad(os, 9) + pad(name, 26) + pad(attr, 11) + pad(cap, 12) + pd + "\n";
}
// A section starts with a "[Disk Array Name]" line, the column header and a dash rule, then the
// array name in brackets. LD rows follow that bracket line.
std::string ldHead(const std::string& array) {
    return "[Disk Array Name]\n" +
           ldRow("LDN", "OS Type", "LD Name", "Attribute", "Capacity", "PD Type") +
           ldRow("----", "-------", "------------------------", "---------", "----------",
                 "-------") +
           "[" + array + "]\n";
}

struct LdListCase {
    const char* what;
    std::string output;
    int rc;
    // Each expected LD is four strings; Role is compared as the text of its integer value.
    std::vector<std::vector<std::string>> lds;  // LDN, name, attribute, role
};

// Only MV, RV and MV/RV rows are taken, with roles 1, 2 and 3; IV and JV rows are passed over.
// Text that ends without a closing empty line succeeds only if at least one LD was taken.
TEST(LdList, TakesReplicatedLdsInListingOrder) {
    const LdListCase cases[] = {
        {"replicated and unreplicated LDs",
         ldHead("Array01") + ldRow("0000", "LX", "vol01", "MV", "10.0 GB", "SAS") +
             ldRow("0001", "LX", "vol02", "IV", "10.0 GB", "SAS") +
             ldRow("0002", "LX", "vol03", "MV/RV", "1.0 GB", "SAS") +
             ldRow("00f0", "LX", "jv01", "JV", "1.0 GB", "SSD") +
             ldRow("0010", "LX", "vol11", "RV", "1.0 GB", "SAS") + "\n",
         0,
         {{"0000", "vol01", "MV", "1"},
          {"0002", "vol03", "MV/RV", "3"},
          {"0010", "vol11", "RV", "2"}}},
        {"a section ending with a blank line and no replicated LD",
         ldHead("Array01") + ldRow("0001", "LX", "vol02", "IV", "10.0 GB", "SAS") + "\n",
         0,
         {}},
        {"a section ending with spaces only",
         ldHead("Array01") + ldRow("0000", "LX", "vol01", "MV", "1 GB", "SAS") + "  \n" +
             ldRow("0002", "LX", "vol03", "MV", "1 GB", "SAS"),
         0,
         {{"0000", "vol01", "MV", "1"}}},
        {"the text ending with LDs taken",
         ldHead("Array01") + ldRow("0000", "LX", "vol01", "MV", "1 GB", "SAS"),
         0,
         {{"0000", "vol01", "MV", "1"}}},
        {"the text ending without any replicated LD",
         ldHead("Array01") + ldRow("0001", "LX", "vol02", "IV", "10.0 GB", "SAS"),
         1,
         {}},
        {"no section at all", "nothing\n", 1, {}},
        {"a header without Capacity",
         "[Disk Array Name]\n" + pad("LDN", 6) + pad("OS Type", 9) + pad("LD Name", 26) +
             "Attribute\n[Array01]\n0000  LX       vol01                     MV\n\n",
         1,
         {}},
        {"rows with an empty cell or a short line are passed over",
         ldHead("Array01") + ldRow("", "LX", "vol01", "MV", "1 GB", "SAS") +
             ldRow("0003", "LX", "", "MV", "1 GB", "SAS") + "0004\n" +
             ldRow("0005", "LX", "vol05", "RV", "1 GB", "SAS") + "\n",
         0,
         {{"0005", "vol05", "RV", "2"}}},
        {"an LD number of five characters is left out, not cut",
         ldHead("Array01") + ldRow("10000", "LX", "volX", "MV", "1 GB", "SAS") +
             ldRow("0005", "LX", "vol05", "RV", "1 GB", "SAS") + "\n",
         0,
         {{"0005", "vol05", "RV", "2"}}},
    };
    for (const LdListCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LDTreeInfo> table;
        int count = -1;
        // count starts at -1 so a success must set it. Failing cases skip the table checks.
        ASSERT_EQ(findRCLDList(c.output, table, count), c.rc);
        if (c.rc != 0) continue;
        ASSERT_EQ(count, int(c.lds.size()));
        for (std::size_t i = 0; i < c.lds.size(); ++i) {
            EXPECT_EQ(table[i].LDN, c.lds[i][0]);
            EXPECT_EQ(table[i].LDName, c.lds[i][1]);
            EXPECT_EQ(table[i].Attribute, c.lds[i][2]);
            EXPECT_EQ(std::to_string(table[i].Role), c.lds[i][3]);
        }
    }
}

// 9000 rows pass 8192, and all of them are kept.
TEST(LdList, ListsLongerThan8192LdsGrow) {
    std::string out = ldHead("Array01");
    for (int i = 0; i < 9000; ++i) {
        char ldn[8];
        // %04x keeps each LD number to four hex digits; the last, 8999, prints as 2327.
        std::snprintf(ldn, sizeof ldn, "%04x", i);
        out += ldRow(ldn, "LX", "v" + std::to_string(i), "MV", "1 GB", "SAS");
    }
    out += "\n";
    std::vector<LDTreeInfo> table;
    int count = 0;
    ASSERT_EQ(findRCLDList(out, table, count), 0);
    EXPECT_EQ(count, 9000);
    EXPECT_EQ(table.back().LDName, "v8999");
}

// Sizes come back with 1 MB as 1024. So 1.5 GB gives 1.5 × 1024 × 1024 = 1572864, 2 TB gives 2 ×
// 1024³, and 0.3 MB gives 307.2, cut to 307. Only MB, GB and TB are accepted; KB and GX are unit
// errors.
TEST(LdSize, CapacityUnitsAndRows) {
    struct Case {
        const char* what;
        std::string capacity;
        int rc;
        uint64_t size;  // expected LDSize (starts at 7)
    } cases[] = {
        {"1.5 GB", "1.5 GB", 0, 1572864},
        {"1.5GB without blank", "1.5GB", 0, 1572864},
        {"2 TB", "2 TB", 0, 2147483648ull},
        {"800 MB", "800 MB", 0, 819200},
        {"fraction dropped", "0.3 MB", 0, 307},
        {"KB is a unit error", "1024 KB", 1, 7},
        {"G without B is a unit error", "10 GX", 1, 7},
        {"no unit leaves the size", "1024", 0, 7},
        {"not a number", "ab.c GB", 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out =
            ldHead("Array01") + ldRow("0004", "LX", "vol05", "MV", c.capacity, "SSD");
        // Starting at 7 shows whether a case writes the size. The error cases and the unitless
        // case leave it at 7, the unitless one still with rc 0.
        uint64_t size = 7;
        EXPECT_EQ(parseLDSize(out, "Array01", "vol05", size), c.rc);
        EXPECT_EQ(size, c.size);
    }
}

// A row for another LD name, an empty capacity cell, or a row too short to reach Capacity each
// return 1.
TEST(LdSize, RowOfAnotherLdOrMissingCellsFail) {
    uint64_t size = 7;
    EXPECT_EQ(parseLDSize(ldHead("Array01") + ldRow("0004", "LX", "vol06", "MV", "1 GB", "SSD"),
                          "Array01", "vol05", size),
              1);
    EXPECT_EQ(parseLDSize(ldHead("Array01") + ldRow("0004", "LX", "vol05", "MV", "", "SSD"),
                          "Array01", "vol05", size),
              1);
    EXPECT_EQ(parseLDSize(ldHead("Array01") + "0004  LX\n", "Array01", "vol05", size), 1);
    // Rows end at the first empty line; text after it is not a row.
    EXPECT_EQ(parseLDSize(ldHead("Array01") + ldRow("0004", "LX", "vol05", "MV", "1 GB", "SSD") +
                              "\nvol06 junk\n",
                          "Array01", "vol05", size),
              0);
    // 1 GB read from the row before the empty line is 1024 × 1024.
    EXPECT_EQ(size, 1048576u);
    // A header without PD Type fails; rows of another array's section are not read.
    EXPECT_EQ(parseLDSize("[Disk Array Name]\nLDN LD Name Attribute Capacity\n[Array01]\n",
                          "Array01", "vol05", size),
              1);
    // Reset so the next call can show the size is left alone when the named array's section is
    // missing; that call still returns 0.
    size = 7;
    EXPECT_EQ(parseLDSize(ldHead("Array02") + ldRow("0004", "LX", "vol05", "MV", "1 GB", "SSD"),
                          "Array01", "vol05", size),
              0);
    EXPECT_EQ(size, 7u);
}

// ---- AT-group journal and pairs ----------------------------------------------------------

std::string journal(const std::string& conCap, const std::string& conJbv, const std::string& disCap,
                    const std::string& disJbv) {
    // Builds an AT group's journal block: Concentrator, then Distributor, each with a capacity and
    // a JBV name at label width 18.
    return "ATG: ATG02\n  " + labelLine("Copy Mode", "journal", 20) + "\n  Concentrator:\n    " +
           labelLine("JNL-BUF Capacity", conCap, 18) + "    " + labelLine("JBV Name", conJbv, 18) +
           "  Distributor:\n    " + labelLine("JNL-BUF Capacity", disCap, 18) + "    " +
           labelLine("JBV Name", disJbv, 18) + "\n";
}

// A trailing KB is removed from a capacity. When all four values are "-", all four come back
// empty; a single dashed side keeps its dashes. A label without a value fails, keeping fields read
// before it, as the "4" in the last case shows.
TEST(AtgJournal, ReadsBothSidesAndDropsTheUnit) {
    struct Case {
        const char* what;
        std::string output;
        int rc;
        JNLInfo jnl;
    } cases[] = {
        {"both sides",
         journal("1048576KB", "jv01", "2048KB", "jv11"),
         0,
         {"1048576", "jv01", "2048", "jv11"}},
        {"all four - end empty", journal("-", "-", "-", "-"), 0, {"", "", "", ""}},
        {"one side - keeps the values",
         journal("1048576KB", "jv01", "-", "-"),
         0,
         {"1048576", "jv01", "-", "-"}},
        {"a capacity without KB keeps its text",
         journal("1048576", "jv01", "5K", "jv11"),
         0,
         {"1048576", "jv01", "5K", "jv11"}},
        {"no journal part", "ATG: ATG01\n  Copy Mode : sync\n\n", 0, {"", "", "", ""}},
        {"only the concentrator part",
         "ATG: ATG01\n  Concentrator:\n    JNL-BUF Capacity : 4KB\n    JBV Name : jv\n",
         0,
         {"4", "jv", "", ""}},
        {"a capacity label alone fails",
         "  Concentrator:\n    JNL-BUF Capacity\n    JBV Name : jv\n",
         1,
         {"", "", "", ""}},
        {"a capacity label with colon but no value fails",
         "  Concentrator:\n    JNL-BUF Capacity :   \n",
         1,
         {"", "", "", ""}},
        {"a JBV label alone fails",
         "  Concentrator:\n    JNL-BUF Capacity : 4KB\n    JBV Name\n",
         1,
         {"4", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh JNLInfo for each case, so no value carries over from the previous one.
        JNLInfo jnl;
        EXPECT_EQ(parseATGJournal(c.output, "ATG02", jnl), c.rc);
        EXPECT_EQ(jnl.ConJnlBufCap, c.jnl.ConJnlBufCap);
        EXPECT_EQ(jnl.ConJBVName, c.jnl.ConJBVName);
        EXPECT_EQ(jnl.DisJnlBufCap, c.jnl.DisJnlBufCap);
        EXPECT_EQ(jnl.DisJBVName, c.jnl.DisJBVName);
    }
}

// Builds an AT group listing: the group line, a Pair Count label giving the requested count, then
// an MV block per pair. An RV block is added only when the RV name is non-empty.
std::string atgPairs(const std::string& group,
                     const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out =
        "ATG: " + group + "\n  " + labelLine("Pair Count", std::to_string(pairs.size()), 20) + "\n";
    for (const auto& p : pairs) {
        out += "  MV:\n    " + labelLine("LD Name", p.first, 18) + "    " +
               labelLine("LDN", "0000", 18);
        if (!p.second.empty())
            out += "  RV:\n    " + labelLine("LD Name", p.second, 18) + "    " +
                   labelLine("LDN", "0010", 18);
    }
    return out + "\n";
}

// Pairs come back in listing order. Another group's name or blank output fails, and an MV block
// with no RV adds no pair.
TEST(AtgPairs, ParsesPairsInOrder) {
    struct Case {
        const char* what;
        std::string output;
        int rc;
        std::vector<std::pair<std::string, std::string>> pairs;
    } cases[] = {
        {"two pairs",
         atgPairs("ATG01", {{"vol03", "vol13"}, {"vol04", "vol14"}}),
         0,
         {{"vol03", "vol13"}, {"vol04", "vol14"}}},
        {"no pairs", atgPairs("ATG01", {}), 0, {}},
        {"another group's name fails", atgPairs("ATG09", {{"vol03", "vol13"}}), 1, {}},
        {"an ATG line after the first MV is ignored",
         atgPairs("ATG01", {{"vol03", "vol13"}}) + "ATG: other\n",
         0,
         {{"vol03", "vol13"}}},
        {"an MV block without RV adds no pair",
         atgPairs("ATG01", {{"vol03", "vol13"}, {"vol04", ""}}),
         0,
         {{"vol03", "vol13"}}},
        {"empty output fails", "  \n", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ATGInfo info;
        ASSERT_EQ(analysisATGInfo(c.output, "ATG01", info), c.rc);
        if (c.rc != 0) continue;
        // PairCount equals the pairs actually parsed, not the Pair Count label. The MV-without-RV
        // case prints 2 and expects 1.
        ASSERT_EQ(info.PairCount, int(c.pairs.size()));
        ASSERT_EQ(info.ATGPairlist.size(), c.pairs.size());
        for (std::size_t i = 0; i < c.pairs.size(); ++i) {
            EXPECT_EQ(info.ATGPairlist[i].MV, c.pairs[i].first);
            EXPECT_EQ(info.ATGPairlist[i].RV, c.pairs[i].second);
        }
        // ATGName is filled only when at least one pair was parsed; otherwise it stays empty.
        EXPECT_EQ(info.ATGName, c.pairs.empty() ? "" : "ATG01");
    }
}

// 1100 pairs pass 1024, and all of them are kept, the last RV being r1099.
TEST(AtgPairs, MoreThan1024PairsGrow) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < 1100; ++i)
        pairs.emplace_back("m" + std::to_string(i), "r" + std::to_string(i));
    ATGInfo info;
    ASSERT_EQ(analysisATGInfo(atgPairs("ATG01", pairs), "ATG01", info), 0);
    EXPECT_EQ(info.PairCount, 1100);
    EXPECT_EQ(info.ATGPairlist.back().RV, "r1099");
}

}  // namespace
