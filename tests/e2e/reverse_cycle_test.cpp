// The protection cycle end to end on two sites: test failover start and stop
// and a failover (split) on the recovery site, prepareReverseReplication on
// the former source site, reverseReplication on the recovery site.
#include "cycle_fixture.h"
#include "reverse_fixture.h"

namespace {

using namespace revtest;

// Runs the cycle in order on one state: SetUp writes kCycleState, then testStartAndStop and
// splitFailover run on the recovery site and only expect exit code 0, then prepareReverse and
// reverse are checked in detail. Each step works on what the step before left, so reordering the
// calls changes what the later steps see.
TEST_F(ReverseCycleTest, FailoverThenPrepareAndReverseProtectsTheOtherWay) {
    testStartAndStop(kTargets);
    splitFailover(kTargets);
    // Captured right after the failover, so both later commands can be checked against them:
    // neither prepareReverseReplication nor reverseReplication may rewrite these work files.
    const std::string atgIni = readText(traceDir() + "/atg.ini");
    const std::string patternIni = readText(traceDir() + "/pattern.ini");

    // Runs with the former MV devices, kSources, and prepareReverse switches the fixture's site to
    // primary before the run.
    const AdapterRun pre = prepareReverse(kSources);
    EXPECT_EQ(pre.exitCode, 0) << pre.responseText;
    EXPECT_EQ(pre.changeRuns(), cycle::kPrepareReverseRuns);
    EXPECT_EQ(progress(pre),
              (std::vector<std::string>{
                  "->Replication session [(0100)p1] to target [(0200)q1] is terminated.",
                  "Complete: Pre-Reverse replication of [(0100)p1] on array [Array01] for "
                  "prepareReverseReplication request is now COMPLETE"}));
    // One answer per requested device in request order; answers() shows an ok outcome as Success.
    EXPECT_EQ(
        answers(pre, "PrepareReverseReplicationResults"),
        (std::vector<std::string>{"(0100)p1 Success", "(0101)a1 Success", "(0102)a2 Success",
                                  "(0103)a3 Success", "(0104)j1 Success", "(0105)c1 Success"}));
    // The old pairs and groups are gone; the RV side of p1 -> q1 stays on Array02.
    const std::vector<std::string> afterPrepare = replication(pre);
    ASSERT_EQ(afterPrepare.size(), 3u);
    // Only the record's prefix and its gone=mv marker are checked, so the rest of it, such as its
    // point-in-time stamp, is left unchecked.
    EXPECT_EQ(afterPrepare[0].rfind("pair mv=p1 rv=q1 activity=separate", 0), 0u)
        << afterPrepare[0];
    EXPECT_NE(afterPrepare[0].find(" gone=mv"), std::string::npos) << afterPrepare[0];
    EXPECT_EQ(afterPrepare[1],
              "pair mv=c1 rv=c2 activity=replicate sync=sync cc=sync rvacc=ro diff=0 "
              "pit=2024-05-01T10:20:35");
    EXPECT_EQ(afterPrepare[2],
              "pair mv=c3 rv=c4 activity=replicate sync=sync cc=sync rvacc=ro diff=0 "
              "pit=2024-05-01T10:20:37");
    EXPECT_EQ(readText(traceDir() + "/atg.ini"), atgIni);
    EXPECT_EQ(readText(traceDir() + "/pattern.ini"), patternIni);

    // reverse first sets Array01's reach to site in the state, then runs on the recovery site with
    // kTargets, the former RV devices.
    const AdapterRun rev = reverse(kTargets);
    EXPECT_EQ(rev.exitCode, 0) << rev.responseText;
    EXPECT_EQ(rev.changeRuns(), cycle::kReverseRuns);
    // Two groups, one link lookup (the other listing is the request's peer check).
    const std::vector<std::string> runs = rev.toolRuns();
    // std::count matches whole strings, so only listings with exactly these arguments count toward
    // the two.
    EXPECT_EQ(std::count(runs.begin(), runs.end(),
                         "Vekrc_arrayinfo -arrayname Array02 -linfo -iopath manager"),
              2);
    EXPECT_EQ(progress(rev),
              (std::vector<std::string>{
                  "->Replication session [(0200)q1.001] to target [(0200)q1] is destroyed.",
                  "->Replication session [(0200)q1] to target [(0200)q1.001] is created.",
                  "Complete: Reversing replication of [(0200)q1] on array [Array02] for "
                  "reverseReplication request is now COMPLETE"}));
    EXPECT_EQ(
        answers(rev, "ReverseReplicationResults"),
        (std::vector<std::string>{"(0200)q1 Success", "(0201)b1 Success", "(0202)b2 Success",
                                  "(0203)b3 Success", "(0204)k1 Success", "(0205)c3 Success"}));
    // New pairs from the recovery array, groups and journal on its side.
    std::vector<std::string> after = replication(rev);
    // Drops " since=" and everything after it from each record before the exact comparison; a
    // record without that field is left as it is.
    for (std::string& line : after) {
        const std::size_t since = line.find(" since=");
        if (since != std::string::npos) line.resize(since);
    }
    // The untouched c1 -> c2 and c3 -> c4 pairs come first, then the new pairs with Array02's
    // devices as MV; k1 -> j1 and c4 -> c1 are still syncing with 10485760 left to copy. G5's
    // journal takes atg.ini's Dis_ entries on the MV side and its Con_ entries on the RV side,
    // e.g. jbv_mv=jv11 and jbuf_mv=2097152.
    EXPECT_EQ(
        after,
        (std::vector<std::string>{
            "pair mv=c1 rv=c2 activity=replicate sync=sync cc=sync rvacc=ro diff=0 "
            "pit=2024-05-01T10:20:35",
            "pair mv=c3 rv=c4 activity=replicate sync=sync cc=sync rvacc=ro diff=0 "
            "pit=2024-05-01T10:20:37",
            "pair mv=q1 rv=p1 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=none",
            "pair mv=b1 rv=a1 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
            "pair mv=b2 rv=a2 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
            "pair mv=b3 rv=a3 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=none atg=G3",
            "pair mv=k1 rv=j1 activity=replicate sync=syncing cc=jnl rvacc=ro diff=10485760 "
            "pit=none atg=G5",
            "pair mv=c4 rv=c1 activity=replicate sync=syncing cc=bg rvacc=ro diff=10485760 "
            "pit=none",
            "atg name=G3 array=Array02 link=Array01 mode=semi state=replicated",
            "atg name=G5 array=Array02 link=Array01 mode=jnl state=replicating jbv_mv=jv11 "
            "jbuf_mv=2097152 jbv_rv=jv01 jbuf_rv=1048576",
        }));
    // The reverse run must also leave both work files exactly as the failover wrote them.
    EXPECT_EQ(readText(traceDir() + "/atg.ini"), atgIni);
    EXPECT_EQ(readText(traceDir() + "/pattern.ini"), patternIni);
    // What the failover runs recorded is what the scenario tests start from.
    EXPECT_EQ(atgIni, kAtgIni);
    EXPECT_EQ(patternIni, kPatternIni);
}

}  // namespace
