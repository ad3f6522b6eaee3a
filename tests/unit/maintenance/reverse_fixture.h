// Fixture of the reverse commands' in-process tests: the in-process library
// of the storage tests (volumes, pairs, volumes managed outside), the strict
// fake tool runner, the three documents, work files in the trace folder and
// fresh per-run tables.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "failover/prepareFailover.h"
#include "fake_runner.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "frame/xmlparser.h"
#include "maintenance/reverseReplication.h"
#include "platform/fs.h"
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

// One link of a chain as "LDN|LDName".
inline std::vector<std::string> chainOf(const LDInfo& ld1) {
    std::vector<std::string> out;
    for (const LDInfo* l = &ld1; l != nullptr; l = l->RVInfo.get())
        out.push_back(l->LDN + "|" + l->LDName);
    return out;
}

// A pair-information export that lists no pair: its header line alone.
inline std::string emptyExport() {
    return storagefake::pad("#Type:MV", 32) + storagefake::pad("Type:RV", 32) +
           storagefake::pad("Activity State", 16) + storagefake::pad("Pair Type", 11) +
           storagefake::pad("ATgroup Name", 17) + storagefake::pad("MV Disk Array Name", 20) +
           storagefake::pad("RV Disk Array Name", 20) + "OS Type\n";
}

class ReverseTest : public storagefake::StorageTest {
protected:
    CXmlDocumentWrapper config;
    CXmlDocumentWrapper input;
    CXmlDocumentWrapper output;
    std::unique_ptr<testsupport::FakeRunner> fake;

    void SetUp() override {
        storagefake::StorageTest::SetUp();
        m_saved[0] = g_configDoc;
        m_saved[1] = g_inputDoc;
        m_saved[2] = g_outputDoc;
        g_configDoc = &config;
        g_inputDoc = &input;
        g_outputDoc = &output;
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
        g_configDoc = m_saved[0];
        g_inputDoc = m_saved[1];
        g_outputDoc = m_saved[2];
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

private:
    CXmlDocumentWrapper* m_saved[3] = {nullptr, nullptr, nullptr};
};

}  // namespace reversetest
