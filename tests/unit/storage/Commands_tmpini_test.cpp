// Test-failover state file tmp.ini: saving the pre-test state, turning it
// into the state to restore, and deleting entries only after their restore.
#include <sys/stat.h>

#include "storage_fixture.h"
#include "test_files.h"

namespace {

TEST(SavedPairState, ParsesFiveNumbersAndAName) {
    struct Case {
        const char* value;
        int result;
        SavedPairState want;
    };
    const Case cases[] = {
        {"3,2,2,7,16,g1", 0, {3, 2, 2, 7, 16, "g1"}},
        {"0,4,2,0,0,", 0, {0, 4, 2, 0, 0, ""}},
        {"1,0,3,5,34,grp tail", 0, {1, 0, 3, 5, 34, "grp"}},
        {" 1, 0,3 ,5,34,g", 0, {1, 0, 3, 5, 34, "g"}},
        {"3,2,2,7,16", 1, {}},
        {"3,2,x,7,16,g", 1, {}},
        {"3,2,,7,16,g", 1, {}},
        {"3,2,256,7,16,g", 1, {}},
        {"-1,2,2,7,16,g", 1, {}},
        {"", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SavedPairState s;
        ASSERT_EQ(parseSavedPairState(c.value, s), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(s.LDcopymode, c.want.LDcopymode);
        EXPECT_EQ(s.LDSyncstate, c.want.LDSyncstate);
        EXPECT_EQ(s.RVRestriction, c.want.RVRestriction);
        EXPECT_EQ(s.Atgcopymode, c.want.Atgcopymode);
        EXPECT_EQ(s.atgSyncstate, c.want.atgSyncstate);
        EXPECT_EQ(s.ATGName, c.want.ATGName);
    }
}

// What the stop does per record and present pair state: only a restore, a
// device read-write before the test, or a pair not under test is Success.
TEST(StopAction, SuccessOnlyWhereTheRecordOrTheArrayShowsIt) {
    struct Case {
        const char* what;
        SavedRecord record;
        int sync;
        int access;
        StopAction want;
    };
    constexpr int kSync = 4;
    constexpr int kSeparated = 0;
    const Case cases[] = {
        {"saved entry, replica open", SavedRecord::Entry, kSeparated, RV_ACCESS_RW,
         StopAction::Restore},
        {"saved entry, pair replicating", SavedRecord::Entry, kSync, RV_ACCESS_RO,
         StopAction::Restore},
        {"read-write before the test", SavedRecord::WritableBefore, kSeparated, RV_ACCESS_RW,
         StopAction::NothingToDo},
        {"read-write before, closed since", SavedRecord::WritableBefore, kSync, RV_ACCESS_RO,
         StopAction::NothingToDo},
        {"entry lost, replica open", SavedRecord::None, kSeparated, RV_ACCESS_RW,
         StopAction::Refuse},
        {"entry lost, separated and closed", SavedRecord::None, kSeparated, RV_ACCESS_RO,
         StopAction::Refuse},
        {"entry lost, replicating but open", SavedRecord::None, kSync, RV_ACCESS_RW,
         StopAction::Refuse},
        {"no entry, pair not under test", SavedRecord::None, kSync, RV_ACCESS_RO,
         StopAction::NothingToDo},
        {"no entry, not under test, not ready", SavedRecord::None, kSync, RV_ACCESS_NOT_READY,
         StopAction::NothingToDo},
        {"damaged file, replica open", SavedRecord::Unusable, kSeparated, RV_ACCESS_RW,
         StopAction::Refuse},
        {"damaged file, separation cancelled", SavedRecord::Unusable, 2, RV_ACCESS_RO,
         StopAction::Refuse},
        {"damaged file, pair not under test", SavedRecord::Unusable, kSync, RV_ACCESS_RO,
         StopAction::NothingToDo},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stopActionFor(c.record, c.sync, c.access), c.want) << c.what;
}

class TmpIniTest : public storage2test::Storage2Test {
protected:
    failoverArrayInfo info;

    void SetUp() override {
        Storage2Test::SetUp();
        info.ArrayName = "ArrB";
    }
    std::string path() const { return workFile("tmp.ini"); }
    FailoverLdInfo& device(const std::string& ldn, uint8_t copy, uint8_t sync, uint8_t access,
                           VolATGInfo* group = nullptr) {
        FailoverLdInfo ld;
        ld.LDN = ldn;
        ld.LDName = "rv" + ldn;
        ld.MVName = "mv" + ldn;
        ld.LDcopymode = copy;
        ld.LDSyncstate = sync;
        ld.RVRestriction = access;
        ld.pVolATGInfo = group;
        ld.InATG = group ? 1 : 0;
        info.LDList.push_back(ld);
        info.LDCount = static_cast<int>(info.LDList.size());
        return info.LDList.back();
    }
    VolATGInfo* groupRecord(const std::string& name, uint8_t copy, uint8_t sync) {
        info.pATGInfoList.emplace_back();
        VolATGInfo& g = info.pATGInfoList.back();
        g.ATGName = name;
        g.Atgcopymode = copy;
        g.atgSyncstate = sync;
        info.ATGCount = static_cast<int>(info.pATGInfoList.size());
        return &g;
    }
    std::string entry(const std::string& ldn) const {
        return platform::iniRead(path(), "ArrB", ldn);
    }
};

TEST_F(TmpIniTest, SavesEveryDeviceThatIsNotFailedOrReadWrite) {
    VolATGInfo* g = groupRecord("g1", 7, 0x22);
    device("0001", 7, 4, RV_ACCESS_RO, g);
    device("0002", 0, 4, RV_ACCESS_NOT_READY);
    device("0003", 0, 4, RV_ACCESS_RW);  // read-write before the test
    device("0004", 0, 4, RV_ACCESS_RO).LDState = STATE_FAILED;
    std::vector<std::string> written;
    ASSERT_EQ(SaveInfo(info, &written), 0);
    EXPECT_EQ(entry("0001"), "7,4,2,7,34,g1");
    EXPECT_EQ(entry("0002"), "0,4,3,0,0,");
    EXPECT_EQ(entry("0003"), "");
    EXPECT_EQ(entry("0003.rw"), "1");  // told apart from a lost entry at the stop
    EXPECT_EQ(entry("0004"), "");
    EXPECT_EQ(platform::iniLoad(path()).sectionKeys("ArrB").size(), 3u);
    EXPECT_EQ(written, (std::vector<std::string>{"0001", "0002", "0003"}));
}

// A device refused before the executor (its AT group not whole or not
// sensed) is never tested, so it gets no entry that would mark it under test.
TEST_F(TmpIniTest, DeviceRefusedBeforeTheTestGetsNoEntry) {
    VolATGInfo* notWhole = groupRecord("g1", 4, 0x22);
    notWhole->ATGState = STATE_FAILED;
    device("0001", 0, 4, RV_ACCESS_RO, notWhole).LDStatus = ERR_ATG_INCOMPLETE;
    device("0002", 0, 4, RV_ACCESS_RW, notWhole).LDStatus = ERR_ATG_INCOMPLETE;
    VolATGInfo* unsensed = groupRecord("g2", 4, 0x22);
    unsensed->ATGState = STATE_FAILED;
    device("0003", 0, 4, RV_ACCESS_RO, unsensed);
    device("0004", 0, 4, RV_ACCESS_RO);
    std::vector<std::string> written;
    ASSERT_EQ(SaveInfo(info, &written), 0);
    EXPECT_EQ(platform::iniLoad(path()).sectionKeys("ArrB"),
              (std::vector<std::pair<std::string, std::string>>{{"0004", "0,4,2,0,0,"}}));
    EXPECT_EQ(written, std::vector<std::string>{"0004"});
}

// A rerun of the start finds the devices that the first run opened: their
// entries stay; a device closed again gets a new entry and loses its record.
TEST_F(TmpIniTest, RerunKeepsEntriesOfOpenedDevicesAndDropsStaleRecords) {
    EXPECT_TRUE(platform::iniWrite(path(), "ArrB", "0001", "0,4,2,0,0,"));
    EXPECT_TRUE(platform::iniWrite(path(), "ArrB", "0002.rw", "1"));
    device("0001", 0, 0, RV_ACCESS_RW);
    device("0002", 0, 4, RV_ACCESS_RO);
    std::vector<std::string> written;
    ASSERT_EQ(SaveInfo(info, &written), 0);
    EXPECT_EQ(entry("0001"), "0,4,2,0,0,");
    EXPECT_EQ(entry("0001.rw"), "");
    EXPECT_EQ(entry("0002"), "0,4,2,0,0,");
    EXPECT_EQ(entry("0002.rw"), "");
    EXPECT_EQ(written, std::vector<std::string>{"0002"});
}

// After the executor, what this run wrote goes only for a device answered
// with an error on which no change tool ran (for it or its group): a tool
// that failed may have acted. What an earlier run wrote, and a device
// answered well, stay.
TEST_F(TmpIniTest, FailedStartDropsOnlyWhatItWroteForDevicesNeverCommanded) {
    EXPECT_TRUE(platform::iniWrite(path(), "ArrB", "0003", "0,4,2,0,0,"));
    VolATGInfo* g = groupRecord("g1", 4, 0x22);
    VolATGInfo* opened = groupRecord("g2", 4, 0x22);
    device("0001", 0, 4, RV_ACCESS_RO);
    device("0002", 0, 4, RV_ACCESS_RO, g);
    device("0003", 0, 0, RV_ACCESS_RW);
    device("0004", 0, 4, RV_ACCESS_RO);
    device("0005", 0, 0, RV_ACCESS_RW);
    device("0006", 0, 4, RV_ACCESS_RO);
    device("0007", 0, 4, RV_ACCESS_RO, opened);
    std::vector<std::string> written;
    ASSERT_EQ(SaveInfo(info, &written), 0);
    info.LDList[0].LDState = STATE_FAILED;  // its separation ran and failed
    info.LDList[0].ChangeToolRan = true;
    g->ATGState = STATE_FAILED;  // the group's separation ran and failed
    info.LDList[1].ChangeToolRan = true;
    info.LDList[2].LDState = STATE_FAILED;  // opened by an earlier run, failing now
    for (std::size_t i : {4u, 5u}) {        // refused for their pattern, no command
        info.LDList[i].LDState = STATE_FAILED;
        info.LDList[i].LDStatus = ERR_UNSUPPORTED_CONFIG;
    }
    // Refused for its pattern, but answered by its group, which was opened.
    info.LDList[6].LDState = STATE_FAILED;
    info.LDList[6].LDStatus = ERR_UNSUPPORTED_CONFIG;
    info.LDList[6].ChangeToolRan = true;
    ASSERT_EQ(dropFailedStartEntries(info, written), 0);
    EXPECT_EQ(platform::iniLoad(path()).sectionKeys("ArrB"),
              (std::vector<std::pair<std::string, std::string>>{{"0003", "0,4,2,0,0,"},
                                                                {"0001", "0,4,2,0,0,"},
                                                                {"0002", "0,4,2,4,34,g1"},
                                                                {"0004", "0,4,2,0,0,"},
                                                                {"0007", "0,4,2,4,34,g2"}}));
}

// A member of an AT group is answered by its group alone; its own code
// fails only a device in no group. A record that could not be removed
// fails any device.
TEST_F(TmpIniTest, GroupMemberIsAnsweredByItsGroup) {
    struct Case {
        const char* what;
        bool inGroup;
        uint8_t groupState, ownState;
        int32_t code;
        bool recordKept;
        bool failed;
    };
    const Case cases[] = {
        {"member of an opened group, refused for its pattern", true, 0, STATE_FAILED,
         ERR_UNSUPPORTED_CONFIG, false, false},
        {"member whose own query failed, group restored", true, 0, STATE_FAILED, 0, false, false},
        {"member of a failed group", true, STATE_FAILED, 0, 0, false, true},
        {"member of a group not whole", true, STATE_FAILED, 0, ERR_ATG_INCOMPLETE, false, true},
        {"member whose record could not be removed", true, STATE_NOTHING_TO_DO, 0, ERR_VEKRC, true,
         true},
        {"device refused for its pattern", false, 0, STATE_FAILED, ERR_UNSUPPORTED_CONFIG, false,
         true},
        {"device with an error code only", false, 0, 0, ERR_ATG_INCOMPLETE, false, true},
        {"device failed", false, 0, STATE_FAILED, 0, false, true},
        {"device whose record could not be removed", false, 0, 0, ERR_VEKRC, true, true},
        {"device restored", false, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        VolATGInfo group;
        group.ATGState = c.groupState;
        FailoverLdInfo ld;
        ld.InATG = c.inGroup ? 1 : 0;
        ld.pVolATGInfo = c.inGroup ? &group : nullptr;
        ld.LDState = c.ownState;
        ld.LDStatus = c.code;
        ld.RecordKept = c.recordKept;
        EXPECT_EQ(failoverDeviceFailed(ld), c.failed) << c.what;
    }
}

// A file that the strict reader refuses is neither read nor rewritten: the
// start fails before anything is opened.
TEST_F(TmpIniTest, SaveRefusesADamagedFileAndKeepsIt) {
    const std::string damaged = "[ArrB]\n0009=0,4,2,0,0,\n0008=0,4";
    testsupport::writeText(path(), damaged);
    device("0001", 0, 4, RV_ACCESS_RO);
    EXPECT_EQ(SaveInfo(info), 1);
    EXPECT_EQ(testsupport::readText(path()), damaged);
}

TEST_F(TmpIniTest, DeviceWithoutUsableKeyIsLeftUntested) {
    device("", 0, 4, RV_ACCESS_RO);
    device("00]1", 0, 4, RV_ACCESS_RO);
    device("0002", 0, 4, RV_ACCESS_RO);
    ASSERT_EQ(SaveInfo(info), 0);
    EXPECT_EQ(info.LDList[0].LDState, STATE_FAILED);
    EXPECT_EQ(info.LDList[1].LDState, STATE_FAILED);
    EXPECT_EQ(info.LDList[2].LDState, 0);
    EXPECT_EQ(entry("0002"), "0,4,2,0,0,");
}

TEST_F(TmpIniTest, LoadTurnsEntriesIntoTheStateToRestore) {
    // Stands for the read-write record instead of an entry.
    static const char* const kRecord = "<read-write record>";
    static const char* const kOtherRecord = "<read-write record of 0>";
    struct Case {
        const char* what;
        const char* saved;  // nullptr: no entry
        uint8_t copy, sync, access;
        uint8_t wantState, wantCopy, wantSync, wantAccess;
    };
    const Case cases[] = {
        {"entry lost, replica still open: refused", nullptr, 0, 2, RV_ACCESS_RW, STATE_FAILED, 0, 2,
         RV_ACCESS_RW},
        {"no entry, pair not under test", nullptr, 0, 4, RV_ACCESS_RO, STATE_NOTHING_TO_DO, 0, 4,
         RV_ACCESS_RO},
        {"read-write before the test", kRecord, 0, 0, RV_ACCESS_RW, STATE_NOTHING_TO_DO, 0, 0,
         RV_ACCESS_RW},
        // Only "1" tells read-write before; another value is no state.
        {"read-write record of another value, replica open", kOtherRecord, 0, 0, RV_ACCESS_RW,
         STATE_FAILED, 0, 0, RV_ACCESS_RW},
        {"read-write record of another value, pair not under test", kOtherRecord, 0, 4,
         RV_ACCESS_RO, STATE_NOTHING_TO_DO, 0, 4, RV_ACCESS_RO},
        {"saved equals current", "0,4,2,0,0,", 0, 4, RV_ACCESS_RO, STATE_NOTHING_TO_DO, 0, 4,
         RV_ACCESS_RO},
        {"saved differs: restore it", "1,4,2,0,0,", 0, 2, RV_ACCESS_RW, STATE_TO_PROCESS, 1, 4,
         RV_ACCESS_RO},
        {"malformed entry fails the device", "1,4,two,0,0,", 0, 2, RV_ACCESS_RW, STATE_FAILED, 0, 2,
         RV_ACCESS_RW},
        {"entry with an empty value fails the device", "", 0, 2, RV_ACCESS_RO, STATE_FAILED, 0, 2,
         RV_ACCESS_RO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        info.LDList.clear();
        EXPECT_TRUE(platform::removeFile(path()));
        const bool record = c.saved == kRecord || c.saved == kOtherRecord;
        if (record) {
            EXPECT_TRUE(
                platform::iniWrite(path(), "ArrB", "0001.rw", c.saved == kRecord ? "1" : "0"));
        } else if (c.saved) {
            EXPECT_TRUE(platform::iniWrite(path(), "ArrB", "0001", c.saved));
        }
        device("0001", c.copy, c.sync, c.access);
        const std::string before = c.saved && !record ? c.saved : "";
        ASSERT_EQ(LoadInfo(info), 0);
        const FailoverLdInfo& ld = info.LDList[0];
        EXPECT_EQ(ld.LDState, c.wantState);
        EXPECT_EQ(ld.LDcopymode, c.wantCopy);
        EXPECT_EQ(ld.LDSyncstate, c.wantSync);
        EXPECT_EQ(ld.RVRestriction, c.wantAccess);
        EXPECT_EQ(entry("0001"), before);  // reading deletes nothing
    }
}

TEST_F(TmpIniTest, UnreadableFileFailsTheDevicesInsteadOfTakingThemForReadWrite) {
    // A folder in the place of the file: it exists but cannot be read.
    EXPECT_TRUE(platform::makeDirectory(path()));
    VolATGInfo* g = groupRecord("g", 7, 16);
    device("0001", 0, 2, RV_ACCESS_RO);
    device("0002", 7, 0, RV_ACCESS_RO, g);
    ASSERT_EQ(LoadInfo(info), 0);
    for (const FailoverLdInfo& ld : info.LDList) {
        EXPECT_EQ(ld.LDState, STATE_FAILED) << ld.LDN;
        EXPECT_EQ(ld.RVRestriction, RV_ACCESS_RO) << ld.LDN;
    }
    EXPECT_EQ(g->ATGState, STATE_FAILED);  // nothing is done to a group of unknown state
}

TEST_F(TmpIniTest, GroupNeedsNothingOnlyWhenNoneOfItsDevicesNeedsRestoring) {
    struct Case {
        const char* what;
        const char* first;
        const char* second;
        uint8_t wantGroupState;
        uint8_t wantGroupCopy;
    };
    const Case cases[] = {
        {"both equal", "7,0,2,7,16,g", "7,0,2,7,16,g", STATE_NOTHING_TO_DO, 7},
        {"first equal, second differs", "7,0,2,7,16,g", "7,0,3,7,16,g", STATE_TO_PROCESS, 7},
        {"first differs, second equal to the restored group", "7,0,2,3,34,g", "7,0,2,3,34,g",
         STATE_TO_PROCESS, 3},
        {"one read-write before, one equal", "1", "7,0,2,7,16,g", STATE_NOTHING_TO_DO, 7},
        // An open member whose entry is lost leaves the whole group alone.
        {"one entry lost, one equal", nullptr, "7,0,2,7,16,g", STATE_FAILED, 7},
        // A member whose saved state is unknown leaves the whole group alone.
        {"one equal, one malformed", "7,0,2,7,16,g", "7,0,x,7,16,g", STATE_FAILED, 7},
        {"one malformed, one differing", "7,0", "7,0,2,3,34,g", STATE_FAILED, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        info.LDList.clear();
        info.pATGInfoList.clear();
        EXPECT_TRUE(platform::removeFile(path()));
        // "1" stands for the read-write record of the first device.
        if (c.first) {
            const bool record = std::string(c.first) == "1";
            EXPECT_TRUE(platform::iniWrite(path(), "ArrB", record ? "0001.rw" : "0001", c.first));
        }
        if (c.second) {
            EXPECT_TRUE(platform::iniWrite(path(), "ArrB", "0002", c.second));
        }
        VolATGInfo* g = groupRecord("g", 7, 16);
        device("0001", 7, 0, RV_ACCESS_RO, g);
        device("0002", 7, 0, RV_ACCESS_RO, g);
        ASSERT_EQ(LoadInfo(info), 0);
        EXPECT_EQ(g->ATGState, c.wantGroupState);
        EXPECT_EQ(g->Atgcopymode, c.wantGroupCopy);
    }
}

// A member whose pair could not be queried is not read, and its group is
// still restored from the others, as long as the member has a record.
TEST_F(TmpIniTest, UnqueriedMemberFailsItsGroupOnlyWithoutARecord) {
    for (const char* second : {"7,0,2,7,34,g", "1", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(second ? second : "no record");
        info.LDList.clear();
        info.pATGInfoList.clear();
        EXPECT_TRUE(platform::removeFile(path()));
        EXPECT_TRUE(platform::iniWrite(path(), "ArrB", "0001", "7,0,2,7,34,g"));
        if (second) {
            const bool record = std::string(second) == "1";
            EXPECT_TRUE(platform::iniWrite(path(), "ArrB", record ? "0002.rw" : "0002", second));
        }
        VolATGInfo* g = groupRecord("g", 7, 16);
        device("0001", 7, 0, RV_ACCESS_RW, g);
        device("0002", 0, 0, 0, g).LDState = STATE_FAILED;
        ASSERT_EQ(LoadInfo(info), 0);
        EXPECT_EQ(g->ATGState, second ? STATE_TO_PROCESS : STATE_FAILED);
        EXPECT_EQ(g->atgSyncstate, 34);
        EXPECT_EQ(info.LDList[1].LDState, STATE_FAILED);
    }
}

TEST_F(TmpIniTest, FailedRestoreKeepsItsEntryForTheNextStop) {
    EXPECT_TRUE(platform::iniWrite(path(), "ArrB", "0001", "1,4,2,0,0,"));
    EXPECT_TRUE(platform::iniWrite(path(), "ArrB", "0002", "1,4,2,0,0,"));
    EXPECT_TRUE(platform::iniWrite(path(), "ArrB", "0003", "0,4,2,0,0,"));
    EXPECT_TRUE(platform::iniWrite(path(), "Other", "0001", "1,4,2,0,0,"));
    device("0001", 0, 2, RV_ACCESS_RW);
    device("0002", 0, 2, RV_ACCESS_RW);
    device("0003", 0, 4, RV_ACCESS_RO);
    ASSERT_EQ(LoadInfo(info), 0);
    EXPECT_EQ(info.LDList[2].LDState, STATE_NOTHING_TO_DO);

    // The executor restored 0001 and failed on 0002.
    info.LDList[1].LDState = STATE_FAILED;
    info.LDList[1].LDStatus = ERR_VEKRC;
    ASSERT_EQ(DeleteInfo(info), 0);
    EXPECT_EQ(entry("0001"), "");
    EXPECT_EQ(entry("0002"), "1,4,2,0,0,");
    EXPECT_EQ(entry("0003"), "");
    EXPECT_EQ(platform::iniRead(path(), "Other", "0001"), "1,4,2,0,0,");

    // A retried stop finds it, and once restored the array's section goes.
    failoverArrayInfo retry;
    retry.ArrayName = "ArrB";
    retry.LDList = {info.LDList[1]};
    retry.LDList[0].LDState = 0;
    retry.LDList[0].LDStatus = 0;
    retry.LDList[0].RVRestriction = RV_ACCESS_RW;
    retry.LDCount = 1;
    ASSERT_EQ(LoadInfo(retry), 0);
    EXPECT_EQ(retry.LDList[0].RVRestriction, RV_ACCESS_RO);
    ASSERT_EQ(DeleteInfo(retry), 0);
    EXPECT_FALSE(platform::iniLoad(path()).hasSection("ArrB"));
    EXPECT_TRUE(platform::iniLoad(path()).hasSection("Other"));
}

TEST_F(TmpIniTest, DevicesOfAFailedGroupOrWithAnErrorCodeKeepTheirEntries) {
    EXPECT_TRUE(platform::iniWrite(path(), "ArrB", "0001", "7,0,2,7,16,g"));
    EXPECT_TRUE(platform::iniWrite(path(), "ArrB", "0002", "1,4,2,0,0,"));
    VolATGInfo* g = groupRecord("g", 7, 0x22);
    device("0001", 7, 4, RV_ACCESS_RW, g);
    device("0002", 0, 2, RV_ACCESS_RW);
    ASSERT_EQ(LoadInfo(info), 0);
    g->ATGState = STATE_FAILED;
    info.LDList[1].LDStatus = ERR_VEKRC;
    ASSERT_EQ(DeleteInfo(info), 0);
    EXPECT_EQ(entry("0001"), "7,0,2,7,16,g");
    EXPECT_EQ(entry("0002"), "1,4,2,0,0,");
}

// A pattern-4 device left alone by a stop without the switch keeps its
// entry for a stop with it; a member of an AT group goes with its group,
// which the stop restored.
TEST_F(TmpIniTest, Pattern4DeviceKeepsItsEntryUnlessItsGroupWasRestored) {
    EXPECT_TRUE(platform::iniWrite(path(), "ArrB", "0001", "3,4,2,0,0,"));
    EXPECT_TRUE(platform::iniWrite(path(), "ArrB", "0002", "3,4,2,3,34,g"));
    VolATGInfo* g = groupRecord("g", 3, 16);
    device("0001", 3, 0, RV_ACCESS_RW);
    device("0002", 3, 0, RV_ACCESS_RW, g);
    ASSERT_EQ(LoadInfo(info), 0);
    for (FailoverLdInfo& ld : info.LDList) ld.PatternType = 4;
    ASSERT_EQ(DeleteInfo(info), 0);
    EXPECT_EQ(entry("0001"), "3,4,2,0,0,");
    EXPECT_EQ(entry("0002"), "");
}

// The read-write record goes with the stop like an entry does.
TEST_F(TmpIniTest, DeleteRemovesTheReadWriteRecordAndTheEmptySection) {
    EXPECT_TRUE(platform::iniWrite(path(), "ArrB", "0001.rw", "1"));
    EXPECT_TRUE(platform::iniWrite(path(), "ArrB", "0002", "0,4,2,0,0,"));
    device("0001", 0, 0, RV_ACCESS_RW);
    device("0002", 0, 4, RV_ACCESS_RO);
    ASSERT_EQ(LoadInfo(info), 0);
    ASSERT_EQ(DeleteInfo(info), 0);
    EXPECT_FALSE(platform::iniLoad(path()).hasSection("ArrB"));
    for (const FailoverLdInfo& ld : info.LDList) EXPECT_EQ(ld.LDStatus, 0) << ld.LDN;
}

// An entry that cannot be removed would still mark its device as under
// test: the device is answered 2009, a device without any record is not.
TEST_F(TmpIniTest, RecordThatCannotBeRemovedFailsItsDevice) {
    const std::string text = "[ArrB]\n0001=0,4,2,0,0,\n0002.rw=1\n";
    testsupport::writeText(path(), text);
    // A FIFO where the lock file goes: the file can be read, never rewritten.
    ASSERT_EQ(::mkfifo((path() + ".lock").c_str(), 0600), 0);
    VolATGInfo* g = groupRecord("g", 4, 0x22);
    device("0001", 0, 4, RV_ACCESS_RO);
    device("0002", 0, 0, RV_ACCESS_RW, g);
    device("0003", 0, 4, RV_ACCESS_RO);
    ASSERT_EQ(LoadInfo(info), 0);
    EXPECT_EQ(DeleteInfo(info), 1);
    EXPECT_EQ(testsupport::readText(path()), text);
    for (const FailoverLdInfo* ld : {&info.LDList[0], &info.LDList[1]}) {
        EXPECT_EQ(ld->LDStatus, ERR_VEKRC) << ld->LDN;
        EXPECT_TRUE(failoverDeviceFailed(*ld)) << ld->LDN;
    }
    EXPECT_FALSE(failoverDeviceFailed(info.LDList[2]));
}

// A damaged file gives no state and stays as it is.
TEST_F(TmpIniTest, DamagedFileGivesNoStateAndIsKept) {
    const std::string text = "[ArrB]\n0001=0,4,2,0,0,\n0002=0,4,2,0";
    testsupport::writeText(path(), text);
    device("0001", 0, 0, RV_ACCESS_RW);
    device("0002", 0, 4, RV_ACCESS_RO);
    ASSERT_EQ(LoadInfo(info), 0);
    EXPECT_EQ(info.LDList[0].LDState, STATE_FAILED);
    EXPECT_EQ(info.LDList[1].LDState, STATE_NOTHING_TO_DO);  // not under test
    EXPECT_EQ(DeleteInfo(info), 1);
    EXPECT_EQ(testsupport::readText(path()), text);
    EXPECT_EQ(info.LDList[1].LDStatus, 0);
}

}  // namespace
