// syncOnce and querySyncStatus run end to end against the simulated array:
// each run really waits its ten seconds between the two samples, so the
// cases are few and each checks the response, progress lines, tool runs
// and the array state together.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e.h"
#include "model/builder.h"
#include "model/state.h"
#include "model/state_io.h"
#include "requests.h"

namespace {

using e2e::AdapterRun;
using e2e::AdapterTest;

using e2e::SAA1;  // Array01, this site
using e2e::SAA2;  // Array02, the partner

// Progress lines of the synchronisation (the frame's banner lines left out).
std::vector<std::string> progressLines(const AdapterRun& r) {
    // The fragment "ynchroniz" leaves off the first letter, so it matches "Synchronizing",
    // "Synchronization" and lower-case forms alike; the four lines expected in the first test all
    // hold one of the two fragments.
    return e2e::linesHolding(r.progressLines(), {"ynchroniz", "Replication session"});
}

// Compares whole lines, so the same tool run with other arguments is not counted; used to prove a
// group is replicated exactly once however many of its members the request names.
int count(const std::vector<std::string>& runs, const std::string& line) {
    return int(std::count(runs.begin(), runs.end(), line));
}

// Each test adds LDs, pairs and groups to the builder b and must call save() before running a
// command; the simulated array reads only the state that save() wrote.
class SyncOnceTest : public AdapterTest {
protected:
    veksim::ScenarioBuilder b;

    void SetUp() override {
        AdapterTest::SetUp();
        // Array01 is the primary site's array and Array02 the recovery site's, linked so that
        // pairs can span them.
        b.setting("default_site", "primary");
        b.array("Array01", "primary");
        b.array("Array02", "recovery");
        b.link("Array01", "Array02");
    }
    // Gives the MV and the RV the same LD number on the two arrays; with 0x10 the request key is
    // "(0010)vol01".
    veksim::Pair& remote(const std::string& mv, const std::string& rv, uint32_t ldn,
                         const std::string& atg = "") {
        b.ld("Array01", ldn, mv);
        b.ld("Array02", ldn, rv);
        return b.pair(mv, rv, atg);
    }
    // Units follow the first test: diff 1048576 with rate 1024 stands for 1 GB left at 1 MB/s.
    static void separated(veksim::Pair& p, uint64_t diff, double rate) {
        p.activity = veksim::Activity::Separate;
        p.sync = veksim::SyncState::Separated;
        p.rvAccess = veksim::RvAccess::ReadWrite;
        p.diff = diff;
        p.rate = rate;
    }
    void save() { writeState(veksim::serializeState(b.state())); }

    AdapterRun run(const std::string& command, const std::string& params,
                   const std::vector<std::string>& keys, const std::string& syncId = "") {
        // One copy of syncId per key, or no ids at all when it is empty; querySyncStatus thus
        // sends the same id for every device, and syncOnce sends none.
        const std::vector<std::string> syncIds(syncId.empty() ? 0 : keys.size(), syncId);
        return runCommand(
            command, requests::params(params, SAA1, SAA2,
                                      requests::deviceList("SourceDevices", "SourceDevice", "id",
                                                           keys, syncIds)));
    }
};

TEST_F(SyncOnceTest, SeparatedPairIsReplicatedAndMeasured) {
    // 1 GB left on a 10 GB volume at 1 MB/s: about 90 % and some 1000 s after ten seconds.
    separated(remote("vol01", "vol11", 0x10), 1048576, 1024);
    save();
    const AdapterRun r = run("syncOnce", "SyncOnceParameters", {"(0010)vol01"});
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    const std::string p = "/Response/SyncOnceResults/SourceDevices/SourceDevice/";
    EXPECT_EQ(r.value(p + "@id"), "(0010)vol01");
    // The sync id is the LD number in hex followed by "-sync".
    EXPECT_EQ(r.value(p + "DeviceSync/@id"), "0010-sync");
    EXPECT_EQ(r.value(p + "DeviceSync/@status"), "inProgress");
    EXPECT_EQ(r.value(p + "DeviceSync/Progress"), "90");
    const int estimate = std::stoi(r.value(p + "DeviceSync/RemainingTimeEstimate").value_or("-1"));
    EXPECT_GE(estimate, 900);
    EXPECT_LE(estimate, 1130);

    // Version checks, views and link info come first, then the pair dump into the trace directory,
    // the one replicate of the separated pair in sync mode, and the LD list read for the second
    // sample.
    const std::vector<std::string> expectedRuns = {
        "Vekdrd -ver",
        "Vekrc_arrayinfo -ver",
        "Vekview -d",
        "Vekview -d Array01",
        "Vekrc_arrayinfo -arrayname Array01 -linfo -iopath manager",
        "Vekpairinfo -arrayname Array01 -out " + traceDir(),
        "Vekrc_replicate -mv vol01 -mvflg ld -rv vol11 -rvflg ld -cpmode sync -iopath manager",
        "Vekrc_ldlist -de Array01 vol01 -iopath manager",
    };
    EXPECT_EQ(r.toolRuns(), expectedRuns);
    const std::vector<std::string> expectedLines = {
        "Commence: Synchronizing replication of [(0010)vol01] on array [Array01] for SyncOnce "
        "request",
        "->Replication session [(0010)vol01] to target [(0010)vol01.001] on array [Array01] is "
        "synced.",
        "->Replication session [(0010)vol01] methods : [foreground] [sync]",
        "Complete: Synchronization of replication of [(0010)vol01] on array [Array01] for SyncOnce "
        "request is "
        "now COMPLETE",
    };
    EXPECT_EQ(progressLines(r), expectedLines);
    EXPECT_TRUE(r.traceHas("syncOnceMain() normal end."));
}

// The pair keeps the builder's default state, which the test treats as synchronised; a query
// commands no change and writes no progress lines.
TEST_F(SyncOnceTest, QueryOfSynchronisedPairIsComplete) {
    remote("vol01", "vol11", 0x10);
    save();
    const AdapterRun r =
        run("querySyncStatus", "QuerySyncStatusParameters", {"(0010)vol01"}, "0010-sync");
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    const std::string p = "/Response/QuerySyncStatusResults/SourceDevices/SourceDevice/";
    EXPECT_EQ(r.value(p + "@id"), "(0010)vol01");
    EXPECT_EQ(r.value(p + "DeviceSync/@id"), "0010-sync");
    EXPECT_EQ(r.value(p + "DeviceSync/@status"), "complete");
    EXPECT_EQ(r.value(p + "DeviceSync/Progress"), std::nullopt);
    EXPECT_EQ(r.changeRuns(), std::vector<std::string>{});
    EXPECT_TRUE(progressLines(r).empty());
}

TEST_F(SyncOnceTest, GroupsOnceEachAndACascadeWhoseSeparateFails) {
    // G3 is named through two member keys and J5 through one, yet each must be replicated once as
    // a group.
    veksim::AtGroup& g3 = b.atg("G3", "Array01", "Array02");
    g3.state = veksim::AtgState::Separated;
    veksim::AtGroup& j5 = b.atg("J5", "Array01", "Array02");
    j5.state = veksim::AtgState::Separated;
    // A journal group needs a journal volume on each array, hence the LDs 0x70 below.
    j5.copyMode = veksim::AtgCopyMode::Journal;
    j5.jbvMv = "jv01";
    j5.jbvRv = "jv11";
    j5.jbufMv = j5.jbufRv = "1048576";
    b.ld("Array01", 0x70, "jv01");
    b.ld("Array02", 0x70, "jv11");
    separated(remote("vol03", "vol13", 0x03, "G3"), 0, 0);
    separated(remote("vol04", "vol14", 0x04, "G3"), 0, 0);
    veksim::Pair& jp = remote("vol05", "vol15", 0x05, "J5");
    separated(jp, 0, 0);
    jp.copyControl = veksim::CopyControl::Journal;
    // Cascade vol21 -> vol22 (local, separated) -> vol23 (remote, sync) -> vol24 (local).
    b.ld("Array01", 0x21, "vol21");
    b.ld("Array01", 0x22, "vol22");
    b.ld("Array02", 0x23, "vol23");
    b.ld("Array02", 0x24, "vol24");
    separated(b.pair("vol21", "vol22"), 0, 0);
    b.pair("vol22", "vol23");
    b.pair("vol23", "vol24");
    // Failing the separate of vol21 makes the cascade step fail after vol22 -> vol23 was switched
    // to background; the expected runs show the pair switched back to sync even so.
    veksim::ToolFault fault;
    fault.tool = "Vekrc_separate";
    fault.args = {"-mv", "vol21"};
    b.state().toolFaults.push_back(fault);
    save();

    const AdapterRun r = run("syncOnce", "SyncOnceParameters",
                             {"(0003)vol03", "(0004)vol04", "(0005)vol05", "(0021)vol21"});
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    const auto runs = r.toolRuns();
    EXPECT_EQ(count(runs, "Vekrc_replicate -atg G3 -cpmode semi -iopath manager"), 1);
    EXPECT_EQ(count(runs, "Vekrc_replicate -atg J5 -cpmode jnl -iopath manager"), 1);
    const std::vector<std::string> chainRuns = {
        "Vekrc_change -mv vol22 -mvflg ld -rv vol23 -rvflg ld -bg -iopath manager",
        "Vekrc_replicate -mv vol21 -mvflg ld -rv vol22 -rvflg ld -iopath manager",
        "Vekrc_separate -mv vol21 -mvflg ld -rv vol22 -rvflg ld -wait -iopath manager",
        "Vekrc_change -mv vol22 -mvflg ld -rv vol23 -rvflg ld -sync -iopath manager",
    };
    std::vector<std::string> seen;
    // " vol2" picks out only the cascade's runs from the group runs around them.
    for (const std::string& run : runs)
        if (run.find(" vol2") != std::string::npos) seen.push_back(run);
    EXPECT_EQ(seen, chainRuns);

    const std::string p = "/Response/SyncOnceResults/SourceDevices/SourceDevice";
    // The three group devices are complete; the cascade device alone carries 2009.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r.value(p + "[" + std::to_string(i) + "]/DeviceSync/@status"), "complete") << i;
    EXPECT_EQ(r.value(p + "[3]/@id"), "(0021)vol21");
    EXPECT_EQ(r.value(p + "[3]/Error/@code"), "2009");
    EXPECT_TRUE(progressLines(r).empty());

    // The state after the run proves the remote pair is again replicating in sync mode, not left
    // in background.
    veksim::State after;
    std::string error;
    ASSERT_TRUE(veksim::parseState(r.state, after, error)) << error;
    after.buildIndex();
    const int remotePair = after.findPairIndex("vol22", "vol23");
    ASSERT_GE(remotePair, 0);
    EXPECT_EQ(after.pairs[std::size_t(remotePair)].copyControl, veksim::CopyControl::Sync);
    EXPECT_EQ(after.pairs[std::size_t(remotePair)].activity, veksim::Activity::Replicate);
}

// A reverse cut short left vol03 -> vol13 paired outside G3, where atg.ini
// (written by the test failover in the other direction) still records it:
// syncOnce answers every device of the half-built group 2011 and commands
// nothing for it, instead of replicating vol03 as a plain pair and G3 with
// one member. A plain pair that no group of atg.ini records is synchronised
// as before.
TEST_F(SyncOnceTest, AGroupHalfBuiltAsAtgIniShowsIsNotSynchronisedInPart) {
    // vol03 -> vol13 is paired outside G3 while atg.ini still lists it, so the group holds 1 of
    // the 2 pairs listed.
    veksim::AtGroup& g3 = b.atg("G3", "Array01", "Array02");
    g3.state = veksim::AtgState::Separated;
    separated(remote("vol03", "vol13", 0x03), 0, 0);
    separated(remote("vol04", "vol14", 0x04, "G3"), 0, 0);
    separated(remote("vol01", "vol11", 0x10), 0, 0);
    save();
    // atg.ini names each pair from the other direction, RV first, as the trace line below shows.
    e2e::writeText(traceDir() + "/atg.ini",
                   "[ATGList]\nATGName_0=G3\ncount=1\n[G3]\npair_0=vol13 vol03\n"
                   "pair_1=vol14 vol04\ncount=2\n");

    const AdapterRun r =
        run("syncOnce", "SyncOnceParameters", {"(0003)vol03", "(0004)vol04", "(0010)vol01"});
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    // No change run may touch vol03 or G3: the half-built group is left whole for a rerun to
    // finish.
    for (const std::string& run : r.changeRuns()) {
        EXPECT_EQ(run.find("vol03"), std::string::npos) << run;
        EXPECT_EQ(run.find("G3"), std::string::npos) << run;
    }
    const std::string p = "/Response/SyncOnceResults/SourceDevices/SourceDevice";
    EXPECT_EQ(r.value(p + "[0]/@id"), "(0003)vol03");
    // Both members of the group get 2011, vol04 too, though it still sits in G3; only the plain
    // pair vol01 is synchronised.
    EXPECT_EQ(r.value(p + "[0]/Error/@code"), "2011");
    EXPECT_EQ(r.value(p + "[1]/Error/@code"), "2011");
    EXPECT_EQ(r.value(p + "[2]/DeviceSync/@status"), "complete");
    EXPECT_TRUE(
        r.traceHas("Error: ATG(G3) on the array holds 1 of the 2 pairs that atg.ini lists "
                   "(not vol13 -> vol03)"))
        << r.trace;
    EXPECT_TRUE(
        r.traceHas("Error: LD(vol04) is in ATG(G3) of atg.ini, whose build was cut "
                   "short, so it is not synchronised"));
}

// save() is never called, so the state lists no array and the command ends with exit code 2 and
// error 2008.
TEST_F(SyncOnceTest, NoUsableArrayEndsWithExitTwoAnd2008) {
    // The empty state lists no array.
    const AdapterRun r = run("syncOnce", "SyncOnceParameters", {"(0010)vol01"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.errorCode(), 2008);
    EXPECT_TRUE(r.traceHas("Error: getSyncOnceArraysInfo() is failed"));
    EXPECT_TRUE(progressLines(r).empty());
}

}  // namespace
