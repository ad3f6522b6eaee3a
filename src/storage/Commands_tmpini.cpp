// Test-failover state file: tmp.ini in the trace folder keeps the pre-test
// pair state of every target device from testFailoverStart to the
// testFailoverStop that restores it, and a record of each device that was
// read-write already. An entry is deleted only after its device was restored
// (or needed nothing), so a retried stop still finds what a failed stop left.
#include <algorithm>
#include <cstdlib>
#include <map>

#include "frame/ToolText.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "storage/Commands.h"

namespace {

const char* const kTmpIniName = "tmp.ini";
const char* const kWritableSuffix = ".rw";
const char* const kWritableValue = "1";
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

// How a device's missing state reads in the trace.
const char* recordText(SavedRecord record) {
    return record == SavedRecord::None ? "not found in ini file" : "in ini file cannot be used";
}

VolATGInfo* groupOf(const FailoverLdInfo& ld) { return ld.InATG != 0 ? ld.pVolATGInfo : nullptr; }

// A device answered with an error before the executor acts (its AT group
// is not whole, or could not be sensed) is not tested, so nothing is saved.
bool refusedBeforeTest(const FailoverLdInfo& ld) {
    const VolATGInfo* group = groupOf(ld);
    return ld.LDStatus >= ERR_INTERNAL || (group != nullptr && group->ATGState == STATE_FAILED);
}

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

std::string writableBeforeKey(const std::string& ldn) { return ldn + kWritableSuffix; }

StopAction stopActionFor(SavedRecord record, int syncState, int rvAccess) {
    switch (record) {
        case SavedRecord::Entry: return StopAction::Restore;
        case SavedRecord::WritableBefore: return StopAction::NothingToDo;
        case SavedRecord::None:
        case SavedRecord::Unusable: break;
    }
    const bool notUnderTest =
        syncState == static_cast<int>(PairSyncState::Synchronised) && rvAccess != RV_ACCESS_RW;
    return notUnderTest ? StopAction::NothingToDo : StopAction::Refuse;
}

bool failoverDeviceFailed(const FailoverLdInfo& ld) {
    if (ld.RecordKept) return true;
    if (ld.InATG == 1) return ld.pVolATGInfo == nullptr || ld.pVolATGInfo->ATGState == STATE_FAILED;
    return ld.LDState == STATE_FAILED || ld.LDStatus >= ERR_INTERNAL;
}

int SaveInfo(failoverArrayInfo& info, std::vector<std::string>* written) {
    FuncTrace t("SaveInfo");
    if (!arraySectionUsable(info.ArrayName)) {
        return t.fail();
    }
    const std::string& section = info.ArrayName;
    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    bool stopped = false;
    std::vector<std::string> keys;
    // All entries in one rewrite of the file.
    platform::IniRefusal refusal;
    const bool ok = platform::iniUpdate(tmpIniPath(), &refusal, [&](platform::IniFile& ini) {
        keys.clear();
        for (int i = 0; i < n; ++i) {
            FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
            if (ld.LDState == STATE_FAILED) {
                SRA_TRACE("Not need to save this volume, RV's name is \"%s\", LDN is \"%s\"",
                          ld.LDName.c_str(), ld.LDN.c_str());
                continue;
            }
            if (refusedBeforeTest(ld)) {
                SRA_TRACE(
                    "LD(%s) is refused for the test (code %d), so not need to add it to ini file",
                    ld.LDName.c_str(), ld.LDStatus);
                continue;
            }
            if (ld.RVRestriction == RV_ACCESS_RW) {
                SRA_TRACE(
                    " array(%s) 's pair(%s:%s)'s restriction(%d) is aleady RW, so not need to "
                    "add this ld to ini file",
                    info.ArrayName.c_str(), ld.MVName.c_str(), ld.LDName.c_str(), ld.RVRestriction);
                if (!hasUsableKey(ld)) continue;
                // Read-write because an earlier start opened it: that start's entry stays.
                if (ini.has(section, ld.LDN)) {
                    SRA_TRACE("ldn(%s) keeps the entry of an earlier testFailoverStart",
                              ld.LDN.c_str());
                    continue;
                }
                if (!ini.set(section, writableBeforeKey(ld.LDN), kWritableValue)) {
                    SRA_TRACE("Error: failed to write the read-write record of LDN %s",
                              ld.LDN.c_str());
                    stopped = true;
                    break;
                }
                keys.push_back(ld.LDN);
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
            const VolATGInfo* group = groupOf(ld);
            if (group != nullptr) {
                state.Atgcopymode = group->Atgcopymode;
                state.atgSyncstate = group->atgSyncstate;
                state.ATGName = group->ATGName;
            }
            const std::string value = formatSavedPairState(state);
            if (group != nullptr) {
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
            if (!platform::isValidIniValue(value) || !ini.set(section, ld.LDN, value)) {
                // The entries before this one are kept.
                SRA_TRACE("Error: failed to write the entry of LDN %s", ld.LDN.c_str());
                stopped = true;
                break;
            }
            // A read-write record of an earlier test no longer holds.
            ini.removeKey(section, writableBeforeKey(ld.LDN));
            keys.push_back(ld.LDN);
        }
        return true;
    });
    if (!ok) {
        if (!refusal.fileProblem.empty())
            SRA_TRACE("Error: %s is %s, it is kept as it is", kTmpIniName,
                      refusal.fileProblem.c_str());
        else
            SRA_TRACE("Error: %s could not be rewritten", kTmpIniName);
        return t.fail();
    }
    if (written != nullptr) written->insert(written->end(), keys.begin(), keys.end());
    if (stopped) {
        return t.fail();
    }
    return t.ok();
}

int dropFailedStartEntries(failoverArrayInfo& info, const std::vector<std::string>& written) {
    FuncTrace t("dropFailedStartEntries");
    std::vector<std::string> drop;
    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    for (int i = 0; i < n; ++i) {
        const FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        // A tool that failed may still have acted (a separation that timed
        // out leaves the replica open): its device keeps what the stop needs.
        if (!failoverDeviceFailed(ld) || ld.ChangeToolRan) continue;
        if (std::find(written.begin(), written.end(), ld.LDN) == written.end()) continue;
        drop.push_back(ld.LDN);
    }
    if (drop.empty()) return t.ok();
    const std::string& section = info.ArrayName;
    const bool ok = platform::iniUpdate(tmpIniPath(), [&](platform::IniFile& ini) {
        for (const std::string& ldn : drop) {
            ini.removeKey(section, ldn);
            ini.removeKey(section, writableBeforeKey(ldn));
        }
        if (ini.hasSection(section) && ini.sectionKeys(section).empty()) ini.removeSection(section);
        return true;
    });
    for (const std::string& ldn : drop) {
        if (ok)
            SRA_TRACE("array(%s)'s ldn(%s) is not tested, its info is removed from ini file",
                      section.c_str(), ldn.c_str());
        else
            SRA_TRACE("Error, fail to remove array(%s)'s  ldn(%s) info from ini file",
                      section.c_str(), ldn.c_str());
    }
    return ok ? t.ok() : t.fail();
}

int LoadInfo(failoverArrayInfo& info) {
    FuncTrace t("LoadInfo");
    const std::string path = tmpIniPath();
    // A file that cannot be read, or whose text is damaged, gives no
    // device's state; it is left as it is for a retried stop.
    platform::IniFile ini;
    std::string problem;
    const bool usable = platform::iniLoadChecked(path, ini, problem);
    if (!usable)
        SRA_TRACE("Error: %s is %s, no state is taken from it", path.c_str(), problem.c_str());
    const std::string& section = info.ArrayName;
    const bool sectionUsable = platform::isValidIniName(section);

    // Per group: whether a device of the request was examined, and whether
    // one of them needs the group restored.
    struct GroupNeed {
        bool examined = false;
        bool restore = false;
    };
    std::map<VolATGInfo*, GroupNeed> groups;

    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    for (int i = 0; i < n; ++i) {
        FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        VolATGInfo* group = groupOf(ld);
        SavedRecord record = SavedRecord::None;
        SavedPairState saved;
        std::string value;
        if (!usable) {
            record = SavedRecord::Unusable;
        } else if (!sectionUsable || !hasUsableKey(ld)) {
            SRA_TRACE("Error: array(%s)'s ldn(%s) cannot key an entry of %s", section.c_str(),
                      ld.LDN.c_str(), kTmpIniName);
            record = SavedRecord::Unusable;
        } else if (ini.has(section, ld.LDN)) {
            // A key written with an empty value is a damaged entry, not a missing one.
            value = ini.get(section, ld.LDN);
            record = SavedRecord::Entry;
            if (parseSavedPairState(value, saved) != 0) {
                SRA_TRACE("Error, array(%s)'s ldn(%s) info in ini file is malformed: \"%s\"",
                          section.c_str(), ld.LDN.c_str(), value.c_str());
                record = SavedRecord::Unusable;
            }
        } else if (ini.has(section, writableBeforeKey(ld.LDN))) {
            // Only the value this program writes tells read-write before the test.
            const std::string mark = ini.get(section, writableBeforeKey(ld.LDN));
            record = mark == kWritableValue ? SavedRecord::WritableBefore : SavedRecord::Unusable;
            if (record == SavedRecord::Unusable)
                SRA_TRACE("Error, array(%s)'s ldn(%s) read-write record is malformed: \"%s\"",
                          section.c_str(), ld.LDN.c_str(), mark.c_str());
        }

        if (ld.LDState == STATE_FAILED) {
            SRA_TRACE("Not need to save this volume, RV's name is \"%s\", LDN is \"%s\"",
                      ld.LDName.c_str(), ld.LDN.c_str());
            // Its group is restored as a whole from its members' records: a
            // member without one leaves the group as it is.
            if (group != nullptr &&
                (record == SavedRecord::None || record == SavedRecord::Unusable)) {
                SRA_TRACE("Error, Array(%s) 's ldn(%s) info %s, so its atg(%s) is not restored",
                          section.c_str(), ld.LDN.c_str(), recordText(record),
                          group->ATGName.c_str());
                group->ATGState = STATE_FAILED;
            }
            continue;
        }

        switch (stopActionFor(record, ld.LDSyncstate, ld.RVRestriction)) {
            case StopAction::Refuse:
                // Never taken as "read-write before the test": the device and
                // its group (restored as a whole) are left as they are.
                SRA_TRACE(
                    "Error, Array(%s) 's ldn(%s) info %s, and its pair is not replicating with "
                    "a closed rv, so it is not restored",
                    section.c_str(), ld.LDN.c_str(), recordText(record));
                ld.LDState = STATE_FAILED;
                if (group != nullptr) group->ATGState = STATE_FAILED;
                continue;
            case StopAction::NothingToDo:
                if (record == SavedRecord::WritableBefore) {
                    SRA_TRACE(
                        "Error, Array(%s) 's ldn(%s) info not found in ini file, so set "
                        "VekRC_RVACC_RW to this ld",
                        section.c_str(), ld.LDN.c_str());
                    ld.RVRestriction = RV_ACCESS_RW;
                } else {
                    SRA_TRACE(
                        "Array(%s) 's ldn(%s) info %s, and its pair is replicating with a "
                        "closed rv, so not need to restore it",
                        section.c_str(), ld.LDN.c_str(), recordText(record));
                }
                ld.LDState = STATE_NOTHING_TO_DO;
                if (group != nullptr) groups[group].examined = true;
                continue;
            case StopAction::Restore: break;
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

namespace {

// The entries and read-write records of the candidates that hold one removed
// from the array's section in one rewrite under the file's lock, and the
// section once empty; nothing is written (and no file made) when none holds
// one. A device whose record stays is answered 2009 (RecordKept), also for a
// file that cannot be read when keptOnDamage says so. 0/1.
int removeRecords(const std::string& section, const std::vector<FailoverLdInfo*>& candidates,
                  bool keptOnDamage) {
    const auto keep = [&](FailoverLdInfo* ld) {
        SRA_TRACE("Error, fail to remove array(%s)'s  ldn(%s) info from ini file", section.c_str(),
                  ld->LDN.c_str());
        ld->RecordKept = true;
        ld->LDStatus = ERR_VEKRC;
    };
    platform::IniFile current;
    std::string problem;
    if (!platform::iniLoadChecked(tmpIniPath(), current, problem)) {
        SRA_TRACE("Error: %s is %s, nothing is removed from it", kTmpIniName, problem.c_str());
        if (keptOnDamage)
            for (FailoverLdInfo* ld : candidates) keep(ld);
        return 1;
    }
    std::vector<FailoverLdInfo*> held;
    for (FailoverLdInfo* ld : candidates) {
        if (current.has(section, ld->LDN) || current.has(section, writableBeforeKey(ld->LDN)))
            held.push_back(ld);
    }
    if (held.empty()) return 0;

    bool sectionRemoved = false;
    platform::IniRefusal refusal;
    const bool ok = platform::iniUpdate(tmpIniPath(), &refusal, [&](platform::IniFile& ini) {
        for (const FailoverLdInfo* ld : held) {
            ini.removeKey(section, ld->LDN);
            ini.removeKey(section, writableBeforeKey(ld->LDN));
        }
        if (ini.hasSection(section) && ini.sectionKeys(section).empty()) {
            ini.removeSection(section);
            sectionRemoved = true;
        }
        return true;
    });
    if (!ok) {
        const std::string& why =
            refusal.fileProblem.empty() ? refusal.lockProblem : refusal.fileProblem;
        SRA_TRACE("Error: %s could not be rewritten%s%s", kTmpIniName, why.empty() ? "" : ": ",
                  why.c_str());
        // Its entry would still mark the device as under test.
        for (FailoverLdInfo* ld : held) keep(ld);
        return 1;
    }
    if (sectionRemoved)
        SRA_TRACE("array's(%s) all key info is null, so remove array_secction info",
                  section.c_str());
    return 0;
}

}  // namespace

int DeleteInfo(failoverArrayInfo& info) {
    FuncTrace t("DeleteInfo");
    if (!arraySectionUsable(info.ArrayName)) {
        return t.fail();
    }
    // The devices whose records are to go: restored or needing nothing.
    std::vector<FailoverLdInfo*> done;
    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    for (int i = 0; i < n; ++i) {
        FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        // A device whose restore failed keeps its entry for the next stop; a
        // pattern-4 device left alone keeps it for a stop with the switch on,
        // unless its AT group was restored with it.
        if (ld.LDState == STATE_FAILED || failoverDeviceFailed(ld) || !hasUsableKey(ld) ||
            (ld.PatternType == 4 && groupOf(ld) == nullptr))
            continue;
        done.push_back(&ld);
    }
    if (done.empty()) return t.ok();
    // A file that gave no state keeps every record for a retried stop.
    return t.result(removeRecords(info.ArrayName, done, false));
}

int dropOvertakenTestEntries(const std::string& arrayName,
                             const std::vector<FailoverLdInfo*>& promoted) {
    FuncTrace t("dropOvertakenTestEntries");
    std::vector<FailoverLdInfo*> keyed;
    for (FailoverLdInfo* ld : promoted)
        if (hasUsableKey(*ld)) keyed.push_back(ld);
    // A name that cannot be a section holds no entry.
    if (keyed.empty() || !platform::isValidIniName(arrayName)) return t.ok();
    const int rc = removeRecords(arrayName, keyed, true);
    for (const FailoverLdInfo* ld : keyed) {
        if (ld->RecordKept)
            SRA_TRACE(
                "Error: LD(%s) is promoted, but its test entry is kept in %s, so it is "
                "answered %d",
                ld->LDName.c_str(), kTmpIniName, static_cast<int>(ERR_VEKRC));
    }
    return t.result(rc);
}
