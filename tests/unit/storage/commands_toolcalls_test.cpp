// The storage library's tool calls through the runner seam: the command
// lines they run (one argument per value), the error codes they record, and
// what they hand back on success and failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/Commands.h"
#include "storage_fixture.h"

namespace {

using storagefake::pad;
using storagefake::StorageTest;

// The column widths 18, 34 and 17 match the header in arrayList, so a name starts at the same
// offset in every row.
std::string arrayRow(const std::string& name, const std::string& monitoring = "running") {
    return pad("E100", 18) + pad(name, 34) + pad("ready", 17) + monitoring + "\n";
}
// The output always ends with a blank line. With no names this gives the header followed directly
// by that blank line, which the failure table expects to return 2.
std::string arrayList(const std::vector<std::string>& names) {
    std::string out = "--- Disk Array List ---\n" + pad("Product ID", 18) +
                      pad("Disk Array Name", 34) + pad("Resource State", 17) + "Monitoring\n";
    for (const auto& n : names) out += arrayRow(n);
    return out + "\n";
}
// The label is padded to 23 characters and followed by ": ", so every value starts at column 25.
std::string label(const std::string& l, const std::string& v) {
    return pad(l, 23) + ": " + v + "\n";
}
// The SAA is split over two lines of 28 characters each, and the second line is indented 25 spaces
// to sit under the first value. The library joins and uppercases them, so 'a' yields 56 'A'. Digit
// 'a' gives the serial "00000001234567a1". With withVendor false the Vendor ID line is left out.
std::string detail(const std::string& name, char saaDigit, bool withVendor = true) {
    return "--- Disk Array Detail Information ---\n" + label("Disk Array Name", name) +
           label("SAA", std::string(28, saaDigit)) + std::string(25, ' ') +
           std::string(28, saaDigit) + "\n" +
           label("Serial Number", "00000001234567" + std::string(1, saaDigit) + "1") +
           label("World Wide Name", "2000005E00532C0" + std::string(1, saaDigit)) +
           (withVendor ? label("Vendor ID", "VEKSTOR") : std::string()) + "\n";
}

class ArrayInventory : public StorageTest {};

TEST_F(ArrayInventory, ListsArraysWithTheirDetails) {
    // The list command runs first, then one detail command for each listed array. The blank in
    // "Array 02" must reach the tool as part of a single argument.
    tool({"Vekview", "-d"}, arrayList({"Array01", "Array 02"}));
    tool({"Vekview", "-d", "Array01"}, detail("Array01", 'a'));
    tool({"Vekview", "-d", "Array 02"}, detail("Array 02", 'b'));
    std::vector<DiskArrayInfo> list;
    int count = 0;
    ASSERT_EQ(getDiskArrayList(list, count, 0), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0].ArrayName, "Array01");
    EXPECT_EQ(list[0].SAA, std::string(56, 'A'));
    EXPECT_EQ(list[0].SerialNumber, "00000001234567a1");
    EXPECT_EQ(list[0].WWN, "2000005E00532C0a");
    EXPECT_EQ(list[0].VendorID, "VEKSTOR");
    EXPECT_EQ(list[1].ArrayName, "Array 02");  // a blank in a name stays one argument
    EXPECT_EQ(list[1].SAA, std::string(56, 'B'));
    EXPECT_EQ(g_errorCode, 0);
}

// Passing 1 as the third argument skips the detail runs: exactly one command is recorded and the
// SAA stays empty.
TEST_F(ArrayInventory, SkipDetailRunsOnlyTheList) {
    tool({"Vekview", "-d"}, arrayList({"Array01"}));
    std::vector<DiskArrayInfo> list;
    int count = 0;
    ASSERT_EQ(getDiskArrayList(list, count, 1), 0);
    ASSERT_EQ(count, 1);
    EXPECT_TRUE(list[0].SAA.empty());
    EXPECT_EQ(commands().size(), 1u);
}

// Each case seeds the outputs with a marker entry and a count of 42. The asserts then prove that a
// failure records ERR_VEKVIEW and leaves both outputs as they were.
TEST_F(ArrayInventory, FailuresRecord2008AndLeaveTheOutputsUntouched) {
    struct Canned {
        std::vector<std::string> argv;
        int status;
        std::string output;
    };
    struct Case {
        const char* what;
        std::vector<Canned> tools;
        int rc;
    } cases[] = {
        {"the list tool fails", {{{"Vekview", "-d"}, 1, arrayList({"Array01"})}}, 1},
        {"the list header is incomplete",
         {{{"Vekview", "-d"}, 0, "--- Disk Array List ---\nProduct ID\n"}},
         1},
        {"a header followed by an empty line", {{{"Vekview", "-d"}, 0, arrayList({})}}, 2},
        {"a detail without vendor",
         {{{"Vekview", "-d"}, 0, arrayList({"Array01", "Array02"})},
          {{"Vekview", "-d", "Array01"}, 0, detail("Array01", 'a')},
          {{"Vekview", "-d", "Array02"}, 0, detail("Array02", 'b', false)}},
         1},
        {"a detail tool failure",
         {{{"Vekview", "-d"}, 0, arrayList({"Array01"})},
          {{"Vekview", "-d", "Array01"}, 1, "Vekview: no answer\n"}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error code and the canned tools are reset for each case, so nothing carries over
        // from a previous case.
        g_errorCode = 0;
        resetTools();
        // The arguments are passed as argv, then output, then status, while the Canned struct
        // lists status before output.
        for (const Canned& t : c.tools) tool(t.argv, t.output, t.status);
        std::vector<DiskArrayInfo> list(1);
        list[0].ArrayName = "before";
        int count = 42;
        EXPECT_EQ(getDiskArrayList(list, count, 0), c.rc);
        EXPECT_EQ(g_errorCode, ERR_VEKVIEW);
        EXPECT_EQ(count, 42);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].ArrayName, "before");
    }
}

class LinkQueries : public StorageTest {
protected:
    // Registers the one command line that the link queries are expected to run for the given
    // array.
    void links(const std::string& array, const std::string& output, int status = 0) {
        tool({"Vekrc_arrayinfo", "-arrayname", array, "-linfo", "-iopath", "manager"}, output,
             status);
    }
    // Builds one array header followed by one linked array, with a two-space indent before each
    // link field.
    static std::string linkText(const std::string& name, const std::string& saa) {
        return "Disk Array Name : A1\nSAA : 11\n\n  Link Disk Array Name : " + name +
               "\n  Link SAA : " + saa + "\n";
    }
};

TEST_F(LinkQueries, GetLinkArraysInfoAndItsFailures) {
    links("Array 01", linkText("Array02", "ab"));
    LocalArrayInfo info;
    info.ArrayName = "Array 01";
    ASSERT_EQ(getLinkArraysInfo(info), 0);
    ASSERT_EQ(info.m_count, 1);
    EXPECT_EQ(info.LinkArrays[0].ArrayName, "Array02");
    // The SAA "ab" comes back as "AB", so link SAAs are uppercased.
    EXPECT_EQ(info.LinkArrays[0].SAA, "AB");

    struct Case {
        const char* what;
        std::string output;
        int status;
        int rc;
        // count starts at -1 in each case. Only "no link arrays" overwrites it (with 0), while the
        // failure cases leave -1 and an empty link list.
        int count;
    } cases[] = {
        {"no link arrays", "Disk Array Name : A1\nSAA : 11\nLink Count : 0\n", 0, 0, 0},
        {"the tool fails", linkText("Array02", "ab"), 1, 1, -1},
        {"empty output", " \n\n", 0, 1, -1},
        {"a name without SAA", "  Link Disk Array Name : Array02\n", 0, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetTools();
        links("A", c.output, c.status);
        LocalArrayInfo li;
        li.ArrayName = "A";
        li.m_count = -1;
        EXPECT_EQ(getLinkArraysInfo(li), c.rc);
        EXPECT_EQ(li.m_count, c.count);
        EXPECT_TRUE(li.LinkArrays.empty());
    }
    EXPECT_EQ(g_errorCode, 0);  // none of these records a code
}

// Stored SAAs are uppercased, but the argument is compared as given, so "cd" fails where "CD"
// passes. An empty array name and a failing tool both return 1.
TEST_F(LinkQueries, PeerCheckComparesTheSaaExactly) {
    links("A", linkText("B", "ab") + "\n  Link Disk Array Name : C\n  Link SAA : cd\n");
    EXPECT_EQ(checkPeerArraySAA("A", "CD"), 0);
    EXPECT_EQ(checkPeerArraySAA("A", "AB"), 0);
    EXPECT_EQ(checkPeerArraySAA("A", "cd"), 1);
    EXPECT_EQ(checkPeerArraySAA("A", "EF"), 1);
    EXPECT_EQ(checkPeerArraySAA("", "AB"), 1);
    links("unknown", "Vekrc_arrayinfo: the disk array does not exist\n", 1);
    EXPECT_EQ(checkPeerArraySAA("unknown", "AB"), 1);
}

TEST_F(LinkQueries, GetLinkArrayNameRefusesAnUnknownCommandTypeBeforeAnyTool) {
    std::string name = "old";
    // MODE_SYNC_ONCE is refused, and so is an empty array name, with no tool run and the output
    // name left as "old".
    EXPECT_EQ(getLinkArrayName("A", MODE_SYNC_ONCE, name), 1);
    EXPECT_EQ(getLinkArrayName("", MODE_REVERSE_REPLICATION, name), 1);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(name, "old");
}

class LdListQueries : public StorageTest {};

// The column widths are 6, 9, 26, 11 and 12, and the PD type fills the rest of the row.
std::string ldRow(const std::string& ldn, const std::string& name, const std::string& attr,
                  const std::string& cap, const std::string& os = "LX",
                  const std::string& pd = "SAS") {
    return pad(ldn, 6) + pad(os, 9) + pad(name, 26) + pad(attr, 11) + pad(cap, 12) + pd + "\n";
}
const std::string kLdHead =
    "[Disk Array Name]\n" + ldRow("LDN", "LD Name", "Attribute", "Capacity", "OS Type", "PD Type") +
    ldRow("----", "------------------------", "---------", "----------", "-------", "-------");

// Only rows whose attribute includes MV are kept, so the IV row is dropped and the count is 2.
// Each kept LD gets the serial of the record passed in.
TEST_F(LdListQueries, GetLDListHangsTheReplicatedLdsOnTheArray) {
    tool({"Vekrc_ldlist", "-de", "Array 01", "-iopath", "manager"},
         kLdHead + "[Array 01]\n" + ldRow("0000", "vol01", "MV", "10.0 GB") +
             ldRow("0001", "vol02", "IV", "10.0 GB") + ldRow("0002", "vol03", "MV/RV", "10.0 GB") +
             "\n");
    LocalDevicesInfo info;
    info.ArrayName = "Array 01";
    info.SerialNumber = "0000000123456701";
    ASSERT_EQ(getLDList(info), 0);
    ASSERT_EQ(info.LDCount, 2);
    EXPECT_EQ(info.LDList[0].LDName, "vol01");
    EXPECT_EQ(info.LDList[1].LDName, "vol03");
    EXPECT_EQ(info.LDList[1].Attribute, "MV/RV");
    EXPECT_EQ(info.LDList[1].SerialNumber, "0000000123456701");

    // A second call on a record that has a list leaves the list alone.
    EXPECT_EQ(getLDList(info), 1);
    // The count stays at 2 after the refused second call.
    EXPECT_EQ(info.LDCount, 2);
}

// Both failures return 1, record ERR_VEKRC and leave the list empty. An array section that ends in
// a blank line but has no LDs is a success with a count of 0.
TEST_F(LdListQueries, FailuresRecord2009) {
    struct Case {
        const char* what;
        std::string output;
        int status;
    } cases[] = {
        {"the tool fails", kLdHead + "[A]\n" + ldRow("0000", "vol01", "MV", "1 GB") + "\n", 1},
        {"no replicated LD and no blank line",
         kLdHead + "[A]\n" + ldRow("0001", "vol02", "IV", "1 GB"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_errorCode = 0;
        resetTools();
        tool({"Vekrc_ldlist", "-de", "A", "-iopath", "manager"}, c.output, c.status);
        LocalDevicesInfo info;
        info.ArrayName = "A";
        EXPECT_EQ(getLDList(info), 1);
        EXPECT_EQ(g_errorCode, ERR_VEKRC);
        EXPECT_TRUE(info.LDList.empty());
    }
    g_errorCode = 0;
    resetTools();
    tool({"Vekrc_ldlist", "-de", "A", "-iopath", "manager"}, kLdHead + "[A]\n\n");
    LocalDevicesInfo empty;
    empty.ArrayName = "A";
    ASSERT_EQ(getLDList(empty), 0);
    EXPECT_EQ(empty.LDCount, 0);
    EXPECT_TRUE(empty.LDList.empty());
}

// Only the exit status decides the result; the text of the output is ignored.
TEST_F(LdListQueries, UpdateArrayInfoRecords2009OnFailure) {
    tool({"Vekrc_ldlist", "-cr", "-iopath", "manager"}, "refreshed\n");
    EXPECT_EQ(UpdateArrayInfo(), 0);
    resetTools();
    tool({"Vekrc_ldlist", "-cr", "-iopath", "manager"}, "failed\n", 1);
    EXPECT_EQ(UpdateArrayInfo(), 1);
    EXPECT_EQ(g_errorCode, ERR_VEKRC);
}

// The LD name with a blank is passed as one argument. "1.5 GB" becomes 1572864, which is 1.5 ×
// 1024 × 1024.
TEST_F(LdListQueries, GetLDSizeOfOneLd) {
    tool({"Vekrc_ldlist", "-de", "Array 01", "vol 05", "-iopath", "manager"},
         kLdHead + "[Array 01]\n" + ldRow("0004", "vol 05", "MV", "1.5 GB", "LX", "SSD"));
    LDInfo ld;
    ld.ArrayName = "Array 01";
    ld.LDName = "vol 05";
    ASSERT_EQ(getLDSize(ld), 0);
    EXPECT_EQ(ld.LDSize, 1572864u);

    LDInfo noArray;
    noArray.LDName = "vol 05";
    // With no array name set, the call returns 1.
    EXPECT_EQ(getLDSize(noArray), 1);
    LDInfo other;
    other.ArrayName = "Array 01";
    other.LDName = "vol06";
    tool({"Vekrc_ldlist", "-de", "Array 01", "vol06", "-iopath", "manager"},
         "Vekrc_ldlist: the LD does not exist\n", 1);
    EXPECT_EQ(getLDSize(other), 1);  // the tool fails for it
    EXPECT_EQ(g_errorCode, 0);
}

class AtgQueries : public StorageTest {};

// Both command lines are registered. Without a current array the query has no -arrayname; once
// g_currentArrayName is set, that pair is inserted, which puts the name at index 4. The "KB"
// suffix is stripped from the capacities.
TEST_F(AtgQueries, JournalQueryNamesTheCurrentArrayWhenSet) {
    const std::string jnl =
        "ATG: G 1\n  Concentrator:\n    JNL-BUF Capacity : 10KB\n    JBV Name : jv01\n"
        "  Distributor:\n    JNL-BUF Capacity : 20KB\n    JBV Name : jv11\n";
    tool({"Vekrc_query", "-atg", "G 1", "-iopath", "manager"}, jnl);
    tool({"Vekrc_query", "-atg", "G 1", "-arrayname", "Array 01", "-iopath", "manager"}, jnl);
    JNLInfo a;
    ASSERT_EQ(getATGJBufAndJBV("G 1", a), 0);
    EXPECT_EQ(a.ConJnlBufCap, "10");
    EXPECT_EQ(a.DisJBVName, "jv11");
    g_currentArrayName = "Array 01";
    JNLInfo b;
    ASSERT_EQ(getATGJBufAndJBV("G 1", b), 0);
    EXPECT_EQ(b.DisJnlBufCap, "20");
    ASSERT_EQ(commands().size(), 2u);
    EXPECT_EQ(commands()[1][4], "Array 01");
    int isJnl = -1;
    ASSERT_EQ(IsJnlATG("G 1", isJnl), 0);
    EXPECT_EQ(isJnl, 1);
}

// An empty group name returns 1. An empty answer returns 1 but records nothing, while a failing
// tool records ERR_VEKRC. IsJnlATG fails the same way and leaves isJnl unchanged.
TEST_F(AtgQueries, JournalQueryFailures) {
    JNLInfo jnl;
    EXPECT_EQ(getATGJBufAndJBV("", jnl), 1);
    tool({"Vekrc_query", "-atg", "E", "-iopath", "manager"}, "");
    EXPECT_EQ(getATGJBufAndJBV("E", jnl), 1);
    EXPECT_EQ(g_errorCode, 0);  // an empty answer records nothing
    tool({"Vekrc_query", "-atg", "missing", "-iopath", "manager"},
         "Vekrc_query: the AT group does not exist\n", 1);
    EXPECT_EQ(getATGJBufAndJBV("missing", jnl), 1);
    EXPECT_EQ(g_errorCode, ERR_VEKRC);
    g_errorCode = 0;
    int isJnl = -1;
    EXPECT_EQ(IsJnlATG("E", isJnl), 1);
    EXPECT_EQ(g_errorCode, ERR_VEKRC);
    EXPECT_EQ(isJnl, -1);
}

// Each MV and RV block becomes one pair. On failure the old pair list is cleared and the count set
// to 0, without recording an error code.
TEST_F(AtgQueries, FindATGInfoFromNameKeepsBlankNamesOneArgument) {
    tool({"Vekrc_query", "-atg", "G 1", "-arrayname", "Array 01", "-iopath", "manager"},
         "ATG: G 1\n  MV:\n    LD Name : vol 03\n  RV:\n    LD Name : vol 13\n\n");
    ATGInfo info;
    ASSERT_EQ(findATGInfoFromName("Array 01", "G 1", info), 0);
    ASSERT_EQ(info.PairCount, 1);
    EXPECT_EQ(info.ATGPairlist[0].MV, "vol 03");
    EXPECT_EQ(info.ATGPairlist[0].RV, "vol 13");
    EXPECT_EQ(info.ATGName, "G 1");

    info.ATGPairlist.assign(3, PairInfo{});
    info.PairCount = 3;
    tool({"Vekrc_query", "-atg", "other", "-arrayname", "Array 01", "-iopath", "manager"},
         "Vekrc_query: the AT group does not exist\n", 1);
    EXPECT_EQ(findATGInfoFromName("Array 01", "other", info), 1);
    EXPECT_TRUE(info.ATGPairlist.empty());
    EXPECT_EQ(info.PairCount, 0);
    EXPECT_EQ(g_errorCode, 0);
    // A name that could not be one argument runs nothing.
    const std::size_t before = commands().size();
    // A name containing a quote and a semicolon returns 1 before any command is recorded.
    EXPECT_EQ(findATGInfoFromName("Array 01", "G\"; rm", info), 1);
    EXPECT_EQ(commands().size(), before);
}

}  // namespace
