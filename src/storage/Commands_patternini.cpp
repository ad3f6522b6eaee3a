// Chain store: pattern.ini in the trace folder records each reported
// pattern-2 chain (PV, its local RV, the remote RV, the remote RV's local RV)
// under the name of the remote RV, so that a later reverse can rebuild the
// chain that the arrays no longer report as one tree.
#include <memory>
#include <unordered_map>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "storage/Commands.h"
#include "storage/Commands_internal.h"

namespace {

const char* const kPatternIniName = "pattern.ini";
constexpr int kPattern2 = 2;

std::string patternIniPath() { return platform::joinPath(getLogDir(), kPatternIniName); }

std::string levelKey(int level) { return "LD" + std::to_string(level); }

// The device identifier "(LDN)LDName" of a node; empty when the node lacks
// either part (such a value could not be read back).
std::string chainValue(const LDTreeInfo& node) {
    if (node.LDN.empty() || node.LDName.empty()) return std::string();
    return "(" + node.LDN + ")" + node.LDName;
}

// pattern.ini is read once into an index by section name, and read again only
// when the file changed since or this process wrote it: a reverse run looks a
// chain up for every device. A change is told by the file's inode (writers
// replace the file by a rename), size and modification time; anything but a
// regular file is read again every time.
struct ChainIndex {
    std::string path;
    bool loaded = false;
    platform::EntryInfo entry;
    bool usable = true;  // false: the file exists but cannot be read whole
    std::unordered_map<std::string, std::vector<std::string>> levels;  // folded name -> LD1..LD4
};

bool sameEntry(const platform::EntryInfo& a, const platform::EntryInfo& b) {
    if (!a.exists || !b.exists) return !a.exists && !b.exists;
    return a.regular && b.regular && a.inode == b.inode && a.size == b.size && a.mtime == b.mtime;
}

ChainIndex& chainIndex() {
    static ChainIndex index;
    return index;
}

// Section names compare without regard to ASCII letter case, as in the file.
std::string foldedName(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

const ChainIndex& currentChainIndex() {
    ChainIndex& index = chainIndex();
    const std::string path = patternIniPath();
    const platform::EntryInfo entry = platform::entryInfo(path);
    if (index.loaded && index.path == path && sameEntry(index.entry, entry)) return index;
    index = ChainIndex{};
    index.path = path;
    index.loaded = true;
    index.entry = entry;
    platform::IniFile ini;
    // A damaged file holds no chain that can be trusted, not even a whole-looking one.
    index.usable = loadWorkFile(path, ini);
    for (const std::string& section : ini.sectionNames()) {
        std::vector<std::string>& values = index.levels[foldedName(section)];
        for (int level = 1; level <= PATTERN_CHAIN_LEVELS; ++level)
            values.push_back(ini.get(section, levelKey(level)));
    }
    return index;
}

void forgetChainIndex() { chainIndex() = ChainIndex{}; }

}  // namespace

int saveLDinfotoini(int level, const std::string& section, const LDTreeInfo& node,
                    const std::string& iniPath) {
    FuncTrace t("saveLDinfotoini");
    if (node.LDName.empty() || section.empty()) {
        SRA_TRACE("LDname or LDKeyName is NULL");
        return t.fail();
    }
    if (iniPath.empty()) {
        SRA_TRACE("ini Path Name is NULL");
        return t.fail();
    }
    if (level < 1) {
        SRA_TRACE("input index is %d", level);
        return t.fail();
    }
    const std::string value = chainValue(node);
    forgetChainIndex();
    platform::IniRefusal refusal;
    if (value.empty() || !platform::iniWrite(iniPath, section, levelKey(level), value, &refusal)) {
        if (!value.empty()) traceRefusedRewrite(iniPath, refusal);
        SRA_TRACE("saveLDinfotoini LDinfo is %s error end", value.c_str());
        return t.fail();
    }
    return t.ok();
}

int saveLDinfo(const std::string& ldName) {
    FuncTrace t("saveLDinfo");
    if (ldName.empty()) {
        SRA_TRACE("input LD name is Error");
        SRA_TRACE("saveLDinfo error end");
        return t.fail();
    }

    LDTreeInfo node;
    node.LDName = ldName;
    LDTreeInfo root;
    const int pvResult = findPV(node, root);
    if (pvResult == 1) {
        SRA_TRACE("findPV() is failed");
        SRA_TRACE("saveLDinfo error end");
        return t.fail();
    }
    if (pvResult == 2) {
        // The chain leaves this server's reach: it cannot be recorded whole.
        SRA_TRACE("The PV of LD(%s) is managed outside, so not saveLDinfo", ldName.c_str());
        freeLDTreeInfo(root);
        return t.normal(2);
    }
    if (getPatternTree(root) != 0) {
        SRA_TRACE("get ld(%s) Pattern info failed", ldName.c_str());
        freeLDTreeInfo(root);
        SRA_TRACE("saveLDinfo error end");
        return t.fail();
    }
    if (root.PatternType != kPattern2) {
        SRA_TRACE("The Pattern of LD(%s) is %d, not PATTERN_2, so not saveLDinfo", ldName.c_str(),
                  root.PatternType);
        freeLDTreeInfo(root);
        return t.normal(2);
    }

    // Levels 1 to 4: the root, then each time the first child.
    std::vector<const LDTreeInfo*> chain;
    const LDTreeInfo* current = &root;
    for (int index = 0; index < PATTERN_CHAIN_LEVELS; ++index) {
        if (current == nullptr || current->LDName.empty()) {
            SRA_TRACE("Get %s Rv is NULL,Index =%d", ldName.c_str(), index);
            break;
        }
        chain.push_back(current);
        current = current->pLDPairRVInfo.empty() ? nullptr : &current->pLDPairRVInfo[0];
    }

    const std::string path = patternIniPath();
    bool written = false;
    platform::IniRefusal refusal;
    int levelsWritten = static_cast<int>(chain.size());
    forgetChainIndex();
    if (levelsWritten == PATTERN_CHAIN_LEVELS) {
        // The four keys land together or not at all.
        written = platform::iniUpdate(path, &refusal, [&](platform::IniFile& ini) {
            ini.removeSection(ldName);
            for (int index = 0; index < PATTERN_CHAIN_LEVELS; ++index) {
                const std::string value = chainValue(*chain[static_cast<std::size_t>(index)]);
                if (value.empty() || !ini.set(ldName, levelKey(index + 1), value)) {
                    SRA_TRACE("Save %s Rv is Error,Index =%d", ldName.c_str(), index);
                    levelsWritten = index;
                    return false;
                }
            }
            return true;
        });
    }
    if (!written) {
        if (levelsWritten == PATTERN_CHAIN_LEVELS) traceRefusedRewrite(path, refusal);
        SRA_TRACE("LDIndex(%d) != MaxLDCout(%d)", levelsWritten, PATTERN_CHAIN_LEVELS);
        if (!platform::iniDeleteSection(path, ldName))
            SRA_TRACE("Delete %s info Error", ldName.c_str());
        freeLDTreeInfo(root);
        SRA_TRACE("saveLDinfo error end");
        return t.fail();
    }
    freeLDTreeInfo(root);

    // Only once the chain is safe is the pair dropped from its recorded group.
    if (deleteATGPairFromRVName(ldName) != 0) {
        SRA_TRACE("deleteATGPairFromRVName error return,rvname is %s", ldName.c_str());
        SRA_TRACE("saveLDinfo error end");
        return t.fail();
    }
    return t.ok();
}

int loadLDinfo(LDInfo& first, const std::string& section) {
    FuncTrace t("loadLDinfo");
    if (section.empty()) {
        SRA_TRACE("input LD name is NULL");
        return t.fail();
    }

    // One snapshot of the file; the caller's record changes only when the
    // whole chain was read.
    const ChainIndex& chains = currentChainIndex();
    if (!chains.usable) {
        SRA_TRACE("Error: pattern.ini has problems.");
        return t.fail();
    }
    const auto found = chains.levels.find(foldedName(section));
    std::vector<std::pair<std::string, std::string>> levels;
    for (int index = 0; index < PATTERN_CHAIN_LEVELS; ++index) {
        const std::string value = found == chains.levels.end()
                                      ? std::string()
                                      : found->second[static_cast<std::size_t>(index)];
        if (value.empty()) {
            SRA_TRACE("Get LD info %s Rv ,Index =%d", section.c_str(), index);
            break;
        }
        std::string ldn;
        std::string name;
        if (getLDNLDName(value, ldn, name) != 0) {
            SRA_TRACE("Get LD info is Error %s ,Index =%d", section.c_str(), index);
            break;
        }
        levels.emplace_back(ldn, name);
    }
    if (static_cast<int>(levels.size()) != PATTERN_CHAIN_LEVELS) {
        SRA_TRACE("Error: pattern.ini has problems.");
        return t.fail();
    }

    std::unique_ptr<LDInfo> tail;
    for (int index = PATTERN_CHAIN_LEVELS - 1; index >= 1; --index) {
        auto link = std::make_unique<LDInfo>();
        link->LDN = levels[static_cast<std::size_t>(index)].first;
        link->LDName = levels[static_cast<std::size_t>(index)].second;
        link->RVInfo = std::move(tail);
        tail = std::move(link);
    }
    first.LDN = levels[0].first;
    first.LDName = levels[0].second;
    first.RVInfo = std::move(tail);
    return t.ok();
}

int clearLDinfo(const std::string& ldName) {
    FuncTrace t("clearLDinfo");
    if (ldName.empty()) {
        SRA_TRACE("input LD name is NULL");
        SRA_TRACE("clearLDinfo error end");
        return t.fail();
    }
    forgetChainIndex();
    platform::IniRefusal refusal;
    if (!platform::iniDeleteSection(patternIniPath(), ldName, &refusal)) {
        traceRefusedRewrite(patternIniPath(), refusal);
        SRA_TRACE("Delete %s info Error", ldName.c_str());
        SRA_TRACE("clearLDinfo error end");
        return t.fail();
    }
    return t.ok();
}
