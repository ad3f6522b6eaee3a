// AT-group store: atg.ini in the trace folder records the members and the
// journal of every AT group that a test failover touched, so that later runs
// can re-create the groups. Every rewrite is one batch of the INI module: it
// reads the file, changes it and replaces it whole under the file's lock, so
// concurrent adapter processes neither tear the file nor lose each other's
// groups.
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "frame/ToolText.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "storage/Commands.h"
#include "storage/Commands_internal.h"

namespace {

const char* const kAtgIniName = "atg.ini";
// Used only inside trace messages; the real path always comes from atgIniPath.
const char* const kAtgIniTraceName = "/atg.ini";
// [ATGList] holds count and ATGName_0 up to ATGName_{count-1}; each group has its own section,
// named after the group, holding count, pair_0.. as "MV RV" and the four journal keys below.
const char* const kListSection = "ATGList";
const char* const kCountKey = "count";
const char* const kConJBVNameKey = "Con_JBVName";
const char* const kConJnlBufKey = "Con_JNL-BUF";
const char* const kDisJBVNameKey = "Dis_JBVName";
const char* const kDisJnlBufKey = "Dis_JNL-BUF";

std::string atgIniPath() { return platform::joinPath(getLogDir(), kAtgIniName); }

std::string indexedKey(const char* base, std::size_t index) {
    // Indices are zero-based: indexedKey("pair", 3) gives "pair_3".
    return std::string(base) + "_" + std::to_string(index);
}

// A stored count: absent or empty is 0; anything but a decimal number of
// 0..ATG_MAX_STORED_COUNT is damage.
bool parseCount(const std::string& text, int& count) {
    // Reset first, so empty text yields 0 and a rejected text never leaves an old value behind.
    count = 0;
    if (text.empty()) return true;
    // strtol reports overflow only through errno, so a value left by an earlier call must not be
    // mistaken for it.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // No digits, overflow or trailing characters fail: "12" gives 12, while "12x" and "x" are
    // damage.
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    // Out-of-range counts are rejected, not clamped, which also keeps the cast to int below in
    // range.
    if (value < 0 || value > ATG_MAX_STORED_COUNT) return false;
    count = static_cast<int>(value);
    return true;
}

// Every listed group of the file in ATGList order; false for a damaged file.
bool loadGroups(const platform::IniFile& ini, std::vector<ATGInfo>& groups) {
    groups.clear();
    // A file without [ATGList] or its count reads as empty text, which parseCount turns into 0
    // groups.
    const std::string countText = ini.get(kListSection, kCountKey);
    int count = 0;
    if (!parseCount(countText, count)) {
        SRA_TRACE("the %s file %s is damaged: %s", kAtgIniTraceName, kCountKey, countText.c_str());
        return false;
    }
    if (count == 0) {
        SRA_TRACE("Warning: The current file file content is empty");
        return true;
    }

    // Every index below count must name a group; a gap fails the whole load instead of being
    // skipped.
    for (int i = 0; i < count; ++i) {
        const std::string nameKey = indexedKey("ATGName", static_cast<std::size_t>(i));
        const std::string name = ini.get(kListSection, nameKey);
        if (name.empty()) {
            SRA_TRACE("the %s file %s is empty", kAtgIniTraceName, nameKey.c_str());
            return false;
        }
        ATGInfo group;
        // The record keeps the cut name, while the pair lookups below use the name as it is
        // stored.
        group.ATGName = cutText(name, ATGNAME_LEN);

        // A group whose section is missing reads as a group with 0 pairs.
        const std::string pairCountText = ini.get(name, kCountKey);
        int pairCount = 0;
        if (!parseCount(pairCountText, pairCount)) {
            SRA_TRACE("the %s file %s's %s is damaged: %s", kAtgIniTraceName, name.c_str(),
                      kCountKey, pairCountText.c_str());
            return false;
        }
        for (int j = 0; j < pairCount; ++j) {
            const std::string pairKey = indexedKey("pair", static_cast<std::size_t>(j));
            const std::string value = ini.get(name, pairKey);
            if (value.empty()) {
                SRA_TRACE("the %s file %s's %s is empty", kAtgIniTraceName, name.c_str(),
                          pairKey.c_str());
                return false;
            }
            // Exactly two words are required: "LD01 LD02" gives MV LD01 and RV LD02, while "LD01"
            // or three words is damage.
            const std::vector<std::string> names = cmdtext::splitWords(value, " \t");
            if (names.size() != 2) {
                SRA_TRACE("File may have been could be destroyed the file path is:%s",
                          atgIniPath().c_str());
                return false;
            }
            PairInfo pair;
            pair.MV = cutText(names[0], LDNAME_LEN);
            pair.RV = cutText(names[1], LDNAME_LEN);
            pair.ATGName = group.ATGName;
            group.ATGPairlist.push_back(std::move(pair));
        }
        // PairCount follows the list actually read; it equals the stored count here, because any
        // missing pair has already failed the load.
        group.PairCount = static_cast<int>(group.ATGPairlist.size());
        groups.push_back(std::move(group));
    }

    // The journal keys are read in a second pass; an empty key is only traced, never damage.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        ATGInfo& group = groups[i];
        JNLInfo& jnl = group.JnlInfo;
        const auto readKey = [&](const char* key, std::string& out, std::size_t width) {
            out = cutText(ini.get(group.ATGName, key), width);
            if (out.empty())
                SRA_TRACE("in [%s] file, ATG_%d's [%s] is empty", kAtgIniTraceName,
                          static_cast<int>(i), key);
        };
        readKey(kConJBVNameKey, jnl.ConJBVName, JBVNAME_LEN);
        // A group without a concentrator JBV name is taken to have no journal, so its other three
        // keys are not read and stay empty.
        if (jnl.ConJBVName.empty()) continue;
        readKey(kConJnlBufKey, jnl.ConJnlBufCap, JNLBUFCAP_LEN);
        readKey(kDisJBVNameKey, jnl.DisJBVName, JBVNAME_LEN);
        readKey(kDisJnlBufKey, jnl.DisJnlBufCap, JNLBUFCAP_LEN);
    }
    return true;
}

bool setTraced(platform::IniFile& ini, const std::string& section, const std::string& key,
               const std::string& value) {
    // A failed set is traced with the section, key and value; callers pass the false on, which
    // ends the update callback with false.
    if (ini.set(section, key, value)) return true;
    SRA_TRACE("Failld to write to file[%s], ATG=[%s], KEY=[%s], VALUE=[%s]", kAtgIniTraceName,
              section.c_str(), key.c_str(), value.c_str());
    return false;
}

// The non-empty journal keys of a group.
bool writeJournal(platform::IniFile& ini, const std::string& section, const JNLInfo& jnl) {
    // The keys are written in this order; empty values are skipped, so a group without a journal
    // gets no journal keys at all.
    const std::pair<const char*, const std::string*> keys[] = {{kConJBVNameKey, &jnl.ConJBVName},
                                                               {kConJnlBufKey, &jnl.ConJnlBufCap},
                                                               {kDisJBVNameKey, &jnl.DisJBVName},
                                                               {kDisJnlBufKey, &jnl.DisJnlBufCap}};
    for (const auto& k : keys) {
        if (k.second->empty()) continue;
        if (!setTraced(ini, section, k.first, *k.second)) return false;
    }
    return true;
}

// A pair value that reads back as the same two names.
bool isStorablePairName(const std::string& name) {
    // loadGroups splits a pair value on spaces and tabs, so a name that is empty or contains
    // either would not read back as exactly two names.
    return !name.empty() && name.find_first_of(" \t") == std::string::npos;
}

// Writes the pairs that keep() accepts as pair_0.. and count = the number
// written; with none written the section is dropped again.
template <typename Keep>
bool writePairs(platform::IniFile& ini, const std::string& section,
                const std::vector<PairInfo>& pairs, Keep keep, bool dropWhenEmpty) {
    // written counts only the kept pairs, so the keys stay dense: keeping pairs 0 and 2 of three
    // writes them as pair_0 and pair_1 with count 2.
    std::size_t written = 0;
    for (const PairInfo& pair : pairs) {
        if (!keep(pair)) continue;
        const std::string key = indexedKey("pair", written);
        const std::string value = pair.MV + " " + pair.RV;
        // The check runs before this pair is set, so a name that could not be read back ends the
        // callback before its key is written.
        if (!isStorablePairName(pair.MV) || !isStorablePairName(pair.RV)) {
            SRA_TRACE("Failld to write to file[%s], ATG=[%s], KEY=[%s], VALUE=[%s]",
                      kAtgIniTraceName, section.c_str(), key.c_str(), value.c_str());
            return false;
        }
        if (!setTraced(ini, section, key, value)) return false;
        ++written;
    }
    // Only the section goes; the group's ATGList entry stays, and a later load reads the missing
    // section as a group with 0 pairs.
    if (written == 0 && dropWhenEmpty) {
        ini.removeSection(section);
        return true;
    }
    // count is set last, after every kept pair.
    return setTraced(ini, section, kCountKey, std::to_string(written));
}

// Searches in file order; the first group with a pair whose RV matches wins, and pairOut, when
// given, points at that pair. Both pointers are only valid while groups is left unchanged.
const ATGInfo* findGroupOfRV(const std::vector<ATGInfo>& groups, const std::string& rvName,
                             const PairInfo** pairOut = nullptr) {
    for (const ATGInfo& group : groups) {
        for (const PairInfo& pair : group.ATGPairlist) {
            if (pair.RV == rvName) {
                if (pairOut) *pairOut = &pair;
                return &group;
            }
        }
    }
    return nullptr;
}

}  // namespace

bool loadWorkFile(const std::string& path, platform::IniFile& ini, platform::IniRepeats repeats) {
    std::string problem;
    // Reads the whole file at once; the module's description of why it cannot be used is what gets
    // traced.
    if (platform::iniLoadChecked(path, ini, problem, repeats)) return true;
    SRA_TRACE("Error: the file %s cannot be used: %s", path.c_str(), problem.c_str());
    return false;
}

void traceRefusedRewrite(const std::string& path, const platform::IniRefusal& refusal) {
    // A file problem is reported in preference to a lock problem; when both are empty, nothing is
    // traced.
    const std::string& problem =
        refusal.fileProblem.empty() ? refusal.lockProblem : refusal.fileProblem;
    if (!problem.empty())
        SRA_TRACE("Error: the file %s cannot be used: %s", path.c_str(), problem.c_str());
}

int LoadATGInfo(ArrayInfo& arrayInfo) {
    FuncTrace t("LoadATGInfo");
    const std::string path = atgIniPath();
    std::vector<ATGInfo> groups;
    // A file that exists but cannot be read whole is damage, never "no groups".
    platform::IniFile ini;
    // On any failure the caller's list is emptied, so it never holds a stale or partly read list.
    if (!loadWorkFile(path, ini) || !loadGroups(ini, groups)) {
        arrayInfo.pATGList.clear();
        arrayInfo.ATGCount = 0;
        SRA_TRACE("LoadATGInfo() end, Error, File may have been destroyed, the file path is:%s",
                  path.c_str());
        return t.fail();
    }
    arrayInfo.pATGList = std::move(groups);
    // The count is always taken from the list, so the two agree.
    arrayInfo.ATGCount = static_cast<int32_t>(arrayInfo.pATGList.size());
    return t.ok();
}

// Reloads the whole file on every call and copies the first group holding the RV.
int loadATGInfoFromRVName(const std::string& rvName, ATGInfo& atg) {
    FuncTrace t("loadATGInfoFromRVName");
    if (rvName.empty()) {
        SRA_TRACE("in put is null ,so error end");
        SRA_TRACE("loadATGInfoFromRVName fun error,end");
        return t.fail();
    }
    ArrayInfo stored;
    if (LoadATGInfo(stored) != 0) {
        SRA_TRACE("in loadATGInfoFromRVName fun call LoadATGInfo error");
        SRA_TRACE("loadATGInfoFromRVName fun error,end");
        return t.fail();
    }
    const ATGInfo* group = findGroupOfRV(stored.pATGList, rvName);
    if (group == nullptr) {
        SRA_TRACE("loadATGInfoFromRVName fun error,end");
        return t.fail();
    }
    atg.ATGName = group->ATGName;
    atg.PairCount = group->PairCount;
    atg.JnlInfo = group->JnlInfo;
    atg.ATGPairlist = group->ATGPairlist;
    // The journal copied here came from the file, not from a query that failed.
    atg.JnlQueryFailed = false;
    return t.ok();
}

// Loads the group of the RV, then searches it again for the RV's own pair and hands back that pair
// and the group's journal.
int getATGPairFromRVName(const std::string& rvName, PairInfo& pair, JNLInfo& jnl) {
    FuncTrace t("getATGPairFromRVName");
    SRA_TRACE("RVName: %s", rvName.c_str());
    if (rvName.empty()) {
        SRA_TRACE("Error: pairInfo or rvName is null");
        SRA_TRACE("Error: getATGPairFromRVName() is failed");
        return t.fail();
    }
    ATGInfo group;
    if (loadATGInfoFromRVName(rvName, group) != 0) {
        SRA_TRACE("Error: loadATGInfoFromRVName() is failed");
        SRA_TRACE("Error: getATGPairFromRVName() is failed");
        return t.fail();
    }
    for (const PairInfo& p : group.ATGPairlist) {
        if (p.RV != rvName) continue;
        // The reset gives every field not copied below its default, whatever the caller passed in.
        pair = PairInfo();
        pair.MV = p.MV;
        pair.RV = p.RV;
        pair.ATGName = p.ATGName;
        jnl = group.JnlInfo;
        return t.ok();
    }
    SRA_TRACE("Error: getATGPairFromRVName() is failed");
    return t.fail();
}

// result becomes 1 as soon as any RV name occurs in both groups, and 0 otherwise; the return is
// always ok.
int checkSameRVName(const ATGInfo& first, const ATGInfo& second, int& result) {
    FuncTrace t("checkSameRVName");
    result = 0;
    for (const PairInfo& a : first.ATGPairlist) {
        for (const PairInfo& b : second.ATGPairlist) {
            if (a.RV == b.RV) {
                result = 1;
                return t.ok();
            }
        }
    }
    return t.ok();
}

// Within one update batch, stored groups are loaded and each new group is matched to a stored one
// by name or by a shared RV. A match takes over its ATGList slot and an unmatched group is
// appended; then count is written and each new group's section is rewritten with its journal and
// pairs.
int saveATGInfo(ArrayInfo& newGroups) {
    FuncTrace t("saveATGInfo");
    bool loadFailed = false;
    platform::IniRefusal refusal;
    const bool ok = platform::iniUpdate(atgIniPath(), &refusal, [&](platform::IniFile& ini) {
        std::vector<ATGInfo> stored;
        if (!loadGroups(ini, stored)) {
            loadFailed = true;
            return false;
        }
        // New groups are appended after the stored ones.
        std::size_t nextIndex = stored.size();
        // The journal each new group is written with.
        std::vector<JNLInfo> journals;

        for (const ATGInfo& group : newGroups.pATGList) {
            JNLInfo journal = group.JnlInfo;
            // matched equal to stored.size() means that no stored group matched.
            std::size_t matched = stored.size();
            bool sameName = false;
            // The first stored group that has the same name or shares an RV wins. Example: stored
            // A holding RV x and B holding RV y, and a new group C holding y: s=0 matches neither
            // way, s=1 shares y, so matched is 1 with sameName false; section B is removed and
            // ATGName_1 becomes C.
            for (std::size_t s = 0; s < stored.size(); ++s) {
                if (stored[s].ATGName == group.ATGName) {
                    matched = s;
                    sameName = true;
                    break;
                }
                int shared = 0;
                // It never fails: the result says whether an RV name is shared.
                (void)checkSameRVName(group, stored[s], shared);
                if (shared == 1) {
                    matched = s;
                    break;
                }
            }
            // A failed journal query keeps what the file knew of the group.
            if (group.JnlQueryFailed && matched < stored.size()) journal = stored[matched].JnlInfo;

            if (matched < stored.size()) {
                if (!sameName) {
                    // The group took a new name: it replaces the old one at its index.
                    ini.removeSection(stored[matched].ATGName);
                    if (!setTraced(ini, kListSection, indexedKey("ATGName", matched),
                                   group.ATGName))
                        return false;
                }
                // Replacing the stored entry makes a later new group in the same batch match
                // against this group's name and pairs rather than the old ones.
                stored[matched] = group;
            } else {
                if (!setTraced(ini, kListSection, indexedKey("ATGName", nextIndex), group.ATGName))
                    return false;
                // Adding the appended group to stored lets a later new group with the same name or
                // a shared RV reuse this index instead of taking another one.
                stored.push_back(group);
                ++nextIndex;
            }
            journals.push_back(journal);
        }
        // nextIndex is the number of stored groups plus every group appended above.
        if (!setTraced(ini, kListSection, kCountKey, std::to_string(nextIndex))) return false;

        for (std::size_t g = 0; g < newGroups.pATGList.size(); ++g) {
            const ATGInfo& group = newGroups.pATGList[g];
            // Removing the whole section first drops pair keys left over from an older, longer
            // list; journals[g] lines up with newGroups because it was filled in the same order.
            ini.removeSection(group.ATGName);
            if (!writeJournal(ini, group.ATGName, journals[g])) return false;
            if (!writePairs(
                    ini, group.ATGName, group.ATGPairlist, [](const PairInfo&) { return true; },
                    false))
                return false;
        }
        return true;
    });
    if (!ok) {
        traceRefusedRewrite(atgIniPath(), refusal);
        if (loadFailed) SRA_TRACE("in saveATGInfo call LoadATGInfo error");
        return t.fail();
    }
    return t.ok();
}

int saveATGIniFile(failoverArrayInfo& info) {
    FuncTrace t("saveATGIniFile");
    // Bounded by both LDCount and the list size, so a count larger than the list never indexes
    // past its end.
    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    if (n <= 0) {
        SRA_TRACE("The need to save atglist content is empty");
        return t.ok();
    }

    ArrayInfo groups;
    for (int i = 0; i < n; ++i) {
        const FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        // Only devices marked as AT-group members are saved, and a group in STATE_FAILED is
        // skipped.
        if (ld.InATG != 1) continue;
        if (ld.pVolATGInfo == nullptr) {
            SRA_TRACE("LD(%s)'pVolATGInfo is NULL", ld.LDName.c_str());
            return t.fail();
        }
        const VolATGInfo& vol = *ld.pVolATGInfo;
        if (vol.ATGState == STATE_FAILED) continue;

        if (clearLDinfo(ld.LDName) != 0) {
            SRA_TRACE("in saveATGIniFile fun call clearLDinfo fun error");
            return t.fail();
        }
        LDTreeInfo node;
        node.LDName = ld.LDName;
        LDTreeInfo pv;
        // 2: the top volume is managed by another server; its name still names the pair.
        if (findPV(node, pv) == 1) {
            SRA_TRACE("in saveATGIniFile fun call findPV error");
            return t.fail();
        }

        // Devices are gathered by group name; the first device of a group supplies its journal and
        // query flag, and those of later devices are ignored.
        ATGInfo* group = nullptr;
        for (ATGInfo& g : groups.pATGList) {
            if (g.ATGName == vol.ATGName) {
                group = &g;
                break;
            }
        }
        if (group == nullptr) {
            groups.pATGList.emplace_back();
            // The pointer is searched for again on each pass, so a later emplace_back that moves
            // the vector cannot leave it dangling.
            group = &groups.pATGList.back();
            group->ATGName = vol.ATGName;
            group->JnlInfo = vol.JnlInfo;
            group->JnlQueryFailed = vol.JnlQueryFailed;
        }
        PairInfo pair;
        pair.MV = pv.LDName;
        pair.RV = ld.LDName;
        pair.ATGName = vol.ATGName;
        group->ATGPairlist.push_back(std::move(pair));
        group->PairCount = static_cast<int>(group->ATGPairlist.size());
    }
    groups.ATGCount = static_cast<int32_t>(groups.pATGList.size());

    // If every device was skipped, nothing is written and the call succeeds.
    if (groups.pATGList.empty()) {
        SRA_TRACE("The need to save atglist content is empty");
        return t.ok();
    }
    if (saveATGInfo(groups) != 0) {
        SRA_TRACE("in saveATGIniFile fun call saveATGInfo error");
        return t.fail();
    }
    return t.ok();
}

// Within one update batch, each device that is not marked as a group member but has pair
// information and a name has its RV removed from the stored groups. Each stored group is then
// rewritten without those pairs, and its section is dropped once no pairs remain. ATGList itself
// is left as it was.
int ATGInfoModify(failoverArrayInfo& info) {
    FuncTrace t("ATGInfoModify");
    bool loadFailed = false;
    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    platform::IniRefusal refusal;
    const bool ok = platform::iniUpdate(atgIniPath(), &refusal, [&](platform::IniFile& ini) {
        std::vector<ATGInfo> stored;
        if (!loadGroups(ini, stored)) {
            loadFailed = true;
            return false;
        }
        for (int i = 0; i < n; ++i) {
            const FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
            // A device the export did not list may still be in its group.
            if (ld.InATG == 1 || ld.PairInfoFound != 1 || ld.LDName.empty()) continue;
            for (ATGInfo& group : stored) {
                for (PairInfo& pair : group.ATGPairlist) {
                    // Only the first matching pair of each group is cleared; the break ends the
                    // search of that group, and the other groups are still searched.
                    if (pair.RV == ld.LDName) {
                        pair.RV.clear();
                        break;
                    }
                }
            }
        }
        // All pairs are written before any journal, so a group whose section was dropped gets it
        // back in the next pass, with journal keys only, when its journal has any.
        for (const ATGInfo& group : stored) {
            ini.removeSection(group.ATGName);
            if (!writePairs(
                    ini, group.ATGName, group.ATGPairlist,
                    [](const PairInfo& p) { return !p.RV.empty(); }, true))
                return false;
        }
        for (const ATGInfo& group : stored)
            if (!writeJournal(ini, group.ATGName, group.JnlInfo)) return false;
        return true;
    });
    if (!ok) {
        traceRefusedRewrite(atgIniPath(), refusal);
        if (loadFailed) SRA_TRACE("in ATGInfoModify call LoadATGInfo error");
        return t.fail();
    }
    return t.ok();
}

// Removes the RV's pair from the first group that holds it. The section is rewritten with the
// remaining pairs and a smaller count, and the group is kept even at 0 pairs.
int deleteATGPairFromRVName(const std::string& rvName) {
    FuncTrace t("deleteATGPairFromRVName");
    if (rvName.empty()) {
        SRA_TRACE("Error: rvName is null");
        SRA_TRACE("Error: deleteATGPairFromRVName() is failed");
        return t.fail();
    }
    bool loadFailed = false;
    bool notFound = false;
    platform::IniRefusal refusal;
    const bool ok = platform::iniUpdate(atgIniPath(), &refusal, [&](platform::IniFile& ini) {
        std::vector<ATGInfo> stored;
        if (!loadGroups(ini, stored)) {
            loadFailed = true;
            return false;
        }
        const ATGInfo* group = findGroupOfRV(stored, rvName);
        if (group == nullptr) {
            notFound = true;
            return true;  // nothing recorded for this RV: the file stays as it is
        }
        // group points into stored, which is not changed again before its last use below.
        ini.removeSection(group->ATGName);
        if (!writePairs(
                ini, group->ATGName, group->ATGPairlist,
                [&](const PairInfo& p) { return p.RV != rvName; }, false))
            return false;
        return writeJournal(ini, group->ATGName, group->JnlInfo);
    });
    // An RV not on record is success, unless an error code is already set.
    if (ok && notFound) {
        SRA_TRACE("no stored AT group holds the RV %s", rvName.c_str());
        if (isErrorCodeSet()) {
            SRA_TRACE("Error: ErrorCode has been set, so goto error exit.");
            SRA_TRACE("Error: deleteATGPairFromRVName() is failed");
            return t.fail();
        }
        return t.ok();
    }
    if (!ok) {
        traceRefusedRewrite(atgIniPath(), refusal);
        if (loadFailed)
            SRA_TRACE("LoadATGInfo() end, Error, File may have been destroyed, the file path is:%s",
                      atgIniPath().c_str());
        SRA_TRACE("Error: deleteATGPairFromRVName() is failed");
        return t.fail();
    }
    return t.ok();
}
