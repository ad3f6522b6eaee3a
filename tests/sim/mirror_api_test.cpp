// The stand-in replication library, loaded like the adapter loads it, with
// the exact byte fields of each block.
#include "sim_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "mirror_api.h"
#include "model/state_io.h"
#include "model/store.h"
#include "platform/dynlib.h"

namespace simtest {
namespace {

using namespace mirror;

// Opens the shared library from SIM_LIB_DIR and resolves four entry points; if the open fails, the
// constructor returns early and all four pointers stay null, which SetUp detects through queryEx
// and reports with the loader's error text.
struct Library {
    platform::DynamicLibrary lib;
    Vekrc_set_options_fn setOptions = nullptr;
    Vekrc_queryEx_fn queryEx = nullptr;
    Vekrc_sense_fn sense = nullptr;
    Vekrc_atgsense_fn atgsense = nullptr;
    Library() {
        if (!lib.open(std::string(SIM_LIB_DIR) + "/" + LIBRARY_NAME)) return;
        setOptions = reinterpret_cast<Vekrc_set_options_fn>(lib.symbol(SYM_SET_OPTIONS));
        queryEx = reinterpret_cast<Vekrc_queryEx_fn>(lib.symbol(SYM_QUERY_EX));
        sense = reinterpret_cast<Vekrc_sense_fn>(lib.symbol(SYM_SENSE));
        atgsense = reinterpret_cast<Vekrc_atgsense_fn>(lib.symbol(SYM_ATGSENSE));
    }
};

// The function-local static opens the library on first use and keeps that one loaded instance for
// every later test in the process, so whatever the library holds in memory outlives a single test.
Library& library() {
    static Library l;
    return l;
}

// Holds one queryEx call: its return value, the return-code byte the library writes back into the
// device block, and the raw result block. The helpers read fields at fixed offsets, with entry(i)
// giving the start of the i-th RV entry.
struct Query {
    int ret = 0;
    uint8_t rc = 0;
    PairQueryResult result{};
    // Reads the MV name from the result header, as opposed to the per-entry names below.
    std::string mvName() const {
        return getText(result.bytes + PairQueryResult::OFF_MV_NAME, NAME_FIELD);
    }
    // An unused entry gives an empty name, which the tests use to check which slots are filled.
    std::string rvName(int i) const {
        return getText(result.entry(i) + RVEntry::OFF_RV_NAME, NAME_FIELD);
    }
    uint8_t byte(int i, std::size_t off) const { return result.entry(i)[off]; }
    // The difference is a 32-bit field read with getU32, unlike the point-in-time year, which the
    // tests read big-endian with getU16BE.
    uint32_t diff(int i) const { return getU32(result.entry(i) + RVEntry::OFF_SEPARATE_DIFF); }
};

class MirrorApiTest : public SimTest {
protected:
    // Stops the test at once if the library did not load. It then passes this test's state path
    // and the site through the environment to the library, which runs inside this process, and
    // starts every test at the primary site.
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_NE(library().queryEx, nullptr) << library().lib.error();
        ::setenv(veksim::STATE_ENV, statePath().c_str(), 1);
        site("primary");
    }
    // Both variables are unset so a later test never inherits this test's state path or site.
    void TearDown() override {
        ::unsetenv(veksim::STATE_ENV);
        ::unsetenv(veksim::SITE_ENV);
        SimTest::TearDown();
    }
    // Takes effect from the next library call, so one test can ask the same state from both sites.
    void site(const char* s) { ::setenv(veksim::SITE_ENV, s, 1); }
    // A read-modify-write of the state file: load, apply the change, save. Tests use it to reshape
    // the scenario between library calls.
    void edit(const std::function<void(veksim::State&)>& change) {
        veksim::State s = loadState();
        change(s);
        saveState(s);
    }
    // Takes the first index pairsOfMv returns, so the MV must belong to at least one pair.
    veksim::Pair& pairOf(veksim::State& s, const std::string& mv) {
        return s.pairs[std::size_t(s.pairsOfMv(mv)[0])];
    }

    // Selects by name on one side only and leaves the other side unselected. The name goes into
    // the matching name field, and the last argument is 1, which the journal records as flag=1.
    // The rc is read back from the device block after the call.
    Query query(const std::string& name, bool byMv) {
        Query q;
        Vekrc_dev dev{};
        dev.bytes[Vekrc_dev::OFF_MV_SEL] = byMv ? Vekrc_dev::SEL_GIVEN : Vekrc_dev::SEL_NONE;
        dev.bytes[Vekrc_dev::OFF_RV_SEL] = byMv ? Vekrc_dev::SEL_NONE : Vekrc_dev::SEL_GIVEN;
        putText(dev.bytes + (byMv ? Vekrc_dev::OFF_MV_NAME : Vekrc_dev::OFF_RV_NAME), NAME_FIELD,
                name);
        q.ret = library().queryEx(&dev, &q.result, 1);
        q.rc = dev.bytes[Vekrc_dev::OFF_RC];
        return q;
    }
    // out is cleared first so bytes left by an earlier call cannot satisfy the checks; the rc
    // comes back in the volume block, not in out.
    int sense(const std::string& name, SenseResultInfo& out, uint8_t& rc) {
        SenseVolInfo vol{};
        putText(vol.bytes + SenseVolInfo::OFF_NAME, NAME_FIELD, name);
        out = SenseResultInfo{};
        int ret = library().sense(&vol, &out);
        rc = vol.bytes[SenseVolInfo::OFF_RC];
        return ret;
    }
    // The group name goes into a MAX_NAME + 1 byte field of the same block the library fills in.
    // The remaining pointers are null, which the journal shows as reserved=null.
    int atgsense(const std::string& name, ATGSenseInfo& info) {
        info = ATGSenseInfo{};
        putText(info.bytes + ATGSenseInfo::OFF_NAME, MAX_NAME + 1, name);
        return library().atgsense(&info, nullptr, nullptr);
    }
};

// Each case starts from the exact block, with the option word and option byte set and every other
// byte zero, and alters one thing. Only the untouched "exact" case may return 0.
TEST_F(MirrorApiTest, SetOptionsAcceptsOnlyTheSpecifiedBlock) {
    useScenario("basic");
    struct Case {
        const char* name;
        std::function<void(RcOptionsInfo&)> change;
        bool accepted;
    };
    const Case cases[] = {
        {"exact", [](RcOptionsInfo&) {}, true},
        {"other word", [](RcOptionsInfo& o) { putU32(o.bytes, 0x03040201u); }, false},
        {"byte 1", [](RcOptionsInfo& o) { o.bytes[RcOptionsInfo::OFF_OPTION_BYTE] = 1; }, false},
        {"byte at +4", [](RcOptionsInfo& o) { o.bytes[4] = 1; }, false},
        {"last byte", [](RcOptionsInfo& o) { o.bytes[255] = 0x80; }, false},
        {"all zero", [](RcOptionsInfo& o) { o = RcOptionsInfo{}; }, false},
    };
    // A fresh block per case keeps one case's change from leaking into the next.
    for (const auto& c : cases) {
        RcOptionsInfo o{};
        putU32(o.bytes + RcOptionsInfo::OFF_OPTION_WORD, RcOptionsInfo::OPTION_WORD);
        o.bytes[RcOptionsInfo::OFF_OPTION_BYTE] = RcOptionsInfo::OPTION_BYTE;
        c.change(o);
        int ret = library().setOptions(&o);
        EXPECT_EQ(ret == 0, c.accepted) << c.name << " gave " << ret;
    }
    auto j = journal();
    // Every call is journalled whether accepted or not: six cases give six lines. j[0] is the
    // exact block and j[3] the "byte at +4" case, logged as others=nonzero.
    ASSERT_EQ(j.size(), 6u);
    EXPECT_EQ(j[0], (std::vector<std::string>{"call", "Vekrc_set_options", "word=0x03040200",
                                              "byte=2", "others=zero"}));
    EXPECT_EQ(j[3][4], "others=nonzero");
}

// The expected bytes are the basic scenario's values for vol01 -> vol11.
TEST_F(MirrorApiTest, QueryByMvFillsTheEntryFields) {
    useScenario("basic");
    Query q = query("vol01", true);
    ASSERT_EQ(q.ret, 0);
    EXPECT_EQ(q.rc, 0);
    EXPECT_EQ(q.mvName(), "vol01");
    EXPECT_EQ(q.rvName(0), "vol11");
    EXPECT_EQ(q.byte(0, RVEntry::OFF_ACTIVITY), 16);
    EXPECT_EQ(q.byte(0, RVEntry::OFF_SYNC_STATE), 4);
    EXPECT_EQ(q.byte(0, RVEntry::OFF_COPY_CONTROL), 0);
    EXPECT_EQ(q.byte(0, RVEntry::OFF_RV_ACCESS), 2);
    EXPECT_EQ(q.diff(0), 0u);
    EXPECT_EQ(q.byte(0, RVEntry::OFF_DIFF_UNIT), 0);
    // The point-in-time field is a big-endian 16-bit year (2024 here) followed by five single
    // bytes.
    const uint8_t* t = q.result.entry(0) + RVEntry::OFF_POINT_IN_TIME;
    EXPECT_EQ(getU16BE(t), 2024);
    EXPECT_EQ((std::vector<int>{t[2], t[3], t[4], t[5], t[6]}),
              (std::vector<int>{5, 1, 10, 20, 30}));
    // vol01 has one RV, so entries 1 to 3 keep empty names.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(q.rvName(i), "") << i;
    EXPECT_EQ(journal().back(),
              (std::vector<std::string>{"call", "Vekrc_queryEx", "mv=vol01", "flag=1"}));
}

// Queried by RV, the header names the partner MV (vol03) while entry 0 holds the queried RV
// itself; the journal logs the role and name as rv=vol13.
TEST_F(MirrorApiTest, QueryByRvNamesThePartnerMv) {
    useScenario("basic");
    Query q = query("vol13", false);
    ASSERT_EQ(q.ret, 0);
    EXPECT_EQ(q.mvName(), "vol03");
    EXPECT_EQ(q.rvName(0), "vol13");
    EXPECT_EQ(journal().back()[2], "rv=vol13");
}

// Covers volumes asked in a role they do not hold, a volume that is both MV and RV, and an unknown
// name. An unknown name gives 0x02 rather than RC_NO_PAIR.
TEST_F(MirrorApiTest, RolesAndUnknownVolumes) {
    useScenario("topologies");
    struct Case {
        const char* name;
        bool byMv;
        int rc;  // device return code; 0 with success
    };
    const Case cases[] = {
        {"t1pv", false, Vekrc_dev::RC_NO_PAIR},  // the top volume is no RV
        {"t1rv", true, Vekrc_dev::RC_NO_PAIR},   // a leaf is no MV
        {"iv01", true, Vekrc_dev::RC_NO_PAIR},
        {"t2ld2", true, 0},  // MV/RV answers both ways
        {"t2ld2", false, 0},
        {"nosuch", true, 0x02},
    };
    for (const auto& c : cases) {
        Query q = query(c.name, c.byMv);
        EXPECT_EQ(q.rc, c.rc) << c.name;
        // A zero return goes with a zero rc in every case: each failing case returns nonzero and
        // sets the rc.
        EXPECT_EQ(q.ret == 0, c.rc == 0) << c.name;
    }
}

// A query by MV tells the MV array's record, a query by RV the RV array's; a
// side whose record is gone has no pair in that role.
TEST_F(MirrorApiTest, EachRoleAnswersItsSidesRecord) {
    // sideOf's result goes into a local PairSide, so the RV-side changes reach p only through
    // setSide. vol03 keeps only its RV record and vol04 only its MV record, each detached from its
    // group. ATG01 gets a distributor state of its own.
    useScenario("basic");
    edit([this](veksim::State& s) {
        veksim::Pair& p = pairOf(s, "vol01");
        veksim::PairSide rv = veksim::sideOf(p, veksim::Side::Rv);
        rv.activity = veksim::Activity::Separate;
        rv.sync = veksim::SyncState::Separated;
        rv.rvAccess = veksim::RvAccess::ReadWrite;
        rv.diff = 42;
        veksim::setSide(p, veksim::Side::Rv, rv);
        pairOf(s, "vol03").records = veksim::PairRecords::RvOnly;
        pairOf(s, "vol03").atg.clear();
        pairOf(s, "vol04").records = veksim::PairRecords::MvOnly;
        pairOf(s, "vol04").atg.clear();
        s.findAtg("ATG01")->distState = veksim::AtgState::Separated;
    });
    struct Case {
        const char* name;
        bool byMv;
        uint8_t rc;
        uint8_t activity, access;
        uint32_t diff;
    };
    // vol01 asked as MV still shows the unchanged MV-side values, while vol11 asked as RV shows
    // the edited RV side with diff 42. vol03 and vol14 were asked in the role whose record was
    // removed, so they give RC_NO_PAIR.
    const Case cases[] = {
        {"vol01", true, 0, 16, 2, 0},
        {"vol11", false, 0, 64, 1, 42},
        {"vol03", true, Vekrc_dev::RC_NO_PAIR, 0, 0, 0},
        {"vol13", false, 0, 16, 2, 0},
        {"vol04", true, 0, 16, 2, 0},
        {"vol14", false, Vekrc_dev::RC_NO_PAIR, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Query q = query(c.name, c.byMv);
        EXPECT_EQ(q.rc, c.rc) << c.name;
        // Rows expecting a nonzero rc check nothing more, since their result block is not filled.
        if (c.rc != 0) continue;
        ASSERT_EQ(q.ret, 0) << c.name;
        EXPECT_EQ(q.byte(0, RVEntry::OFF_ACTIVITY), c.activity) << c.name;
        EXPECT_EQ(q.byte(0, RVEntry::OFF_RV_ACCESS), c.access) << c.name;
        EXPECT_EQ(q.diff(0), c.diff) << c.name;
    }
    // A group's sense answers from this site's own array.
    ATGSenseInfo info;
    // The primary reads 34, the same value ATG02 gives in the basic scenario. The recovery site
    // reads the distributor state set in the edit above.
    ASSERT_EQ(atgsense("ATG01", info), 0);
    EXPECT_EQ(info.bytes[ATGSenseInfo::OFF_STATE], 34);
    site("recovery");
    ASSERT_EQ(atgsense("ATG01", info), 0);
    EXPECT_EQ(info.bytes[ATGSenseInfo::OFF_STATE], 16);
}

// RVs fill entries 0, 1 and 2 in the order the pairs stand in the state, leaving entry 3 empty.
TEST_F(MirrorApiTest, MvWithSeveralRvsListsThemInPairOrder) {
    useScenario("topologies");
    Query q = query("t1lpv", true);
    ASSERT_EQ(q.ret, 0);
    EXPECT_EQ(q.rvName(0), "t1lloc1");
    EXPECT_EQ(q.rvName(1), "t1lloc2");
    EXPECT_EQ(q.rvName(2), "t1lrv");
    EXPECT_EQ(q.rvName(3), "");
}

// With slot = 2, vol11 is placed in entry 2 and entries 0 and 1 stay empty. Querying by RV puts it
// in the same slot. The diff of 5000000 is reported with diff unit 1.
TEST_F(MirrorApiTest, FixedSlotAndLargerDiffUnit) {
    useScenario("basic");
    edit([&](veksim::State& s) {
        auto& p = pairOf(s, "vol01");
        p.slot = 2;
        p.diff = 5000000;
        p.diffUnit = 1;
        p.activity = veksim::Activity::Separate;
        p.sync = veksim::SyncState::Separated;
        p.rvAccess = veksim::RvAccess::ReadWrite;
    });
    Query q = query("vol01", true);
    ASSERT_EQ(q.ret, 0);
    EXPECT_EQ(q.rvName(0), "");
    EXPECT_EQ(q.rvName(1), "");
    EXPECT_EQ(q.rvName(2), "vol11");
    EXPECT_EQ(q.diff(2), 5000000u);
    EXPECT_EQ(q.byte(2, RVEntry::OFF_DIFF_UNIT), 1);
    EXPECT_EQ(q.byte(2, RVEntry::OFF_ACTIVITY), 64);
    EXPECT_EQ(q.byte(2, RVEntry::OFF_SYNC_STATE), 0);
    EXPECT_EQ(q.byte(2, RVEntry::OFF_RV_ACCESS), 1);
    Query r = query("vol11", false);
    EXPECT_EQ(r.rvName(2), "vol11");
}

// Marking Array02 with reach "site" makes vol11 unreachable from the primary site, for both query
// and sense. From recovery it answers again. Setting library_reach to "site" then makes even vol01
// on Array01 unreachable from recovery, where the site still is.
TEST_F(MirrorApiTest, VolumesOutOfReachAnswerT) {
    useScenario("basic");
    edit([](veksim::State& s) { s.findArray("Array02")->reach = "site"; });
    EXPECT_EQ(query("vol11", false).rc, Vekrc_dev::RC_MANAGED_OUTSIDE);
    EXPECT_EQ(query("vol01", true).rc, 0);  // the MV's own array is reachable
    SenseResultInfo r;
    uint8_t rc = 0;
    EXPECT_NE(sense("vol11", r, rc), 0);
    EXPECT_EQ(rc, Vekrc_dev::RC_MANAGED_OUTSIDE);
    site("recovery");
    EXPECT_EQ(query("vol11", false).rc, 0);
    edit([](veksim::State& s) { s.settings["library_reach"] = "site"; });
    EXPECT_EQ(query("vol01", true).rc, Vekrc_dev::RC_MANAGED_OUTSIDE);
}

// rc is preset to 0xFF so the check proves the library wrote 0 into it.
TEST_F(MirrorApiTest, SenseGivesIdentifierBytesAndNumber) {
    useScenario("basic");
    SenseResultInfo r;
    uint8_t rc = 0xFF;
    ASSERT_EQ(sense("jv02", r, rc), 0);
    EXPECT_EQ(rc, 0);
    std::string saa;
    // Each of the SAA_BYTES bytes becomes two uppercase hex digits, so the whole field compares as
    // one string of 2 × SAA_BYTES characters.
    for (std::size_t i = 0; i < SenseResultInfo::SAA_BYTES; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", r.bytes[SenseResultInfo::OFF_SAA + i]);
        saa += b;
    }
    EXPECT_EQ(saa, "02000000000000000000005E00532C3D4E5F60000000000000000001");
    EXPECT_EQ(getU32(r.bytes + SenseResultInfo::OFF_LDN), 0xabu);
    EXPECT_NE(sense("nosuch", r, rc), 0);
    EXPECT_EQ(journal().back(), (std::vector<std::string>{"call", "Vekrc_sense", "vol=nosuch"}));
}

// ATG02 and ATG01 report different copy modes. An unknown group returns nonzero and sets the
// subcode, which is read as a signed 32-bit value.
TEST_F(MirrorApiTest, AtgSenseGivesModeStateOrNoGroup) {
    useScenario("basic");
    ATGSenseInfo info;
    ASSERT_EQ(atgsense("ATG02", info), 0);
    EXPECT_EQ(info.bytes[ATGSenseInfo::OFF_COPY_MODE], 7);
    EXPECT_EQ(info.bytes[ATGSenseInfo::OFF_STATE], 34);
    EXPECT_EQ(int32_t(getU32(info.bytes + ATGSenseInfo::OFF_SUBCODE)), 0);
    ASSERT_EQ(atgsense("ATG01", info), 0);
    EXPECT_EQ(info.bytes[ATGSenseInfo::OFF_COPY_MODE], 4);
    EXPECT_NE(atgsense("NOGROUP", info), 0);
    EXPECT_EQ(int32_t(getU32(info.bytes + ATGSenseInfo::OFF_SUBCODE)),
              ATGSenseInfo::SUBCODE_NO_GROUP);
    EXPECT_EQ(journal().back(),
              (std::vector<std::string>{"call", "Vekrc_atgsense", "atg=NOGROUP", "reserved=null"}));
}

// vol03 is syncing with diff 100000 at rate 1000 since 30 seconds ago, so the library reports
// about 100000 − 30 × 1000 = 70000. Time passing before the query lowers it further, hence the
// 60000 to 70000 window. With clock_offset 100, the library's elapsed time grows to about 130 s,
// and 130 × 1000 covers the whole 100000. The diff then reads 0 and both the sync byte and the
// group state change.
TEST_F(MirrorApiTest, SynchronisationAdvancesWithTheClock) {
    useScenario("basic");
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    edit([&](veksim::State& s) {
        auto& p = pairOf(s, "vol03");
        p.sync = veksim::SyncState::Syncing;
        p.diff = 100000;
        p.rate = 1000;
        p.since = now - 30;
        s.findAtg("ATG01")->state = veksim::AtgState::Replicating;
    });
    Query q = query("vol13", false);
    EXPECT_EQ(q.byte(0, RVEntry::OFF_SYNC_STATE), 1);
    EXPECT_LE(q.diff(0), 70000u);
    EXPECT_GE(q.diff(0), 60000u);  // allows for a slow machine
    ATGSenseInfo info;
    atgsense("ATG01", info);
    EXPECT_EQ(info.bytes[ATGSenseInfo::OFF_STATE], 33);
    edit([](veksim::State& s) { s.settings["clock_offset"] = "100"; });
    q = query("vol13", false);
    EXPECT_EQ(q.byte(0, RVEntry::OFF_SYNC_STATE), 4);
    EXPECT_EQ(q.diff(0), 0u);
    atgsense("ATG01", info);
    EXPECT_EQ(info.bytes[ATGSenseInfo::OFF_STATE], 34);
}

// The first query makes the library read the state. The overwrite then keeps size, inode and
// modification time, so all 8192 following queries succeed only if the library does not read the
// file again. useScenario and edit then write a genuine change, which the next query picks up. The
// journal count is 1 + 8192 + 1 = 8194.
TEST_F(MirrorApiTest, AnswersFromMemoryUntilTheStateChanges) {
    useScenario("basic");
    ASSERT_EQ(query("vol01", true).ret, 0);
    // Garble everything after the first line without changing size, inode or
    // modification time: a library that read the file again would fail.
    namespace fs = std::filesystem;
    const auto mtime = fs::last_write_time(statePath());
    std::string text = readFile(statePath());
    // If the text held no newline, find would return npos and body would wrap to 0, garbling the
    // whole file.
    const std::size_t body = text.find('\n') + 1;
    for (std::size_t i = body; i < text.size(); ++i)
        if (text[i] != '\n') text[i] = '~';
    {
        // "r+b" opens for update without truncating, so the bytes are replaced in place on the
        // same inode and the size stays equal.
        std::FILE* f = std::fopen(statePath().c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // Writing changed the modification time; restoring it leaves the library no visible sign of a
    // change.
    fs::last_write_time(statePath(), mtime);
    for (int i = 0; i < 8192; ++i) ASSERT_EQ(query("vol01", true).ret, 0) << i;
    // A real change is seen at the next call.
    useScenario("basic");
    edit([&](veksim::State& s) { pairOf(s, "vol01").rvAccess = veksim::RvAccess::NotReady; });
    EXPECT_EQ(query("vol01", true).byte(0, RVEntry::OFF_RV_ACCESS), 3);
    EXPECT_EQ(journal().size(), 8194u);
}

// The first line matches only queryEx on vol01 as MV. Its count=2 fails two calls with ret 3 and
// rc 0x0d, and the third passes. The second line has no count, so all three atgsense calls fail
// and it stays in the state, while the used-up first line is gone.
TEST_F(MirrorApiTest, LibraryFaultsFailCallsAndCountDown) {
    writeState(scenarioText("basic") +
               "libfault call=Vekrc_queryEx name=vol01 role=mv ret=3 code=0x0d count=2\n"
               "libfault call=Vekrc_atgsense ret=-1 code=0x21 subcode=7\n");
    for (int i = 0; i < 2; ++i) {
        Query q = query("vol01", true);
        EXPECT_EQ(q.ret, 3);
        EXPECT_EQ(q.rc, 0x0d);
    }
    EXPECT_EQ(query("vol01", true).ret, 0);
    EXPECT_EQ(query("vol11", false).ret, 0);  // another name and role: no fault
    ATGSenseInfo info;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(atgsense("ATG01", info), -1);
        EXPECT_EQ(info.bytes[ATGSenseInfo::OFF_RC], 0x21);
        EXPECT_EQ(int32_t(getU32(info.bytes + ATGSenseInfo::OFF_SUBCODE)), 7);
    }
    veksim::State s = loadState();
    ASSERT_EQ(s.libFaults.size(), 1u);
    EXPECT_EQ(s.libFaults[0].call, "Vekrc_atgsense");
}

// "after" lets matching calls pass, counted in the state file, so that the
// pass survives the library's cached copy; a passing call meets the next line.
TEST_F(MirrorApiTest, LibraryFaultAfterLetsCallsPassAndHandsThemOn) {
    // After call 3 uses up the first line, calls 4 and 5 meet only the second, which stays. vol02
    // matches neither name, so it returns 0, and the state ends with the ret=7 line alone.
    writeState(scenarioText("basic") +
               "libfault call=Vekrc_sense name=vol01 after=2 count=1 ret=5\n"
               "libfault call=Vekrc_sense name=vol01 ret=7\n");
    SenseResultInfo out;
    uint8_t rc = 0;
    // Calls 1 and 2 pass the first line and meet the uncounted second one;
    // call 3 meets the first, which is then used up.
    const int expected[] = {7, 7, 5, 7, 7};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(sense("vol01", out, rc), expected[i]) << "call " << i + 1;
    EXPECT_EQ(sense("vol02", out, rc), 0);
    veksim::State s = loadState();
    ASSERT_EQ(s.libFaults.size(), 1u);
    EXPECT_EQ(s.libFaults[0].ret, 7);
}

}  // namespace
}  // namespace simtest
