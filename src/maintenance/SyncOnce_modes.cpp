// Copy-mode record of the cascade pass: syncmode.ini in the trace folder keeps
// the former copy mode of a remote pair for as long as the pass holds the pair
// in background mode, so that a pass cut short is switched back by the next.
#include <string>

#include "frame/log.h"
#include "frame/utils.h"
#include "maintenance/SyncOnce.h"
#include "platform/fs.h"
#include "platform/ini.h"

namespace {

const char* const kModeIniName = "syncmode.ini";
const char* const kRVKey = "RV";
const char* const kModeKey = "CopyMode";

std::string modeIniPath() { return platform::joinPath(getLogDir(), kModeIniName); }

const char* modeText(PairCopyControl mode) {
    return mode == PairCopyControl::Sync ? "sync" : "semi";
}

}  // namespace

bool saveFormerCopyMode(const std::string& mv, const std::string& rv, PairCopyControl mode) {
    const bool ok = platform::iniUpdate(modeIniPath(), [&](platform::IniFile& ini) {
        ini.removeSection(mv);
        return ini.set(mv, kRVKey, rv) && ini.set(mv, kModeKey, modeText(mode));
    });
    if (!ok)
        SRA_TRACE("Error: the copy mode of %s and %s cannot be recorded in %s", mv.c_str(),
                  rv.c_str(), kModeIniName);
    return ok;
}

int loadFormerCopyMode(const std::string& mv, const std::string& rv, PairCopyControl& mode) {
    const platform::IniFile ini = platform::iniLoad(modeIniPath());
    if (!ini.hasSection(mv)) return FORMER_MODE_NONE;
    const std::string recordedRV = ini.get(mv, kRVKey);
    const std::string text = ini.get(mv, kModeKey);
    if (recordedRV != rv || (text != "sync" && text != "semi")) {
        SRA_TRACE("Error: %s [%s] is damaged: RV(%s) CopyMode(%s), the pair is %s and %s",
                  kModeIniName, mv.c_str(), recordedRV.c_str(), text.c_str(), mv.c_str(),
                  rv.c_str());
        return FORMER_MODE_DAMAGED;
    }
    mode = text == "sync" ? PairCopyControl::Sync : PairCopyControl::SemiSync;
    SRA_TRACE("%s records the copy mode %s of %s and %s", kModeIniName, text.c_str(), mv.c_str(),
              rv.c_str());
    return FORMER_MODE_FOUND;
}

void clearFormerCopyMode(const std::string& mv) {
    if (!platform::iniDeleteSection(modeIniPath(), mv))
        SRA_TRACE("Error: the copy mode record of %s stays in %s", mv.c_str(), kModeIniName);
}
