// The storage parsers on the golden tool outputs that the simulated array's
// own tests check too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/Commands.h"
#include "test_files.h"

namespace {

using testsupport::readGolden;

// Common prefix of the expected SAA values. Each case appends two hex characters, so the expected
// strings differ only at the end.
const std::string kSaaBase = "02000000000000000000005E00532C3D4E5F600000000000000000";

// Each golden array-list file must yield exactly the listed names, in order. In the inventory
// file, repeats, stopped rows, a wait-recovery row and "?" rows leave only two arrays.
TEST(GoldenOutput, ArrayLists) {
    struct Case {
        const char* file;
        std::vector<std::string> names;
    } cases[] = {
        {"Vekview-d.txt", {"Array01"}},
        {"Vekview-d-recovery.txt", {"Array02"}},
        // Array02 twice, "(stopped)", "wait" + " recovery", stopped, "?" in name and product.
        {"Vekview-d-inventory.txt", {"Array01", "Array/03"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<DiskArrayInfo> table;
        int count = 0;
        // findArrayNameList returns 0 on success and reports the kept records through count. The
        // count must match the expected names before table is indexed.
        ASSERT_EQ(findArrayNameList(readGolden(c.file), table, count), 0);
        ASSERT_EQ(count, int(c.names.size()));
        for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(table[i].ArrayName, c.names[i]);
    }
}

// Reads one array's detail values from each golden file. The vendor is the same in both.
TEST(GoldenOutput, ArrayDetails) {
    struct Case {
        const char* file;
        std::string saa, serial, wwn;
    } cases[] = {
        {"Vekview-d-array.txt", kSaaBase + "01", "0000000123456701", "2000005E00532C01"},
        {"Vekview-d-slash.txt", kSaaBase + "04", "0000000123456704", "2000005E00532C04"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = readGolden(c.file);
        std::string saa, serial, wwn, vendor;
        // Each parser takes the whole tool output and fills its string. ASSERT stops the case
        // before comparing a value that was not read.
        ASSERT_EQ(findSAA(out, saa), 0);
        EXPECT_EQ(saa, c.saa);
        ASSERT_EQ(findSerialNumber(out, serial), 0);
        EXPECT_EQ(serial, c.serial);
        ASSERT_EQ(findWWN(out, wwn), 0);
        EXPECT_EQ(wwn, c.wwn);
        ASSERT_EQ(findVendorName(out, vendor), 0);
        EXPECT_EQ(vendor, "VEKSTOR");
    }
}

// Each LinkArrayInfo is written SAA first, then name. The "none" file must parse with rc 0 and no
// records.
TEST(GoldenOutput, LinkArrays) {
    struct Case {
        const char* file;
        std::vector<LinkArrayInfo> links;
    } cases[] = {
        {"Vekrc_arrayinfo-linfo.txt", {{kSaaBase + "02", "Array02"}}},
        {"Vekrc_arrayinfo-linfo-two.txt",
         {{kSaaBase + "0A", "Array09"}, {kSaaBase + "04", "Array/03"}}},
        {"Vekrc_arrayinfo-linfo-none.txt", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<LinkArrayInfo> links;
        ASSERT_EQ(parseLinkArrays(readGolden(c.file), links), 0);
        ASSERT_EQ(links.size(), c.links.size());
        for (std::size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(links[i].ArrayName, c.links[i].ArrayName);
            EXPECT_EQ(links[i].SAA, c.links[i].SAA);
        }
    }
}

TEST(GoldenOutput, LdLists) {
    struct Case {
        const char* file;
        std::vector<std::string> names;
    } cases[] = {
        {"Vekrc_ldlist-de.txt", {"vol01", "vol03", "vol04", "vol05", "vol06", "vol07"}},
        {"Vekrc_ldlist-de-recovery.txt", {"vol11", "vol13", "vol14", "vol15", "vol16", "vol17"}},
        {"Vekrc_ldlist-de-empty.txt", {}},
        {"Vekrc_ldlist-de-topologies.txt",
         {"t1pv", "t1lpv", "t1lloc1", "t1lloc2", "t3pv", "t5pv", "t2ld1", "t2ld2", "t4ld1", "t4ext",
          "t4ld2", "u1pv", "u2pv", "u3ld1", "u3ld2", "u4ld1", "u4ld2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<LDTreeInfo> table;
        // count starts at -1, so the empty file proves findRCLDList sets it to 0 rather than
        // leaving it.
        int count = -1;
        ASSERT_EQ(findRCLDList(readGolden(c.file), table, count), 0);
        ASSERT_EQ(count, int(c.names.size()));
        for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(table[i].LDName, c.names[i]);
    }
    // A second pass checks single fields by listing index: LD number text, role constants, and the
    // attribute of an LD that is both MV and RV.
    std::vector<LDTreeInfo> table;
    int count = 0;
    ASSERT_EQ(findRCLDList(readGolden("Vekrc_ldlist-de.txt"), table, count), 0);
    EXPECT_EQ(table[0].LDN, "0000");
    EXPECT_EQ(table[0].Role, ROLE_MV);
    // The same table is refilled by this call. Index 10 of the topologies file holds LD number
    // "010a", kept as lower-case text.
    ASSERT_EQ(findRCLDList(readGolden("Vekrc_ldlist-de-topologies.txt"), table, count), 0);
    EXPECT_EQ(table[7].Attribute, "MV/RV");
    EXPECT_EQ(table[7].Role, ROLE_MVRV);
    EXPECT_EQ(table[10].LDN, "010a");

    // parseLDSize returns 0 with the size for a named LD. It returns 1 when the name is not among
    // its array's rows, as with vol04 here.
    uint64_t size = 0;
    ASSERT_EQ(parseLDSize(readGolden("Vekrc_ldlist-de-ld.txt"), "Array01", "vol03", size), 0);
    EXPECT_EQ(size, 20971520u);
    EXPECT_EQ(parseLDSize(readGolden("Vekrc_ldlist-de-ld.txt"), "Array01", "vol04", size), 1);
}

// Cases without a journal expect four empty strings. The half case keeps "-" on the distributor
// side, since only one side is dashed.
TEST(GoldenOutput, AtgJournalsAndPairs) {
    struct Case {
        const char* file;
        const char* group;
        JNLInfo jnl;
        std::vector<std::pair<std::string, std::string>> pairs;
    } cases[] = {
        {"Vekrc_query-atg.txt",
         "ATG01",
         {"", "", "", ""},
         {{"vol03", "vol13"}, {"vol04", "vol14"}}},
        {"Vekrc_query-atg-noarray.txt",
         "ATG01",
         {"", "", "", ""},
         {{"vol03", "vol13"}, {"vol04", "vol14"}}},
        {"Vekrc_query-atg-jnl.txt",
         "ATG02",
         {"1048576", "jv01", "1048576", "jv11"},
         {{"vol05", "vol15"}}},
        {"Vekrc_query-atg-recovery.txt",
         "ATG02",
         {"1048576", "jv01", "1048576", "jv11"},
         {{"vol05", "vol15"}}},
        {"Vekrc_query-atg-jnl-dash.txt", "ATG03", {"", "", "", ""}, {{"vol06", "vol16"}}},
        {"Vekrc_query-atg-jnl-half.txt",
         "ATG04",
         {"524288", "jv02", "-", "-"},
         {{"vol07", "vol17"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = readGolden(c.file);
        JNLInfo jnl;
        ASSERT_EQ(parseATGJournal(out, c.group, jnl), 0);
        EXPECT_EQ(jnl.ConJnlBufCap, c.jnl.ConJnlBufCap);
        EXPECT_EQ(jnl.ConJBVName, c.jnl.ConJBVName);
        EXPECT_EQ(jnl.DisJnlBufCap, c.jnl.DisJnlBufCap);
        EXPECT_EQ(jnl.DisJBVName, c.jnl.DisJBVName);
        ATGInfo info;
        // The pair list is read from the same output as the journal, matched by group name.
        ASSERT_EQ(analysisATGInfo(out, c.group, info), 0);
        ASSERT_EQ(info.ATGPairlist.size(), c.pairs.size());
        for (std::size_t i = 0; i < c.pairs.size(); ++i) {
            EXPECT_EQ(info.ATGPairlist[i].MV, c.pairs[i].first);
            EXPECT_EQ(info.ATGPairlist[i].RV, c.pairs[i].second);
        }
        ATGInfo other;
        // A group missing from the output makes analysisATGInfo return 1, checked for every golden
        // file.
        EXPECT_EQ(analysisATGInfo(out, "ATG99", other), 1);
    }
}

}  // namespace
