// The strict read of a work file and the trace of a refused rewrite, shared by
// the storage library's stores and by the maintenance commands' own record
// files (syncmode.ini, prereverse.ini), so that every work file is read alike.
#pragma once

#include <string>

#include "platform/ini.h"

// A strict read that traces why a file that exists cannot be used (file and
// reason); a missing file reads as empty. A record file that must not hold a
// name twice is read with platform::IniRepeats::Damage.
bool loadWorkFile(const std::string& path, platform::IniFile& ini,
                  platform::IniRepeats repeats = platform::IniRepeats::FirstWins);
// After a rewrite failed: traces when the file or its lock file is the cause,
// as the rewrite itself found it.
void traceRefusedRewrite(const std::string& path, const platform::IniRefusal& refusal);
