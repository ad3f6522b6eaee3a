// Copy-mode record of the cascade pass: syncmode.ini in the trace folder keeps
// the former copy mode of a remote pair for as long as the pass holds the pair
// in background mode, so that a pass cut short is switched back by the next.
// One section per pair, named "<array> <MV>" and repeating both as keys, so a
// record of another array's volume of the same name never applies. A name
// held twice leaves unknown which record holds: the file is then refused.
#include <string>

#include "frame/log.h"
#include "frame/utils.h"
#include "maintenance/SyncOnce.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "storage/Commands_workfiles.h"

namespace {

const char* const kModeIniName = "syncmode.ini";
const char* const kArrayKey = "Array";
const char* const kMVKey = "MV";
const char* const kRVKey = "RV";
const char* const kModeKey = "CopyMode";

std::string modeIniPath() { return platform::joinPath(getLogDir(), kModeIniName); }

const platform::IniRepeats kRepeats = platform::IniRepeats::Damage;

std::string sectionOf(const std::string& array, const std::string& mv) { return array + " " + mv; }

const char* modeText(PairCopyControl mode) {
    return mode == PairCopyControl::Sync ? "sync" : "semi";
}

// A section of the record's name that names another array or MV (names that
// differ only in letter case or in where a blank falls).
bool namesOther(const platform::IniFile& ini, const std::string& section, const std::string& array,
                const std::string& mv) {
    return ini.get(section, kArrayKey) != array || ini.get(section, kMVKey) != mv;
}

void traceDamaged(const platform::IniFile& ini, const std::string& section, const std::string& mv,
                  const std::string& rv) {
    SRA_TRACE(
        "Error: %s [%s] is damaged: Array(%s) MV(%s) RV(%s) CopyMode(%s), the pair is %s and %s",
        kModeIniName, section.c_str(), ini.get(section, kArrayKey).c_str(),
        ini.get(section, kMVKey).c_str(), ini.get(section, kRVKey).c_str(),
        ini.get(section, kModeKey).c_str(), mv.c_str(), rv.c_str());
}

// A section whose keys name this pair under a name that is not theirs: its
// name or its keys are wrong, so it may be this pair's record. "" when none is.
std::string misnamedRecordOf(const platform::IniFile& ini, const std::string& array,
                             const std::string& mv) {
    for (const std::string& section : ini.sectionNames())
        if (ini.get(section, kArrayKey) == array && ini.get(section, kMVKey) == mv &&
            section != sectionOf(array, mv))
            return section;
    return std::string();
}

}  // namespace

bool saveFormerCopyMode(const std::string& array, const std::string& mv, const std::string& rv,
                        PairCopyControl mode) {
    const std::string section = sectionOf(array, mv);
    platform::IniRefusal refusal;
    const bool ok = platform::iniUpdate(
        modeIniPath(), &refusal,
        [&](platform::IniFile& ini) {
            if (ini.hasSection(section) && namesOther(ini, section, array, mv)) return false;
            ini.removeSection(section);
            return ini.set(section, kArrayKey, array) && ini.set(section, kMVKey, mv) &&
                   ini.set(section, kRVKey, rv) && ini.set(section, kModeKey, modeText(mode));
        },
        kRepeats);
    if (!ok) {
        traceRefusedRewrite(modeIniPath(), refusal);
        SRA_TRACE("Error: the copy mode of %s and %s cannot be recorded in %s", mv.c_str(),
                  rv.c_str(), kModeIniName);
    }
    return ok;
}

int loadFormerCopyMode(const std::string& array, const std::string& mv, const std::string& rv,
                       PairCopyControl& mode) {
    platform::IniFile ini;
    if (!loadWorkFile(modeIniPath(), ini, kRepeats)) return FORMER_MODE_DAMAGED;
    const std::string section = sectionOf(array, mv);
    const std::string misnamed = misnamedRecordOf(ini, array, mv);
    if (!misnamed.empty()) {
        traceDamaged(ini, misnamed, mv, rv);
        return FORMER_MODE_DAMAGED;
    }
    if (!ini.hasSection(section)) {
        // The previous version's record, [<MV>] with RV and CopyMode, names no
        // array: it is not applied, and the pair is left to the administrator.
        if (ini.hasSection(mv) && !ini.has(mv, kArrayKey) && ini.get(mv, kRVKey) == rv) {
            SRA_TRACE(
                "Error: %s [%s] records the pair %s and %s without its array, so it is "
                "not applied",
                kModeIniName, mv.c_str(), mv.c_str(), rv.c_str());
            return FORMER_MODE_DAMAGED;
        }
        return FORMER_MODE_NONE;
    }
    const std::string recordedRV = ini.get(section, kRVKey);
    const std::string text = ini.get(section, kModeKey);
    if (namesOther(ini, section, array, mv) || recordedRV.empty() ||
        (text != "sync" && text != "semi")) {
        traceDamaged(ini, section, mv, rv);
        return FORMER_MODE_DAMAGED;
    }
    if (recordedRV != rv) {
        // Written for a pair of this MV with another RV: not this pair's mode.
        SRA_TRACE("%s [%s] records the pair %s and %s, not %s and %s: it does not apply",
                  kModeIniName, section.c_str(), mv.c_str(), recordedRV.c_str(), mv.c_str(),
                  rv.c_str());
        return FORMER_MODE_NONE;
    }
    mode = text == "sync" ? PairCopyControl::Sync : PairCopyControl::SemiSync;
    SRA_TRACE("%s records the copy mode %s of %s and %s", kModeIniName, text.c_str(), mv.c_str(),
              rv.c_str());
    return FORMER_MODE_FOUND;
}

bool clearFormerCopyMode(const std::string& array, const std::string& mv) {
    const std::string section = sectionOf(array, mv);
    platform::IniRefusal refusal;
    const bool ok = platform::iniUpdate(
        modeIniPath(), &refusal,
        [&](platform::IniFile& ini) {
            if (ini.hasSection(section) && namesOther(ini, section, array, mv)) return false;
            ini.removeSection(section);
            return true;
        },
        kRepeats);
    if (!ok) {
        traceRefusedRewrite(modeIniPath(), refusal);
        SRA_TRACE("Error: the copy mode record of %s stays in %s", mv.c_str(), kModeIniName);
    }
    return ok;
}
