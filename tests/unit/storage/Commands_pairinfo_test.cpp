// Pair-information export: the line parser, the export run with its retries
// and waits, both readers, and the cross-process lock around them.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/lock.h"
#include "platform/process.h"
#include "storage_fixture.h"
#include "test_files.h"

using storage2test::exportFile;
using storage2test::journalOutput;
using storage2test::pairInfoHeader;
using storage2test::pairRow;

namespace {

// ---- parsePairInfoLine -------------------------------------------------------

TEST(PairInfoLine, HeaderRecordsColumnsAndRowsAreCutThere) {
    // Parsing the header returns 1 and records each column's start in g_pairInfoColumnPos, and the
    // header length in g_pairInfoHeaderLen. Every later row is cut at those starts: 0 for the
    // first column, 32 for the second, 148 for the eighth.
    PairInfo row;
    ASSERT_EQ(parsePairInfoLine(pairInfoHeader(), row), 1);
    EXPECT_EQ(g_pairInfoColumnPos[0], 0);
    EXPECT_EQ(g_pairInfoColumnPos[1], 32);
    EXPECT_EQ(g_pairInfoColumnPos[7], 148);
    EXPECT_EQ(g_pairInfoHeaderLen, static_cast<int>(pairInfoHeader().size()));

    struct Case {
        const char* what;
        std::string line;
        PairInfo want;
    };
    // The want values show volume cells losing their LX: prefix and trailing comma, and other
    // cells losing trailing blanks and their final comma. The full row's activity state Replicate
    // is not among pairRow's arguments, so pairRow supplies it.
    const Case cases[] = {
        {"full row",
         pairRow("mv01", "rv01", "WCX/CX", "atg1", "ArrA", "ArrB", "LX"),
         {"mv01", "rv01", "Replicate", "WCX/CX", "atg1", "ArrA", "ArrB", "LX"}},
        // Shorter than the header: the missing cells are empty, nothing is left
        // over from the row before.
        {"short row",
         storage2test::pad("LX:mv02,", 32) + "LX:rv02,",
         {"mv02", "rv02", "", "", "", "", "", ""}},
        // Cut at the header's positions, not at blanks or commas.
        {"cells with inner blanks and commas",
         storage2test::pad("LX:mv03,", 32) + storage2test::pad("LX:rv03,", 32) +
             storage2test::pad("Sep , Fault,", 16) + storage2test::pad("LCX,", 11),
         {"mv03", "rv03", "Sep , Fault", "LCX", "", "", "", ""}},
        {"volume cell shorter than its prefix",
         storage2test::pad("LX", 32) + "LX:rv04",
         {"", "rv04", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each data row returns 0 and sets all eight fields, which is why nothing from the
        // previous row survives.
        ASSERT_EQ(parsePairInfoLine(c.line, row), 0);
        EXPECT_EQ(row.MV, c.want.MV);
        EXPECT_EQ(row.RV, c.want.RV);
        EXPECT_EQ(row.ActivityState, c.want.ActivityState);
        EXPECT_EQ(row.PairType, c.want.PairType);
        EXPECT_EQ(row.ATGName, c.want.ATGName);
        EXPECT_EQ(row.MVArrayName, c.want.MVArrayName);
        EXPECT_EQ(row.RVArrayName, c.want.RVArrayName);
        EXPECT_EQ(row.OSType, c.want.OSType);
    }
}

// A header missing ATgroup Name, one with Activity State and Pair Type swapped, and a bare # all
// return -1. Each case first loads a good header, so the refusal must also discard the stored
// positions; the empty RV of the next row shows that.
TEST(PairInfoLine, HeaderLackingOrMisorderingALabelIsRefused) {
    const std::string good = pairInfoHeader();
    std::string noAtg = good;
    noAtg.replace(noAtg.find("ATgroup Name"), 12, "Group       ");
    std::string swapped = good;
    swapped.replace(swapped.find("Activity State"), 14, "Pair Type     ");
    swapped.replace(swapped.find("Pair Type  ATgroup"), 9, "Activity ");
    const std::string cases[] = {noAtg, swapped, "#"};
    for (const std::string& header : cases) {
        SCOPED_TRACE(header);
        PairInfo row;
        ASSERT_EQ(parsePairInfoLine(good, row), 1);
        EXPECT_EQ(parsePairInfoLine(header, row), -1);
        // Rows after a refused header give no stale cells.
        ASSERT_EQ(parsePairInfoLine(pairRow("mv", "rv", "LCX", ""), row), 0);
        EXPECT_EQ(row.RV, "");
    }
}

// Only the exact upper-case strings map to the three known types. Lower case, empty input or extra
// characters give PAIRTYPE_OTHER.
TEST(PairInfoLine, PairTypeValues) {
    const std::pair<const char*, int> cases[] = {
        {"LCX", PAIRTYPE_LCX},   {"WCX", PAIRTYPE_WCX}, {"WCX/CX", PAIRTYPE_WCX_CX},
        {"wcx", PAIRTYPE_OTHER}, {"", PAIRTYPE_OTHER},  {"WCX/CX2", PAIRTYPE_OTHER}};
    for (const auto& c : cases) EXPECT_EQ(getPairTypeValue(c.first), c.second) << c.first;
}

// ---- Export run and getSyncATGInfo ---------------------------------------------

class PairInfoExportTest : public storage2test::Storage2Test {
protected:
    // Only the name and the array name are set; every other field keeps its default.
    std::vector<LDInfo> devices(const std::string& array, std::vector<std::string> names) {
        std::vector<LDInfo> list(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            list[i].LDName = names[i];
            list[i].ArrayName = array;
        }
        return list;
    }
    // The lock file lives among the work files, and lockIsFree reports whether a fresh FileLock
    // can take it at once.
    std::string lockPath() const { return workFile("MutexGetPairInfo.lock"); }
    bool lockIsFree() const {
        platform::FileLock probe;
        return probe.tryLock(lockPath());
    }
    // Registers group atg's journal answer with journal names jc_<atg> and jd_<atg>, so a test can
    // tell which group's journal reached a device.
    void journalOf(const std::string& atg) {
        tool({"Vekrc_query", "-atg", atg, "-iopath", "manager"},
             journalOutput(atg, "jc_" + atg, "jd_" + atg));
    }
};

// With n configured failures the first n export runs fail. The cases show at most
// PAIRINFO_MAX_RUNS (20) runs and a 3000 ms wait after each failed run. For example, 2 failures
// give 3 runs and two waits. Twenty or more failures give result 1, g_errorCode 2010 and no group.
// The lock ends free in every case.
TEST_F(PairInfoExportTest, RetriesUpToTwentyRunsWaitingThreeSecondsAfterEachFailure) {
    struct Case {
        int failures;
        int result;
        int runs;
        int error;
    };
    const Case cases[] = {
        {0, 0, 1, 0}, {2, 0, 3, 0}, {19, 0, 20, 0}, {20, 1, 20, 2010}, {25, 1, 20, 2010}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        g_errorCode = 0;
        waits.clear();
        exportRuns = 0;
        exportFailures = c.failures;
        exportContent = exportFile({pairRow("mv1", "rv1", "WCX/CX", "g1")});
        journalOf("g1");
        std::vector<LDInfo> list = devices("ArrA", {"mv1"});
        EXPECT_EQ(getSyncATGInfo(list, 1, PAIRINFO_MATCH_MV), c.result);
        EXPECT_EQ(exportRuns, c.runs);
        // The wait follows every failed run, the twentieth included.
        const int failed = std::min(c.failures, PAIRINFO_MAX_RUNS);
        EXPECT_EQ(waits, std::vector<int>(static_cast<std::size_t>(failed), 3000));
        EXPECT_EQ(g_errorCode, c.error);
        EXPECT_EQ(list[0].ATGName, c.result == 0 ? "g1" : "");
        EXPECT_TRUE(lockIsFree());
    }
}

// The export file replaces the slash of Site/A with an underscore, giving PairInfo_Site_A.csv. The
// command keeps the array name as given and takes getLogDir() as its fifth argument.
TEST_F(PairInfoExportTest, ArrayNameWithSlashExportsIntoFileWithUnderscore) {
    exportContent = exportFile({pairRow("mv1", "rv1", "WCX/CX", "g1", "Site/A", "Site/B")});
    journalOf("g1");
    std::vector<LDInfo> list = devices("Site/A", {"mv1"});
    ASSERT_EQ(getSyncATGInfo(list, 1, PAIRINFO_MATCH_MV), 0);
    ASSERT_EQ(commands().front().size(), 5u);
    EXPECT_EQ(commands().front()[2], "Site/A");  // the tool gets the name as it is
    EXPECT_EQ(commands().front()[4], getLogDir());
    EXPECT_TRUE(platform::exists(workFile("PairInfo_Site_A.csv")));
    EXPECT_EQ(list[0].ATGName, "g1");
}

// A file left by an earlier run is neither read nor left behind. When the tool succeeds but writes
// nothing, the lookup fails with ERR_SYSTEM instead of returning the stale group, and no export
// file remains.
TEST_F(PairInfoExportTest, ExportFromEarlierRunIsNeverReadAgain) {
    EXPECT_TRUE(platform::writeFileAtomic(workFile("PairInfo_ArrA.csv"),
                                          exportFile({pairRow("mv1", "rv1", "WCX/CX", "stale")})));
    exportWrites = false;  // the tool ends well but writes nothing
    std::vector<LDInfo> list = devices("ArrA", {"mv1"});
    EXPECT_EQ(getSyncATGInfo(list, 1, PAIRINFO_MATCH_MV), 1);
    EXPECT_EQ(g_errorCode, ERR_SYSTEM);
    EXPECT_EQ(list[0].ATGName, "");
    EXPECT_FALSE(platform::exists(workFile("PairInfo_ArrA.csv")));
    EXPECT_TRUE(lockIsFree());
}

// If the export path cannot be cleared, the lookup stops before any tool run with ERR_PAIRINFO,
// and the lock is still released.
TEST_F(PairInfoExportTest, ExportThatCannotBeClearedIsNotRun) {
    // A folder in the way of the export file cannot be removed.
    EXPECT_TRUE(platform::makeDirectory(workFile("PairInfo_ArrA.csv")));
    // The file inside keeps the folder non-empty.
    EXPECT_TRUE(platform::writeFileAtomic(workFile("PairInfo_ArrA.csv/x"), ""));
    std::vector<LDInfo> list = devices("ArrA", {"mv1"});
    EXPECT_EQ(getSyncATGInfo(list, 1, PAIRINFO_MATCH_MV), 1);
    EXPECT_EQ(exportRuns, 0);
    EXPECT_EQ(g_errorCode, ERR_PAIRINFO);
    EXPECT_TRUE(lockIsFree());
}

// PAIRINFO_MATCH_MV looks only at the MV column. PAIRINFO_MATCH_RV_THEN_MV also takes RV rows, and
// an RV row wins over an earlier MV row. A WCX row with a group gives none, and neither does a
// WCX/CX row without one. When a group is found, the device's journal fields come from that
// group's answer, e.g. jc_g1.
TEST_F(PairInfoExportTest, GroupFoundByMatchModeAndPairType) {
    struct Case {
        const char* what;
        int mode;
        std::vector<std::string> rows;
        std::string want;
    };
    const Case cases[] = {
        {"mode 1 by MV", PAIRINFO_MATCH_MV, {pairRow("dev", "r1", "WCX/CX", "g1")}, "g1"},
        {"mode 1 ignores RV", PAIRINFO_MATCH_MV, {pairRow("m1", "dev", "WCX/CX", "g1")}, ""},
        {"mode 3 by RV", PAIRINFO_MATCH_RV_THEN_MV, {pairRow("m1", "dev", "WCX/CX", "g1")}, "g1"},
        {"mode 3 by MV", PAIRINFO_MATCH_RV_THEN_MV, {pairRow("dev", "r1", "WCX/CX", "g1")}, "g1"},
        // The RV row wins over an earlier MV row.
        {"mode 3 RV before MV",
         PAIRINFO_MATCH_RV_THEN_MV,
         {pairRow("dev", "r1", "WCX/CX", "g1"), pairRow("m2", "dev", "WCX/CX", "g2")},
         "g2"},
        {"WCX with a group gives none", PAIRINFO_MATCH_MV, {pairRow("dev", "r1", "WCX", "g1")}, ""},
        {"row without group", PAIRINFO_MATCH_MV, {pairRow("dev", "r1", "WCX/CX", "")}, ""},
    };
    // Both journals are registered once and serve all cases.
    journalOf("g1");
    journalOf("g2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exportContent = exportFile(c.rows);
        std::vector<LDInfo> list = devices("ArrA", {"dev"});
        ASSERT_EQ(getSyncATGInfo(list, 1, c.mode), 0);
        EXPECT_EQ(list[0].ATGName, c.want);
        EXPECT_EQ(list[0].JnlInfo.ConJBVName, c.want.empty() ? "" : "jc_" + c.want);
    }
}

// The two devices of g1 cause one journal query whose fields, the 2048 capacity included, reach
// both. The LCX row without a group leaves mv3 with none.
TEST_F(PairInfoExportTest, DevicesOfOneGroupShareOneJournalQuery) {
    exportContent =
        exportFile({pairRow("mv1", "rv1", "WCX/CX", "g1"), pairRow("mv2", "rv2", "WCX/CX", "g1"),
                    pairRow("mv3", "rv3", "LCX", "")});
    journalOf("g1");
    std::vector<LDInfo> list = devices("ArrA", {"mv1", "mv2", "mv3"});
    ASSERT_EQ(getSyncATGInfo(list, 3, PAIRINFO_MATCH_MV), 0);
    EXPECT_EQ(runsOf("Vekrc_query"), 1);
    EXPECT_EQ(list[0].JnlInfo.DisJBVName, "jd_g1");
    EXPECT_EQ(list[1].JnlInfo.DisJBVName, "jd_g1");
    EXPECT_EQ(list[1].JnlInfo.DisJnlBufCap, "2048");
    EXPECT_EQ(list[2].ATGName, "");
}

// A journal that could not be read is marked on every device of its group, so
// that no caller takes the empty record for a group without journal.
TEST_F(PairInfoExportTest, FailedJournalQueryIsMarkedOnTheGroupsDevices) {
    exportContent =
        exportFile({pairRow("mv1", "rv1", "WCX/CX", "g1"), pairRow("mv2", "rv2", "WCX/CX", "g2"),
                    pairRow("mv3", "rv3", "LCX", "")});
    // g1's query exits nonzero while g2's answers normally.
    tool({"Vekrc_query", "-atg", "g1", "-iopath", "manager"}, "no answer", 1);
    journalOf("g2");
    std::vector<LDInfo> list = devices("ArrA", {"mv1", "mv2", "mv3"});
    // A failed journal query does not fail the call; it is recorded on each device of that group.
    ASSERT_EQ(getSyncATGInfo(list, 3, PAIRINFO_MATCH_MV), 0);
    EXPECT_TRUE(list[0].JnlQueryFailed);
    EXPECT_EQ(list[0].JnlInfo.ConJBVName, "");
    EXPECT_FALSE(list[1].JnlQueryFailed);
    EXPECT_EQ(list[1].JnlInfo.ConJBVName, "jc_g2");
    // mv3 has no group, so no query was made for it and nothing is marked.
    EXPECT_FALSE(list[2].JnlQueryFailed);
}

// A header lacking OS Type and a data row with no header before it both make the export
// unreadable. Each gives result 1, ERR_PAIRINFO and no group, and the lock ends free.
TEST_F(PairInfoExportTest, UnreadableExportFailsAndReleasesTheLock) {
    struct Case {
        const char* what;
        std::string content;
        int error;
    };
    std::string noLabel = pairInfoHeader();
    noLabel.replace(noLabel.find("OS Type"), 7, "OS     ");
    const Case cases[] = {
        {"header lacking a label", noLabel + "\n" + pairRow("mv1", "rv1", "WCX/CX", "g1") + "\n",
         ERR_PAIRINFO},
        {"row before any header", pairRow("mv1", "rv1", "WCX/CX", "g1") + "\n", ERR_PAIRINFO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_errorCode = 0;
        exportContent = c.content;
        std::vector<LDInfo> list = devices("ArrA", {"mv1"});
        EXPECT_EQ(getSyncATGInfo(list, 1, PAIRINFO_MATCH_MV), 1);
        EXPECT_EQ(g_errorCode, c.error);
        EXPECT_EQ(list[0].ATGName, "");
        EXPECT_TRUE(lockIsFree());
    }
}

TEST_F(PairInfoExportTest, LockIsHeldFromTheExportUntilTheJournalQueries) {
    exportContent = exportFile({pairRow("mv1", "rv1", "WCX/CX", "g1")});
    journalOf("g1");
    bool heldDuringExport = false;
    bool heldDuringJournal = false;
    // onRun fires at each tool run, so probing the lock there shows whether it is held during the
    // export and during the journal query.
    onRun = [&](const std::vector<std::string>& argv) {
        if (argv[0] == "Vekpairinfo") heldDuringExport = !lockIsFree();
        if (argv[0] == "Vekrc_query") heldDuringJournal = !lockIsFree();
    };
    std::vector<LDInfo> list = devices("ArrA", {"mv1"});
    ASSERT_EQ(getSyncATGInfo(list, 1, PAIRINFO_MATCH_MV), 0);
    EXPECT_TRUE(heldDuringExport);
    EXPECT_TRUE(heldDuringJournal);
    EXPECT_TRUE(lockIsFree());
}

// A second adapter process holding the export lock keeps this one waiting
// until it releases or dies.
TEST_F(PairInfoExportTest, WaitsForAnotherProcessHoldingTheLock) {
    // Each pass starts the lock-holder test program in a thread. Its arguments name the log
    // folder, the MutexGetPairInfo lock, the log it reports to, the go file it waits for, and how
    // it ends: release or kill.
    const char* const ends[] = {"release", "kill"};
    for (const char* end : ends) {
        SCOPED_TRACE(end);
        const std::string log = workFile(std::string("holder-") + end + ".log");
        const std::string go = workFile(std::string("go-") + end);
        std::thread holder([&] {
            platform::runProcess({testsupport::testProgram("platform_lock_holder"), getLogDir(),
                                  "MutexGetPairInfo", "h", log, go, end});
        });
        auto holderHas = [&] {
            std::string text;
            // A missing file reads as empty.
            (void)platform::readFile(log, text);
            return text.find("acquired h") != std::string::npos;
        };
        // Polls every 5 ms for up to 6000 tries, about 30 s, until the holder's log reports the
        // lock.
        for (int i = 0; i < 6000 && !holderHas(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(holderHas());

        std::atomic<bool> exported{false};
        exportContent = exportFile({pairRow("mv1", "rv1", "LCX", "")});
        onRun = [&](const std::vector<std::string>&) { exported = true; };
        std::vector<LDInfo> list = devices("ArrA", {"mv1"});
        int result = -1;
        // getSyncATGInfo runs in its own thread because it blocks on the held lock; 300 ms later
        // no export may have run.
        std::thread waiter([&] { result = getSyncATGInfo(list, 1, PAIRINFO_MATCH_MV); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(exported.load());

        // Writing the go file lets the holder end by its chosen way. Only after that may the
        // waiter take the lock, export and return 0.
        EXPECT_TRUE(platform::writeFileAtomic(go, ""));
        waiter.join();
        holder.join();
        EXPECT_TRUE(exported.load());
        EXPECT_EQ(result, 0);
        // Clears the callback so the next pass starts without it.
        onRun = nullptr;
    }
}

// ---- ParsePairInfoFile -------------------------------------------------------------

class ParsePairInfoTest : public storage2test::Storage2Test {
protected:
    // info describes array ArrB, and path is the export file each test writes before calling
    // ParsePairInfoFile.
    failoverArrayInfo info;
    std::string path;

    void SetUp() override {
        Storage2Test::SetUp();
        info.ArrayName = "ArrB";
        path = workFile("PairInfo_ArrB.csv");
    }
    // Replaces LDList with default records named in order and keeps LDCount equal to its size.
    void request(std::vector<std::string> names) {
        info.LDList.assign(names.size(), FailoverLdInfo{});
        for (std::size_t i = 0; i < names.size(); ++i) info.LDList[i].LDName = names[i];
        info.LDCount = static_cast<int>(names.size());
    }
    void journalOf(const std::string& atg) {
        tool({"Vekrc_query", "-atg", atg, "-iopath", "manager"},
             journalOutput(atg, "jc_" + atg, "jd_" + atg));
    }
};

// Only groups of requested devices get records. g2 belongs to m3/r3, which is not requested, so
// ATGCount is 1. r1 and r2 both point at the same entry of pATGInfoList, which one journal query
// fills.
TEST_F(ParsePairInfoTest, DevicesOfOneGroupShareOneRecordAndOneJournalQuery) {
    EXPECT_TRUE(platform::writeFileAtomic(
        path, exportFile({pairRow("m1", "r1", "WCX/CX", "g1"), pairRow("m2", "r2", "WCX/CX", "g1"),
                          pairRow("m3", "r3", "WCX/CX", "g2")})));
    journalOf("g1");
    request({"r1", "r2"});
    ASSERT_EQ(ParsePairInfoFile(path, info), 0);
    ASSERT_EQ(info.ATGCount, 1);  // only the groups of the request's devices
    EXPECT_EQ(info.LDList[0].pVolATGInfo, &info.pATGInfoList[0]);
    EXPECT_EQ(info.LDList[1].pVolATGInfo, &info.pATGInfoList[0]);
    EXPECT_EQ(info.LDList[1].InATG, 1);
    EXPECT_EQ(runsOf("Vekrc_query"), 1);
    EXPECT_EQ(info.pATGInfoList[0].JnlInfo.ConJBVName, "jc_g1");
    EXPECT_FALSE(info.pATGInfoList[0].JnlQueryFailed);
}

// m1 is found as MV of g1, so g1 is created with MatchedByMV 1. r2 is found as RV and creates g2
// with MatchedByMV 0. r3 then joins the existing g1 record, which keeps its mark. Records follow
// the order of creation.
TEST_F(ParsePairInfoTest, MatchByMVMarksOnlyTheGroupItCreated) {
    EXPECT_TRUE(platform::writeFileAtomic(
        path, exportFile({pairRow("m1", "r1", "WCX/CX", "g1"), pairRow("m2", "r2", "WCX/CX", "g2"),
                          pairRow("m3", "r3", "WCX/CX", "g1")})));
    journalOf("g1");
    journalOf("g2");
    request({"m1", "r2", "r3"});
    ASSERT_EQ(ParsePairInfoFile(path, info), 0);
    ASSERT_EQ(info.ATGCount, 2);
    EXPECT_EQ(info.pATGInfoList[0].ATGName, "g1");
    EXPECT_EQ(info.pATGInfoList[0].MatchedByMV, 1);
    EXPECT_EQ(info.pATGInfoList[1].ATGName, "g2");
    EXPECT_EQ(info.pATGInfoList[1].MatchedByMV, 0);
    EXPECT_EQ(info.LDList[2].pVolATGInfo, &info.pATGInfoList[0]);
}

// v1 is first the MV of an LCX row without a group and later the RV of a g2 row. The RV row
// decides, giving g2 with MatchedByMV 0.
TEST_F(ParsePairInfoTest, RowAsRVWinsOverEarlierRowAsMV) {
    EXPECT_TRUE(platform::writeFileAtomic(
        path, exportFile({pairRow("v1", "x1", "LCX", ""), pairRow("m2", "v1", "WCX/CX", "g2")})));
    journalOf("g2");
    request({"v1"});
    ASSERT_EQ(ParsePairInfoFile(path, info), 0);
    ASSERT_NE(info.LDList[0].pVolATGInfo, nullptr);
    EXPECT_EQ(info.LDList[0].pVolATGInfo->ATGName, "g2");
    EXPECT_EQ(info.LDList[0].pVolATGInfo->MatchedByMV, 0);
}

// A device missing from the export gets STATE_FAILED, PairInfoFound 0 and PAIRTYPE_OTHER. The
// others take their row's pair type. The call still returns 0 and sets no error code. Rows without
// a group create no record, so ATGCount is 0.
TEST_F(ParsePairInfoTest, MissingDeviceFailsAlone) {
    EXPECT_TRUE(platform::writeFileAtomic(
        path, exportFile({pairRow("m1", "r1", "LCX", ""), pairRow("m2", "r2", "WCX", ""),
                          pairRow("m3", "r3", "WCX/CX", "")})));
    request({"r1", "gone", "r2", "r3"});
    ASSERT_EQ(ParsePairInfoFile(path, info), 0);
    EXPECT_EQ(info.ATGCount, 0);
    const uint8_t wantState[] = {0, STATE_FAILED, 0, 0};
    const uint8_t wantType[] = {PAIRTYPE_LCX, PAIRTYPE_OTHER, PAIRTYPE_WCX, PAIRTYPE_WCX_CX};
    const uint8_t wantFound[] = {1, 0, 1, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(info.LDList[i].LDName);
        EXPECT_EQ(info.LDList[i].LDState, wantState[i]);
        EXPECT_EQ(info.LDList[i].PairTypeValue, wantType[i]);
        EXPECT_EQ(info.LDList[i].PairInfoFound, wantFound[i]);
        EXPECT_EQ(info.LDList[i].pVolATGInfo, nullptr);
    }
    EXPECT_EQ(g_errorCode, 0);
}

// A nonzero exit of the journal query marks the group's record JnlQueryFailed. The device stays in
// the group and the parse returns 0.
TEST_F(ParsePairInfoTest, FailedJournalQueryIsMarkedAndTheParseGoesOn) {
    EXPECT_TRUE(platform::writeFileAtomic(path, exportFile({pairRow("m1", "r1", "WCX/CX", "g1")})));
    tool({"Vekrc_query", "-atg", "g1", "-iopath", "manager"}, "no such group", 1);
    request({"r1"});
    ASSERT_EQ(ParsePairInfoFile(path, info), 0);
    ASSERT_EQ(info.ATGCount, 1);
    EXPECT_TRUE(info.pATGInfoList[0].JnlQueryFailed);
    EXPECT_EQ(info.LDList[0].InATG, 1);
}

// The exports that the simulated tool writes (shared golden files).
TEST_F(ParsePairInfoTest, ReadsTheSimulatedExports) {
    struct Dev {
        const char* name;
        const char* group;  // empty: none
        uint8_t pairType;
        uint8_t state;
    };
    struct Case {
        const char* file;
        std::vector<Dev> devs;
        int groups;
    };
    // Grouped devices expect PairTypeValue 0, while ungrouped ones expect their row's type. vol99
    // expects STATE_FAILED, the state the earlier test gives a device missing from the export.
    const Case cases[] = {
        {"Vekpairinfo-basic.csv",
         {{"vol13", "ATG01", 0, 0},
          {"vol11", "", PAIRTYPE_WCX_CX, 0},
          {"vol14", "ATG01", 0, 0},
          {"vol17", "ATG04", 0, 0},
          {"vol99", "", 0, STATE_FAILED}},
         2},
        {"Vekpairinfo-topologies.csv",
         {{"t1lloc1", "", PAIRTYPE_LCX, 0},
          {"t2ld3", "", PAIRTYPE_WCX_CX, 0},
          {"t2ld2", "", PAIRTYPE_LCX, 0},  // the RV of its pair first
          {"t5rv", "TATG5", 0, 0}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Commands are cleared for each file, so the final query count belongs to that file alone.
        runner().clearCommands();
        // All three journals are registered for every file; the count checked at the end shows
        // that only groups of requested devices are queried.
        for (const std::string atg : {"ATG01", "ATG04", "TATG5"})
            tool({"Vekrc_query", "-atg", atg, "-iopath", "manager"},
                 storage2test::journalOutput(atg, "jc_" + atg, "jd_" + atg));
        failoverArrayInfo parsed;
        for (const Dev& d : c.devs) {
            FailoverLdInfo ld;
            ld.LDName = d.name;
            parsed.LDList.push_back(ld);
        }
        parsed.LDCount = static_cast<int>(parsed.LDList.size());
        ASSERT_EQ(ParsePairInfoFile(testsupport::goldenPath(c.file), parsed), 0);
        EXPECT_EQ(parsed.ATGCount, c.groups);
        for (std::size_t i = 0; i < c.devs.size(); ++i) {
            const FailoverLdInfo& ld = parsed.LDList[i];
            SCOPED_TRACE(ld.LDName);
            EXPECT_EQ(ld.pVolATGInfo ? ld.pVolATGInfo->ATGName : "", c.devs[i].group);
            EXPECT_EQ(ld.PairTypeValue, c.devs[i].pairType);
            EXPECT_EQ(ld.LDState, c.devs[i].state);
        }
        EXPECT_EQ(runsOf("Vekrc_query"), c.groups);  // one journal query per group
    }
}

// A missing file returns 1 with ERR_SYSTEM. A file whose first line is a data row, with no header,
// returns 1 with ERR_PAIRINFO.
TEST_F(ParsePairInfoTest, MissingOrUnreadableFileFails) {
    request({"r1"});
    EXPECT_EQ(ParsePairInfoFile(path, info), 1);
    EXPECT_EQ(g_errorCode, ERR_SYSTEM);
    g_errorCode = 0;
    EXPECT_TRUE(platform::writeFileAtomic(path, pairRow("m1", "r1", "LCX", "") + "\n"));
    EXPECT_EQ(ParsePairInfoFile(path, info), 1);
    EXPECT_EQ(g_errorCode, ERR_PAIRINFO);
}

}  // namespace
