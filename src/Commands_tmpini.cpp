// Test-failover state file: tmp.ini in the trace folder keeps the pre-test
// pair state of every target device from testFailoverStart to the
// testFailoverStop that restores it. An entry is deleted only after its
// device was restored (or needed nothing), so a retried stop still finds
// what a failed stop left.
#include <algorithm>
#include <cstdlib>
#include <map>

#include "Commands.h"
#include "ToolText.h"
#include "log.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "stdafx.h"
#include "utils.h"

namespace {

const char* const kTmpIniName = "tmp.ini";
constexpr int kSavedNumbers = 5;

std::string tmpIniPath() { return platform::joinPath(getLogDir(), kTmpIniName); }

// The array's name is the section of its entries; a name that would break the
// file's format cannot be one.
bool arraySectionUsable(const std::string& arrayName) {
    if (platform::isValidIniName(arrayName)) return true;
    SRA_TRACE("Error: array name (%s) cannot name a section of %s", arrayName.c_str(), kTmpIniName);
    return false;
}

// A field of an entry: decimal digits only, 0..255 (the fields are bytes).
bool parseByte(const std::string& text, int& out) {
    const std::string t = cmdtext::trimmed(text, " \t");
    if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::atoi(t.c_str());
    return out <= 255;
}

// The device is keyed by its LDN, which must be usable as an INI key.
bool hasUsableKey(const FailoverLdInfo& ld) { return platform::isValidIniName(ld.LDN); }

}  // namespace

std::string formatSavedPairState(const SavedPairState& s) {
    return std::to_string(s.LDcopymode) + "," + std::to_string(s.LDSyncstate) + "," +
           std::to_string(s.RVRestriction) + "," + std::to_string(s.Atgcopymode) + "," +
           std::to_string(s.atgSyncstate) + "," + s.ATGName;
}

int parseSavedPairState(const std::string& value, SavedPairState& state) {
    SavedPairState parsed;
    int* const numbers[kSavedNumbers] = {&parsed.LDcopymode, &parsed.LDSyncstate,
                                         &parsed.RVRestriction, &parsed.Atgcopymode,
                                         &parsed.atgSyncstate};
    std::size_t pos = 0;
    for (int k = 0; k < kSavedNumbers; ++k) {
        const std::size_t comma = value.find(',', pos);
        if (comma == std::string::npos) return 1;
        if (!parseByte(value.substr(pos, comma - pos), *numbers[k])) return 1;
        pos = comma + 1;
    }
    std::string name = cmdtext::trimmed(value.substr(pos), " \t");
    const std::size_t blank = name.find_first_of(" \t");
    if (blank != std::string::npos) name.erase(blank);
    parsed.ATGName = name;
    state = parsed;
    return 0;
}

int SaveInfo(failoverArrayInfo& info) {
    FuncTrace t("SaveInfo");
    if (!arraySectionUsable(info.ArrayName)) {
        return t.fail();
    }
    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    bool stopped = false;
    // All entries in one rewrite of the file.
    const bool ok = platform::iniUpdate(tmpIniPath(), [&](platform::IniFile& ini) {
        for (int i = 0; i < n; ++i) {
            FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
            if (ld.LDState == STATE_FAILED) {
                SRA_TRACE("Not need to save this volume, RV's name is \"%s\", LDN is \"%s\"",
                          ld.LDName.c_str(), ld.LDN.c_str());
                continue;
            }
            if (ld.RVRestriction == RV_ACCESS_RW) {
                SRA_TRACE(
                    " array(%s) 's pair(%s:%s)'s restriction(%d) is aleady RW, so not need to "
                    "add this ld to ini file",
                    info.ArrayName.c_str(), ld.MVName.c_str(), ld.LDName.c_str(), ld.RVRestriction);
                continue;
            }
            if (!hasUsableKey(ld)) {
                // Without a key its state could not be restored: leave the device alone.
                SRA_TRACE("Error: LDN (%s) of LD %s cannot key an entry, the device is not tested",
                          ld.LDN.c_str(), ld.LDName.c_str());
                ld.LDState = STATE_FAILED;
                continue;
            }
            SavedPairState state;
            state.LDcopymode = ld.LDcopymode;
            state.LDSyncstate = ld.LDSyncstate;
            state.RVRestriction = ld.RVRestriction;
            const bool inGroup = ld.InATG != 0 && ld.pVolATGInfo != nullptr;
            if (inGroup) {
                state.Atgcopymode = ld.pVolATGInfo->Atgcopymode;
                state.atgSyncstate = ld.pVolATGInfo->atgSyncstate;
                state.ATGName = ld.pVolATGInfo->ATGName;
            }
            const std::string value = formatSavedPairState(state);
            if (inGroup) {
                SRA_TRACE(
                    "has atg, buffer to write is (LDcopymode, LDSyncstate,RVRestriction, "
                    "Atgcopymode, atgSyncstate, Atgname)\"%s\"",
                    value.c_str());
            } else {
                SRA_TRACE(
                    "no atg, buffer to write is (LDcopymode, LDSyncstate, RVRestriction, "
                    "Atgcopymode, atgSyncstate, Atgname)\"%s\"",
                    value.c_str());
            }
            if (!platform::isValidIniValue(value) || !ini.set(info.ArrayName, ld.LDN, value)) {
                // The entries before this one are kept.
                SRA_TRACE("Error: failed to write the entry of LDN %s", ld.LDN.c_str());
                stopped = true;
                break;
            }
        }
        return true;
    });
    if (!ok || stopped) {
        return t.fail();
    }
    return t.ok();
}

int LoadInfo(failoverArrayInfo& info) {
    FuncTrace t("LoadInfo");
    const std::string path = tmpIniPath();
    // A file that exists but cannot be read says nothing about the devices:
    // they fail rather than pass for read-write before the test.
    std::string text;
    const bool readable = platform::readFile(path, text) || !platform::exists(path);
    if (!readable) SRA_TRACE("Error: %s exists but cannot be read", path.c_str());
    const platform::IniFile ini = platform::IniFile::parse(readable ? text : std::string());
    const bool sectionUsable = platform::isValidIniName(info.ArrayName);

    // Per group: whether a device of the request was examined, and whether
    // one of them needs the group restored.
    struct GroupNeed {
        bool examined = false;
        bool restore = false;
    };
    std::map<VolATGInfo*, GroupNeed> groups;

    // A device whose pre-test state is unknown fails, and so does its AT
    // group: the group is restored as a whole, from its members' saved state.
    const auto failDevice = [](FailoverLdInfo& ld, VolATGInfo* group) {
        ld.LDState = STATE_FAILED;
        if (group != nullptr) group->ATGState = STATE_FAILED;
    };

    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    for (int i = 0; i < n; ++i) {
        FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        if (ld.LDState == STATE_FAILED) {
            SRA_TRACE("Not need to save this volume, RV's name is \"%s\", LDN is \"%s\"",
                      ld.LDName.c_str(), ld.LDN.c_str());
            continue;
        }
        VolATGInfo* group = (ld.InATG != 0) ? ld.pVolATGInfo : nullptr;
        if (!readable) {
            failDevice(ld, group);
            continue;
        }
        if (!sectionUsable || !hasUsableKey(ld)) {
            SRA_TRACE("Error: array(%s)'s ldn(%s) cannot key an entry of %s",
                      info.ArrayName.c_str(), ld.LDN.c_str(), kTmpIniName);
            failDevice(ld, group);
            continue;
        }
        const std::string value = ini.get(info.ArrayName, ld.LDN);

        // A key written with an empty value is a damaged entry, not a missing one.
        if (!ini.has(info.ArrayName, ld.LDN)) {
            SRA_TRACE(
                "Error, Array(%s) 's ldn(%s) info not found in ini file, so set "
                "VekRC_RVACC_RW to this ld",
                info.ArrayName.c_str(), ld.LDN.c_str());
            ld.RVRestriction = RV_ACCESS_RW;
            ld.LDState = STATE_NOTHING_TO_DO;
            if (group) groups[group].examined = true;
            continue;
        }
        SavedPairState saved;
        if (parseSavedPairState(value, saved) != 0) {
            // Never taken as "read-write before the test": the device fails.
            SRA_TRACE("Error, array(%s)'s ldn(%s) info in ini file is malformed: \"%s\"",
                      info.ArrayName.c_str(), ld.LDN.c_str(), value.c_str());
            failDevice(ld, group);
            continue;
        }
        SRA_TRACE(
            "buffer from file is(LDcopymode, LDsyncstate, RVRestriction,Atgcopymode, "
            "Atgsyncstate, Atgname) \"%s\"",
            value.c_str());

        if (group == nullptr) {
            if (saved.LDcopymode == ld.LDcopymode && saved.LDSyncstate == ld.LDSyncstate &&
                saved.RVRestriction == ld.RVRestriction) {
                ld.LDState = STATE_NOTHING_TO_DO;
            } else {
                ld.LDcopymode = static_cast<uint8_t>(saved.LDcopymode);
                ld.LDSyncstate = static_cast<uint8_t>(saved.LDSyncstate);
                ld.RVRestriction = static_cast<uint8_t>(saved.RVRestriction);
            }
            continue;
        }
        GroupNeed& need = groups[group];
        need.examined = true;
        if (saved.Atgcopymode == group->Atgcopymode && saved.atgSyncstate == group->atgSyncstate &&
            saved.RVRestriction == ld.RVRestriction) {
            ld.LDState = STATE_NOTHING_TO_DO;
        } else {
            group->Atgcopymode = static_cast<uint8_t>(saved.Atgcopymode);
            group->atgSyncstate = static_cast<uint8_t>(saved.atgSyncstate);
            ld.RVRestriction = static_cast<uint8_t>(saved.RVRestriction);
            need.restore = true;
        }
    }

    // A group needs nothing only when none of its examined devices needs it.
    for (auto& entry : groups) {
        if (entry.second.examined && !entry.second.restore && entry.first->ATGState != STATE_FAILED)
            entry.first->ATGState = STATE_NOTHING_TO_DO;
    }
    return t.ok();
}

int DeleteInfo(failoverArrayInfo& info) {
    FuncTrace t("DeleteInfo");
    if (!arraySectionUsable(info.ArrayName)) {
        return t.fail();
    }
    std::vector<std::string> keys;
    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    for (int i = 0; i < n; ++i) {
        const FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        const bool groupFailed =
            ld.InATG != 0 && ld.pVolATGInfo != nullptr && ld.pVolATGInfo->ATGState == STATE_FAILED;
        // A device whose restore failed keeps its entry for the next stop.
        if (ld.LDState == STATE_FAILED || ld.LDStatus >= ERR_INTERNAL || groupFailed ||
            !hasUsableKey(ld))
            continue;
        keys.push_back(ld.LDN);
    }

    bool sectionRemoved = false;
    const bool ok = platform::iniUpdate(tmpIniPath(), [&](platform::IniFile& ini) {
        for (const std::string& key : keys) ini.removeKey(info.ArrayName, key);
        if (ini.hasSection(info.ArrayName) && ini.sectionKeys(info.ArrayName).empty()) {
            ini.removeSection(info.ArrayName);
            sectionRemoved = true;
        }
        return true;
    });
    if (!ok) {
        for (const std::string& key : keys)
            SRA_TRACE("Error, fail to remove array(%s)'s  ldn(%s) info from ini file",
                      info.ArrayName.c_str(), key.c_str());
        return t.fail();
    }
    if (sectionRemoved)
        SRA_TRACE("array's(%s) all key info is null, so remove array_secction info",
                  info.ArrayName.c_str());
    return t.ok();
}
