// syncOnce of a cascade c1 > c2 => c3 > c4 run again after a run killed while
// the remote pair c2 => c3 was in background mode: the rerun switches the pair
// back to the mode that syncmode.ini recorded, and refuses to act on a record
// or a replica it cannot trust.
#include <csignal>
#include <filesystem>

#include "reverse_fixture.h"
#include "work_file_damage.h"

namespace {

using namespace revtest;

std::string replacedOnce(std::string s, const std::string& from, const std::string& to) {
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

const char* const kLocalReplicating =
    "pair mv=c1 rv=c2 activity=replicate sync=sync cc=sync rvacc=ro";
const char* const kLocalSeparated =
    "pair mv=c1 rv=c2 activity=separate sync=separated cc=sync rvacc=rw";
const char* const kRemoteBg = "pair mv=c2 rv=c3 activity=replicate sync=sync cc=bg rvacc=ro";

// The cycle state with the local pair separated and the remote one in mode cc.
std::string cascadeState(const std::string& cc) {
    std::string s = replacedOnce(kCycleState, kLocalReplicating, kLocalSeparated);
    return replacedOnce(s, kRemoteBg,
                        "pair mv=c2 rv=c3 activity=replicate sync=sync cc=" + cc + " rvacc=ro");
}

// The change-tool runs over the cascade, without the common tail.
std::vector<std::string> cascadeChanges(const AdapterRun& r) {
    std::vector<std::string> out;
    for (std::string line : r.changeRuns()) {
        if (line.find(" c") == std::string::npos) continue;
        line.resize(std::min(line.size(), line.find(" -mvflg")));
        out.push_back(line);
    }
    return out;
}

// What is at a path, without following a link: its kind, and a regular
// file's size and (when small) text.
std::string entryOf(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(path, ec).type();
    if (type != fs::file_type::regular) return std::to_string(static_cast<int>(type));
    const auto size = fs::file_size(path, ec);
    return "file of " + std::to_string(size) + (size < 4096 ? ": " + readText(path) : "");
}

std::string remotePairLine(const AdapterRun& r) {
    for (const std::string& line : replication(r))
        if (line.rfind("pair mv=c2 rv=c3 ", 0) == 0) return line;
    return "";
}

class SyncOnceRerun : public e2e::AdapterTest {
protected:
    std::string request() const { return requests::syncOnce(SAA1, SAA2, {"(0105)c1"}); }
    AdapterRun syncOnce() {
        site = "primary";
        return runCommand("syncOnce", request());
    }
    void runKilled(const std::string& state, const std::string& hangLine) {
        writeState(state + hangLine + "\n");
        site = "primary";
        e2e::HungTool hung;
        const AdapterRun killed = runUntilHangThenKill("syncOnce", request(), SIGKILL, &hung);
        ASSERT_EQ(killed.exitCode, 128 + SIGKILL);
        ASSERT_TRUE(testsupport::waitUntilProcessEnds(hung.pid, 60));
    }
    std::string modeIni() const { return readText(traceDir() + "/syncmode.ini"); }
};

struct KilledPassCase {
    const char* name;
    const char* formerMode;  // cc of the remote pair before the pass
    const char* hang;
    std::vector<std::string> rerunChanges;
};

class SyncOnceKilledPass : public SyncOnceRerun,
                           public ::testing::WithParamInterface<KilledPassCase> {};

TEST_P(SyncOnceKilledPass, RerunSwitchesTheRemotePairBack) {
    const KilledPassCase& c = GetParam();
    runKilled(cascadeState(c.formerMode), c.hang);
    if (HasFatalFailure()) return;
    const AdapterRun rerun = syncOnce();
    ASSERT_EQ(rerun.exitCode, 0) << rerun.responseText;
    EXPECT_EQ(cascadeChanges(rerun), c.rerunChanges);
    const std::string p = "/Response/SyncOnceResults/SourceDevices/SourceDevice/";
    EXPECT_EQ(rerun.value(p + "Error/@code"), std::nullopt) << rerun.responseText;
    EXPECT_EQ(rerun.value(p + "DeviceSync/@status"), "complete");
    EXPECT_NE(remotePairLine(rerun).find(std::string(" cc=") + c.formerMode + " "),
              std::string::npos)
        << remotePairLine(rerun);
    EXPECT_EQ(modeIni(), "");
}

const std::string kSeparateC1 = "Vekrc_separate -mv c1";

INSTANTIATE_TEST_SUITE_P(
    Killed, SyncOnceKilledPass,
    ::testing::Values(KilledPassCase{"SyncInTheRefresh",
                                     "sync",
                                     "fault tool=Vekrc_separate arg=-mv arg=c1 count=1 mode=hang",
                                     {kSeparateC1, "Vekrc_change -mv c2"}},
                      KilledPassCase{"SemiInTheRefresh",
                                     "semi",
                                     "fault tool=Vekrc_separate arg=-mv arg=c1 count=1 mode=hang",
                                     {kSeparateC1, "Vekrc_change -mv c2"}},
                      KilledPassCase{
                          "SyncInTheSwitchBack",
                          "sync",
                          "fault tool=Vekrc_change arg=-mv arg=c2 arg=-mvflg arg=ld arg=-rv arg=c3 "
                          "arg=-rvflg arg=ld arg=-sync count=1 mode=hang",
                          {"Vekrc_replicate -mv c1", kSeparateC1, "Vekrc_change -mv c2"}}),
    [](const ::testing::TestParamInfo<KilledPassCase>& info) {
        return std::string(info.param.name);
    });

// The record the killed pass leaves for c2 => c3 of Array01 (its former mode sync).
const char* const kSyncRecord = "[Array01 c2]\nArray=Array01\nMV=c2\nRV=c3\nCopyMode=sync\n";

// The pair in background mode with a record that cannot be trusted, or with a
// replica that reads writable: nothing is commanded and the device gets 2009.
struct UntrustedCase {
    const char* name;
    const char* record;  // syncmode.ini
    const char* rvacc;   // RV access of c2 => c3
};

class SyncOnceUntrusted : public SyncOnceRerun,
                          public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(SyncOnceUntrusted, AnswersAnErrorWithoutCommands) {
    const UntrustedCase& c = GetParam();
    writeState(replacedOnce(kCycleState, kRemoteBg,
                            std::string("pair mv=c2 rv=c3 activity=replicate sync=sync cc=bg "
                                        "rvacc=") +
                                c.rvacc));
    e2e::writeText(traceDir() + "/syncmode.ini", c.record);
    const AdapterRun r = syncOnce();
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    EXPECT_EQ(cascadeChanges(r), std::vector<std::string>{});
    EXPECT_EQ(r.value("/Response/SyncOnceResults/SourceDevices/SourceDevice/Error/@code"), "2009");
    EXPECT_NE(remotePairLine(r).find(" cc=bg "), std::string::npos) << remotePairLine(r);
    // The record stays for the administrator.
    EXPECT_EQ(modeIni(), c.record);
}

INSTANTIATE_TEST_SUITE_P(
    Record, SyncOnceUntrusted,
    ::testing::Values(
        UntrustedCase{"UnknownMode", "[Array01 c2]\nArray=Array01\nMV=c2\nRV=c3\nCopyMode=fast\n",
                      "ro"},
        UntrustedCase{"NamesAnotherMV",
                      "[Array01 c2]\nArray=Array01\nMV=C2\nRV=c3\nCopyMode=sync\n", "ro"},
        // The previous version's record names no array: it may be another array's c2.
        UntrustedCase{"OldFormatOfThisPair", "[c2]\nRV=c3\nCopyMode=sync\n", "ro"},
        UntrustedCase{"WritableReplica", kSyncRecord, "rw"},
        // Keys of this pair under another array's name: either may be wrong.
        UntrustedCase{"KeysUnderAnotherName",
                      "[Array03 c2]\nArray=Array01\nMV=c2\nRV=c3\nCopyMode=sync\n", "ro"},
        // A name held twice: which copy holds is unknown.
        UntrustedCase{"SectionTwice",
                      "[Array01 c2]\nArray=Array01\nMV=c2\nRV=c3\nCopyMode=semi\n"
                      "[Array01 c2]\nArray=Array01\nMV=c2\nRV=c3\nCopyMode=sync\n",
                      "ro"},
        UntrustedCase{"ModeTwice",
                      "[Array01 c2]\nArray=Array01\nMV=c2\nRV=c3\nCopyMode=semi\n"
                      "CopyMode=sync\n",
                      "ro"}),
    [](const ::testing::TestParamInfo<UntrustedCase>& info) {
        return std::string(info.param.name);
    });

// c2 => c3 in background mode by design with a record that is not its own:
// of another array's c2, of c2 with another RV, or the previous version's of
// another RV. The record steers nothing: the local copy is refreshed, the
// pair stays in background mode, Success, and the record is left as it is.
struct ForeignRecordCase {
    const char* name;
    const char* record;
};

class SyncOnceForeignRecord : public SyncOnceRerun,
                              public ::testing::WithParamInterface<ForeignRecordCase> {};

TEST_P(SyncOnceForeignRecord, NeverSwitchesThePair) {
    const ForeignRecordCase& c = GetParam();
    writeState(kCycleState);
    e2e::writeText(traceDir() + "/syncmode.ini", c.record);
    const AdapterRun r = syncOnce();
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    EXPECT_EQ(cascadeChanges(r), (std::vector<std::string>{kSeparateC1}));
    const std::string p = "/Response/SyncOnceResults/SourceDevices/SourceDevice/";
    EXPECT_EQ(r.value(p + "Error/@code"), std::nullopt) << r.responseText;
    EXPECT_NE(remotePairLine(r).find(" cc=bg "), std::string::npos) << remotePairLine(r);
    EXPECT_EQ(modeIni(), c.record);
}

INSTANTIATE_TEST_SUITE_P(
    Stale, SyncOnceForeignRecord,
    ::testing::Values(
        ForeignRecordCase{"OtherArray",
                          "[Array03 c2]\nArray=Array03\nMV=c2\nRV=c3\nCopyMode=sync\n"},
        ForeignRecordCase{"OtherRV", "[Array01 c2]\nArray=Array01\nMV=c2\nRV=c4\nCopyMode=sync\n"},
        ForeignRecordCase{"OldFormatOfOtherRV", "[c2]\nRV=c9\nCopyMode=sync\n"}),
    [](const ::testing::TestParamInfo<ForeignRecordCase>& info) {
        return std::string(info.param.name);
    });

// The pass killed in the refresh, with c2 => c3 switched to background and its
// former mode recorded; the record file is then replaced by one the strict
// reader refuses. The rerun commands nothing, answers 2009, names the file in
// the trace and keeps it as it was planted.
TEST_F(SyncOnceRerun, RefusedRecordFileCommandsNothing) {
    runKilled(cascadeState("sync"), "fault tool=Vekrc_separate arg=-mv arg=c1 count=1 mode=hang");
    if (HasFatalFailure()) return;
    const std::string whole = modeIni();
    ASSERT_NE(whole.find("RV=c3\nCopyMode=sync\n"), std::string::npos) << whole;
    const std::string path = traceDir() + "/syncmode.ini";
    const std::string killedState = readText(statePath());
    for (const testsupport::WorkFileDamage& d : testsupport::workFileDamages()) {
        if (!d.refused) continue;
        SCOPED_TRACE(d.what);
        writeState(killedState);
        std::filesystem::remove_all(traceDir());
        std::filesystem::create_directories(traceDir());
        d.plant(path, whole);
        const std::string planted = entryOf(path);
        const AdapterRun r = syncOnce();
        ASSERT_EQ(r.exitCode, 0) << r.responseText;
        EXPECT_EQ(cascadeChanges(r), std::vector<std::string>{});
        EXPECT_EQ(r.value("/Response/SyncOnceResults/SourceDevices/SourceDevice/Error/@code"),
                  "2009");
        EXPECT_NE(remotePairLine(r).find(" cc=bg "), std::string::npos) << remotePairLine(r);
        EXPECT_TRUE(r.traceHas("syncmode.ini cannot be used: ")) << r.trace;
        EXPECT_EQ(entryOf(path), planted);
        if (std::filesystem::is_symlink(path))
            testsupport::expectWholeKept(path, testsupport::linkTarget(path), whole);
    }
}

}  // namespace
