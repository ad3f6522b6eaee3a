// Device chains LD1 -> LD2 [-> LD3 -> LD4] built from a classified
// replication tree, shared by the source-side device readers.
#include <memory>

#include "storage/Commands.h"

namespace {

const LDTreeInfo* firstChild(const LDTreeInfo* node) {
    if (node == nullptr || node->pLDPairRVInfo.empty()) return nullptr;
    return &node->pLDPairRVInfo.front();
}

std::unique_ptr<LDInfo> linkOf(const LDTreeInfo& node) {
    auto link = std::make_unique<LDInfo>();
    link->LDN = node.LDN;
    link->LDName = node.LDName;
    link->PatternType = node.PatternType;
    return link;
}

}  // namespace

ChainResult buildLDChain(const LDTreeInfo& root, LDInfo& ld1, const std::string& arrayName) {
    const int pattern = root.PatternType;
    const bool single = pattern == 1 || pattern == 3 || pattern == 5;
    const bool cascade = pattern == 2 || pattern == 4;
    if (!single && !cascade) return ChainResult::NotAChainPattern;

    const LDTreeInfo* ld2 = firstChild(&root);
    if (ld2 == nullptr) return ChainResult::NoLD2;
    if (single) {
        ld1.RVInfo = linkOf(*ld2);
        ld1.PatternType = pattern;
        return ChainResult::Built;
    }
    const LDTreeInfo* ld3 = firstChild(ld2);
    if (ld3 == nullptr) return ChainResult::NoLD3;
    const LDTreeInfo* ld4 = firstChild(ld3);
    if (ld4 == nullptr) return ChainResult::NoLD4;

    // Built whole before it is hung on ld1, so a missing level leaves ld1 as it was.
    std::unique_ptr<LDInfo> chain = linkOf(*ld2);
    chain->ArrayName = arrayName;
    chain->RVInfo = linkOf(*ld3);
    chain->RVInfo->RVInfo = linkOf(*ld4);
    ld1.RVInfo = std::move(chain);
    ld1.PatternType = pattern;
    return ChainResult::Built;
}

LDInfo* chainLink(LDInfo& ld1, int level) {
    LDInfo* link = level >= 1 ? &ld1 : nullptr;
    for (int i = 1; link != nullptr && i < level; ++i) link = link->RVInfo.get();
    return link;
}

const LDInfo* chainLink(const LDInfo& ld1, int level) {
    return chainLink(const_cast<LDInfo&>(ld1), level);
}
