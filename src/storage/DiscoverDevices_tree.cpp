// Replication trees of a volume and their topology patterns 1 to 5, and the
// 47-character device identity.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <set>
#include <utility>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "storage/Commands.h"

// Builds the replication tree of a volume by asking each volume for its RV partners in turn,
// counts each node's local and remote links, and sorts the tree's shape into patterns 1 to 5 with
// its source and target devices. getPatternTree runs getLDTreeInfo, whose recursive buildTree uses
// getLDSaa and getFromMVtoRVldInfo, then getPatternLDInfo, which reads the counts, may reorder
// children and fills a PatternLDInfo through writePatternLDInfo. g_ldTreeRoot names the root of
// the tree being built and is read by getFromMVtoRVldInfo to spot a pair that points back at the
// top. Node copies and moves re-point the children's Parent at the new node.
LDTreeInfo* g_ldTreeRoot = nullptr;

// ---- Node copies keep Parent pointing at the true parent ------------------------------

LDTreeInfo::LDTreeInfo(const LDTreeInfo& other)
    : PatternType(other.PatternType),
      Role(other.Role),
      LinkCount(other.LinkCount),
      LocalCount(other.LocalCount),
      RemoteCount(other.RemoteCount),
      LDN(other.LDN),
      LDName(other.LDName),
      Attribute(other.Attribute),
      WWN(other.WWN),
      SAA(other.SAA),
      SerialNumber(other.SerialNumber),
      ATGName(other.ATGName),
      RVRestriction(other.RVRestriction),
      LinkKind(other.LinkKind),
      Parent(other.Parent),
      pLDPairRVInfo(other.pLDPairRVInfo) {
    // The copied child vector's children still point at other; this re-points them at the copy,
    // while Parent stays other's parent.
    adoptChildren();
}

LDTreeInfo::LDTreeInfo(LDTreeInfo&& other) noexcept
    : PatternType(other.PatternType),
      Role(other.Role),
      LinkCount(other.LinkCount),
      LocalCount(other.LocalCount),
      RemoteCount(other.RemoteCount),
      LDN(std::move(other.LDN)),
      LDName(std::move(other.LDName)),
      Attribute(std::move(other.Attribute)),
      WWN(std::move(other.WWN)),
      SAA(std::move(other.SAA)),
      SerialNumber(std::move(other.SerialNumber)),
      ATGName(std::move(other.ATGName)),
      RVRestriction(other.RVRestriction),
      LinkKind(other.LinkKind),
      Parent(other.Parent),
      pLDPairRVInfo(std::move(other.pLDPairRVInfo)) {
    // Moving the vector keeps the children's addresses, but their Parent still names other until
    // it is reset here.
    adoptChildren();
}

// The root pointer never outlives the tree it names.
LDTreeInfo::~LDTreeInfo() {
    if (g_ldTreeRoot == this) g_ldTreeRoot = nullptr;
}

LDTreeInfo& LDTreeInfo::operator=(const LDTreeInfo& other) {
    if (this != &other) {
        // The copy constructor re-parents the children of a temporary, and the move assignment
        // then takes them over and re-parents them again to this node.
        LDTreeInfo copy(other);
        *this = std::move(copy);
    }
    return *this;
}

LDTreeInfo& LDTreeInfo::operator=(LDTreeInfo&& other) noexcept {
    if (this != &other) {
        PatternType = other.PatternType;
        Role = other.Role;
        LinkCount = other.LinkCount;
        LocalCount = other.LocalCount;
        RemoteCount = other.RemoteCount;
        LDN = std::move(other.LDN);
        LDName = std::move(other.LDName);
        Attribute = std::move(other.Attribute);
        WWN = std::move(other.WWN);
        SAA = std::move(other.SAA);
        SerialNumber = std::move(other.SerialNumber);
        ATGName = std::move(other.ATGName);
        RVRestriction = other.RVRestriction;
        LinkKind = other.LinkKind;
        Parent = other.Parent;
        pLDPairRVInfo = std::move(other.pLDPairRVInfo);
        // Move assignment of the vector hands over the same child nodes, whose Parent would
        // otherwise still name other.
        adoptChildren();
    }
    return *this;
}

void LDTreeInfo::adoptChildren() {
    // Only direct children are touched: each child's own copy or move constructor re-points its
    // children whenever the vector copies or moves it.
    for (LDTreeInfo& child : pLDPairRVInfo) child.Parent = this;
}

// ---- Tree building ----------------------------------------------------------------------------

namespace {

// Volumes already placed in the tree being built (a repeat means a loop).
std::set<std::string>& visitedNames() {
    // One set shared by every build; it is cleared only when a root build starts, so a subtree
    // build adds its names to the last root build's set.
    static std::set<std::string> names;
    return names;
}

int childCount(const LDTreeInfo& node) {
    // A non-root node's LinkCount includes its link to the parent, so one is taken off; the result
    // is clamped to 0..size. Example: non-root with LinkCount 3 and 2 children gives 2; a root
    // with LinkCount 2 and 3 children gives 2.
    const int n = node.Parent != nullptr ? node.LinkCount - 1 : node.LinkCount;
    const int have = static_cast<int>(node.pLDPairRVInfo.size());
    return n < 0 ? 0 : (n < have ? n : have);
}

int buildTree(LDTreeInfo& node, int depth);

int buildFailed(LDTreeInfo& node) {
    // Clears the node's children and counts and always returns 1, so each level of a failed
    // recursion clears its own node as the failure returns upward.
    SRA_TRACE("LD name (%s) get Tree is Error", node.LDName.c_str());
    freeLDTreeInfo(node);
    return 1;
}

int buildTree(LDTreeInfo& node, int depth) {
    if (node.LDName.empty()) {
        SRA_TRACE("LDName is NULL");
        return buildFailed(node);
    }
    const bool isRoot = node.Parent == nullptr;
    // Only a root build resets the tree, points g_ldTreeRoot at this node and restarts the visited
    // names with the root's own name.
    if (isRoot) {
        freeLDTreeInfo(node);
        g_ldTreeRoot = &node;
        node.LinkCount = 0;
        node.LocalCount = 0;
        node.RemoteCount = 0;
        node.LinkKind = 0;
        visitedNames().clear();
        visitedNames().insert(node.LDName);
        SRA_TRACE("Input PV is %s", node.LDName.c_str());
    }

    const int saa = getLDSaa(node);
    if (saa == 1) {
        SRA_TRACE("Call getLdSaa faild!");
        return buildFailed(node);
    }
    // A result of 2 makes a non-root volume a leaf RV counted as a remote link on both ends, with
    // no WWN and no partner query; for the root it is an error.
    if (saa == 2) {
        if (isRoot) {
            SRA_TRACE("PV is Error %s ", node.LDName.c_str());
            return buildFailed(node);
        }
        node.Role = ROLE_RV;
        node.Attribute = "RV";
        node.Parent->RemoteCount += 1;
        node.LinkCount += 1;
        node.RemoteCount += 1;
        return 0;
    }
    if (!node.SerialNumber.empty()) getWWN(node.SerialNumber, node.LDN, node.WWN);

    // Each non-root link is counted on both ends, local when the SAA matches the parent's and
    // remote otherwise, so a parent's LocalCount plus RemoteCount counts its built children and a
    // child's counts include its parent link.
    if (!isRoot) {
        node.LinkCount += 1;
        if (node.SAA != node.Parent->SAA) {
            node.LinkKind = LINK_REMOTE;
            node.RemoteCount += 1;
            node.Parent->RemoteCount += 1;
        } else {
            node.LinkKind = LINK_LOCAL;
            node.LocalCount += 1;
            node.Parent->LocalCount += 1;
        }
    }

    const int rvs = getFromMVtoRVldInfo(node, g_ldTreeRoot);
    // A 2 from the partner query ends this branch as a leaf RV without failing the build.
    if (rvs == 2) {
        node.Role = ROLE_RV;
        node.Attribute = "RV";
        return 0;
    }
    if (rvs == 1) {
        SRA_TRACE("call getFromMVtoRVldInfo error LD name (%s)", node.LDName.c_str());
        return buildFailed(node);
    }
    // The root keeps the Role it came with; getPatternLDInfo needs it to be ROLE_MV.
    if (!isRoot) {
        node.Role = ROLE_MVRV;
        node.Attribute = "MV/RV";
    }
    // The depth limit applies only to a node with partners, so a leaf at MAX_TREE_DEPTH is still
    // accepted; depth counts the root as 0.
    if (!node.pLDPairRVInfo.empty() && depth >= MAX_TREE_DEPTH) {
        SRA_TRACE("the replication tree of LD(%s) is deeper than %d levels",
                  g_ldTreeRoot->LDName.c_str(), MAX_TREE_DEPTH);
        return buildFailed(node);
    }

    const int children = childCount(node);
    for (int i = 0; i < children; ++i) {
        LDTreeInfo& child = node.pLDPairRVInfo[std::size_t(i)];
        // An empty child name ends the loop with success, leaving any later children in the vector
        // unbuilt.
        if (child.LDName.empty()) {
            SRA_TRACE("LD name (%s) RV count %d,but index %d LDname is NULL", node.LDName.c_str(),
                      children, i);
            return 0;
        }
        // A name already in the set means a loop or a volume reached by two paths, and the whole
        // tree is failed.
        if (!visitedNames().insert(child.LDName).second) {
            SRA_TRACE("LD(%s) is reached twice in the replication tree of LD(%s)",
                      child.LDName.c_str(), g_ldTreeRoot->LDName.c_str());
            return buildFailed(node);
        }
        child.Role = ROLE_RV;
        child.Attribute = "RV";
        // Parent must be set before the recursion, or buildTree would take the child for a new
        // root and reset the tree.
        child.Parent = &node;
        if (buildTree(child, depth + 1) != 0) {
            SRA_TRACE("LD name (%s) RV count %d, index %d get Tree is Error", node.LDName.c_str(),
                      children, i);
            SRA_TRACE("call getLDTreeInfo Error LDname:(%s)", child.LDName.c_str());
            return buildFailed(node);
        }
    }
    return 0;
}

}  // namespace

int getLDTreeInfo(LDTreeInfo& node) {
    FuncTrace t("getLDTreeInfo");
    int depth = 0;
    // Depth is counted from the node's ancestors, so a subtree build starts at its true level.
    for (const LDTreeInfo* p = node.Parent; p != nullptr; p = p->Parent) ++depth;
    int rc = 1;
    try {
        rc = buildTree(node, depth);
    } catch (const std::exception& e) {
        // Whatever was built is dropped; running out of memory is a system error.
        SRA_TRACE("an exception was raised while building the tree of LD(%s): %s",
                  node.LDName.c_str(), e.what());
        // Only an out-of-memory exception sets the system error code; any exception fails the
        // build and clears the node.
        if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) setErrorCode(ERR_SYSTEM);
        buildFailed(node);
        rc = 1;
    }
    if (rc != 0) {
        return t.fail();
    }
    return t.ok();
}

// Partner names are cut to LDNAME_LEN; a name equal to the root's is not added and marks the root
// LINK_LOOP_TO_ROOT. Example: partners A, B and the root give two children and LinkCount grows by
// 2. Query result 2 is passed on as 2, any other failure as 1.
int getFromMVtoRVldInfo(LDTreeInfo& node, LDTreeInfo* root) {
    if (root == nullptr) {
        SRA_TRACE("input PVLD is NULL");
        return 1;
    }
    std::vector<std::string> rvNames;
    int devRc = 0;
    const int rc = getRVNamesOfMV(node.LDName, rvNames, devRc);
    if (rc == 2) {
        SRA_TRACE(
            "in fromMVGetRV(), call Vekrc_queryEx() to get volume(%s)'s rv info failed. "
            "retcode is %d",
            node.LDName.c_str(), devRc);
        return 2;
    }
    if (rc != 0) {
        SRA_TRACE(
            "in fromMVGetRV(), call Vekrc_queryEx() to get volume(%s)'s rv info failed. "
            "devInfo.retcode is %d",
            node.LDName.c_str(), devRc);
        return 1;
    }
    std::vector<LDTreeInfo> children;
    for (const std::string& rvName : rvNames) {
        const std::string name = cutText(rvName, LDNAME_LEN);
        if (name == root->LDName) {
            root->LinkKind = LINK_LOOP_TO_ROOT;
            continue;
        }
        LDTreeInfo child;
        child.LDName = name;
        children.push_back(std::move(child));
    }
    // The root is cleared at the start of its build and new children are made empty, so no
    // partners leaves no children.
    if (children.empty()) return 0;
    node.pLDPairRVInfo = std::move(children);
    node.adoptChildren();
    node.LinkCount += static_cast<int>(node.pLDPairRVInfo.size());
    return 0;
}

int getRVCount(const LDTreeInfo* node) {
    if (node == nullptr || node->LDName.empty()) return 0;
    // The link to a named parent is not an RV, so it is taken off. Example: a node with a remote
    // link to its parent and one local child gives 1 + 1 - 1 = 1.
    int n = node->LocalCount + node->RemoteCount;
    if (node->Parent != nullptr && !node->Parent->LDName.empty()) n -= 1;
    return n;
}

void freeLDTreeInfo(LDTreeInfo& node) {
    // Names, role, SAA and pattern are kept; only the children and link counts are reset.
    node.pLDPairRVInfo.clear();
    node.LinkCount = 0;
    node.LocalCount = 0;
    node.RemoteCount = 0;
}

// Sixteen bytes printed as colon-separated upper-case hex pairs, 47 characters: four '0'
// characters, serial characters 7..10 and 12..15, then the first four LDN characters with a-f
// upper-cased; missing positions give 00. An empty serial or LDN leaves out unchanged.
std::string& getWWN(const std::string& serialNumber, const std::string& ldn, std::string& out) {
    if (serialNumber.empty() || ldn.empty()) {
        SRA_TRACE("Error: getWWN is fail");
        return out;
    }
    std::string number = cutText(ldn, LDN_LEN);
    for (char& c : number) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    unsigned char codes[16] = {'0', '0', '0', '0'};
    auto serialAt = [&](std::size_t i) -> unsigned char {
        return i < serialNumber.size() ? static_cast<unsigned char>(serialNumber[i]) : 0;
    };
    for (std::size_t k = 0; k < 4; ++k) {
        codes[4 + k] = serialAt(7 + k);
        codes[8 + k] = serialAt(12 + k);
        codes[12 + k] = k < number.size() ? static_cast<unsigned char>(number[k]) : 0;
    }
    std::string text;
    char hex[4];
    for (int i = 0; i < 16; ++i) {
        // Four bytes hold two hex digits, the colon and the terminator; the last byte has no
        // colon.
        std::snprintf(hex, sizeof hex, i < 15 ? "%02X:" : "%02X", unsigned(codes[i]));
        text += hex;
    }
    out = text;
    return out;
}

// ---- Classification
// -------------------------------------------------------------------------------

int writePatternLDInfo(const LDTreeInfo& root, PatternLDInfo& out, int index, int pattern) {
    // Source fields are always filled; for 1, 3 and 5 the target is the child at index, for 2 and
    // 4 it is the first grandchild under the first child whatever index is, and any other pattern
    // leaves the target fields as they were.
    if (root.pLDPairRVInfo.empty()) {
        SRA_TRACE("Error: LD1->pLDPairRVInfo Point is null,PVInfo Name is %s", root.LDName.c_str());
        return 1;
    }
    if (index < 0 || std::size_t(index) >= root.pLDPairRVInfo.size()) return 1;
    const LDTreeInfo& child = root.pLDPairRVInfo[std::size_t(index)];
    if (child.LDN.empty() || root.LDN.empty()) return 1;
    const LDTreeInfo* target = nullptr;
    if (pattern == 1 || pattern == 3 || pattern == 5) {
        target = &child;
    } else if (pattern == 2 || pattern == 4) {
        const LDTreeInfo& ld2 = root.pLDPairRVInfo[0];
        if (ld2.pLDPairRVInfo.empty()) {
            SRA_TRACE("Error: LD3 point is null");
            return 1;
        }
        target = &ld2.pLDPairRVInfo[0];
    }
    out.SourceLDN = root.LDN;
    out.SourceLDName = root.LDName;
    out.SourceWWN = root.WWN;
    out.SourceSAA = root.SAA;
    out.PatternType = pattern;
    if (target != nullptr) {
        out.TargetLDN = target->LDN;
        out.TargetLDName = target->LDName;
        out.TargetSAA = target->SAA;
        out.TargetRVRestriction = target->RVRestriction;
    }
    return 0;
}

namespace {

// The pair state of mv -> rv through a temporary chain: 0 with the RV's access.
int queryRVRestriction(const LDTreeInfo& mv, const LDTreeInfo& rv, uint8_t& restriction) {
    // A temporary MV to RV chain for getPairStatus; the RV's restriction is read back even when
    // the call fails.
    LDInfo pair;
    pair.LDName = mv.LDName;
    pair.RVInfo = std::make_unique<LDInfo>();
    pair.RVInfo->LDName = rv.LDName;
    const int rc = getPairStatus(pair);
    restriction = static_cast<uint8_t>(pair.RVInfo->RVRestriction);
    return rc;
}

bool hasCounts(const LDTreeInfo& node, int remote, int local) {
    return node.RemoteCount == remote && node.LocalCount == local;
}

}  // namespace

int getPatternLDInfo(LDTreeInfo& root, PatternLDInfo& out) {
    FuncTrace t("getPatternLDInfo");
    if (root.LDName.empty()) {
        SRA_TRACE("Error: LD1 Name is null");
        return t.fail();
    }
    if (root.Role != ROLE_MV) {
        SRA_TRACE("Error: Input LDInfo is not PV");
        return t.fail();
    }
    if (root.pLDPairRVInfo.empty()) {
        SRA_TRACE("Error: LD1->pLDPairRVInfo is null,PVInfo Name is %s", root.LDName.c_str());
        return t.fail();
    }
    // A pair whose RV is the top volume was left out of the tree; the shape
    // that is left would pass for a pattern it is not.
    if (root.LinkKind == LINK_LOOP_TO_ROOT) {
        SRA_TRACE(
            "Error: the replication of LD(%s) loops back to it, so it has no supported pattern",
            root.LDName.c_str());
        return t.fail();
    }
    std::vector<LDTreeInfo>& kids = root.pLDPairRVInfo;

    // One remote link: the first remote child whose only remote link is the one to the root
    // becomes the target, pattern 1 without an AT group, 5 with a journal group, 3 with another
    // group.
    if (root.RemoteCount == 1) {
        const int n = std::min<int>(getRVCount(&root), int(kids.size()));
        for (int i = 0; i < n; ++i) {
            LDTreeInfo& child = kids[std::size_t(i)];
            if (child.LinkKind != LINK_REMOTE || child.RemoteCount != 1) continue;
            uint8_t restriction = 0;
            if (queryRVRestriction(root, child, restriction) != 0) {
                SRA_TRACE("Error: getPairStatus() is failed");
                return t.fail();
            }
            child.RVRestriction = restriction;
            int pattern = 1;
            if (!root.ATGName.empty()) {
                int isJnl = 0;
                if (IsJnlATG(root.ATGName, isJnl) != 0) {
                    SRA_TRACE("Error: IsJnlATG() is failed");
                    return t.fail();
                }
                pattern = isJnl ? 5 : 3;
            }
            if (writePatternLDInfo(root, out, i, pattern) != 0) {
                SRA_TRACE("Error: writePatternLDInfo() is failed");
                return t.fail();
            }
            return t.ok();
        }
        return t.fail();  // an unsupported shape
    }
    if (root.RemoteCount != 0) return t.fail();
    int pattern = 0;
    // Two local children: the one that is a local leaf (no remote, one local) is moved to index 1
    // so index 0 holds the cascade checked below.
    if (root.LocalCount == 2 && kids.size() >= 2) {
        if (hasCounts(kids[0], 0, 1)) {
            std::swap(kids[0], kids[1]);
        } else if (!hasCounts(kids[1], 0, 1)) {
            return t.fail();
        }
        pattern = 4;
    } else if (root.LocalCount == 1) {
        pattern = 2;
    } else {
        return t.fail();
    }

    LDTreeInfo& ld2 = kids[0];
    // The cascade: the first child has its local link to the root and one remote link, the
    // grandchild that remote link and one local link, and the great-grandchild only its local
    // link.
    const bool cascade = hasCounts(ld2, 1, 1) && !ld2.pLDPairRVInfo.empty() &&
                         hasCounts(ld2.pLDPairRVInfo[0], 1, 1) &&
                         !ld2.pLDPairRVInfo[0].pLDPairRVInfo.empty() &&
                         hasCounts(ld2.pLDPairRVInfo[0].pLDPairRVInfo[0], 0, 1);
    if (!cascade) return t.fail();
    LDTreeInfo& ld3 = ld2.pLDPairRVInfo[0];
    uint8_t restriction = 0;
    // For patterns 2 and 4 a failed status query is only traced; the restriction read back is
    // stored anyway.
    if (queryRVRestriction(ld2, ld3, restriction) != 0)
        SRA_TRACE("Error: getPairStatus() is failed");
    ld3.RVRestriction = restriction;
    if (writePatternLDInfo(root, out, 0, pattern) != 0) {
        SRA_TRACE("Error: writePatternLDInfo() is failed");
        return t.fail();
    }
    return t.ok();
}

int getPatternTree(LDTreeInfo& root) {
    FuncTrace t("getPatternTree");
    if (getLDTreeInfo(root) != 0) {
        SRA_TRACE("Error: getLDTreeInfo() is failed");
        return t.fail();
    }
    // Only the pattern type of this result is kept; the target fields are not used here.
    PatternLDInfo scratch;
    if (getPatternLDInfo(root, scratch) != 0) {
        SRA_TRACE("Error: getPatternLDInfo() is failed");
        return t.fail();
    }
    const int pattern = scratch.PatternType;
    // The first remote child among the counted RVs is moved to index 0, so later code finds the
    // remote target first.
    if (pattern == 1 || pattern == 3 || pattern == 5) {
        std::vector<LDTreeInfo>& kids = root.pLDPairRVInfo;
        const int n = std::min<int>(getRVCount(&root), int(kids.size()));
        for (int i = 0; i < n; ++i) {
            if (kids[std::size_t(i)].LinkKind == LINK_REMOTE) {
                if (i != 0) std::swap(kids[0], kids[std::size_t(i)]);
                break;
            }
        }
    }
    root.PatternType = pattern;
    return t.ok();
}

// Gives 1 only for a value of exactly "true"; any other text, in any case, gives 0.
int isConfigFlagTrue(const std::string& path) { return getConfigValue(path) == "true" ? 1 : 0; }
