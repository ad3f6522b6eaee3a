// Host access lookup for the failover progress lines: the LD set that
// presents a device, its iSCSI target (or FC set name), its first initiator
// or path, the pair's point in time, and a random CHAP name.
#include <algorithm>

#include "frame/ToolText.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "platform/clock.h"
#include "storage/Commands.h"

// Holds the text of the last getRandomString call. Each call clears and refills it, so a reference
// returned earlier shows the newer letters afterwards.
std::string g_randomString;

namespace {

// The value after a label: the text after it, trimmed, without its separator ':'.
std::string labelValue(const std::string& line, const char* label) {
    // The label is the key that getKeyArrayValue looks up in the line. On a nonzero return the
    // value counts as absent, and empty text comes back, which callers treat like a missing field.
    KeyValueInfo kv;
    kv.Key = label;
    if (getKeyArrayValue(line, kv) != 0) return std::string();
    std::string value = kv.Value;
    // Only a ':' in the very first position is removed, and only once; the trim happens after
    // that.
    if (!value.empty() && value[0] == ':') value.erase(0, 1);
    return cmdtext::trimmed(value);
}

}  // namespace

// Walks the listing with step as a four-stage state. Stage 0 runs until the "[Disk Array Name]"
// line, 1 takes the next line as the column header, 2 waits for the line starting with
// "[arrayName]", and 3 reads the first non-empty row after it. Returns 0 with osType set, or 1 on
// a bad header, an empty cell or output that ends before a row is read.
int parseOStype(const std::string& output, const std::string& arrayName, std::string& osType) {
    const std::string arrayTitle = "[" + arrayName + "]";
    int step = 0;
    std::size_t osPos = 0;
    std::size_t pos = 0;
    std::string raw;
    while (pos < output.size()) {
        pos = cmdtext::readLine(output, pos, raw);
        // Each line is trimmed at both ends before any test, so tags and the header match even
        // when indented. Column offsets come from the trimmed header and are applied to trimmed
        // rows.
        const std::string line = cmdtext::trimmedBoth(raw);
        if (step == 0) {
            if (cmdtext::startsWith(line, "[Disk Array Name]")) step = 1;
            continue;
        }
        if (step == 1) {
            // The header must hold both "OS Type" and "LD Name", with LD Name not before OS Type.
            // Only the OS Type offset is kept.
            const std::size_t os = line.find("OS Type");
            const std::size_t name = line.find("LD Name");
            if (os == std::string::npos || name == std::string::npos || name < os) {
                SRA_TRACE(" get ostype pos error ostype %d-->%d",
                          os == std::string::npos ? -1 : static_cast<int>(os),
                          name == std::string::npos ? -1 : static_cast<int>(name));
                SRA_TRACE("findOStype error end");
                return 1;
            }
            osPos = os;
            step = 2;
            continue;
        }
        if (step == 2) {
            // With arrayName "A1" the title tested is "[A1]"; every line before it is skipped.
            if (cmdtext::startsWith(line, arrayTitle)) step = 3;
            continue;
        }
        if (line.empty()) continue;
        // The device's row: the first one after the array's title.
        osType = cmdtext::trimmedBoth(cmdtext::cellBetween(line, osPos, osPos + OSTYPE_LEN));
        SRA_TRACE("OSType:%s", osType.c_str());
        // An empty cell leaves the loop and falls through to the error return, with osType already
        // set to the empty text.
        if (osType.empty()) break;
        SRA_TRACE("findOStype normal end");
        return 0;
    }
    SRA_TRACE("get os type error step is :%d:info:%s", step, output.c_str());
    SRA_TRACE("findOStype error end");
    return 1;
}

// Both names are checked before the tool runs. The listing is narrowed to the one LD and handed to
// parseOStype, whose result is returned as is.
int FindOStype(const std::string& arrayName, const std::string& ldName, std::string& osType) {
    SRA_TRACE("FindOStype() start");
    if (arrayName.empty()) {
        SRA_TRACE("input ArrayName is NULL,so error end");
        return 1;
    }
    if (ldName.empty()) {
        SRA_TRACE("input LDName is empty,so error end");
        return 1;
    }
    const ToolCommand cmd =
        makeCommand("Vekrc_ldlist -de %s %s -iopath manager", {arrayName, ldName});
    std::string output;
    if (SYSTEM(cmd, output) != 0) {
        SRA_TRACE(" System(%s) failed", cmd.display.c_str());
        return 1;
    }
    return parseOStype(output, arrayName, osType);
}

// Reads the LD set listing in stages. Step 0 looks for one of the three list titles (the iSCSI one
// also selects the "Initiator Count" column instead of "Path Count"), step 1 looks for the header
// line starting with "Platform", and step 2 takes the first row after it. On success
// host.LDSetName holds "platform:set", cut to HOSTINFO_TEXT_LEN.
int findLDSetName(const std::string& output, HostInfo& host) {
    SRA_TRACE("findLDSetName() start");
    // Whole lines, so that an empty line right after the header is seen as
    // the end of the rows even where a line reader would take it with the header.
    const std::vector<cmdtext::Line> lines = cmdtext::splitLines(output);
    int step = 0;
    bool iscsi = false;
    std::size_t posPlatform = 0;
    std::size_t posLDSet = 0;
    std::size_t posCount = 0;
    for (std::size_t i = 0; i < lines.size() && step < 3; ++i) {
        const std::string& line = lines[i].text;
        if (step == 0) {
            if (cmdtext::startsWith(line, "--- LD Set(iSCSI) List ---")) {
                iscsi = true;
                step = 1;
            } else if (cmdtext::startsWith(line, "--- LD Set List ---") ||
                       cmdtext::startsWith(line, "--- LD Set(FC) List ---")) {
                step = 1;
            }
            continue;
        }
        if (step == 1) {
            if (!cmdtext::startsWith(line, "Platform")) continue;
            posPlatform = line.find("Platform");
            posLDSet = line.find("LD Set Name");
            posCount = line.find(iscsi ? "Initiator Count" : "Path Count");
            // The three columns must appear in the order Platform, LD Set Name, count. Their
            // offsets bound the two cells read from the row, so a header out of that order returns
            // 1 at once.
            if (posLDSet == std::string::npos || posCount == std::string::npos ||
                posLDSet <= posPlatform || posCount <= posLDSet) {
                SRA_TRACE(" posPlatformStart is %d, posPlatformEnd is %d posLDSetEnd %d",
                          static_cast<int>(posPlatform),
                          posLDSet == std::string::npos ? -1 : static_cast<int>(posLDSet),
                          posCount == std::string::npos ? -1 : static_cast<int>(posCount));
                SRA_TRACE("findLDSetName() error return");
                return 1;
            }
            step = 2;
            continue;
        }
        // The first row after the header: the device's first LD set.
        step = 3;
        // Because step is already 3 here, only this one row is ever read and the loop ends after
        // it, whatever it holds.
        if (cmdtext::isBlank(line)) break;  // the device is in no LD set
        const std::string platformCell =
            cmdtext::trimmedBoth(cmdtext::cellBetween(line, posPlatform, posLDSet));
        const std::string setCell =
            cmdtext::trimmedBoth(cmdtext::cellBetween(line, posLDSet, posCount));
        if (platformCell.empty() || setCell.empty()) break;
        // A row with platform cell "LX" and set cell "DB1" gives "LX:DB1". This combined text is
        // what the -ac listing receives later.
        host.LDSetName = cutText(platformCell + ":" + setCell, HOSTINFO_TEXT_LEN);
    }
    // Success is judged by LDSetName being non-empty. A blank first row, an empty cell, or a
    // missing title all end here with 1.
    if (!host.LDSetName.empty()) {
        SRA_TRACE("LD:%s belong to LD_Set:%s", host.pLD ? host.pLD->LDName.c_str() : "",
                  host.LDSetName.c_str());
        SRA_TRACE("findLDSetName() normal return");
        return 0;
    }
    SRA_TRACE("step is %d,result is:%s", step, output.c_str());
    SRA_TRACE("findLDSetName() error return");
    return 1;
}

// Scans the LD set detail listing. The first section title found picks the mode; then the first
// line starting with the mode's target label is read (target name for iSCSI, LD set name
// otherwise), and after it the first line starting with the initiator or path label. Reading stops
// once the initiator line is taken.
int findTargetInitiatorName(const std::string& output, HostInfo& host) {
    SRA_TRACE("findTargetInitiatorName() start");
    enum class Mode { None, Iscsi, Fc };
    Mode mode = Mode::None;
    bool haveTarget = false;
    bool haveInitiator = false;
    std::size_t pos = 0;
    std::string raw;
    // Lines are trimmed and empty ones skipped before the mode test, so blank lines between labels
    // do not matter.
    while (pos < output.size() && !haveInitiator) {
        pos = cmdtext::readLine(output, pos, raw);
        const std::string line = cmdtext::trimmedBoth(raw);
        if (line.empty()) continue;
        SRA_TRACE("Line:%s", line.c_str());
        if (mode == Mode::None) {
            if (cmdtext::startsWith(line, "--- LD Set(iSCSI) Information ---")) {
                SRA_TRACE("get LD iSCSI Info for LD");
                mode = Mode::Iscsi;
            } else if (cmdtext::startsWith(line, "--- LD Set Information ---") ||
                       cmdtext::startsWith(line, "--- LD Set(FC) Information ---")) {
                SRA_TRACE("get LD FC Info for LD");
                mode = Mode::Fc;
            }
            continue;
        }
        const bool iscsi = mode == Mode::Iscsi;
        const char* targetLabel = iscsi ? "Target Name" : "LD Set Name";
        const char* initiatorLabel = iscsi ? "Initiator List" : "Path List";
        // The initiator label is looked for only after the target line has been read. An initiator
        // line that comes earlier is ignored.
        if (!haveTarget) {
            if (!cmdtext::startsWith(line, targetLabel)) continue;
            host.TargetName = cutText(labelValue(line, targetLabel), HOSTINFO_TEXT_LEN);
            haveTarget = true;
            if (iscsi)
                SRA_TRACE("get host Target Name is:%s", host.TargetName.c_str());
            else
                SRA_TRACE("get host LD set Name is:%s", host.TargetName.c_str());
            continue;
        }
        if (!cmdtext::startsWith(line, initiatorLabel)) continue;
        host.InitiatorName = cutText(labelValue(line, initiatorLabel), HOSTINFO_TEXT_LEN);
        haveInitiator = true;
        if (iscsi)
            SRA_TRACE("get host Initiator is:%s", host.InitiatorName.c_str());
        else
            SRA_TRACE("get host LD Path is:%s", host.InitiatorName.c_str());
    }
    // There are three failures: no initiator line was reached, or a label was found but labelValue
    // gave back empty text for the target or for the initiator.
    if (!haveInitiator) {
        SRA_TRACE("findTargetInitiatorName() error return");
        return 1;
    }
    if (host.TargetName.empty()) {
        SRA_TRACE("find Target Name is NULL");
        SRA_TRACE("findTargetInitiatorName() error return");
        return 1;
    }
    if (host.InitiatorName.empty()) {
        SRA_TRACE("find Initiator Name is NULL");
        SRA_TRACE("findTargetInitiatorName() error return");
        return 1;
    }
    SRA_TRACE("findTargetInitiatorName() normal return");
    return 0;
}

// Fills host for one LD in four steps that must run in this order: the pair's point in time, the
// LD's OS type, the LD set holding the LD (from a listing keyed by "osType:LDName"), then that
// set's target and first initiator or path. Any failure returns t.fail() and leaves the fields set
// so far in place.
int getHostInfoUseLD(HostInfo* host, const std::string& arrayName) {
    FuncTrace t("getHostInfoUseLD");
    if (host == nullptr) {
        SRA_TRACE("input is error ,so error end.");
        return t.fail();
    }
    if (host->pLD == nullptr) {
        SRA_TRACE("input host info ld info is NULL ,so error end.");
        return t.fail();
    }
    const FailoverLdInfo& ld = *host->pLD;
    if (ld.LDN.empty()) {
        SRA_TRACE("input host info ld LDN is NULL ,so error end.");
        return t.fail();
    }
    if (ld.LDName.empty()) {
        SRA_TRACE("input host info ld LD Name is NULL ,so error end.");
        return t.fail();
    }
    if (arrayName.empty()) {
        SRA_TRACE("input host info Array Name is NULL ,so error end.");
        return t.fail();
    }

    // The point in time is always written, the default one when it is unknown.
    (void)GetTimeForHostRVName(host);

    std::string osType;
    if (FindOStype(arrayName, ld.LDName, osType) != 0) {
        SRA_TRACE("getOStype error.");
        return t.fail();
    }

    const ToolCommand listCmd = makeCommand("Vekview -an %s %s:%s", {arrayName, osType, ld.LDName});
    std::string output;
    if (SYSTEM(listCmd, output) != 0) {
        SRA_TRACE(" System(%s) failed", listCmd.display.c_str());
        SRA_TRACE("Vekview -d 's result is : %s", output.c_str());
        return t.fail();
    }
    // An LD that belongs to no LD set is not an error. The target becomes NO_LDSET_TARGET_NAME,
    // the initiator stays as it was, and the call succeeds.
    if (findLDSetName(output, *host) != 0) {
        if (host->LDSetName.empty()) {
            host->TargetName = NO_LDSET_TARGET_NAME;
            SRA_TRACE(" findLDSetName [%s]%s(%s) ", arrayName.c_str(), ld.LDN.c_str(),
                      host->LDSetName.c_str());
            return t.ok();
        }
        SRA_TRACE(" findLDSetName [%s]%s(%s) failed", arrayName.c_str(), ld.LDN.c_str(),
                  host->LDSetName.c_str());
        return t.fail();
    }

    // The set name found above, in the form "platform:set", is the argument of the detail listing.
    // That listing's output is parsed into TargetName and InitiatorName.
    const ToolCommand setCmd = makeCommand("Vekview -ac %s %s", {arrayName, host->LDSetName});
    if (SYSTEM(setCmd, output) != 0) {
        SRA_TRACE(" System(%s) failed", setCmd.display.c_str());
        SRA_TRACE("Vekview -d 's result is : %s", output.c_str());
        return t.fail();
    }
    if (findTargetInitiatorName(output, *host) != 0) {
        SRA_TRACE(" System(%s) failed", setCmd.display.c_str());
        return t.fail();
    }
    return t.ok();
}

// Builds lowercase letters, with length clamped to 0..RANDOM_STRING_MAX, so a negative length
// gives an empty string. For example, length 8 gives eight letters from a to z.
const std::string& getRandomString(int length) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
    const int n = std::max(0, std::min(length, RANDOM_STRING_MAX));
    g_randomString.clear();
    const long long now = platform::calendarTime();
    for (int i = 0; i < n; ++i) {
        // The generator is seeded again before each letter, with the calendar time read once above
        // plus the letter's index.
        platform::seedRandom(static_cast<unsigned>(now + i));
        const int r = platform::randomNumber() % 26;
        // The draw is taken modulo 26. A negative remainder is moved up by 26, so the index stays
        // in 0..25.
        g_randomString += kLetters[r < 0 ? r + 26 : r];
    }
    return g_randomString;
}
