// Fixture of the reverse commands' in-process tests: the in-process library
// of the storage tests (volumes, pairs, volumes managed outside), the strict
// fake tool runner, the three documents, work files in the trace folder and
// fresh per-run tables.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "failover/frame_fixture.h"
#include "failover/prepareFailover.h"
#include "fake_runner.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "frame/xmlparser.h"
#include "maintenance/reverseReplication.h"
#include "platform/fs.h"
#include "run_documents.h"
#include "storage/Commands.h"
#include "storage/storage_fixture.h"
#include "test_files.h"

namespace reversetest {

struct Vol {
    const char* name;
    char array;  // 'A' this array, 'B' the peer
    unsigned ldn;
};
struct Link {
    const char* mv;
    const char* rv;
};

// The volumes on the two arrays, the pairs between them and the volumes
// managed outside this server.
struct Tree {
    std::vector<Vol> vols;
    std::vector<Link> pairs;
    std::vector<const char*> outside;
};

// The trees the reader and handler tables share; the request's device is D
// (0x10) on this array.
// D alone, in no pair.
inline Tree loneDevice() { return {{{"D", 'A', 0x10}}, {}, {}}; }
// D replicated from M, a volume managed outside this server (a failed-over pattern 1).
inline Tree outsidePrimary() { return {{{"D", 'A', 0x10}}, {{"M", "D"}}, {"M"}}; }
// D tops its tree: its one replica X is on the peer.
inline Tree deviceOnTop() { return {{{"D", 'A', 0x10}, {"X", 'B', 0x20}}, {{"D", "X"}}, {}}; }
// D the replica of P on this array: another volume tops the tree.
inline Tree otherOnTop() { return {{{"P", 'A', 0x01}, {"D", 'A', 0x10}}, {{"P", "D"}}, {}}; }
// D replicated to R on the peer (pattern 1 before a failover).
inline Tree remoteReplica() { return {{{"D", 'A', 0x10}, {"R", 'B', 0x20}}, {{"D", "R"}}, {}}; }
// Pattern 4: D with a local replica x and the cascade l2 (here) -> l3 -> l4 (peer).
inline Tree pattern4Tree() {
    return {{{"D", 'A', 0x10},
             {"x", 'A', 0x11},
             {"l2", 'A', 0x12},
             {"l3", 'B', 0x13},
             {"l4", 'B', 0x14}},
            {{"D", "x"}, {"D", "l2"}, {"l2", "l3"}, {"l3", "l4"}},
            {}};
}

// A pair-information export that lists no pair: its header line alone.
inline std::string emptyExport() {
    return storagefake::pad("#Type:MV", 32) + storagefake::pad("Type:RV", 32) +
           storagefake::pad("Activity State", 16) + storagefake::pad("Pair Type", 11) +
           storagefake::pad("ATgroup Name", 17) + storagefake::pad("MV Disk Array Name", 20) +
           storagefake::pad("RV Disk Array Name", 20) + "OS Type\n";
}

class ReverseTest : public storagefake::StorageTest, protected testsupport::RunDocuments {
protected:
    std::unique_ptr<testsupport::FakeRunner> fake;

    void SetUp() override {
        storagefake::StorageTest::SetUp();
        ASSERT_TRUE(config.LoadXML("<Config/>"));
        ASSERT_TRUE(input.LoadXML("<Command/>"));
        ASSERT_TRUE(output.LoadXML(emptyResponseTemplate()));
        // After the storage fixture's own runner, so that this one answers.
        fake = std::make_unique<testsupport::FakeRunner>();
        clearATGroupDoneTables();
        resetReverseReplicationRun();
    }
    void TearDown() override {
        fake.reset();
        clearATGroupDoneTables();
        resetReverseReplicationRun();
        storagefake::StorageTest::TearDown();
    }

    void world(const std::vector<Vol>& vols, const std::vector<Link>& pairs,
               const std::vector<const char*>& outside) {
        for (const Vol& v : vols) lib.volume(v.name, v.array, v.ldn);
        for (const Link& p : pairs) lib.pair(p.mv, p.rv);
        for (const char* o : outside) lib.outside.push_back(o);
    }
    void world(const Tree& tree) { world(tree.vols, tree.pairs, tree.outside); }
    // The pair-information export of ArrA, which mode 7 runs: it lists no pair.
    void answerEmptyExport() {
        fake->on({"Vekpairinfo", "-arrayname", "ArrA", "-out", getLogDir()})
            .does([](const testsupport::Argv& argv) {
                testsupport::writeText(argv[4] + "/PairInfo_ArrA.csv", emptyExport());
            });
    }

    static const char* parameters(int mode) {
        return mode == MODE_REVERSE_REPLICATION ? "ReverseReplicationParameters"
                                                : "PrepareReverseReplicationParameters";
    }
    // The request: peer SAA and device keys.
    void request(int mode, const std::vector<std::string>& keys, const std::string& peer = "") {
        std::string xml = std::string("<Command><") + parameters(mode) + "><ArrayId>" +
                          storagefake::saaOf('A') + "</ArrayId><PeerArrayId>" + peer +
                          "</PeerArrayId><Devices>";
        for (const std::string& k : keys) xml += "<Device id=\"" + k + "\"/>";
        xml += std::string("</Devices></") + parameters(mode) + "></Command>";
        ASSERT_TRUE(input.LoadXML(xml));
    }
    // The configuration's Features element with this content.
    void features(const std::string& inner) {
        ASSERT_TRUE(config.LoadXML("<Config><AdapterCapabilities><Features>" + inner +
                                   "</Features></AdapterCapabilities></Config>"));
    }
    void workFile(const std::string& name, const std::string& text) {
        testsupport::writeText(platform::joinPath(getLogDir(), name), text);
    }
    std::string responseXml() const { return output.GetXML(); }
};

}  // namespace reversetest
