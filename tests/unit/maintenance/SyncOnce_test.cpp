// The syncOnce / querySyncStatus handler in process: one wait per request,
// one pass per AT group, the stop on a failed pass once a run error code is
// set, the pattern-4 switch, the syncId check and an empty device list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "synconce_fixture.h"

namespace {

using frametest::arrayDetail;
using frametest::arrayList;
using frametest::linkList;
using frametest::linkQuery;
using frametest::saa;
using synctest::Argv;

// Serial number that the fake array detail reports for Array01.
const char* const SERIAL = "0000000123456701";

// Fake answer to a group's journal query: the group name, then Array01 as its disk array and sync
// as its copy mode; arrays() registers one answer per listed group.
std::string groupQueryOutput(const std::string& atg) {
    return "ATG: " + atg + "\n  Disk Array Name     : Array01\n  Copy Mode           : sync\n";
}

// Fixture that fakes the array reader's commands, places remote pairs in the fake library, builds
// the request XML and reads values back from the response.
class SyncHandler : public synctest::SyncTest {
protected:
    // The array reader's listing, the export with the given rows and the
    // journal query of each group.
    void arrays(testsupport::FakeRunner& fake, const std::vector<std::string>& rows,
                const std::vector<std::string>& groups = {}) {
        // Array listing, Array01's detail with id saa('1') and the link query that names Array02
        // as saa('2'); syncRequest sends the same two ids as ArrayId and PeerArrayId.
        fake.on({"Vekview", "-d"}, 0, arrayList({"Array01"}));
        fake.on({"Vekview", "-d", "Array01"}, 0, arrayDetail("Array01", saa('1'), SERIAL));
        fake.on(linkQuery("Array01"), 0, linkList("Array01", saa('1'), {{"Array02", saa('2')}}));
        // Built once here and captured by value, so the lambda keeps its own copy of the CSV after
        // arrays() returns.
        const std::string content = storage2test::exportFile(rows);
        fake.on({"Vekpairinfo", "-arrayname", "Array01", "-out", getLogDir()}, 0, "exported")
            .does([content](const Argv& argv) {
                // argv[4] is the directory given after -out (getLogDir()); the fake writes the CSV
                // the export command would leave there, under the name PairInfo_Array01.csv.
                EXPECT_TRUE(platform::writeFileAtomic(argv[4] + "/PairInfo_Array01.csv", content));
            });
        // Only the listed groups get a journal-query answer; with the default empty list no such
        // query is registered.
        for (const std::string& g : groups)
            fake.on(synctest::journalQuery(g, "Array01"), 0, groupQueryOutput(g));
    }
    // A remote pair MV on array 'A', RV on array 'B'.
    storagefake::PairRow& remotePair(const std::string& mv, const std::string& rv, uint32_t ldn) {
        // The MV goes on array 'A' at ldn and the RV on array 'B' at ldn + 0x100; for example, ldn
        // 0x10 puts the RV at 0x110.
        lib.volume(mv, 'A', ldn);
        lib.volume(rv, 'B', ldn + 0x100);
        // Returns the library's row so that a test can set the pair's activity, sync and diff
        // before the run.
        return lib.pair(mv, rv);
    }
    // Builds the request: a root element named by params, the two array ids and one SourceDevice
    // per key, in the given order.
    void syncRequest(const std::string& params, const std::vector<std::string>& devices,
                     const std::vector<std::string>& syncIds = {}) {
        std::string inner = "<" + params + "><ArrayId>" + saa('1') + "</ArrayId><PeerArrayId>" +
                            saa('2') + "</PeerArrayId><SourceDevices>";
        for (std::size_t i = 0; i < devices.size(); ++i) {
            inner += "<SourceDevice id=\"" + devices[i] + "\"";
            // A syncId attribute is written only when an entry exists at the same index and is
            // non-empty, so "" or a shorter syncIds list leaves that device without one.
            if (i < syncIds.size() && !syncIds[i].empty())
                inner += " syncId=\"" + syncIds[i] + "\"";
            inner += "/>";
        }
        request(inner + "</SourceDevices></" + params + ">");
    }
    // Reads one value from the response; returns "<no document>" when there is no response and
    // "<absent>" when the path is missing, so failures show up as readable string mismatches.
    std::string at(const std::string& path) const {
        const auto doc = response();
        if (!doc) return "<no document>";
        return testsupport::valueAt(*doc, path).value_or("<absent>");
    }
    // For example, device("SyncOnceResults", 1, "@id") gives
    // "/Response/SyncOnceResults/SourceDevices/SourceDevice[1]/@id".
    static std::string device(const char* root, int i, const std::string& rest) {
        return std::string("/Response/") + root + "/SourceDevices/SourceDevice[" +
               std::to_string(i) + "]/" + rest;
    }
};

// Ten pairs in the library's default state: the handler sleeps once for the whole request rather
// than once per device, reports each device complete and runs no replicate.
TEST_F(SyncHandler, TenDevicesOneWait) {
    std::vector<std::string> keys;
    for (int i = 0; i < 10; ++i) {
        const std::string mv = "vol0" + std::to_string(i);
        remotePair(mv, "rv0" + std::to_string(i), 0x10 + i);
        char key[32];
        // Key format is the LD number as four hex digits in parentheses followed by the MV name;
        // for i = 3 this gives "(0013)vol03".
        std::snprintf(key, sizeof key, "(%04x)%s", 0x10 + i, mv.c_str());
        keys.push_back(key);
    }
    testsupport::FakeRunner fake;
    arrays(fake, {});
    syncRequest("SyncOnceParameters", keys);
    ASSERT_EQ(syncOnceMain(MODE_SYNC_ONCE), 0);
    // waits records each sleep the handler makes; exactly one entry, of SYNC_SAMPLE_WAIT_MS.
    EXPECT_EQ(waits, std::vector<int>{SYNC_SAMPLE_WAIT_MS});
    EXPECT_EQ(g_currentArrayName, "Array01");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(at(device("SyncOnceResults", i, "@id")), keys[std::size_t(i)]);
        EXPECT_EQ(at(device("SyncOnceResults", i, "DeviceSync/@status")), "complete");
    }
    EXPECT_EQ(fake.runsOf("Vekrc_replicate"), 0);
}

// Two separated pairs in group G1: one group replicate covers both, the second device is only
// sampled, and both are reported in progress.
TEST_F(SyncHandler, OneGroupReplicateBothDevicesSampled) {
    for (const auto& [mv, rv, ldn] :
         {std::make_tuple("vol01", "vol11", 0x10), std::make_tuple("vol02", "vol12", 0x11)}) {
        storagefake::PairRow& p = remotePair(mv, rv, ldn);
        // Separated and not synced, so the handler must start a copy for these pairs.
        p.activity = ACTIVITY_SEPARATE;
        p.sync = 0;
    }
    testsupport::FakeRunner fake;
    arrays(fake,
           {storage2test::pairRow("vol01", "vol11", "WCX/CX", "G1", "Array01", "Array02"),
            storage2test::pairRow("vol02", "vol12", "WCX/CX", "G1", "Array01", "Array02")},
           {"G1"});
    // The group replicate starts both pairs copying; each loses 300 KB during the wait.
    fake.on(synctest::groupReplicate("G1", "sync"), 0, "successfully")
        .times(1)
        .does([this](const Argv&) {
            // The fake group replicate switches every pair in the library, not only one, to
            // replicating with 900 left to copy.
            for (storagefake::PairRow& p : lib.pairs) {
                p.activity = ACTIVITY_REPLICATE;
                p.sync = 1;
                p.diff = 900;
            }
        });
    // Runs during the handler's wait; the drop from 900 to 600, set against the 1.0 MB capacity,
    // is what the expected Progress 41 and estimate 20 come from.
    onSleep = [this] {
        for (storagefake::PairRow& p : lib.pairs) p.diff = 600;
    };
    // Capacity answers for both devices, because each device is sampled even though only one
    // replicate runs.
    for (const char* ld : {"vol01", "vol02"})
        fake.on(synctest::capacityQuery("Array01", ld), 0,
                synctest::capacityOutput("Array01", ld, "1.0 MB"));
    syncRequest("SyncOnceParameters", {"(0010)vol01", "(0011)vol02"});
    ASSERT_EQ(syncOnceMain(MODE_SYNC_ONCE), 0);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(at(device("SyncOnceResults", i, "DeviceSync/@status")), "inProgress");
        EXPECT_EQ(at(device("SyncOnceResults", i, "DeviceSync/Progress")), "41");
        EXPECT_EQ(at(device("SyncOnceResults", i, "DeviceSync/RemainingTimeEstimate")), "20");
    }
    // The trace shows that vol02 was skipped because its group had already been replicated for
    // vol01.
    EXPECT_NE(traceText().find(
                  "LD(vol02)'s atg has been syncOnced, so skip syncOnce and only get SyncStatus"),
              std::string::npos);
    EXPECT_EQ(fake.runsOf("Vekrc_ldlist"), 2);
}

// With a run error code already set, a failed replicate on the first device ends the run with 1:
// nothing is slept, no device is answered and the second device is never tried.
TEST_F(SyncHandler, FailedPassWithRunErrorCodeStopsBeforeTheWait) {
    storagefake::PairRow& p = remotePair("vol01", "vol11", 0x10);
    p.activity = ACTIVITY_SEPARATE;
    remotePair("vol02", "vol12", 0x11).activity = ACTIVITY_SEPARATE;
    testsupport::FakeRunner fake;
    arrays(fake, {});
    // times(1) together with the final runsOf check shows that the failure stops the loop after
    // the first device.
    fake.on(synctest::replicateWithMode("vol01", "vol11", "sync"), 1, "refused").times(1);
    syncRequest("SyncOnceParameters", {"(0010)vol01", "(0011)vol02"});
    setErrorCode(ERR_VEKVIEW);
    EXPECT_EQ(syncOnceMain(MODE_SYNC_ONCE), 1);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(at("/Response/SyncOnceResults/SourceDevices/SourceDevice/@id"), "<absent>");
    EXPECT_EQ(fake.runsOf("Vekrc_replicate"), 1);  // the second device is not tried
}

// With no run error code set, the same failure becomes error 2009 on that one device, and the run
// still waits once and answers the remaining device.
TEST_F(SyncHandler, FailedPassWithoutRunErrorCodeIsAnsweredPerDevice) {
    remotePair("vol01", "vol11", 0x10).activity = ACTIVITY_SEPARATE;
    // Left in its default state, so it needs no command and is reported complete.
    remotePair("vol02", "vol12", 0x11);
    testsupport::FakeRunner fake;
    arrays(fake, {});
    fake.on(synctest::replicateWithMode("vol01", "vol11", "sync"), 1, "refused");
    syncRequest("SyncOnceParameters", {"(0010)vol01", "(0011)vol02"});
    ASSERT_EQ(syncOnceMain(MODE_SYNC_ONCE), 0);
    EXPECT_EQ(waits.size(), 1u);
    EXPECT_EQ(at(device("SyncOnceResults", 0, "Error/@code")), "2009");
    EXPECT_EQ(at(device("SyncOnceResults", 1, "DeviceSync/@status")), "complete");
}

// vol01 heads a local, remote, local cascade (with an extra local RV, vol05), which is a pattern-4
// shape; with the switch off it gets 2015 and no command touches it, while vol21 in the same
// request is still replicated.
TEST_F(SyncHandler, Pattern4SwitchedOffTouchesOnlyThatDevice) {
    // vol01 -> vol02 (local) -> vol03 (remote) -> vol04 (local), and a second local RV vol05.
    lib.volume("vol01", 'A', 0x10);
    lib.volume("vol02", 'A', 0x11);
    lib.volume("vol05", 'A', 0x15);
    lib.volume("vol03", 'B', 0x12);
    lib.volume("vol04", 'B', 0x13);
    // Separated, so vol01's local pair would be replicated if the pattern-4 device were processed.
    lib.pair("vol01", "vol02").activity = ACTIVITY_SEPARATE;
    lib.pair("vol01", "vol05");
    lib.pair("vol02", "vol03");
    lib.pair("vol03", "vol04");
    remotePair("vol21", "vol31", 0x21).activity = ACTIVITY_SEPARATE;
    testsupport::FakeRunner fake;
    arrays(fake, {});
    fake.on(synctest::replicateWithMode("vol21", "vol31", "sync"), 0, "successfully").times(1);
    syncRequest("SyncOnceParameters", {"(0010)vol01", "(0021)vol21"});
    ASSERT_EQ(syncOnceMain(MODE_SYNC_ONCE), 0);
    EXPECT_EQ(at(device("SyncOnceResults", 0, "@id")), "(0010)vol01");
    EXPECT_EQ(at(device("SyncOnceResults", 0, "Error/@code")), "2015");
    for (const Argv& argv : fake.commands()) {
        // rfind(prefix, 0) == 0 is a starts-with test, so no argument of any command may begin
        // with "vol0".
        for (const std::string& a : argv)
            EXPECT_TRUE(a.rfind("vol0", 0) != 0) << testsupport::showArgv(argv);
    }
}

// For querySyncStatus, a device whose syncId is missing, or whose syncId names a different LD
// number than its key, is answered with 2005.
TEST_F(SyncHandler, SyncIdMissingOrWrongIsARequestFault) {
    const std::string longName = "abcdefghijklmnopqrstuvwx";  // 24 characters
    remotePair("vol01", "vol11", 0x10);
    remotePair(longName, "vol12", 0x13);
    remotePair("vol03", "vol13", 0x14);
    testsupport::FakeRunner fake;
    arrays(fake, {});
    // The first device has no syncId, the second names 0012 although its key has 0013, and only
    // the third (0014) matches.
    syncRequest("QuerySyncStatusParameters", {"(0010)vol01", "(0013)" + longName, "(0014)vol03"},
                {"", "0012-sync", "0014-sync"});
    ASSERT_EQ(syncOnceMain(MODE_QUERY_SYNC_STATUS), 0);
    EXPECT_EQ(at(device("QuerySyncStatusResults", 0, "@id")), "(0010)vol01");
    EXPECT_EQ(at(device("QuerySyncStatusResults", 0, "Error/@code")), "2005");
    EXPECT_EQ(at(device("QuerySyncStatusResults", 1, "@id")), "(0013)" + longName);
    EXPECT_EQ(at(device("QuerySyncStatusResults", 1, "Error/@code")), "2005");
    EXPECT_EQ(at(device("QuerySyncStatusResults", 2, "DeviceSync/@id")), "0014-sync");
    EXPECT_EQ(at(device("QuerySyncStatusResults", 2, "DeviceSync/@status")), "complete");
    // Neither refused device is looked up or sampled: beside the key check's
    // one sense per key, only the third device is sensed (twice).
    EXPECT_EQ(lib.senses, 3 + 2);
    // A status query never starts or changes a copy.
    EXPECT_EQ(fake.runsOf("Vekrc_replicate") + fake.runsOf("Vekrc_change"), 0);
}

// An empty device list: the run returns 1 without setting g_errorCode and without waiting; called
// with mode value 3, it also returns 1.
TEST_F(SyncHandler, EmptyListFailsWithoutCode) {
    testsupport::FakeRunner fake;
    // The listing is registered by hand and not through arrays(), so no export or group answer
    // exists for this run.
    fake.on({"Vekview", "-d"}, 0, arrayList({"Array01"}));
    fake.on({"Vekview", "-d", "Array01"}, 0, arrayDetail("Array01", saa('1'), SERIAL));
    fake.on(linkQuery("Array01"), 0, linkList("Array01", saa('1'), {{"Array02", saa('2')}}));
    syncRequest("SyncOnceParameters", {});
    EXPECT_EQ(syncOnceMain(MODE_SYNC_ONCE), 1);
    EXPECT_EQ(g_errorCode, 0);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(syncOnceMain(3), 1);
}

}  // namespace
