// Start-up gates: administrator test and tool-version checks.
#include "frame/Commons.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "frame/ToolText.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "platform/admin.h"

std::string g_svrVersion;
std::string g_ccVersion;

namespace {

const char* const VERSION_WORD = "Version";
const char* const NUMBER_TRIM_SET = " \t\n\r";

// Integer value of a text the way atoi reads it: leading digits (after an
// optional sign); a text that does not start with digits counts as 0.
int leadingNumber(const std::string& text) {
    // strtol reads into long, which may be wider than int; the two clamps stop a long digit run
    // such as "99999999999" from wrapping when it is narrowed.
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

int isUserAdmin() {
    switch (platform::checkAdministrator()) {
        case platform::AdminCheck::Admin: return 1;
        case platform::AdminCheck::NotAdmin: return 0;
        // An allocation failure still counts as not administrator, so checkUserPermit refuses the
        // run. ERR_SYSTEM is recorded before the caller records its own code.
        case platform::AdminCheck::AllocationFailed: setErrorCode(ERR_SYSTEM); return 0;
    }
    // Reached only if checkAdministrator returns a value outside the three listed cases.
    return 0;
}

int checkUserPermit() {
    if (isUserAdmin() == 0) {
        std::fputs("User is not Administrator\n", stdout);
        std::fflush(stdout);
        SRA_TRACE("User is not Administrator\n");
        return 1;
    }
    return 0;
}

int checkVersion() {
    FuncTrace t("checkVersion", commaEnds());
    int failed = 0;
    // Because of the else-if, the replication tool runs only after the server tool has passed.
    if (getVersion(makeCommand("Vekdrd -ver"), g_svrVersion) != 0) {
        SRA_TRACE("Error, check Veksvr version fail");
        setErrorCode(ERR_SVR_VERSION);
        failed = 1;
    } else if (getVersion(makeCommand("Vekrc_arrayinfo -ver"), g_ccVersion) != 0) {
        SRA_TRACE("Error, check Vekpk version fail");
        setErrorCode(ERR_RC_VERSION);
        failed = 1;
    }
    return t.result(failed);
}

// Worked example: for "Version 9.3.1\n", major is read from " 9" and gives 9. The reported text is
// "9.3.1". Minor is read from "3" and gives 3, so 9.3 is accepted.
int parseVersionOutput(const std::string& output, std::string& version) {
    version.clear();
    const std::size_t word = output.find(VERSION_WORD);
    if (word == std::string::npos) {
        SRA_TRACE("Error, fail to find \"Version\", Command result is \"%s\"", output.c_str());
        return 1;
    }
    const std::size_t afterWord = word + std::char_traits<char>::length(VERSION_WORD);
    const std::size_t dot1 = output.find('.', afterWord);
    if (dot1 == std::string::npos) {
        SRA_TRACE("Error, fail to find \".\", Command result is \"%s\"", output.c_str());
        return 1;
    }
    // Any text between the word and the first dot that does not start with digits gives 0, which
    // fails the version test.
    const int major = leadingNumber(
        cmdtext::trimmed(output.substr(afterWord, dot1 - afterWord), NUMBER_TRIM_SET));

    // The reported text is the line the number starts on (which may be the
    // line after the word); later lines of the tool's output never reach the
    // response.
    std::string text = output.substr(afterWord);
    cmdtext::trimLeft(text, NUMBER_TRIM_SET);
    const std::size_t lineEnd = text.find_first_of("\r\n");
    if (lineEnd != std::string::npos) text.erase(lineEnd);
    cmdtext::trim(text, NUMBER_TRIM_SET);
    if (text.size() > MAX_VERSION_TEXT) text.erase(MAX_VERSION_TEXT);

    // The second dot is required even though the text is already cut. "Version 9.3\n" has no
    // second dot and is refused.
    const std::size_t dot2 = output.find('.', dot1 + 1);
    if (dot2 == std::string::npos) {
        SRA_TRACE("Error, fail to find \".\", Command result is \"%s\"", output.c_str());
        return 1;
    }
    const int minor =
        leadingNumber(cmdtext::trimmed(output.substr(dot1 + 1, dot2 - dot1 - 1), NUMBER_TRIM_SET));
    // 10.0 passes through major alone, 9.3 passes, and 9.2 fails.
    if (major > 9 || (major == 9 && minor >= 3)) {
        version = text;
        return 0;
    }
    // Version is still empty here, because it was cleared at entry.
    SRA_TRACE("Error, getVersion() context is \"%s\"", output.c_str());
    return 1;
}

int getVersion(const ToolCommand& cmd, std::string& version) {
    FuncTrace t("getVersion", commaEnds());
    version.clear();
    std::string output;
    // A nonzero result ends the call before the output is looked at.
    const int ret = SYSTEM(cmd, output);
    if (ret != 0) {
        SRA_TRACE("Error, fail to System(), RetCode is %d", ret);
        return t.fail();
    }
    SRA_TRACE("Version is \"%s\"", output.c_str());
    if (parseVersionOutput(output, version) != 0) {
        // Keeps version empty on failure, whatever the parser left in it.
        version.clear();
        return t.fail();
    }
    return t.ok();
}

bool isDpsSwitchOn() {
    // Exact comparison, so "True" or " true" both count as off.
    return getConfigValue("/Config/AdapterCapabilities/Features/DPS") == "true";
}
