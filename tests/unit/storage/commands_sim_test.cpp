// The storage library in-process against the simulated array: its tools found
// on PATH and its stand-in replication library loaded from the build, one
// scenario state per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame/mirror.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "platform/dynlib.h"
#include "storage/Commands.h"
#include "trace_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string kSaaBase = "02000000000000000000005E00532C3D4E5F600000000000000000";

// The stand-in library, loaded once by its path (the loader's search path of
// a running process cannot be changed).
const MirrorApi& simLibrary() {
    // Function statics, so the library and its table of entry points are shared by every test in
    // the process. An open is tried only while the library is not open.
    static platform::DynamicLibrary lib;
    static MirrorApi api;
    // If the open fails, the table stays default-constructed and the null check in SetUp stops the
    // test.
    if (!lib.isOpen() && lib.open(std::string(SIM_LIB_DIR) + "/" + mirror::LIBRARY_NAME)) {
        api.set_options =
            reinterpret_cast<Vekrc_set_options_fn>(lib.symbol(mirror::SYM_SET_OPTIONS));
        api.queryEx = reinterpret_cast<Vekrc_queryEx_fn>(lib.symbol(mirror::SYM_QUERY_EX));
        api.sense = reinterpret_cast<Vekrc_sense_fn>(lib.symbol(mirror::SYM_SENSE));
        api.atgsense = reinterpret_cast<Vekrc_atgsense_fn>(lib.symbol(mirror::SYM_ATGSENSE));
    }
    // Every call returns the same table, so installing it again in each SetUp is cheap.
    return api;
}

class SimulatedArray : public ::testing::Test {
protected:
    // The skip check comes before the library assertion, so a build without the simulated tools
    // skips instead of failing. Putting SIM_BIN_DIR first on PATH makes the library's tool calls
    // reach the simulated binaries.
    void SetUp() override {
        if (!fs::exists(std::string(SIM_BIN_DIR) + "/Vekview"))
            GTEST_SKIP() << "simulated tools not built";
        ASSERT_NE(simLibrary().queryEx, nullptr);
        m_trace.emplace("veksra-storage-sim");
        m_path.emplace("PATH", testsupport::pathWithFirst(SIM_BIN_DIR));
        m_site.emplace("VEKSIM_SITE", "primary");
        // The library's replication calls go through this table until TearDown installs an empty
        // one.
        setMirrorApi(simLibrary());
        g_errorCode = 0;
        g_currentArrayName.clear();
    }
    // State, site and PATH are restored before the trace folder is dropped, because the state file
    // lives inside that folder. The globals are cleared so the next test starts from zero.
    void TearDown() override {
        m_state.reset();
        m_site.reset();
        m_path.reset();
        setMirrorApi(MirrorApi{});
        g_errorCode = 0;
        g_currentArrayName.clear();
        m_trace.reset();
    }
    // The test works on a copy of the scenario file inside the trace folder, so each test starts
    // from the shipped state.
    void useScenario(const std::string& name) {
        const std::string state = m_trace->file(name + ".state");
        fs::copy_file(fs::path(SIM_SCENARIO_DIR) / (name + ".state"), state,
                      fs::copy_options::overwrite_existing);
        // Drops any earlier VEKSIM_STATE binding before the new one is set, so a second scenario
        // in one test replaces the first.
        m_state.reset();
        m_state.emplace("VEKSIM_STATE", state);
    }

private:
    // These are optionals so SetUp can build them after the skip check and TearDown can destroy
    // them in a fixed order.
    std::optional<testsupport::TraceFolder> m_trace;
    std::optional<testsupport::ScopedEnv> m_path, m_site, m_state;
};

// The second array's name contains a slash, and its SAA suffix is 04 instead of 02, which shows
// the values come from the scenario.
TEST_F(SimulatedArray, InventoryAndLinksOfTheSite) {
    useScenario("inventory");
    std::vector<DiskArrayInfo> list;
    int count = 0;
    ASSERT_EQ(getDiskArrayList(list, count, 0), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0].ArrayName, "Array01");
    EXPECT_EQ(list[0].SAA, kSaaBase + "01");
    EXPECT_EQ(list[0].SerialNumber, "0000000123456701");
    EXPECT_EQ(list[1].ArrayName, "Array/03");
    EXPECT_EQ(list[1].SAA, kSaaBase + "04");
    EXPECT_EQ(list[1].VendorID, "VEKSTOR");

    LocalArrayInfo local;
    local.ArrayName = "Array01";
    ASSERT_EQ(getLinkArraysInfo(local), 0);
    ASSERT_EQ(local.m_count, 2);
    EXPECT_EQ(local.LinkArrays[1].ArrayName, "Array/03");
    // A return of 0 means the SAA belongs to a linked array. The lowercase form of the same SAA
    // returns 1, and neither result records an error code.
    EXPECT_EQ(checkPeerArraySAA("Array01", kSaaBase + "0A"), 0);
    EXPECT_EQ(checkPeerArraySAA("Array01", kSaaBase + "0a"), 1);
    EXPECT_EQ(g_errorCode, 0);
}

TEST_F(SimulatedArray, LdListSizesPairStateAndTimes) {
    useScenario("basic");
    LocalDevicesInfo info;
    info.ArrayName = "Array01";
    info.SerialNumber = "0000000123456701";
    ASSERT_EQ(getLDList(info), 0);
    ASSERT_EQ(info.LDCount, 6);
    EXPECT_EQ(info.LDList[0].LDName, "vol01");

    // vol08's size is above the 32-bit range, so it tests the 64-bit path. vol09 fails with a
    // return of 1 and leaves LDSize at 0.
    struct SizeCase {
        const char* ld;
        int rc;
        uint64_t size;
    } sizes[] = {{"vol05", 0, 1572864}, {"vol08", 0, 2147483648ull}, {"vol09", 1, 0}};
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.ld);
        LDInfo ld;
        ld.ArrayName = "Array01";
        ld.LDName = c.ld;
        EXPECT_EQ(getLDSize(ld), c.rc);
        EXPECT_EQ(ld.LDSize, c.size);
    }

    // The RV hangs off the MV record, so getPairStatus can fill the MV's state and the RV's access
    // restriction in one call.
    LDInfo mv;
    mv.LDName = "vol01";
    mv.RVInfo = std::make_unique<LDInfo>();
    mv.RVInfo->LDName = "vol11";
    ASSERT_EQ(getPairStatus(mv), 0);
    EXPECT_EQ(mv.Activity, ACTIVITY_REPLICATE);
    EXPECT_EQ(mv.SyncState, PairSyncState::Synchronised);
    EXPECT_EQ(mv.RVInfo->RVRestriction, RV_ACCESS_RO);
    std::string pit;
    ASSERT_EQ(GetTimeFromRVName("vol11", pit), 0);
    EXPECT_EQ(pit, "2024-05-01T10:20:30.0");

    // The same variable is reused for both calls, so the second result must overwrite the first.
    int type = 0;
    ASSERT_EQ(getLDType("vol01", type), 0);
    EXPECT_EQ(type, 1);
    ASSERT_EQ(getLDType("vol11", type), 0);
    EXPECT_EQ(type, 2);
    LDTreeInfo node;
    node.LDName = "jv02";
    // getLDSaa fills the LD number and the SAA of the array that holds the LD.
    ASSERT_EQ(getLDSaa(node), 0);
    EXPECT_EQ(node.LDN, "00ab");
    EXPECT_EQ(node.SAA, kSaaBase + "01");
}

TEST_F(SimulatedArray, AtGroupJournalsAndPairs) {
    useScenario("basic");
    g_currentArrayName = "Array01";
    struct Case {
        const char* group;
        int isJnl;
    } cases[] = {{"ATG01", 0}, {"ATG02", 1}, {"ATG03", 0}, {"ATG04", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        int isJnl = -1;
        ASSERT_EQ(IsJnlATG(c.group, isJnl), 0);
        EXPECT_EQ(isJnl, c.isJnl);
    }
    ATGInfo info;
    ASSERT_EQ(findATGInfoFromName("Array01", "ATG01", info), 0);
    ASSERT_EQ(info.PairCount, 2);
    EXPECT_EQ(info.ATGPairlist[1].RV, "vol14");
    // An unknown group returns 1 without setting g_errorCode.
    EXPECT_EQ(findATGInfoFromName("Array01", "NOSUCH", info), 1);
    EXPECT_EQ(g_errorCode, 0);
}

TEST_F(SimulatedArray, TopologyPatternsOfEveryShape) {
    useScenario("topologies");
    g_currentArrayName = "Array01";
    // pvRc is what findPV should return, and patternRc is what getPatternLDInfo should return.
    // Rows with a nonzero value stop at that step.
    struct Case {
        const char* device;  // any LD of the replication
        const char* atg;     // set on the top volume by the caller
        int pvRc;
        const char* pv;
        int patternRc;
        int pattern;
        const char* target;
    } cases[] = {
        {"t1pv", "", 0, "t1pv", 0, 1, "t1rv"},
        {"t1lloc1", "", 0, "t1lpv", 0, 1, "t1lrv"},
        {"t3pv", "TATG3", 0, "t3pv", 0, 3, "t3rv"},
        {"t5pv", "TATG5", 0, "t5pv", 0, 5, "t5rv"},
        {"t2ld2", "", 0, "t2ld1", 0, 2, "t2ld3"},
        {"t2ld4", "", 0, "t2ld1", 0, 2, "t2ld3"},
        {"t4ext", "", 0, "t4ld1", 0, 4, "t4ld3"},
        {"u1pv", "", 0, "u1pv", 1, 0, ""},
        {"u2rr", "", 0, "u2pv", 1, 0, ""},
        {"u4ld5", "", 0, "u4ld1", 1, 0, ""},
        {"u3ld2", "", 1, "", 1, 0, ""},  // the MV chain loops: no top volume
        {"iv01", "", 0, "iv01", 1, 0, ""},
    };
    // For each row the test finds the top volume, gives it the ATG name and serial the caller
    // would set, builds its tree, and then classifies it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        LDTreeInfo ld;
        ld.LDName = c.device;
        LDTreeInfo pv;
        ASSERT_EQ(findPV(ld, pv), c.pvRc);
        // The looping chain has no top volume, so nothing further can be checked for that row.
        if (c.pvRc != 0) continue;
        EXPECT_EQ(pv.LDName, c.pv);
        pv.ATGName = c.atg;
        pv.SerialNumber = "0000000123456701";
        ASSERT_EQ(getLDTreeInfo(pv), 0);
        PatternLDInfo out;
        ASSERT_EQ(getPatternLDInfo(pv, out), c.patternRc);
        if (c.patternRc != 0) continue;
        EXPECT_EQ(out.PatternType, c.pattern);
        EXPECT_EQ(out.TargetLDName, c.target);
        // Every accepted pattern expects source suffix 01, target suffix 02 and a read-only RV.
        EXPECT_EQ(out.SourceSAA, kSaaBase + "01");
        EXPECT_EQ(out.TargetSAA, kSaaBase + "02");
        EXPECT_EQ(out.TargetRVRestriction, RV_ACCESS_RO);
        freeLDTreeInfo(pv);
    }

    // Built from a volume of the loop, the tree leaves the looping RV out.
    LDTreeInfo loop;
    // findPV cannot start from inside the loop, so the tree is built from a loop member marked as
    // the MV.
    loop.LDName = "u3ld1";
    loop.Role = ROLE_MV;
    ASSERT_EQ(getLDTreeInfo(loop), 0);
    // The tree is marked as linking back to its root, and getPatternLDInfo refuses that shape with
    // 1 while recording no error code.
    EXPECT_EQ(loop.LinkKind, LINK_LOOP_TO_ROOT);
    PatternLDInfo refused;
    EXPECT_EQ(getPatternLDInfo(loop, refused), 1);
    EXPECT_EQ(g_errorCode, 0);
}

}  // namespace
