// syncOnce of pairs that atg.ini lists in an AT group: a group that a cut-short
// run left half built is refused as a whole (2011, nothing commanded), so that
// the reverse's rerun can still finish it; a group the administrator dissolved
// by hand is gone, and its former members are synchronised as plain pairs.
#include "reverse_fixture.h"

namespace {

using namespace revtest;

const std::vector<std::string> kA = {"(0101)a1", "(0102)a2", "(0103)a3"};
const std::vector<std::string> kB = {"(0201)b1", "(0202)b2", "(0203)b3"};

// The records of the pairs and the group of G3 after the run.
std::vector<std::string> g3Records(const AdapterRun& r) {
    std::vector<std::string> out;
    for (std::string line : replication(r)) {
        const std::size_t since = line.find(" since=");
        if (since != std::string::npos) line.resize(since);
        for (const char* p : {"pair mv=a", "pair mv=b", "atg name=G3"})
            if (line.rfind(p, 0) == 0) out.push_back(line);
    }
    return out;
}

// "<@id> <status>" or "<@id> <error code>" per SourceDevice of the response.
std::vector<std::string> syncAnswers(const AdapterRun& r) {
    std::vector<std::string> out;
    const std::string p = "/Response/SyncOnceResults/SourceDevices/SourceDevice";
    for (int i = 0; r.value(p + "[" + std::to_string(i) + "]/@id"); ++i) {
        const std::string at = p + "[" + std::to_string(i) + "]/";
        out.push_back(
            *r.value(at + "@id") + " " +
            r.value(at + "Error/@code").value_or(r.value(at + "DeviceSync/@status").value_or("?")));
    }
    return out;
}

class SyncOnceGroups : public ReverseCycleTest {
protected:
    AdapterRun syncOnceOn(const std::string& where, const std::vector<std::string>& keys) {
        site = where;
        return where == "primary" ? runCommand("syncOnce", requests::syncOnce(SAA1, SAA2, keys))
                                  : runCommand("syncOnce", requests::syncOnce(SAA2, SAA1, keys));
    }
};

// The test start and stop of b1..b3 record G3 in atg.ini; the administrator
// then dissolves G3 by hand. Its pairs have held copies, so they are plain
// pairs now and are synchronised.
TEST_F(SyncOnceGroups, AGroupDissolvedByHandIsSynchronisedAsPlainPairs) {
    testStartAndStop(kB);
    ASSERT_NE(readText(traceDir() + "/atg.ini").find("[G3]"), std::string::npos);
    editState([](veksim::State& s) {
        for (veksim::Pair& p : s.pairs)
            if (p.atg == "G3") p.atg.clear();
        s.atgs.erase(std::remove_if(s.atgs.begin(), s.atgs.end(),
                                    [](const veksim::AtGroup& g) { return g.name == "G3"; }),
                     s.atgs.end());
    });
    const AdapterRun r = syncOnceOn("primary", kA);
    ASSERT_EQ(r.exitCode, 0) << r.responseText;
    EXPECT_EQ(syncAnswers(r), (std::vector<std::string>{"(0101)a1 complete", "(0102)a2 complete",
                                                        "(0103)a3 complete"}));
    EXPECT_TRUE(
        r.traceHas("ATG(G3) of atg.ini is gone from the array and the pair a1 -> b1 has "
                   "held a copy: it is a plain pair"))
        << r.trace;
}

// G3 shrunk by hand (a3 -> b3 taken out of it on the array) still reads as
// half built against atg.ini, until a test start of the group's devices
// records the group as it now stands.
TEST_F(SyncOnceGroups, AGroupShrunkByHandIsHalfBuiltUntilATestRecordsItAgain) {
    writeWorkFiles();
    editState([](veksim::State& s) {
        for (veksim::Pair& p : s.pairs)
            if (p.mv == "a3") p.atg.clear();
    });
    const std::vector<std::string> kept = {"(0101)a1", "(0102)a2"};
    const AdapterRun refused = syncOnceOn("primary", kept);
    ASSERT_EQ(refused.exitCode, 0) << refused.responseText;
    EXPECT_EQ(refused.changeRuns(), std::vector<std::string>{});
    EXPECT_EQ(syncAnswers(refused), (std::vector<std::string>{"(0101)a1 2011", "(0102)a2 2011"}));

    testStartAndStop({"(0201)b1", "(0202)b2"});
    const AdapterRun synced = syncOnceOn("primary", kept);
    ASSERT_EQ(synced.exitCode, 0) << synced.responseText;
    EXPECT_EQ(syncAnswers(synced),
              (std::vector<std::string>{"(0101)a1 complete", "(0102)a2 complete"}));
}

// A reverse cut short at G3's second add: G3 on Array02 holds b1, b2 -> a2 was
// made outside it, b3 is unpaired. syncOnce in the new direction refuses the
// whole group and commands nothing; the reverse's rerun then finishes G3.
TEST_F(SyncOnceGroups, AHalfBuiltGroupIsRefusedAsAWholeAndTheReverseFinishesIt) {
    writeState(afterPrepareState() +
               "pair mv=b1 rv=a1 activity=separate sync=separated cc=sync rvacc=rw diff=0 "
               "pit=none atg=G3\n"
               "pair mv=b2 rv=a2 activity=separate sync=separated cc=sync rvacc=rw diff=0 "
               "pit=none\n"
               "atg name=G3 array=Array02 link=Array01 mode=sync state=separated\n");
    writeWorkFiles();
    const AdapterRun sync = syncOnceOn("recovery", kB);
    ASSERT_EQ(sync.exitCode, 0) << sync.responseText;
    EXPECT_EQ(sync.changeRuns(), std::vector<std::string>{});
    EXPECT_EQ(syncAnswers(sync),
              (std::vector<std::string>{"(0201)b1 2011", "(0202)b2 2011", "(0203)b3 2011"}));
    EXPECT_TRUE(sync.traceHas("ATG(G3) on the array holds 1 of the 3 pairs that atg.ini lists"))
        << sync.trace;

    const AdapterRun rerun = reverse(kB);
    ASSERT_EQ(rerun.exitCode, 0) << rerun.responseText;
    EXPECT_EQ(
        answers(rerun, "ReverseReplicationResults"),
        (std::vector<std::string>{"(0201)b1 Success", "(0202)b2 Success", "(0203)b3 Success"}));
    EXPECT_EQ(g3Records(rerun),
              (std::vector<std::string>{
                  "pair mv=b1 rv=a1 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none "
                  "atg=G3",
                  "pair mv=b2 rv=a2 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none "
                  "atg=G3",
                  "pair mv=b3 rv=a3 activity=replicate sync=syncing cc=semi rvacc=ro diff=10485760 "
                  "pit=none atg=G3",
                  "atg name=G3 array=Array02 link=Array01 mode=semi state=replicating"}));
}

// Undisturbed: G3 whole on the array (also with only one of its members in the
// request) and a plain pair that no group of atg.ini lists make the same tool
// runs and library calls with atg.ini as without it.
TEST_F(SyncOnceGroups, AWholeGroupMakesNoRunMoreThanWithoutAtgIni) {
    for (const std::vector<std::string>& keys :
         {std::vector<std::string>{"(0100)p1", "(0101)a1", "(0102)a2", "(0103)a3"},
          std::vector<std::string>{"(0102)a2"}}) {
        SCOPED_TRACE(keys.size());
        writeState(kCycleState);
        std::remove((traceDir() + "/atg.ini").c_str());
        const AdapterRun without = syncOnceOn("primary", keys);
        writeState(kCycleState);
        writeWorkFiles();
        const AdapterRun with = syncOnceOn("primary", keys);
        ASSERT_EQ(with.exitCode, 0) << with.responseText;
        EXPECT_EQ(with.changeRuns(), without.changeRuns());
        EXPECT_EQ(with.toolRuns().size(), without.toolRuns().size());
        EXPECT_EQ(with.libraryCalls().size(), without.libraryCalls().size());
        EXPECT_EQ(syncAnswers(with), syncAnswers(without));
        for (const std::string& a : syncAnswers(with))
            EXPECT_NE(a.find(" complete"), std::string::npos) << a;
    }
}

}  // namespace

// Undisturbed reverse of G3 (atg.ini whole, no new pair yet) and its rerun
// once done: the tool runs and library calls counted from the journal are
// those the commands made before atg.ini was judged against the array.
TEST_F(SyncOnceGroups, AnUndisturbedReverseAndItsRerunMakeTheirOwnRunsOnly) {
    const std::vector<std::string> frame = {
        "Vekdrd -ver", "Vekrc_arrayinfo -ver", "Vekview -d", "Vekview -d Array02",
        "Vekrc_arrayinfo -arrayname Array02 -linfo -iopath manager"};
    std::vector<std::string> build = frame;
    for (const char* n : {"1", "2", "3"}) {
        const std::string pair = std::string("-mv b") + n + " -mvflg ld -rv a" + n + " -rvflg ld";
        build.push_back("Vekrc_pair -pair " + pair + " -iopath manager");
        if (n[0] == '1') {
            build.push_back("Vekrc_arrayinfo -arrayname Array02 -linfo -iopath manager");
            build.push_back(
                "Vekrc_atg -create -atg G3 -arrayname Array02 -linkarrayname Array01 -iopath "
                "manager");
        }
        build.push_back("Vekrc_atg -add -atg G3 " + pair + " -iopath manager");
    }
    build.push_back("Vekrc_replicate -atg G3 -cpmode semi -iopath manager");
    std::vector<std::string> done = frame;
    done.push_back("Vekrc_query -atg G3 -arrayname Array02 -iopath manager");

    writeState(afterPrepareState());
    writeWorkFiles();
    const AdapterRun first = reverse(kB);
    ASSERT_EQ(first.exitCode, 0) << first.responseText;
    const AdapterRun again = reverse(kB);
    ASSERT_EQ(again.exitCode, 0) << again.responseText;
    EXPECT_EQ(first.toolRuns(), build);
    EXPECT_EQ(again.toolRuns(), done);
    EXPECT_EQ(first.libraryCalls().size(), 17u);  // with the group's sense after its start
    EXPECT_EQ(again.libraryCalls().size(), 19u);
    for (const AdapterRun* r : {&first, &again})
        EXPECT_EQ(
            answers(*r, "ReverseReplicationResults"),
            (std::vector<std::string>{"(0201)b1 Success", "(0202)b2 Success", "(0203)b3 Success"}));
}
