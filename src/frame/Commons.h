// Start-up gates run before every command: the caller must be an
// administrator, and both maker tools must be of version 9.3 or later. The
// version test keeps the two version texts for the rest of the run.
#pragma once

#include <string>

#include "frame/utils.h"

// Version texts of the storage-server software (from "Vekdrd -ver") and of
// the replication software (from "Vekrc_arrayinfo -ver"); at most
// MAX_VERSION_TEXT characters, empty until checkVersion and after a failure.
extern std::string g_svrVersion;
extern std::string g_ccVersion;

// 1 when the process runs with administrator rights, else 0. A failure to
// read the group list records 2007.
int isUserAdmin();
// 0 when isUserAdmin says yes; else prints and traces
// "User is not Administrator" and returns 1.
[[nodiscard]] int checkUserPermit();
// 0 when both tools are recent enough; records 2003 (server tool, which is
// tested first) or 2004 (replication tool) and returns 1 otherwise. The
// replication tool is not run when the server tool failed.
[[nodiscard]] int checkVersion();
// Runs a version command and reads its output; 0 when the version is 9.3 or
// later, else 1 with version emptied.
[[nodiscard]] int getVersion(const ToolCommand& cmd, std::string& version);
// The parser behind getVersion, pure over the tool's output.
[[nodiscard]] int parseVersionOutput(const std::string& output, std::string& version);

// True when the swap-failover switch /Config/AdapterCapabilities/Features/DPS
// of oem.xml is exactly "true".
bool isDpsSwitchOn();
