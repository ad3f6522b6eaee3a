// The device chain built from a classified tree: which links each pattern
// gets, what a missing level leaves behind, and the link lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/Commands.h"

namespace {

// A tree whose every node has one child, depth levels deep below the root.
LDTreeInfo cascadeTree(int pattern, int depth) {
    // Each level pushes one child and then moves node to the vector's last element. The next level
    // therefore lands in the copy held by the tree, not in the local child that goes out of scope.
    // With depth 3 the root ld1 carries ld2, which carries ld3, which carries ld4, and LDN runs
    // 0001 to 0004.
    LDTreeInfo root;
    root.LDName = "ld1";
    root.LDN = "0001";
    root.PatternType = pattern;
    LDTreeInfo* node = &root;
    for (int level = 2; level <= depth + 1; ++level) {
        LDTreeInfo child;
        child.LDName = "ld" + std::to_string(level);
        child.LDN = "000" + std::to_string(level);
        node->pLDPairRVInfo.push_back(child);
        node->adoptChildren();
        node = &node->pLDPairRVInfo.back();
    }
    return root;
}

// Starts at ld1's RVInfo, so ld1 itself is never listed. Each link prints as (LDN)LDName, with
// @ArrayName added only when an array name is set, e.g. (0002)ld2@Arr.
std::vector<std::string> chainNames(const LDInfo& ld1) {
    std::vector<std::string> names;
    for (const LDInfo* l = ld1.RVInfo.get(); l != nullptr; l = l->RVInfo.get())
        names.push_back("(" + l->LDN + ")" + l->LDName +
                        (l->ArrayName.empty() ? "" : "@" + l->ArrayName));
    return names;
}

// The expected chains show patterns 1, 3 and 5 taking one link and patterns 2 and 4 taking three,
// with only the second level carrying the array name. A tree too shallow for its pattern returns
// the code of the first missing level (NoLD2, NoLD3, NoLD4). Patterns 0 and 6 return
// NotAChainPattern.
TEST(DeviceChain, LinksByPatternAndMissingLevels) {
    struct Case {
        const char* name;
        int pattern;
        int depth;
        ChainResult result;
        std::vector<std::string> chain;
    } cases[] = {
        {"pattern 1 takes the remote replica only", 1, 3, ChainResult::Built, {"(0002)ld2"}},
        {"pattern 3", 3, 1, ChainResult::Built, {"(0002)ld2"}},
        {"pattern 5", 5, 1, ChainResult::Built, {"(0002)ld2"}},
        {"pattern 2 takes three levels, LD2 names the array",
         2,
         3,
         ChainResult::Built,
         {"(0002)ld2@Arr", "(0003)ld3", "(0004)ld4"}},
        {"pattern 4 ignores deeper levels",
         4,
         4,
         ChainResult::Built,
         {"(0002)ld2@Arr", "(0003)ld3", "(0004)ld4"}},
        {"pattern 1 without a child", 1, 0, ChainResult::NoLD2, {"(0009)old"}},
        {"pattern 2 without LD2", 2, 0, ChainResult::NoLD2, {"(0009)old"}},
        {"pattern 2 without LD3", 2, 1, ChainResult::NoLD3, {"(0009)old"}},
        {"pattern 4 without LD4", 4, 2, ChainResult::NoLD4, {"(0009)old"}},
        {"unclassified", 0, 3, ChainResult::NotAChainPattern, {"(0009)old"}},
        {"no such pattern", 6, 3, ChainResult::NotAChainPattern, {"(0009)old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LDTreeInfo root = cascadeTree(c.pattern, c.depth);
        LDInfo ld1;
        ld1.LDName = "dev";
        ld1.PatternType = 0;
        ld1.RVInfo = std::make_unique<LDInfo>();  // an earlier chain: replaced only on success
        ld1.RVInfo->LDN = "0009";
        ld1.RVInfo->LDName = "old";
        EXPECT_EQ(buildLDChain(root, ld1, "Arr"), c.result);
        EXPECT_EQ(chainNames(ld1), c.chain);
        // PatternType follows the tree's pattern only on success, since every case starts from 0.
        EXPECT_EQ(ld1.PatternType, c.result == ChainResult::Built ? c.pattern : 0);
        // The device's own name is untouched whatever the result.
        EXPECT_EQ(ld1.LDName, "dev");
    }
}

// chainLink counts ld1 itself as link 1. A three-level chain therefore has links 1 to 4, and 0 or
// 5 give null. The const overload reaches the same links.
TEST(DeviceChain, LinkLookupStopsAtTheEnd) {
    const LDTreeInfo root = cascadeTree(2, 3);
    LDInfo ld1;
    ASSERT_EQ(buildLDChain(root, ld1, "Arr"), ChainResult::Built);
    EXPECT_EQ(chainLink(ld1, 1), &ld1);
    ASSERT_NE(chainLink(ld1, 4), nullptr);
    EXPECT_EQ(chainLink(ld1, 4)->LDName, "ld4");
    EXPECT_EQ(chainLink(ld1, 5), nullptr);
    EXPECT_EQ(chainLink(ld1, 0), nullptr);
    const LDInfo& constLd1 = ld1;
    EXPECT_EQ(chainLink(constLd1, 3)->LDName, "ld3");
}

}  // namespace
