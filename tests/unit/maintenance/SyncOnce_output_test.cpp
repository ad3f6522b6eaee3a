// The results writer: per device a DeviceSync element ("complete", or
// "inProgress" with progress and estimate) or an error code, by pattern,
// pass outcome and the measured pair's state, under the root of each mode.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "synconce_fixture.h"

namespace {

// name[attr=value ...]{children}"text", attributes in document order.
std::string render(const testsupport::XmlElement& e) {
    std::string s = e.name;
    for (const auto& a : e.attributes) s += " @" + a.first + "=" + a.second;
    // Only the surrounding blanks are trimmed; text made only of blanks is left out, so
    // indentation between child elements never shows up as text.
    const std::size_t first = e.text.find_first_not_of(" \t\r\n");  // layout blanks are not text
    if (first != std::string::npos)
        s += " '" + e.text.substr(first, e.text.find_last_not_of(" \t\r\n") - first + 1) + "'";
    // Children are rendered recursively and joined by "; " inside braces, as in DeviceSync
    // @id=0010-sync @status=inProgress {Progress '99'; RemainingTimeEstimate '12'}.
    if (!e.children.empty()) {
        s += " {";
        for (std::size_t i = 0; i < e.children.size(); ++i)
            s += (i ? "; " : "") + render(e.children[i]);
        s += "}";
    }
    return s;
}

// Marks both ends of the pair as replicating and sets the state the writer reads; mv.RVInfo must
// not be null. The cases then change one field to reach an error.
void replicating(LDInfo& mv, PairCopyControl cc, PairSyncState sync, int progress, int endTime) {
    mv.Activity = ACTIVITY_REPLICATE;
    mv.RVInfo->Activity = ACTIVITY_REPLICATE;
    mv.CopyControlState = cc;
    mv.SyncState = sync;
    mv.Progress = progress;
    mv.End_Time = endTime;
}

const PairSyncState SYNCED = PairSyncState::Synchronised;
const PairSyncState SYNCING = static_cast<PairSyncState>(1);

class SyncOutput : public synctest::SyncTest {};

// Each case is written under both modes and must give the same element, found under that mode's
// root. The complete status carries no children; any lower progress, 99 included, gives inProgress
// with Progress and RemainingTimeEstimate.
TEST_F(SyncOutput, OneElementPerDevice) {
    struct Case {
        const char* name;
        std::function<LDInfo()> device;
        std::string expected;
    } cases[] = {
        {"complete has neither progress nor estimate",
         [] {
             LDInfo d = synctest::chain(1, {"vol01", "vol11"});
             replicating(d, PairCopyControl::Sync, SYNCED, 100, 0);
             return d;
         },
         "SourceDevice @id=(0010)vol01 {DeviceSync @id=0010-sync @status=complete}"},
        {"99 percent is in progress",
         [] {
             LDInfo d = synctest::chain(3, {"vol01", "vol11"}, "G1");
             replicating(d, PairCopyControl::SemiSync, SYNCED, 99, 12);
             return d;
         },
         "SourceDevice @id=(0010)vol01 {DeviceSync @id=0010-sync @status=inProgress {Progress "
         "'99'; "
         "RemainingTimeEstimate '12'}}"},
        {"cascade whose second sample failed reads LD2's first values",
         [] {
             LDInfo d = synctest::chain(2, {"ld1", "ld2", "ld3", "ld4"});
             replicating(*d.RVInfo, PairCopyControl::Sync, SYNCED, 0, 0);
             return d;
         },
         "SourceDevice @id=(0010)ld1 {DeviceSync @id=0010-sync @status=inProgress {Progress '0'; "
         "RemainingTimeEstimate '0'}}"},
        {"journal pair of pattern 5 is accepted",
         [] {
             LDInfo d = synctest::chain(5, {"vol01", "vol11"}, "J1");
             replicating(d, PairCopyControl::Journal, SYNCING, 40, 30);
             return d;
         },
         "SourceDevice @id=(0010)vol01 {DeviceSync @id=0010-sync @status=inProgress {Progress "
         "'40'; "
         "RemainingTimeEstimate '30'}}"},
        {"journal remote pair of pattern 2 is not",
         [] {
             // The same journal copy control that pattern 5 accepts gives error 2009 on the remote
             // pair of pattern 2.
             LDInfo d = synctest::chain(2, {"ld1", "ld2", "ld3", "ld4"});
             replicating(*d.RVInfo, PairCopyControl::Journal, SYNCED, 100, 0);
             return d;
         },
         "SourceDevice @id=(0010)ld1 {Error @code=2009}"},
        {"separated pair",
         [] {
             LDInfo d = synctest::chain(1, {"vol01", "vol11"});
             replicating(d, PairCopyControl::Sync, SYNCED, 100, 0);
             // A separated partner gives the error even though the source side is replicating and
             // synchronised.
             d.RVInfo->Activity = ACTIVITY_SEPARATE;
             return d;
         },
         "SourceDevice @id=(0010)vol01 {Error @code=2009}"},
        {"pass failed",
         [] {
             LDInfo d = synctest::chain(1, {"vol01", "vol11"});
             replicating(d, PairCopyControl::Sync, SYNCED, 100, 0);
             // A failed pass gives the error whatever the pair's state.
             d.Status = LDSTATUS_FAILED;
             return d;
         },
         "SourceDevice @id=(0010)vol01 {Error @code=2009}"},
        {"pattern 4 switched off",
         [] {
             LDInfo d = synctest::chain(4, {"ld1", "ld2", "ld3", "ld4"});
             // This Status yields code 2015 instead of 2009.
             d.Status = ERR_UNSUPPORTED_CONFIG;
             return d;
         },
         "SourceDevice @id=(0010)ld1 {Error @code=2015}"},
        {"unclassified with an LD number",
         [] {
             LDInfo d = synctest::chain(0, {"vol01"});
             d.Status = LDSTATUS_FAILED;
             return d;
         },
         "SourceDevice @id=(0010)vol01 {Error @code=2009}"},
        {"unclassified without an LD number, named by the whole key",
         [] {
             // With no LD number the id is the whole key, not one built from a number and a name,
             // and the code is 2005.
             LDInfo d = synctest::chain(0, {"(0013)VOL1"});
             d.LDN.clear();
             return d;
         },
         "SourceDevice @id=(0013)VOL1 {Error @code=2005}"},
        {"a key without LD number that resolved",
         [] {
             // Here the pair resolved, so the normal elements are written with the empty number:
             // ()vol01 and -sync.
             LDInfo d = synctest::chain(1, {"vol01", "vol11"});
             d.LDN.clear();
             replicating(d, PairCopyControl::Sync, SYNCED, 100, 0);
             return d;
         },
         "SourceDevice @id=()vol01 {DeviceSync @id=-sync @status=complete}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int mode : {MODE_SYNC_ONCE, MODE_QUERY_SYNC_STATUS}) {
            // The template is reloaded for each mode, so no element from an earlier run can be
            // found at this path.
            ASSERT_TRUE(output.LoadXML(emptyResponseTemplate()));
            SyncOnceArrayInfo info;
            info.LdInfo.push_back(c.device());
            info.LDCount = 1;
            ASSERT_EQ(outputXMLSyncOnce(&info, mode), 0);
            const auto doc = response();
            ASSERT_TRUE(doc);
            const char* root =
                mode == MODE_SYNC_ONCE ? "SyncOnceResults" : "QuerySyncStatusResults";
            const testsupport::XmlElement* device = testsupport::elementAt(
                *doc, std::string("/Response/") + root + "/SourceDevices/SourceDevice");
            ASSERT_NE(device, nullptr) << output.GetXML();
            EXPECT_EQ(render(*device), c.expected);
        }
    }
}

TEST_F(SyncOutput, FailuresOfTheWriter) {
    SyncOnceArrayInfo empty;
    // A null or empty list returns 1.
    EXPECT_EQ(outputXMLSyncOnce(nullptr, MODE_SYNC_ONCE), 1);
    EXPECT_EQ(outputXMLSyncOnce(&empty, MODE_SYNC_ONCE), 1);

    // A measured record whose partner is missing fails the writer at that device.
    SyncOnceArrayInfo broken;
    broken.LdInfo.push_back(synctest::chain(1, {"vol01", "vol11"}));
    // The second device is a cascade record holding only ld1, so it has no partner to read.
    broken.LdInfo.push_back(synctest::chain(2, {"ld1"}));
    broken.LDCount = 2;
    replicating(broken.LdInfo[0], PairCopyControl::Sync, SYNCED, 100, 0);
    EXPECT_EQ(outputXMLSyncOnce(&broken, MODE_SYNC_ONCE), 1);

    // A write that fails stops the writer.
    CXmlDocumentWrapper* saved = g_outputDoc;
    // With no output document the first attribute write fails, the writer returns 1, and the trace
    // names the path and value it tried; the document is put back right after the call so the
    // fixture keeps it.
    g_outputDoc = nullptr;
    SyncOnceArrayInfo one;
    one.LdInfo.push_back(synctest::chain(1, {"vol01", "vol11"}));
    one.LDCount = 1;
    EXPECT_EQ(outputXMLSyncOnce(&one, MODE_QUERY_SYNC_STATUS), 1);
    g_outputDoc = saved;
    EXPECT_NE(traceText().find("Error: set xml path(/Response/QuerySyncStatusResults/SourceDevices/"
                               "SourceDevice[0]/@id) value((0010)vol01)"),
              std::string::npos);
}

}  // namespace
