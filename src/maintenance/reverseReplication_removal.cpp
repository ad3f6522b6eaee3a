// Removal record of the pre-reverse: prereverse.ini in the trace folder names,
// per AT group of an array, each pair that the pre-reverse is taking out of
// the group, from before its removal until the emptied group is deleted. A
// rerun after a run cut short finds there the pairs that no longer show their
// group. A name held twice leaves unknown which record holds: the file is then
// refused.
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
#include "storage/Commands_workfiles.h"

namespace {

const char* const kRemovalIniName = "prereverse.ini";
const char* const kArrayKey = "Array";
const char* const kGroupKey = "Group";
const char* const kPatternKey = "Pattern";
const char* const kJournalKey = "Journal";
const char* const kDeletingKey = "Deleting";
const char* const kPairPrefix = "pair_";
const char* const kGonePrefix = "gone_";

std::string removalIniPath() { return platform::joinPath(getLogDir(), kRemovalIniName); }

const platform::IniRepeats kRepeats = platform::IniRepeats::Damage;

std::string sectionOf(const std::string& array, const std::string& group) {
    return array + " " + group;
}

struct RemovalRun {
    bool loaded = false;
    bool usable = false;  // the file read whole (or is missing)
    platform::IniFile file;
    std::set<std::string> deleted;  // groups this run deleted
    std::map<std::string, LeftGroupPair> leftDevices;
};

RemovalRun& removalRun() {
    static RemovalRun run;
    return run;
}

// The file as the run first read it; null when it is refused.
const platform::IniFile* removalFile() {
    RemovalRun& r = removalRun();
    if (!r.loaded) {
        r.loaded = true;
        r.usable = loadWorkFile(removalIniPath(), r.file, kRepeats);
    }
    return r.usable ? &r.file : nullptr;
}

// The section holds this array's group under its own name; a section of the
// same name that names another (letter case, a blank elsewhere) is not it.
bool isSectionOf(const platform::IniFile& ini, const std::string& section, const std::string& array,
                 const std::string& group) {
    return ini.get(section, kArrayKey) == array && ini.get(section, kGroupKey) == group &&
           section == sectionOf(array, group);
}

// The key naming mv in a section, "" when none does.
std::string keyOfMV(const platform::IniFile& ini, const std::string& section,
                    const std::string& mv) {
    if (ini.has(section, kPairPrefix + mv)) return kPairPrefix + mv;
    if (ini.has(section, kGonePrefix + mv)) return kGonePrefix + mv;
    return std::string();
}

bool holdsPairs(const platform::IniFile& ini, const std::string& section, const char* prefix) {
    for (const auto& kv : ini.sectionKeys(section))
        if (kv.first.rfind(prefix, 0) == 0) return true;
    return false;
}

// One locked change of this group's section; a section of its name that is
// another's is left alone and the change refused.
bool updateRecord(const std::string& array, const std::string& group,
                  const std::function<bool(platform::IniFile&, const std::string&)>& change) {
    const std::string section = sectionOf(array, group);
    platform::IniRefusal refusal;
    const bool ok = platform::iniUpdate(
        removalIniPath(), &refusal,
        [&](platform::IniFile& ini) {
            if (ini.hasSection(section) && !isSectionOf(ini, section, array, group)) return false;
            return change(ini, section);
        },
        kRepeats);
    if (!ok) {
        traceRefusedRewrite(removalIniPath(), refusal);
        SRA_TRACE("Error: the removal record of ATG(%s) in %s cannot be changed", group.c_str(),
                  kRemovalIniName);
    }
    return ok;
}

}  // namespace

bool recordGroupRemoval(const GroupRemoval& removal, const std::string& mv) {
    const bool ok = updateRecord(
        removal.array, removal.group, [&](platform::IniFile& ini, const std::string& section) {
            ini.removeKey(section, kGonePrefix + mv);
            return ini.set(section, kArrayKey, removal.array) &&
                   ini.set(section, kGroupKey, removal.group) &&
                   ini.set(section, kPatternKey, std::to_string(removal.pattern)) &&
                   ini.set(section, kJournalKey, removal.journal ? "1" : "0") &&
                   ini.set(section, kPairPrefix + mv, removal.rv);
        });
    if (!ok)
        SRA_TRACE("Error: the removal of %s from ATG(%s) cannot be recorded in %s", mv.c_str(),
                  removal.group.c_str(), kRemovalIniName);
    return ok;
}

int findGroupRemoval(const std::string& array, const std::string& mv, GroupRemoval& removal) {
    const platform::IniFile* file = removalFile();
    if (file == nullptr) {
        SRA_TRACE("Error: %s cannot be used, so LD(%s) may be a pair taken out of its AT group",
                  kRemovalIniName, mv.c_str());
        return REMOVAL_DAMAGED;
    }
    const platform::IniFile& ini = *file;
    for (const std::string& section : ini.sectionNames()) {
        const std::string key = keyOfMV(ini, section, mv);
        if (key.empty()) continue;
        if (!ini.has(section, kArrayKey)) {
            // The previous version's record names no array: it may be another's.
            SRA_TRACE("Error: %s [%s] records %s without its array, so it is not applied",
                      kRemovalIniName, section.c_str(), mv.c_str());
            return REMOVAL_DAMAGED;
        }
        const std::string recordedArray = ini.get(section, kArrayKey);
        const std::string group = ini.get(section, kGroupKey);
        // Keys that disagree with the section's name leave its array unknown:
        // it may be this array's record.
        const bool named = section == sectionOf(recordedArray, group);
        if (named && recordedArray != array) continue;  // another array's volume
        removal.array = array;
        removal.group = group;
        removal.rv = ini.get(section, key);
        const std::string pattern = ini.get(section, kPatternKey);
        const std::string journal = ini.get(section, kJournalKey);
        const std::string deleting = ini.get(section, kDeletingKey);
        removal.pattern = pattern == "3" ? 3 : pattern == "5" ? 5 : 0;
        removal.journal = journal == "1";
        removal.deleting = deleting == "1";
        if (!named || group.empty() || removal.rv.empty() || removal.pattern == 0 ||
            (journal != "0" && journal != "1") || (!deleting.empty() && !removal.deleting)) {
            SRA_TRACE("Error: %s [%s] is damaged: %s(%s) %s(%s) %s(%s) %s(%s) %s(%s) %s(%s)",
                      kRemovalIniName, section.c_str(), kArrayKey, recordedArray.c_str(), kGroupKey,
                      group.c_str(), key.c_str(), removal.rv.c_str(), kPatternKey, pattern.c_str(),
                      kJournalKey, journal.c_str(), kDeletingKey, deleting.c_str());
            return REMOVAL_DAMAGED;
        }
        SRA_TRACE("%s records %s -> %s as taken out of ATG(%s)", kRemovalIniName, mv.c_str(),
                  removal.rv.c_str(), group.c_str());
        return REMOVAL_FOUND;
    }
    return REMOVAL_NONE;
}

void groupPairUnpaired(const std::string& array, const std::string& group, const std::string& mv) {
    (void)updateRecord(array, group, [&](platform::IniFile& ini, const std::string& section) {
        const std::string rv = ini.get(section, kPairPrefix + mv);
        ini.removeKey(section, kPairPrefix + mv);
        if (!rv.empty() && !ini.set(section, kGonePrefix + mv, rv))
            ini.removeKey(section, kGonePrefix + mv);
        return true;
    });
}

bool groupDeleting(const std::string& array, const std::string& group) {
    return updateRecord(array, group, [&](platform::IniFile& ini, const std::string& section) {
        // A group whose pairs no run recorded has nothing to mark.
        return !ini.hasSection(section) || ini.set(section, kDeletingKey, "1");
    });
}

void groupRemovalDone(const std::string& array, const std::string& group) {
    removalRun().deleted.insert(group);
    (void)updateRecord(array, group, [&](platform::IniFile& ini, const std::string& section) {
        std::vector<std::string> gone;
        for (const auto& kv : ini.sectionKeys(section))
            if (kv.first.rfind(kGonePrefix, 0) == 0) gone.push_back(kv.first);
        for (const std::string& key : gone) ini.removeKey(section, key);
        // A pair still waiting for its unpair keeps the section.
        if (!holdsPairs(ini, section, kPairPrefix)) ini.removeSection(section);
        return true;
    });
}

void pairRemovalDone(const std::string& array, const std::string& group, const std::string& mv) {
    (void)updateRecord(array, group, [&](platform::IniFile& ini, const std::string& section) {
        ini.removeKey(section, kPairPrefix + mv);
        ini.removeKey(section, kGonePrefix + mv);
        if (!holdsPairs(ini, section, kPairPrefix) && !holdsPairs(ini, section, kGonePrefix))
            ini.removeSection(section);
        return true;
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
