// The array rules behind the change tools: what a real array refuses, and
// what each accepted operation leaves behind.
#include <gtest/gtest.h>

#include <functional>

#include "model/rules.h"
#include "model/state_io.h"
#include "sim_fixture.h"

namespace {

using namespace veksim;

// One fixed clock value is passed to every rule, so time-dependent results such as effectivePair's
// remaining difference are the same on every run.
constexpr double kNow = 1.7e9;

// EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
// buildIndex must run before any pairsOfMv or pairsOfAtg lookup.
State scenario(const char* name) {
    State s;
    std::string err;
    EXPECT_TRUE(parseState(simtest::scenarioText(name), s, err)) << err;
    s.buildIndex();
    return s;
}

// Returns the first pair whose MV is mv. at(0) throws when the volume is the MV of no pair.
Pair& pairOf(State& s, const std::string& mv) {
    return s.pairs[std::size_t(s.pairsOfMv(mv).at(0))];
}

// Puts the pair directly into the fields an accepted separation leaves behind, without going
// through separatePair, so a case can start from a separated pair.
void separated(State& s, const std::string& mv) {
    Pair& p = pairOf(s, mv);
    p.activity = Activity::Separate;
    p.sync = SyncState::Separated;
    p.rvAccess = RvAccess::ReadWrite;
}

// prepare edits the basic scenario before the index is rebuilt. operate runs exactly one rule.
// refusal is a substring the refusal message must contain. check runs only after an accepted
// operation.
struct RuleCase {
    const char* name;
    std::function<void(State&)> prepare;
    std::function<RuleResult(State&)> operate;
    const char* refusal;                      // nullptr: accepted
    std::function<void(const State&)> check;  // after an accepted operation
};

const RuleCase kRuleCases[] = {
    {"SeparateReplicatedPair", nullptr,
     [](State& s) { return separatePair(s, "vol01", "vol11", {}, kNow); }, nullptr,
     [](const State& s) {
         const Pair& p = s.pairs[std::size_t(s.pairsOfMv("vol01")[0])];
         EXPECT_EQ(p.activity, Activity::Separate);
         EXPECT_EQ(p.sync, SyncState::Separated);
         EXPECT_EQ(p.rvAccess, RvAccess::ReadWrite);
         EXPECT_TRUE(p.pointInTime.set);
     }},
    {"SeparateTwice", [](State& s) { separated(s, "vol01"); },
     [](State& s) { return separatePair(s, "vol01", "vol11", {}, kNow); }, "already separated",
     nullptr},
    {"SeparateGroupMember", nullptr,
     [](State& s) { return separatePair(s, "vol03", "vol13", {}, kNow); },
     "belongs to AT group ATG01", nullptr},
    {"SeparateWhileSynchronising",
     [](State& s) {
         // The pair is left with a difference of 1000 at rate 1 starting at kNow, so at kNow it is
         // still synchronising; the 1000/100 example further down shows how the rate counts down.
         Pair& p = pairOf(s, "vol01");
         p.sync = SyncState::Syncing;
         p.diff = 1000;
         p.rate = 1;
         p.since = kNow;
     },
     [](State& s) { return separatePair(s, "vol01", "vol11", {}, kNow); }, "not synchronized",
     nullptr},
    {"SeparateAndWaitWhileSynchronising",
     [](State& s) {
         Pair& p = pairOf(s, "vol01");
         p.sync = SyncState::Syncing;
         p.diff = 1000;
         p.rate = 1;
         p.since = kNow;
     },
     [](State& s) {
         // With wait the same synchronising pair is accepted, and the check expects the difference
         // at 0 and a synchronized separation.
         SeparateOptions o;
         o.wait = true;
         return separatePair(s, "vol01", "vol11", o, kNow);
     },
     nullptr,
     [](const State& s) {
         const Pair& p = s.pairs[std::size_t(s.pairsOfMv("vol01")[0])];
         EXPECT_EQ(p.activity, Activity::Separate);
         EXPECT_EQ(p.sync, SyncState::Separated);
         EXPECT_EQ(p.diff, 0u);
         EXPECT_TRUE(p.pointInTime.set);
     }},
    {"ForcedSeparateWhileSynchronising",
     [](State& s) {
         Pair& p = pairOf(s, "vol01");
         p.sync = SyncState::Syncing;
         p.diff = 1000;
         p.rate = 1;
         p.since = kNow;
     },
     [](State& s) {
         // Force::Rv overrides the "not synchronized" refusal, and the requested RV access is
         // applied as given.
         SeparateOptions o;
         o.force = Force::Rv;
         o.rvAccess = RvAccess::ReadOnly;
         return separatePair(s, "vol01", "vol11", o, kNow);
     },
     nullptr, [](const State& s) { EXPECT_EQ(s.pairs[0].rvAccess, RvAccess::ReadOnly); }},
    {"SeparateOverBrokenLink", [](State& s) { s.links[0].down = true; },
     [](State& s) { return separatePair(s, "vol01", "vol11", {}, kNow); }, "link", nullptr},
    {"ReplicateReplicatedPair", nullptr,
     [](State& s) { return replicatePair(s, "vol01", "vol11", {}, kNow); }, "not separated",
     nullptr},
    {"ReplicateToReadWriteRv", [](State& s) { separated(s, "vol01"); },
     [](State& s) {
         ReplicateOptions o;
         o.rvAccess = RvAccess::ReadWrite;
         return replicatePair(s, "vol01", "vol11", o, kNow);
     },
     "cannot be read-write", nullptr},
    {"ReplicateOverBrokenLink",
     [](State& s) {
         separated(s, "vol01");
         s.links[0].down = true;
     },
     [](State& s) { return replicatePair(s, "vol01", "vol11", {}, kNow); }, "link", nullptr},
    {"ReplicateStartsSynchronising",
     [](State& s) {
         // Starting from a separated pair with a difference of 1000 at rate 100, replicate begins
         // synchronising instead of jumping to synchronized.
         separated(s, "vol01");
         pairOf(s, "vol01").diff = 1000;
         pairOf(s, "vol01").rate = 100;
     },
     [](State& s) {
         ReplicateOptions o;
         o.copyControl = CopyControl::Semi;
         return replicatePair(s, "vol01", "vol11", o, kNow);
     },
     nullptr,
     [](const State& s) {
         const Pair& p = s.pairs[0];
         EXPECT_EQ(p.sync, SyncState::Syncing);
         EXPECT_EQ(p.copyControl, CopyControl::Semi);
         EXPECT_EQ(p.rvAccess, RvAccess::ReadOnly);  // no longer read-write
         // Worked example: 1000 - 4 s × 100 = 600 remaining at kNow+4, and 1000 / 100 = 10 s, so
         // by kNow+11 the pair reads as synchronized.
         EXPECT_EQ(effectivePair(s, p, kNow + 4).diff, 600u);
         EXPECT_EQ(effectivePair(s, p, kNow + 11).sync, SyncState::Synchronized);
     }},
    {"ReplicateAndWait",
     [](State& s) {
         separated(s, "vol01");
         pairOf(s, "vol01").diff = 1000;
         pairOf(s, "vol01").rate = 1;
     },
     [](State& s) {
         ReplicateOptions o;
         o.wait = true;
         return replicatePair(s, "vol01", "vol11", o, kNow);
     },
     nullptr, [](const State& s) { EXPECT_EQ(s.pairs[0].sync, SyncState::Synchronized); }},
    {"SwapSeparatedPair", [](State& s) { separated(s, "vol01"); },
     [](State& s) { return swapPair(s, "vol01", "vol11", kNow); }, "not synchronized", nullptr},
    {"SwapGroupMember", nullptr, [](State& s) { return swapPair(s, "vol03", "vol13", kNow); },
     "belongs to AT group", nullptr},
    {"SwapExchangesRoles", nullptr, [](State& s) { return swapPair(s, "vol01", "vol11", kNow); },
     nullptr,
     [](const State& s) {
         // After the swap vol11 is the MV, no pair has vol01 as MV, and the swapped pair's
         // activity is Separate.
         ASSERT_EQ(s.pairsOfMv("vol11").size(), 1u);
         EXPECT_TRUE(s.pairsOfMv("vol01").empty());
         EXPECT_EQ(s.pairs[std::size_t(s.pairsOfMv("vol11")[0])].activity, Activity::Separate);
     }},
    {"ReadWriteRvOfReplicatingPair", nullptr,
     [](State& s) { return setRvAccess(s, "vol11", RvAccess::ReadWrite, kNow); },
     "cannot be read-write", nullptr},
    {"RvAccessOfSeparatedPair", [](State& s) { separated(s, "vol01"); },
     [](State& s) { return setRvAccess(s, "vol11", RvAccess::NotReady, kNow); }, nullptr,
     [](const State& s) { EXPECT_EQ(s.pairs[0].rvAccess, RvAccess::NotReady); }},
    {"RvAccessOfNoRv", nullptr,
     [](State& s) { return setRvAccess(s, "vol02", RvAccess::ReadOnly, kNow); }, "not an RV",
     nullptr},
    {"PairWithTakenRv", nullptr, [](State& s) { return createPair(s, "vol02", "vol11", kNow); },
     "already an RV", nullptr},
    {"PairOfDifferentCapacity", nullptr,
     [](State& s) { return createPair(s, "vol02", "vol08", kNow); }, "differ in capacity", nullptr},
    {"PairCreatedSeparatedWithFullCopy", nullptr,
     [](State& s) { return createPair(s, "vol11", "vol02", kNow); }, nullptr,
     [](const State& s) {
         // createPair appends the new pair at the back. 10485760 is 10 × 1024 × 1024, the KB count
         // capacityKb gives for "10.0GB" below, so the difference covers a full copy.
         const Pair& p = s.pairs.back();
         EXPECT_EQ(p.mv, "vol11");
         EXPECT_EQ(p.activity, Activity::Separate);
         EXPECT_EQ(p.diff, 10485760u);
     }},
    {"UnpairReplicatingPair", nullptr,
     [](State& s) { return deletePair(s, "vol01", "vol11", Force::None, kNow); }, "not separated",
     nullptr},
    {"ForcedUnpair", nullptr,
     [](State& s) { return deletePair(s, "vol01", "vol11", Force::Mv, kNow); }, nullptr,
     [](const State& s) {
         // Only the MV side's record goes; the RV's array still keeps the pair.
         const int i = s.findPairIndex("vol01", "vol11");
         // findPairIndex returns a negative index when no pair matches, hence the ASSERT before
         // indexing.
         ASSERT_GE(i, 0);
         EXPECT_EQ(s.pairs[std::size_t(i)].records, PairRecords::RvOnly);
     }},
    {"AddReplicatingPairToGroup", [](State& s) { s.findAtg("ATG01")->state = AtgState::Separated; },
     [](State& s) { return atgAdd(s, "ATG01", "vol01", "vol11", kNow); }, "not separated", nullptr},
    {"AddToReplicatedGroup", [](State& s) { separated(s, "vol01"); },
     [](State& s) { return atgAdd(s, "ATG01", "vol01", "vol11", kNow); }, "is not separated",
     nullptr},
    {"AddPutsThePairLast",
     [](State& s) {
         // Both the pair and the group must be separated for atgAdd to accept. ATG01 then has
         // three members, with the added pair last.
         separated(s, "vol01");
         s.findAtg("ATG01")->state = AtgState::Separated;
     },
     [](State& s) { return atgAdd(s, "ATG01", "vol01", "vol11", kNow); }, nullptr,
     [](const State& s) {
         std::vector<int> m = s.pairsOfAtg("ATG01");
         ASSERT_EQ(m.size(), 3u);
         EXPECT_EQ(s.pairs[std::size_t(m[2])].mv, "vol01");
     }},
    {"RemoveFromReplicatedGroup", nullptr,
     [](State& s) { return atgRemove(s, "ATG01", "vol03", kNow); }, "not separated", nullptr},
    {"DeleteGroupWithPairs", [](State& s) { s.findAtg("ATG01")->state = AtgState::Separated; },
     [](State& s) { return atgDelete(s, "ATG01"); }, "still has pairs", nullptr},
    {"DeleteGroupWithJournal",
     [](State& s) {
         // Taking vol05's pair out of ATG02 leaves the group without pairs, so the journal is the
         // only thing left to refuse the delete.
         separated(s, "vol05");
         pairOf(s, "vol05").atg.clear();
         s.findAtg("ATG02")->state = AtgState::Separated;
     },
     [](State& s) { return atgDelete(s, "ATG02"); }, "still has its journal", nullptr},
    {"ReplicateReplicatedGroup", nullptr,
     [](State& s) { return atgReplicate(s, "ATG01", {}, kNow); }, "not separated", nullptr},
    {"SeparateGroupOpensItsRvs", nullptr,
     [](State& s) { return atgSeparate(s, "ATG01", false, kNow); }, nullptr,
     [](const State& s) {
         EXPECT_EQ(s.findAtg("ATG01")->state, AtgState::Separated);
         for (int i : s.pairsOfAtg("ATG01"))
             EXPECT_EQ(s.pairs[std::size_t(i)].rvAccess, RvAccess::ReadWrite);
     }},
    {"ReplicateGroupWithMode",
     [](State& s) { ASSERT_TRUE(atgSeparate(s, "ATG01", false, kNow).ok); },
     [](State& s) {
         AtgReplicateOptions o;
         o.copyMode = AtgCopyMode::Semi;
         return atgReplicate(s, "ATG01", o, kNow);
     },
     nullptr,
     [](const State& s) {
         EXPECT_EQ(s.findAtg("ATG01")->copyMode, AtgCopyMode::Semi);
         for (int i : s.pairsOfAtg("ATG01"))
             EXPECT_EQ(s.pairs[std::size_t(i)].copyControl, CopyControl::Semi);
     }},
    {"ForceGroupSeparated", [](State& s) { s.findAtg("ATG01")->state = AtgState::Replicating; },
     [](State& s) { return atgForceSeparated(s, "ATG01", kNow); }, nullptr,
     [](const State& s) { EXPECT_EQ(s.findAtg("ATG01")->state, AtgState::Separated); }},
    {"ForceGroupSeparatedOpensEveryRV",
     [](State& s) {
         // Every member is made read-only except vol03 -> vol13, which is read-write, so the check
         // proves that the forced separation opens the others and leaves the open one as it is.
         s.findAtg("ATG01")->state = AtgState::Separated;
         for (int i : s.pairsOfAtg("ATG01")) {
             Pair& p = s.pairs[std::size_t(i)];
             p.activity = Activity::Separate;
             p.sync = SyncState::Separated;
             p.rvAccess = RvAccess::ReadOnly;
         }
         s.pairs[std::size_t(s.findPairIndex("vol03", "vol13"))].rvAccess = RvAccess::ReadWrite;
     },
     [](State& s) { return atgForceSeparated(s, "ATG01", kNow); }, nullptr,
     [](const State& s) {
         for (int i : s.pairsOfAtg("ATG01"))
             EXPECT_EQ(s.pairs[std::size_t(i)].rvAccess, RvAccess::ReadWrite)
                 << s.pairs[std::size_t(i)].rv;
     }},
    {"JournalOnWrongArray", [](State& s) { s.findAtg("ATG01")->state = AtgState::Separated; },
     [](State& s) { return atgAddJournal(s, "ATG01", "jv11", "jv01", 1024, 1024); },
     "is not on Array01", nullptr},
    {"JournalCapacitiesInMb", [](State& s) { s.findAtg("ATG01")->state = AtgState::Separated; },
     [](State& s) { return atgAddJournal(s, "ATG01", "jv01", "jv11", 2, 1); }, nullptr,
     [](const State& s) {
         EXPECT_EQ(s.findAtg("ATG01")->jbufMv, "2048");
         EXPECT_EQ(s.findAtg("ATG01")->jbufRv, "1024");
     }},
};

class RuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleTest, Applies) {
    const RuleCase& c = GetParam();
    State s = scenario("basic");
    if (c.prepare) c.prepare(s);
    // Rebuilt after prepare, because prepare may change membership, as clearing vol05's atg does,
    // and stale indexes would hand the rule old lookups.
    s.buildIndex();
    // The whole state is serialised before the rule runs, so a refusal can be checked to leave the
    // state byte for byte unchanged.
    const std::string before = serializeState(s);
    RuleResult r = c.operate(s);
    if (c.refusal) {
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find(c.refusal), std::string::npos) << r.message;
        EXPECT_EQ(serializeState(s), before) << "a refused operation changed the state";
    } else {
        ASSERT_TRUE(r.ok) << r.message;
        // An empty string from validate means the accepted change left a consistent state.
        EXPECT_EQ(s.validate(), "");
        if (c.check) c.check(s);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleTest, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(Rules, CapacityTextsInKb) {
    // Binary units with an optional space: 1.5 × 1024 × 1024 = 1572864 and 2 × 1024³ = 2147483648.
    // Text with no number reads as 0.
    EXPECT_EQ(capacityKb("1.5 GB"), 1572864u);
    EXPECT_EQ(capacityKb("2 TB"), 2147483648u);
    EXPECT_EQ(capacityKb("512 KB"), 512u);
    EXPECT_EQ(capacityKb("10.0GB"), 10485760u);
    EXPECT_EQ(capacityKb("lots"), 0u);
}

}  // namespace
