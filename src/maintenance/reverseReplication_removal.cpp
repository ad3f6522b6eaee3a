// Removal record of the pre-reverse: prereverse.ini in the trace folder names,
// per AT group, each pair that the pre-reverse is taking out of the group,
// from before its removal until the emptied group is deleted. A rerun after a
// run cut short finds there the pairs that no longer show their group.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/log.h"
#include "frame/utils.h"
#include "maintenance/reverseReplication.h"
#include "platform/fs.h"
#include "platform/ini.h"

namespace {

const char* const kRemovalIniName = "prereverse.ini";
const char* const kPatternKey = "Pattern";
const char* const kJournalKey = "Journal";
const char* const kPairPrefix = "pair_";
const char* const kGonePrefix = "gone_";

std::string removalIniPath() { return platform::joinPath(getLogDir(), kRemovalIniName); }

struct RemovalRun {
    bool loaded = false;
    platform::IniFile file;
    std::set<std::string> deleted;  // groups this run deleted
    std::map<std::string, LeftGroupPair> leftDevices;
};

RemovalRun& removalRun() {
    static RemovalRun run;
    return run;
}

const platform::IniFile& removalFile() {
    RemovalRun& r = removalRun();
    if (!r.loaded) {
        r.loaded = true;
        r.file = platform::iniLoad(removalIniPath());
    }
    return r.file;
}

}  // namespace

bool recordGroupRemoval(const GroupRemoval& removal, const std::string& mv) {
    const bool ok = platform::iniUpdate(removalIniPath(), [&](platform::IniFile& ini) {
        ini.removeKey(removal.group, kGonePrefix + mv);
        return ini.set(removal.group, kPatternKey, std::to_string(removal.pattern)) &&
               ini.set(removal.group, kJournalKey, removal.journal ? "1" : "0") &&
               ini.set(removal.group, kPairPrefix + mv, removal.rv);
    });
    if (!ok)
        SRA_TRACE("Error: the removal of %s from ATG(%s) cannot be recorded in %s", mv.c_str(),
                  removal.group.c_str(), kRemovalIniName);
    return ok;
}

int findGroupRemoval(const std::string& mv, GroupRemoval& removal) {
    const platform::IniFile& ini = removalFile();
    for (const std::string& group : ini.sectionNames()) {
        const std::string key = ini.has(group, kPairPrefix + mv)   ? kPairPrefix + mv
                                : ini.has(group, kGonePrefix + mv) ? kGonePrefix + mv
                                                                   : std::string();
        if (key.empty()) continue;
        removal.group = group;
        removal.rv = ini.get(group, key);
        const std::string pattern = ini.get(group, kPatternKey);
        const std::string journal = ini.get(group, kJournalKey);
        removal.pattern = pattern == "3" ? 3 : pattern == "5" ? 5 : 0;
        removal.journal = journal == "1";
        if (removal.rv.empty() || removal.pattern == 0 || (journal != "0" && journal != "1")) {
            SRA_TRACE("Error: %s [%s] is damaged: %s(%s) %s(%s) %s(%s)", kRemovalIniName,
                      group.c_str(), key.c_str(), removal.rv.c_str(), kPatternKey, pattern.c_str(),
                      kJournalKey, journal.c_str());
            return REMOVAL_DAMAGED;
        }
        SRA_TRACE("%s records %s -> %s as taken out of ATG(%s)", kRemovalIniName, mv.c_str(),
                  removal.rv.c_str(), group.c_str());
        return REMOVAL_FOUND;
    }
    return REMOVAL_NONE;
}

namespace {

bool holdsPairs(const platform::IniFile& ini, const std::string& group, const char* prefix) {
    for (const auto& kv : ini.sectionKeys(group))
        if (kv.first.rfind(prefix, 0) == 0) return true;
    return false;
}

void updateRecord(const std::string& group, const std::function<void(platform::IniFile&)>& change) {
    const bool ok = platform::iniUpdate(removalIniPath(), [&](platform::IniFile& ini) {
        change(ini);
        return true;
    });
    if (!ok)
        SRA_TRACE("Error: the removal record of ATG(%s) in %s cannot be changed", group.c_str(),
                  kRemovalIniName);
}

}  // namespace

void groupPairUnpaired(const std::string& group, const std::string& mv) {
    updateRecord(group, [&](platform::IniFile& ini) {
        const std::string rv = ini.get(group, kPairPrefix + mv);
        ini.removeKey(group, kPairPrefix + mv);
        if (!rv.empty() && !ini.set(group, kGonePrefix + mv, rv))
            ini.removeKey(group, kGonePrefix + mv);
    });
}

void groupRemovalDone(const std::string& group) {
    removalRun().deleted.insert(group);
    updateRecord(group, [&](platform::IniFile& ini) {
        std::vector<std::string> gone;
        for (const auto& kv : ini.sectionKeys(group))
            if (kv.first.rfind(kGonePrefix, 0) == 0) gone.push_back(kv.first);
        for (const std::string& key : gone) ini.removeKey(group, key);
        // A pair still waiting for its unpair keeps the section.
        if (!holdsPairs(ini, group, kPairPrefix)) ini.removeSection(group);
    });
}

void pairRemovalDone(const std::string& group, const std::string& mv) {
    updateRecord(group, [&](platform::IniFile& ini) {
        ini.removeKey(group, kPairPrefix + mv);
        ini.removeKey(group, kGonePrefix + mv);
        if (!holdsPairs(ini, group, kPairPrefix) && !holdsPairs(ini, group, kGonePrefix))
            ini.removeSection(group);
    });
}

bool groupDeletedInRun(const std::string& group) { return removalRun().deleted.count(group) != 0; }

void resetGroupRemovalRun() { removalRun() = RemovalRun{}; }

void markLeftGroup(const std::string& ldName, const LeftGroupPair& left) {
    removalRun().leftDevices[ldName] = left;
}

bool leftGroup(const std::string& ldName, LeftGroupPair* left) {
    const auto& devices = removalRun().leftDevices;
    const auto it = devices.find(ldName);
    if (it == devices.end()) return false;
    if (left != nullptr) *left = it->second;
    return true;
}
