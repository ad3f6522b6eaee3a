// Replication trees built from pair queries, and their classification into
// topology patterns 1 to 5, over topologies of an in-process library.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "storage/Commands.h"
#include "storage_fixture.h"

namespace {

using storagefake::StorageTest;

// A volume the fake library holds: its name and the letter of the array it sits on. Volumes on the
// same array as "p" (letter 'A') count as local RVs of their MV, and those on another letter count
// as remote.
struct Vol {
    const char* name;
    char array;
};
// One MV to RV pair, given by volume names.
struct Link {
    const char* mv;
    const char* rv;
};

// One row of the classification table: a volume topology in the fake library and what each step of
// the build and classification is expected to give for it.
struct TopologyCase {
    const char* what;
    // install numbers the volumes from 1 in this order, so the PV "p" always gets LDN 1, which is
    // why SourceLDN is expected as "0001".
    std::vector<Vol> vols;             // the first one is the PV
    // The answer order matters: in the "two local RVs" row the remote RV comes third, yet chain
    // expects it at child 0 after getPatternTree.
    std::vector<Link> pairs;           // in the library's answer order
    // Names given to the library as outside and never declared as volumes, as in the "far" rows.
    std::vector<const char*> outside;  // managed by another server
    const char* atg;                   // ATGName on the root
    // 0 or 1; on 1 the rest of the row is not checked, only the counts, node count, link kind and
    // parent pointers after the failed build.
    int treeRc;                        // getLDTreeInfo
    // nodes counts the root too; for "p -> l1, p -> r, r -> rl" that is 4.
    int rootLocal, rootRemote, nodes;  // counts after the build
    // On 1 the classification must leave its output untouched, and getPatternTree on a fresh root
    // must also fail.
    int patternRc;                     // getPatternLDInfo
    int pattern;
    const char* target;
    // Names met by following child 0 from the root of the tree getPatternTree builds, one level
    // per name.
    std::vector<const char*> chain;  // child-0 names after getPatternTree
    // The LinkKind expected on the root itself: 0, or LINK_LOOP_TO_ROOT where a pair leads back to
    // "p".
    int rootLinkKind;
};

// Built once on first call and shared. Other tests pick rows by index (0, 2, 3, 6, 16), so
// inserting or reordering rows changes what those tests exercise.
const std::vector<TopologyCase>& topologyCases() {
    static const std::vector<TopologyCase> cases = {
        {"pattern 1: one remote RV",
         {{"p", 'A'}, {"r", 'B'}},
         {{"p", "r"}},
         {},
         "",
         0,
         0,
         1,
         2,
         0,
         1,
         "r",
         {"r"},
         0},
        {"pattern 1: two local RVs beside the remote one, remote moved to child 0",
         {{"p", 'A'}, {"l1", 'A'}, {"l2", 'A'}, {"r", 'B'}},
         {{"p", "l1"}, {"p", "l2"}, {"p", "r"}},
         {},
         "",
         0,
         2,
         1,
         4,
         0,
         1,
         "r",
         {"r"},
         0},
        {"pattern 1: the remote RV has a local RV of its own",
         {{"p", 'A'}, {"l1", 'A'}, {"r", 'B'}, {"rl", 'B'}},
         {{"p", "l1"}, {"p", "r"}, {"r", "rl"}},
         {},
         "",
         0,
         1,
         1,
         4,
         0,
         1,
         "r",
         {"r", "rl"},
         0},
        {"pattern 3: AT group without journal",
         {{"p", 'A'}, {"r", 'B'}},
         {{"p", "r"}},
         {},
         "G",
         0,
         0,
         1,
         2,
         0,
         3,
         "r",
         {"r"},
         0},
        {"pattern 5: journal AT group",
         {{"p", 'A'}, {"r", 'B'}},
         {{"p", "r"}},
         {},
         "J",
         0,
         0,
         1,
         2,
         0,
         5,
         "r",
         {"r"},
         0},
        {"pattern 2: cascade",
         {{"p", 'A'}, {"l2", 'A'}, {"l3", 'B'}, {"l4", 'B'}},
         {{"p", "l2"}, {"l2", "l3"}, {"l3", "l4"}},
         {},
         "",
         0,
         1,
         0,
         4,
         0,
         2,
         "l3",
         {"l2", "l3", "l4"},
         0},
        {"pattern 4: the extra local RV first is swapped behind",
         {{"p", 'A'}, {"x", 'A'}, {"l2", 'A'}, {"l3", 'B'}, {"l4", 'B'}},
         {{"p", "x"}, {"p", "l2"}, {"l2", "l3"}, {"l3", "l4"}},
         {},
         "",
         0,
         2,
         0,
         5,
         0,
         4,
         "l3",
         {"l2", "l3", "l4"},
         0},
        {"pattern 4: the extra local RV second",
         {{"p", 'A'}, {"l2", 'A'}, {"x", 'A'}, {"l3", 'B'}, {"l4", 'B'}},
         {{"p", "l2"}, {"p", "x"}, {"l2", "l3"}, {"l3", "l4"}},
         {},
         "",
         0,
         2,
         0,
         5,
         0,
         4,
         "l3",
         {"l2", "l3", "l4"},
         0},
        {"unsupported: two remote RVs",
         {{"p", 'A'}, {"r1", 'B'}, {"r2", 'C'}},
         {{"p", "r1"}, {"p", "r2"}},
         {},
         "",
         0,
         0,
         2,
         3,
         1,
         0,
         nullptr,
         {},
         0},
        {"unsupported: the remote RV has its own remote RV",
         {{"p", 'A'}, {"r", 'B'}, {"rr", 'C'}},
         {{"p", "r"}, {"r", "rr"}},
         {},
         "",
         0,
         0,
         1,
         3,
         1,
         0,
         nullptr,
         {},
         0},
        {"unsupported: LD4 of the cascade has a further RV",
         {{"p", 'A'}, {"l2", 'A'}, {"l3", 'B'}, {"l4", 'B'}, {"l5", 'B'}},
         {{"p", "l2"}, {"l2", "l3"}, {"l3", "l4"}, {"l4", "l5"}},
         {},
         "",
         0,
         1,
         0,
         5,
         1,
         0,
         nullptr,
         {},
         0},
        {"unsupported: LD2 of the cascade has a second local RV",
         {{"p", 'A'}, {"l2", 'A'}, {"l3", 'B'}, {"l4", 'B'}, {"y", 'A'}},
         {{"p", "l2"}, {"l2", "l3"}, {"l2", "y"}, {"l3", "l4"}},
         {},
         "",
         0,
         1,
         0,
         5,
         1,
         0,
         nullptr,
         {},
         0},
        {"unsupported: a local RV alone",
         {{"p", 'A'}, {"l", 'A'}},
         {{"p", "l"}},
         {},
         "",
         0,
         1,
         0,
         2,
         1,
         0,
         nullptr,
         {},
         0},
        {"unsupported: three local RVs",
         {{"p", 'A'}, {"a", 'A'}, {"b", 'A'}, {"c", 'A'}},
         {{"p", "a"}, {"p", "b"}, {"p", "c"}},
         {},
         "",
         0,
         3,
         0,
         4,
         1,
         0,
         nullptr,
         {},
         0},
        {"unsupported: a remote RV managed outside never qualifies",
         {{"p", 'A'}},
         {{"p", "far"}},
         {"far"},
         "",
         0,
         0,
         1,
         2,
         1,
         0,
         nullptr,
         {},
         0},
        {"unsupported: a remote RV beside one managed outside",
         {{"p", 'A'}, {"r", 'B'}},
         {{"p", "far"}, {"p", "r"}},
         {"far"},
         "",
         0,
         0,
         2,
         3,
         1,
         0,
         nullptr,
         {},
         0},
        {"a loop back to the top volume is left out, marked and refused",
         {{"p", 'A'}, {"r", 'B'}},
         {{"p", "r"}, {"r", "p"}},
         {},
         "",
         0,
         0,
         1,
         2,
         1,
         0,
         nullptr,
         {},
         LINK_LOOP_TO_ROOT},
        {"a PV without RV is no PV after the build",
         {{"p", 'A'}},
         {},
         {},
         "",
         0,
         0,
         0,
         1,
         1,
         0,
         nullptr,
         {},
         0},
        {"a loop below the top volume fails the build",
         {{"p", 'A'}, {"a", 'B'}, {"b", 'B'}},
         {{"p", "a"}, {"a", "b"}, {"b", "a"}},
         {},
         "",
         1,
         0,
         0,
         1,
         1,
         0,
         nullptr,
         {},
         0},
        {"a PV managed outside fails the build",
         {},
         {},
         {"p"},
         "",
         1,
         0,
         0,
         1,
         1,
         0,
         nullptr,
         {},
         0},
        {"a loop through the remote RV's local RV is refused, not taken for pattern 1",
         {{"p", 'A'}, {"r", 'B'}, {"rl", 'B'}},
         {{"p", "r"}, {"r", "rl"}, {"rl", "p"}},
         {},
         "",
         0,
         0,
         1,
         3,
         1,
         0,
         nullptr,
         {},
         LINK_LOOP_TO_ROOT},
    };
    return cases;
}

// Counts a node and all nodes below it by recursion over pLDPairRVInfo.
int countNodes(const LDTreeInfo& node) {
    int n = 1;
    for (const LDTreeInfo& c : node.pLDPairRVInfo) n += countNodes(c);
    return n;
}

// Checks that each child's Parent holds the address of the node that actually contains it. A
// Parent copied verbatim from another tree would point into that other tree and fail here.
void expectTrueParents(const LDTreeInfo& node) {
    for (const LDTreeInfo& c : node.pLDPairRVInfo) {
        EXPECT_EQ(c.Parent, &node) << c.LDName;
        expectTrueParents(c);
    }
}

// Fixture that loads one TopologyCase into the fake library and gives each build a fresh PV root.
class Topology : public StorageTest {
protected:
    // The library is replaced by an empty one before each row, so no volume or pair leaks from the
    // previous row. The canned Vekrc_query answers serve the two AT group names the rows use: "G"
    // reports a sync copy mode, and "J" reports a concentrator and distributor with journal
    // volumes, matching the pattern 3 and pattern 5 rows.
    void install(const TopologyCase& c) {
        lib = storagefake::FakeLibrary{};
        uint32_t ldn = 1;
        for (const Vol& v : c.vols) lib.volume(v.name, v.array, ldn++);
        for (const Link& l : c.pairs) lib.pair(l.mv, l.rv);
        for (const char* o : c.outside) lib.outside.push_back(o);
        resetTools();
        tool({"Vekrc_query", "-atg", "G", "-iopath", "manager"}, "ATG: G\n  Copy Mode : sync\n\n");
        tool({"Vekrc_query", "-atg", "J", "-iopath", "manager"},
             "ATG: J\n  Concentrator:\n    JNL-BUF Capacity : 1024KB\n    JBV Name : jv01\n"
             "  Distributor:\n    JNL-BUF Capacity : 1024KB\n    JBV Name : jv11\n\n");
    }
    // Static and returned by value, so each call yields a root with no children or counts. The
    // ATGName comes from the row, and an empty string means no group.
    static LDTreeInfo pvRoot(const TopologyCase& c) {
        LDTreeInfo root;
        root.LDName = "p";
        root.Role = ROLE_MV;
        root.Attribute = "MV";
        root.ATGName = c.atg;
        root.SerialNumber = "0000000123456701";
        return root;
    }
};

// Runs every row through getLDTreeInfo, then getPatternLDInfo, then getPatternTree on a second
// fresh root. Parent pointers are rechecked after each step that may reorder children.
TEST_F(Topology, ClassificationOfEveryShape) {
    for (const TopologyCase& c : topologyCases()) {
        SCOPED_TRACE(c.what);
        install(c);
        LDTreeInfo root = pvRoot(c);
        ASSERT_EQ(getLDTreeInfo(root), c.treeRc);
        EXPECT_EQ(root.LocalCount, c.rootLocal);
        EXPECT_EQ(root.RemoteCount, c.rootRemote);
        EXPECT_EQ(countNodes(root), c.nodes);
        EXPECT_EQ(root.LinkKind, c.rootLinkKind);
        expectTrueParents(root);
        if (c.treeRc != 0) continue;
        // Checked only for a built tree: the RV count of the root must equal its local plus remote
        // counts, e.g. 2 + 1 = 3 for the "two local RVs" row.
        EXPECT_EQ(getRVCount(&root), c.rootLocal + c.rootRemote);

        PatternLDInfo out;
        // Preset so that a refused classification can be shown to write nothing to the target
        // name.
        out.TargetLDName = "untouched";
        ASSERT_EQ(getPatternLDInfo(root, out), c.patternRc);
        expectTrueParents(root);
        if (c.patternRc != 0) {
            EXPECT_EQ(out.TargetLDName, "untouched");
            EXPECT_EQ(out.PatternType, 0);
            // getPatternTree refuses what the classification refuses.
            LDTreeInfo again = pvRoot(c);
            EXPECT_EQ(getPatternTree(again), 1);
            EXPECT_EQ(again.PatternType, 0);
            continue;
        }
        EXPECT_EQ(out.PatternType, c.pattern);
        EXPECT_EQ(out.SourceLDName, "p");
        EXPECT_EQ(out.SourceLDN, "0001");
        EXPECT_EQ(out.SourceSAA, storagefake::saaOf('A'));
        // The WWN strings are expected to be 47 characters long.
        EXPECT_EQ(out.SourceWWN.size(), 47u);
        EXPECT_EQ(out.TargetLDName, c.target);
        EXPECT_EQ(out.TargetSAA, storagefake::saaOf('B'));
        EXPECT_EQ(out.TargetRVRestriction, RV_ACCESS_RO);

        // getPatternTree rebuilds the same tree and orders the chain.
        LDTreeInfo again = pvRoot(c);
        ASSERT_EQ(getPatternTree(again), 0);
        EXPECT_EQ(again.PatternType, c.pattern);
        // Walks down child 0 only, so any extra local RV must have been moved behind the chain;
        // the pattern 4 rows check this.
        const LDTreeInfo* node = &again;
        for (const char* name : c.chain) {
            ASSERT_FALSE(node->pLDPairRVInfo.empty()) << name;
            node = &node->pLDPairRVInfo[0];
            EXPECT_EQ(node->LDName, name);
        }
        expectTrueParents(again);
    }
}

// Row 2 gives one node of each role: l1 is a plain local RV, and r is both the RV of p and the MV
// of rl.
TEST_F(Topology, RolesAndLinkKindsOfTheNodes) {
    install(topologyCases()[2]);  // p -> l1 (local), p -> r (remote), r -> rl
    LDTreeInfo root = pvRoot(topologyCases()[2]);
    ASSERT_EQ(getLDTreeInfo(root), 0);
    ASSERT_EQ(root.pLDPairRVInfo.size(), 2u);
    const LDTreeInfo& l1 = root.pLDPairRVInfo[0];
    const LDTreeInfo& r = root.pLDPairRVInfo[1];
    EXPECT_EQ(l1.LinkKind, LINK_LOCAL);
    EXPECT_EQ(l1.Role, ROLE_RV);
    EXPECT_EQ(l1.Attribute, "RV");
    EXPECT_EQ(r.LinkKind, LINK_REMOTE);
    EXPECT_EQ(r.Role, ROLE_MVRV);
    EXPECT_EQ(r.Attribute, "MV/RV");
    // r takes part in two pairs, p -> r and r -> rl, so it counts two links while having only one
    // RV of its own.
    EXPECT_EQ(r.LinkCount, 2);
    EXPECT_EQ(getRVCount(&r), 1);
    EXPECT_EQ(root.Role, ROLE_MV);
    EXPECT_EQ(root.LinkCount, 2);
    EXPECT_EQ(root.WWN.size(), 47u);
    // After a successful build the global tree root names this root object.
    EXPECT_EQ(g_ldTreeRoot, &root);
}

// Builds the looping row, then removes the last pair (r -> p) from the library and rebuilds the
// same object. The loop mark and the counts must come from the second build alone.
TEST_F(Topology, RebuildingARootStartsAfreshAndFreeReleases) {
    install(topologyCases()[16]);  // p -> r -> p
    LDTreeInfo root = pvRoot(topologyCases()[16]);
    ASSERT_EQ(getLDTreeInfo(root), 0);
    EXPECT_EQ(root.LinkKind, LINK_LOOP_TO_ROOT);
    // The loop is gone on the second build: counts and the mark start afresh.
    lib.pairs.pop_back();
    ASSERT_EQ(getLDTreeInfo(root), 0);
    EXPECT_EQ(root.LinkKind, 0);
    EXPECT_EQ(root.RemoteCount, 1);
    EXPECT_EQ(root.LinkCount, 1);
    EXPECT_EQ(countNodes(root), 2);
    // Freeing drops the children and zeroes the counts but keeps the root's own identity, such as
    // its name.
    freeLDTreeInfo(root);
    EXPECT_TRUE(root.pLDPairRVInfo.empty());
    EXPECT_EQ(root.LinkCount + root.LocalCount + root.RemoteCount, 0);
    EXPECT_EQ(root.LDName, "p");
}

// A straight chain of 30 local RVs, each the MV of the next, which is deeper than the build
// accepts. The failure must leave the root with no partial tree.
TEST_F(Topology, ADeepChainStopsAtTheDepthBound) {
    lib.volume("p", 'A', 1);
    std::string mv = "p";
    for (int i = 0; i < 30; ++i) {
        const std::string rv = "n" + std::to_string(i);
        lib.volume(rv, 'A', uint32_t(i + 2));
        lib.pair(mv, rv);
        mv = rv;
    }
    LDTreeInfo root;
    root.LDName = "p";
    root.Role = ROLE_MV;
    EXPECT_EQ(getLDTreeInfo(root), 1);
    EXPECT_TRUE(root.pLDPairRVInfo.empty());
    EXPECT_NE(traceText().find("deeper than 16 levels"), std::string::npos);
}

// Pattern 4 tree of five nodes (p, x, l2, l3, l4) copied, stored in a growing vector and moved.
// Each of these must re-point Parent at the new nodes.
TEST_F(Topology, CopiedAndMovedTreesKeepTrueParents) {
    install(topologyCases()[6]);  // pattern 4
    LDTreeInfo root = pvRoot(topologyCases()[6]);
    ASSERT_EQ(getLDTreeInfo(root), 0);
    LDTreeInfo copy = root;
    expectTrueParents(copy);
    std::vector<LDTreeInfo> list;
    // Twenty push_backs make the vector reallocate, so the copies are moved again after they were
    // made.
    for (int i = 0; i < 20; ++i) list.push_back(copy);  // reallocations move the nodes
    for (const LDTreeInfo& n : list) expectTrueParents(n);
    LDTreeInfo moved = std::move(copy);
    expectTrueParents(moved);
    EXPECT_EQ(countNodes(moved), 5);
}

// Three ways a root can fail to be a built PV: no name, a role other than MV, and an MV with no
// children.
TEST_F(Topology, ClassificationRefusesWhatIsNoBuiltPv) {
    LDTreeInfo root;
    PatternLDInfo out;
    EXPECT_EQ(getPatternLDInfo(root, out), 1);  // no name
    root.LDName = "p";
    root.Role = ROLE_RV;
    EXPECT_EQ(getPatternLDInfo(root, out), 1);  // not a PV
    root.Role = ROLE_MV;
    EXPECT_EQ(getPatternLDInfo(root, out), 1);  // no children
    EXPECT_NE(traceText().find("Error: Input LDInfo is not PV"), std::string::npos);
}

// The tree still builds, since the build does not depend on the group query. Only the
// classification fails, and the failed query is recorded as ERR_VEKRC.
TEST_F(Topology, AFailedJournalQueryFailsPatternThreeOrFive) {
    install(topologyCases()[3]);
    resetTools();  // the group query fails
    tool({"Vekrc_query", "-atg", "G", "-iopath", "manager"}, "Vekrc_query: no answer\n", 1);
    tool({"Vekrc_query", "-atg", "J", "-iopath", "manager"}, "Vekrc_query: no answer\n", 1);
    LDTreeInfo root = pvRoot(topologyCases()[3]);
    ASSERT_EQ(getLDTreeInfo(root), 0);
    PatternLDInfo out;
    EXPECT_EQ(getPatternLDInfo(root, out), 1);
    EXPECT_EQ(g_errorCode, ERR_VEKRC);
}

// A first build succeeds, then the pair query throws. The rebuild must fail without letting the
// exception out, discard the earlier tree, zero the counts and record ERR_SYSTEM.
TEST_F(Topology, AnExceptionWhileBuildingFailsAndReleasesTheTree) {
    install(topologyCases()[0]);
    LDTreeInfo root = pvRoot(topologyCases()[0]);
    ASSERT_EQ(getLDTreeInfo(root), 0);
    ASSERT_FALSE(root.pLDPairRVInfo.empty());
    MirrorApi api = mirrorApi();
    api.queryEx = [](mirror::Vekrc_dev*, mirror::PairQueryResult*, int) -> int {
        throw std::bad_alloc();
    };
    setMirrorApi(api);
    EXPECT_EQ(getLDTreeInfo(root), 1);
    EXPECT_TRUE(root.pLDPairRVInfo.empty());
    EXPECT_EQ(root.LinkCount + root.LocalCount + root.RemoteCount, 0);
    EXPECT_EQ(g_errorCode, ERR_SYSTEM);
    EXPECT_NE(traceText().find("LD name (p) get Tree is Error"), std::string::npos);
}

// The library is asked while g_ldTreeRoot names the root being built; the
// pointer goes when that root does (built, failed or thrown), never dangling.
const LDTreeInfo* g_expectedRoot = nullptr;
// Library queries made while the global root named the root under test.
int g_rootSeen = 0;
// Library queries made while it named anything else, including null.
int g_rootWrong = 0;
// Query hook that sorts each call into one of the two counters and then answers as the fake
// library would.
int recordingQueryEx(mirror::Vekrc_dev* dev, mirror::PairQueryResult* result, int flags) {
    // The conditional picks which counter is incremented.
    ++(g_ldTreeRoot == g_expectedRoot ? g_rootSeen : g_rootWrong);
    return storagefake::fakeQueryEx(dev, result, flags);
}

// For every row, the root lives in its own block, so leaving the block destroys it and the global
// root must be null afterwards, whether the build worked or failed.
TEST_F(Topology, RootPointerGoesWithTheRoot) {
    int seen = 0;
    for (const TopologyCase& c : topologyCases()) {
        SCOPED_TRACE(c.what);
        install(c);
        MirrorApi api = mirrorApi();
        api.queryEx = recordingQueryEx;
        setMirrorApi(api);
        {
            LDTreeInfo root = pvRoot(c);
            g_expectedRoot = &root;
            g_rootSeen = g_rootWrong = 0;
            EXPECT_EQ(getLDTreeInfo(root), c.treeRc);
            // Every query during the build must have seen this root as the global root.
            EXPECT_EQ(g_rootWrong, 0);
            { LDTreeInfo copy = root; }  // a copy going away leaves it alone
            // Checked only when the build succeeded; on failure both sides are the same value, so
            // nothing is tested.
            EXPECT_EQ(g_ldTreeRoot, c.treeRc == 0 ? &root : g_ldTreeRoot);
            seen += g_rootSeen;
        }
        EXPECT_EQ(g_ldTreeRoot, nullptr);
    }
    // Proves the hook ran at all, so the zero wrong-count above is meaningful.
    EXPECT_GT(seen, 0);

    // Same rule when the build ends in an exception: the global root must not be left pointing at
    // the destroyed root.
    MirrorApi api = mirrorApi();
    api.queryEx = [](mirror::Vekrc_dev*, mirror::PairQueryResult*, int) -> int {
        throw std::bad_alloc();
    };
    setMirrorApi(api);
    {
        LDTreeInfo root = pvRoot(topologyCases()[0]);
        EXPECT_EQ(getLDTreeInfo(root), 1);
    }
    EXPECT_EQ(g_ldTreeRoot, nullptr);
    // Clears the expected root so no later use of the hook compares against an address that no
    // longer exists.
    g_expectedRoot = nullptr;
}

// Only the case of a missing configuration is covered here: the pattern-4 switch then reads as not
// set.
TEST(ConfigFlag, OnlyExactTrue) {
    // Without a configuration document every value reads as empty.
    EXPECT_EQ(isConfigFlagTrue(PATTERN4_CONFIG_PATH), 0);
}

}  // namespace
