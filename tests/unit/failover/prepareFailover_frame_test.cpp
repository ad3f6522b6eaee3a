// The source-device frame: the once-per-AT-group counters, the release
// functions, and the array readers of the source-side commands (the request
// paths each one reads, the peer check, the 2005 refusals and the result of a
// failed listing).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame_fixture.h"

namespace {

// Tests the source-device frame in three groups. The two once-per-AT-group counters share one case
// table, and each case starts from cleared tables because the tables persist between calls. The
// release functions get device lists with link chains built by frametest::chain and are checked
// for emptied lists, kept or zeroed counts, and trace lines. The array readers of six source-side
// commands run through one Reader table against a strict fake runner. Each reader must find the
// array by SAA, check the peer among its links where it has one, refuse request faults with
// ERR_REQUEST before any tool runs, and report failed listings with ERR_VEKVIEW.
class FrameCounters : public frametest::FrameTest {};

using Counter = std::function<int(const std::string&)>;

// Puts both counters behind one table of names and functions, so every case below runs against
// each.
const std::vector<std::pair<const char*, Counter>>& counters() {
    static const std::vector<std::pair<const char*, Counter>> all = {
        {"checkATGroupSepDone", [](const std::string& n) { return checkATGroupSepDone(n); }},
        {"checkATGroupDone", [](const std::string& n) { return checkATGroupDone(n); }},
    };
    return all;
}

// Each call returns how often that exact name has been seen, starting at 1. Names compare whole
// and by letter case, and an empty name returns 0 without being stored.
TEST_F(FrameCounters, CountsEachGroupFromOneWhateverTheOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<int> counts;
    } cases[] = {
        {"three devices of one group", {"ATG01", "ATG01", "ATG01"}, {1, 2, 3}},
        {"two groups interleaved", {"ATG02", "ATG01", "ATG02", "ATG01", "ATG01"}, {1, 1, 2, 2, 3}},
        {"names that differ in letter case count apart",
         {"atg01", "ATG01", "Atg01", "ATG01"},
         {1, 1, 1, 2}},
        {"an empty name is 0 every time and takes no slot",
         {"", "ATG01", "", "ATG01"},
         {0, 1, 0, 2}},
        {"names that share a prefix", {"ATG1", "ATG10", "ATG1"}, {1, 1, 2}},
    };
    for (const auto& counter : counters()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(counter.first) + ": " + c.what);
            // Cleared per case, because otherwise the previous case's counts would carry over.
            clearATGroupDoneTables();
            std::vector<int> got;
            for (const std::string& n : c.names) got.push_back(counter.second(n));
            EXPECT_EQ(got, c.counts);
        }
    }
}

// checkATGroupDone keeps its own table. After two SepDone calls it still starts at 1, and SepDone
// then continues at 3.
TEST_F(FrameCounters, TheTwoTablesAreKeptApart) {
    EXPECT_EQ(checkATGroupSepDone("ATG01"), 1);
    EXPECT_EQ(checkATGroupSepDone("ATG01"), 2);
    EXPECT_EQ(checkATGroupDone("ATG01"), 1);
    EXPECT_EQ(checkATGroupSepDone("ATG01"), 3);
}

// Uses 3000 distinct names, well above 1024, each seen once and then again in reverse order. Every
// name must keep its own count however many groups there are.
TEST_F(FrameCounters, MoreThan1024GroupsKeepCounting) {
    const int groups = 3000;
    for (int i = 0; i < groups; ++i) ASSERT_EQ(checkATGroupSepDone("G" + std::to_string(i)), 1);
    for (int i = groups - 1; i >= 0; --i)
        ASSERT_EQ(checkATGroupSepDone("G" + std::to_string(i)), 2);
    // A third call for names on both sides of 1024 shows that early and late names both keep their
    // counts.
    EXPECT_EQ(checkATGroupSepDone("G1024"), 3);
    EXPECT_EQ(checkATGroupSepDone("G0"), 3);
}

// A counted name traces its count. An empty name returns 0 and traces the invalid-parameter line.
TEST_F(FrameCounters, TraceLines) {
    ASSERT_EQ(checkATGroupSepDone("ATG07"), 1);
    ASSERT_EQ(checkATGroupSepDone(""), 0);
    const std::string trace = traceText();
    for (const char* line : {"checkATGroupSepDone() start", "checkATGroupSepDone() end",
                             "ATGroupName(ATG07) has done count: 1", "invalid input parameter"}) {
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    }
}

// A device list of count blank records, each with a chain of links behind it.
std::vector<LDInfo> chains(int count, int links) {
    // Each record gets links+1 entries of "|", which means the record plus that many links, all
    // with empty LDN and LDName. For example, chains(3, 3) gives three records with three links
    // each.
    std::vector<LDInfo> list;
    for (int i = 0; i < count; ++i)
        list.push_back(frametest::chain(std::vector<std::string>(links + 1, "|")));
    return list;
}

class FrameRelease : public frametest::FrameTest {};

// The prepare, reverse and restore releases empty the list but keep LDCount. freeSyncOnceArrayInfo
// also sets LDCount to 0.
TEST_F(FrameRelease, FreesListsAndChainsAndKeepsTheCountWhereSaid) {
    {
        ArrayInfo a;
        a.LdInfo = chains(3, 3);
        a.LDCount = 3;
        freeSpacePrepareFailover(&a);
        EXPECT_TRUE(a.LdInfo.empty());
        EXPECT_EQ(a.LDCount, 3);
    }
    {
        ArrayInfo a;
        a.LdInfo = chains(2, 1);
        a.LDCount = 2;
        freeSpaceReverseReplicate(&a);
        EXPECT_TRUE(a.LdInfo.empty());
        EXPECT_EQ(a.LDCount, 2);
    }
    {
        RestoreReplicationInfo r;
        r.LdInfo = chains(2, 3);
        r.LDCount = 2;
        freeSpaceRestoreReplicate(&r);
        EXPECT_TRUE(r.LdInfo.empty());
        EXPECT_EQ(r.LDCount, 2);
    }
    {
        SyncOnceArrayInfo s;
        s.LdInfo = chains(4, 1);
        s.LDCount = 4;
        freeSyncOnceArrayInfo(&s);
        EXPECT_TRUE(s.LdInfo.empty());
        EXPECT_EQ(s.LDCount, 0);
    }
}

// Each call must return on a null container or an empty list. The four error lines are then looked
// for anywhere in the trace, not tied to a single call.
TEST_F(FrameRelease, MissingContainerOrListFreesNothingAndSaysSo) {
    ArrayInfo empty;
    freeSpacePrepareFailover(nullptr);
    freeSpacePrepareFailover(&empty);
    freeSpaceReverseReplicate(nullptr);
    RestoreReplicationInfo r;
    freeSpaceRestoreReplicate(&r);
    freeSyncOnceArrayInfo(nullptr);
    const std::string trace = traceText();
    for (const char* line : {"Error: PrepareFailoverArrayInfo is null",
                             "Error: PrepareFailoverArrayInfo->LDInfo is null",
                             "Error: ReverseReplicateArrayInfo is null",
                             "Error: ReverseReplicateArrayInfo->LDInfo is null"}) {
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    }
}

}  // namespace

namespace {

using frametest::arrayDetail;
using frametest::arrayList;
using frametest::linkList;
using frametest::linkQuery;
using frametest::saa;
using testsupport::Argv;

// The identity fields every reader's container exposes, so one check covers three container types.
struct Found {
    std::string ArrayName, SerialNumber, SAA;
};

// Works for any container with ArrayName, SerialNumber and SAA members.
template <typename C>
Found identity(const C& c) {
    return Found{c.ArrayName, c.SerialNumber, c.SAA};
}

struct Reader {
    const char* what;
    const char* params;       // the request element the reader reads
    bool peer;                // it checks PeerArrayId against the array's links
    bool keepsListingResult;  // a listing without usable array answers 2, not 1
    std::function<int(Found&)> call;
};

// Six readers over four functions: the sync-once and reverse-replication functions each appear
// twice with different modes. Each entry copies the found identity out of its own container type.
const std::vector<Reader>& readers() {
    static const std::vector<Reader> all = {
        {"prepareFailover", "PrepareFailoverParameters", false, false,
         [](Found& f) {
             ArrayInfo c;
             const int rc = getPrepareFailoverArraysInfo(&c);
             f = identity(c);
             return rc;
         }},
        {"syncOnce", "SyncOnceParameters", true, true,
         [](Found& f) {
             SyncOnceArrayInfo c;
             const int rc = getSyncOnceArraysInfo(&c, MODE_SYNC_ONCE);
             f = identity(c);
             return rc;
         }},
        {"querySyncStatus", "QuerySyncStatusParameters", true, true,
         [](Found& f) {
             SyncOnceArrayInfo c;
             const int rc = getSyncOnceArraysInfo(&c, MODE_QUERY_SYNC_STATUS);
             f = identity(c);
             return rc;
         }},
        {"reverseReplication", "ReverseReplicationParameters", true, false,
         [](Found& f) {
             ArrayInfo c;
             const int rc = getReverseReplicationArraysInfo(&c, MODE_REVERSE_REPLICATION);
             f = identity(c);
             return rc;
         }},
        {"prepareReverseReplication", "PrepareReverseReplicationParameters", true, false,
         [](Found& f) {
             ArrayInfo c;
             const int rc = getReverseReplicationArraysInfo(&c, MODE_PREPARE_REVERSE_REPLICATION);
             f = identity(c);
             return rc;
         }},
        {"restoreReplication", "RestoreReplicationParameters", true, true,
         [](Found& f) {
             RestoreReplicationInfo c;
             const int rc = getRestoreReplicationArraysInfo(&c, MODE_RESTORE_REPLICATION);
             f = identity(c);
             return rc;
         }},
    };
    return all;
}

// Builds one reader's request element holding both ids. The element name decides which reader
// accepts it.
std::string params(const char* element, const std::string& arrayId, const std::string& peerId) {
    return std::string("<") + element + "><ArrayId>" + arrayId + "</ArrayId><PeerArrayId>" +
           peerId + "</PeerArrayId></" + element + ">";
}

const std::string SERIAL = "0000000123456701";

// Array01 (SAA 1...) linked to Array09 (SAA 9...), and Array02 (SAA 2...).
void twoArrays(testsupport::FakeRunner& fake) {
    // Array01 and Array02 have distinct SAAs, and only Array01's link query is set up. A peer
    // reader asking for another array's links would therefore hit a command the strict fake does
    // not know.
    fake.on({"Vekview", "-d"}, 0, arrayList({"Array01", "Array02"}));
    fake.on({"Vekview", "-d", "Array01"}, 0, arrayDetail("Array01", saa('1'), SERIAL));
    fake.on({"Vekview", "-d", "Array02"}, 0, arrayDetail("Array02", saa('2'), "0000000123456702"));
    fake.on(linkQuery("Array01"), 0, linkList("Array01", saa('1'), {{"Array09", saa('9')}}));
}

class FrameArrayReaders : public frametest::FrameTest {};

// Every array's detail is listed even after Array01 matches. The link query comes last, and only
// for readers with a peer check.
TEST_F(FrameArrayReaders, EachReaderFindsTheArrayAtItsOwnPaths) {
    for (const Reader& r : readers()) {
        SCOPED_TRACE(r.what);
        // The fixture resets g_errorCode only once per test, so the loop resets it for each
        // reader.
        g_errorCode = 0;
        request(params(r.params, saa('1'), saa('9')));
        testsupport::FakeRunner fake;
        twoArrays(fake);
        Found f;
        ASSERT_EQ(r.call(f), 0);
        EXPECT_EQ(f.ArrayName, "Array01");
        EXPECT_EQ(f.SerialNumber, SERIAL);
        EXPECT_EQ(f.SAA, saa('1'));
        EXPECT_EQ(g_errorCode, 0);
        std::vector<Argv> expected = {
            {"Vekview", "-d"}, {"Vekview", "-d", "Array01"}, {"Vekview", "-d", "Array02"}};
        if (r.peer) expected.push_back(linkQuery("Array01"));
        EXPECT_EQ(fake.commands(), expected);
    }
}

// Each fault must fail with 1 and ERR_REQUEST before the fake runs anything, and must leave no
// array name.
TEST_F(FrameArrayReaders, RequestFaultsAre2005BeforeAnyTool) {
    struct Case {
        const char* what;
        std::function<std::string(const Reader&)> request;
        bool peerOnly;
    } cases[] = {
        {"another command's parameters",
         [](const Reader& r) {
             // Picks parameters that belong to a different reader, so no reader finds an element
             // under its own name. The sync-once reader gets RestoreReplication parameters and
             // every other reader gets SyncOnce.
             return params(std::string(r.params) == "SyncOnceParameters"
                               ? "RestoreReplicationParameters"
                               : "SyncOnceParameters",
                           saa('1'), saa('9'));
         },
         false},
        {"an empty ArrayId", [](const Reader& r) { return params(r.params, "", saa('9')); }, false},
        {"an empty PeerArrayId", [](const Reader& r) { return params(r.params, saa('1'), ""); },
         true},
    };
    for (const Case& c : cases) {
        for (const Reader& r : readers()) {
            // The empty-peer case applies only to readers that check a peer.
            if (c.peerOnly && !r.peer) continue;
            SCOPED_TRACE(std::string(c.what) + " / " + r.what);
            g_errorCode = 0;
            request(c.request(r));
            testsupport::FakeRunner fake;
            Found f;
            EXPECT_EQ(r.call(f), 1);
            EXPECT_EQ(g_errorCode, ERR_REQUEST);
            EXPECT_TRUE(fake.commands().empty());
            EXPECT_TRUE(f.ArrayName.empty());
        }
    }
}

// SAAs must match exactly, so a lower-case request finds nothing. Of two arrays with one SAA, only
// the first one's links are queried. A missing peer or a failed link listing fails the peer
// readers, while readers without a peer check still return the array.
TEST_F(FrameArrayReaders, ArrayMatchAndPeerCheck) {
    struct Case {
        const char* what;
        std::string arrayId;
        std::function<void(testsupport::FakeRunner&)> tools;
        int rcPeer, rcPlain;  // result of the readers with and without a peer check
        const char* name;     // array found ("" none)
    } cases[] = {
        {"an SAA that differs in letter case only", std::string(56, 'a'),
         [](testsupport::FakeRunner& fake) {
             fake.on({"Vekview", "-d"}, 0, arrayList({"ArrayA"}));
             fake.on({"Vekview", "-d", "ArrayA"}, 0, arrayDetail("ArrayA", saa('A'), SERIAL));
         },
         1, 1, ""},
        {"two arrays with the SAA: the first one alone is tried", saa('1'),
         [](testsupport::FakeRunner& fake) {
             fake.on({"Vekview", "-d"}, 0, arrayList({"Array01", "Array03"}));
             fake.on({"Vekview", "-d", "Array01"}, 0, arrayDetail("Array01", saa('1'), SERIAL));
             fake.on({"Vekview", "-d", "Array03"}, 0, arrayDetail("Array03", saa('1'), SERIAL));
             fake.on(linkQuery("Array01"), 0,
                     linkList("Array01", saa('1'), {{"Array02", saa('2')}}));
             // times(0) makes the strict fake fail the test if Array03's links are ever queried.
             fake.on(linkQuery("Array03"), 0,
                     linkList("Array03", saa('1'), {{"Array09", saa('9')}}))
                 .times(0);
         },
         1, 0, "Array01"},
        {"the peer is not among the links", saa('1'),
         [](testsupport::FakeRunner& fake) {
             fake.on({"Vekview", "-d"}, 0, arrayList({"Array01"}));
             fake.on({"Vekview", "-d", "Array01"}, 0, arrayDetail("Array01", saa('1'), SERIAL));
             fake.on(linkQuery("Array01"), 0, linkList("Array01", saa('1'), {}));
         },
         1, 0, "Array01"},
        {"the link listing fails", saa('1'),
         [](testsupport::FakeRunner& fake) {
             fake.on({"Vekview", "-d"}, 0, arrayList({"Array01"}));
             fake.on({"Vekview", "-d", "Array01"}, 0, arrayDetail("Array01", saa('1'), SERIAL));
             fake.on(linkQuery("Array01"), 1, "Vekrc_arrayinfo: simulated failure");
         },
         1, 0, "Array01"},
    };
    for (const Case& c : cases) {
        for (const Reader& r : readers()) {
            SCOPED_TRACE(std::string(c.what) + " / " + r.what);
            g_errorCode = 0;
            request(params(r.params, c.arrayId, saa('9')));
            testsupport::FakeRunner fake;
            c.tools(fake);
            Found f;
            const int rc = r.call(f);
            EXPECT_EQ(rc, r.peer ? c.rcPeer : c.rcPlain);
            // Every failure in this table, including a failed link listing, is reported as
            // ERR_REQUEST and never as a listing error.
            EXPECT_EQ(g_errorCode, rc == 0 ? 0 : int(ERR_REQUEST));
            EXPECT_EQ(f.ArrayName, rc == 0 ? c.name : "");
        }
    }
}

// A failing list tool gives 1. An empty list gives 2 from readers that keep the listing's result
// and 1 from the rest. ERR_VEKVIEW is set either way.
TEST_F(FrameArrayReaders, FailedListingGivesOneOrTheListingsOwnResult) {
    struct Case {
        const char* what;
        int status;
        std::string output;
        int listingResult;
    } cases[] = {
        {"the list tool fails", 1, "Vekview: simulated failure", 1},
        {"no usable array is listed", 0, arrayList({}), 2},
    };
    for (const Case& c : cases) {
        for (const Reader& r : readers()) {
            SCOPED_TRACE(std::string(c.what) + " / " + r.what);
            g_errorCode = 0;
            request(params(r.params, saa('1'), saa('9')));
            testsupport::FakeRunner fake;
            fake.on({"Vekview", "-d"}, c.status, c.output);
            Found f;
            EXPECT_EQ(r.call(f), r.keepsListingResult ? c.listingResult : 1);
            EXPECT_EQ(g_errorCode, ERR_VEKVIEW);
        }
    }
}

// Each function is called with a mode it does not own, although matching parameters are present.
// It fails as for an empty ArrayId, with ERR_REQUEST and no tool run.
TEST_F(FrameArrayReaders, ModeOutsideTheReadersOwnFailsAsAnEmptyArrayId) {
    request(params("SyncOnceParameters", saa('1'), saa('9')) +
            params("ReverseReplicationParameters", saa('1'), saa('9')) +
            params("RestoreReplicationParameters", saa('1'), saa('9')));
    testsupport::FakeRunner fake;
    SyncOnceArrayInfo s;
    ArrayInfo a;
    RestoreReplicationInfo rr;
    const std::vector<std::function<int()>> calls = {
        [&] { return getSyncOnceArraysInfo(&s, MODE_REVERSE_REPLICATION); },
        [&] { return getReverseReplicationArraysInfo(&a, MODE_SYNC_ONCE); },
        [&] { return getRestoreReplicationArraysInfo(&rr, MODE_PREPARE_RESTORE_REPLICATION); },
    };
    for (const auto& call : calls) {
        g_errorCode = 0;
        EXPECT_EQ(call(), 1);
        EXPECT_EQ(g_errorCode, ERR_REQUEST);
    }
    EXPECT_TRUE(fake.commands().empty());
    EXPECT_NE(traceText().find("Error: InputXMLfile ArrayIdSAA is null"), std::string::npos);
}

// A null container returns 1 before any tool runs. It leaves g_errorCode at 0 and only traces the
// null pointer.
TEST_F(FrameArrayReaders, MissingContainerFailsWithoutCode) {
    request(params("PrepareFailoverParameters", saa('1'), saa('9')) +
            params("ReverseReplicationParameters", saa('1'), saa('9')));
    testsupport::FakeRunner fake;
    EXPECT_EQ(getPrepareFailoverArraysInfo(nullptr), 1);
    EXPECT_EQ(getReverseReplicationArraysInfo(nullptr, MODE_REVERSE_REPLICATION), 1);
    EXPECT_EQ(g_errorCode, 0);
    EXPECT_TRUE(fake.commands().empty());
    const std::string trace = traceText();
    EXPECT_NE(trace.find("Error: prepareFailoverArrayInfo Point is null"), std::string::npos);
    EXPECT_NE(trace.find("Error: ReverseReplicateArrayInfo Point is null"), std::string::npos);
}

}  // namespace
