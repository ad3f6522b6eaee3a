// Storage ports of an array: the WWPNs of its host ports (controller listing,
// then each host director's port listing), and the InitiatorGroups and
// StoragePorts response blocks, once per response root.
#include <string>
#include <unordered_set>
#include <vector>

#include "discovery/DiscoverDevices.h"
#include "frame/ToolText.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"

namespace {

using cmdtext::Line;

// Path templates of one response root.
struct BlockPaths {
    // These are format strings: group paths take one index, initiator paths take a group index and
    // an initiator index, and port paths take one port index. wwpnWriterName only names the writer
    // in the trace.
    const char* groupId;
    const char* initiatorId;
    const char* initiatorType;
    const char* portType;
    const char* portId;
    const char* wwpnWriterName;
};

// The root name is spliced in by literal concatenation, e.g.
// "/Response/FailoverResults/StoragePorts/StoragePort[%d]/@id".
#define BLOCK_PATHS(ROOT, WRITER)                                                        \
    BlockPaths {                                                                         \
        "/Response/" ROOT "/InitiatorGroups/InitiatorGroup[%d]/@id",                     \
            "/Response/" ROOT "/InitiatorGroups/InitiatorGroup[%d]/Initiator[%d]/@id",   \
            "/Response/" ROOT "/InitiatorGroups/InitiatorGroup[%d]/Initiator[%d]/@type", \
            "/Response/" ROOT "/StoragePorts/StoragePort[%d]/@type",                     \
            "/Response/" ROOT "/StoragePorts/StoragePort[%d]/@id", WRITER                \
    }

const BlockPaths DISCOVER_DEVICES_PATHS =
    BLOCK_PATHS("ReplicatedDevices", "outputWwpnForDiscoverDevices");
const BlockPaths FAILOVER_PATHS = BLOCK_PATHS("FailoverResults", "outputWwpnForFailover");
const BlockPaths TEST_FAILOVER_START_PATHS =
    BLOCK_PATHS("TestFailoverStartResults", "outputWwpnForTestFailoverStart");

#undef BLOCK_PATHS

int writeValue(const std::string& path, const std::string& value) {
    if (setXmlValue(path, value) != 0) {
        SRA_TRACE("Error: set xml path(%s) value(%s)", path.c_str(), value.c_str());
        return 1;
    }
    return 0;
}

int writeInitiatorGroups(const BlockPaths& paths, const std::vector<InitiatorGroupInfo>& groups,
                         int count) {
    // Writes at most count groups and never reads past groups.size().
    for (int i = 0; i < count && i < static_cast<int>(groups.size()); ++i) {
        const InitiatorGroupInfo& g = groups[static_cast<std::size_t>(i)];
        if (writeValue(getXMLPath(paths.groupId, i), g.GroupName) != 0) return 1;
        // A group with no path list gets only its id.
        if (g.pPathList == nullptr) continue;
        // Every type other than FC is labelled iSCSI.
        const char* type = g.GroupType == LDSET_TYPE_FC ? "FC" : "iSCSI";
        int j = 0;
        for (const WwpnInfo& path : *g.pPathList) {
            if (writeValue(getXMLPath(paths.initiatorId, i, j), path.Wwpn) != 0) return 1;
            if (writeValue(getXMLPath(paths.initiatorType, i, j), type) != 0) return 1;
            ++j;
        }
    }
    return 0;
}

// port is both read and written, so numbering continues from the caller's counter and ports from
// several writers stay contiguous.
int writeWwpns(const BlockPaths& paths, const std::vector<WwpnInfo>& wwpnList, int& port) {
    for (const WwpnInfo& w : wwpnList) {
        if (writeValue(getXMLPath(paths.portType, port), "FC") != 0) return 1;
        if (writeValue(getXMLPath(paths.portId, port), w.Wwpn) != 0) return 1;
        ++port;
    }
    return 0;
}

// All FC groups share the array's WWPN list, which is written once at the first FC group's turn.
// Each iSCSI group adds one port holding its target name. Example: groups iSCSI, FC, FC, iSCSI
// with 2 WWPNs give port 0 iSCSI, ports 1-2 FC, and port 3 iSCSI.
int writeStoragePorts(const BlockPaths& paths, const std::vector<InitiatorGroupInfo>& groups,
                      int count, const std::vector<WwpnInfo>& wwpnList) {
    int port = 0;
    bool fcWritten = false;
    for (int i = 0; i < count && i < static_cast<int>(groups.size()); ++i) {
        const InitiatorGroupInfo& g = groups[static_cast<std::size_t>(i)];
        if (g.GroupType == LDSET_TYPE_FC) {
            if (fcWritten) continue;
            if (writeWwpns(paths, wwpnList, port) != 0) {
                SRA_TRACE("Error: failed to %s", paths.wwpnWriterName);
                return 1;
            }
            fcWritten = true;
        } else {
            if (writeValue(getXMLPath(paths.portType, port), "iSCSI") != 0) return 1;
            if (writeValue(getXMLPath(paths.portId, port), g.TargetName) != 0) return 1;
            ++port;
        }
    }
    return 0;
}

}  // namespace

// A ':' goes before every even index past 0: "abcd" becomes "ab:cd", odd-length "abc" becomes
// "ab:c", and an empty input stays empty.
std::string formatWwpn(const std::string& digits) {
    std::string out;
    out.reserve(digits.size() + digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && i % 2 == 0) out += ':';
        out += digits[i];
    }
    return out;
}

// Finds the controller title, then the first line after it that starts with "Type", and uses that
// line as the header. With no title or no header the call returns 0 and adds no directors.
int parseHostDirectors(const std::string& output, std::vector<std::string>& directors) {
    const std::vector<Line> lines = cmdtext::splitLines(output);
    std::size_t i = 0;
    const char* const title = "--- Controller Information ---";
    while (i < lines.size() && !cmdtext::startsWith(lines[i].text, title)) ++i;
    if (i < lines.size()) ++i;
    while (i < lines.size() && !cmdtext::startsWith(lines[i].text, "Type")) ++i;
    if (i >= lines.size()) return 0;
    // State is required even though only the No.(h) column (index 0) is read.
    const cmdtext::Columns cols = cmdtext::findColumns(lines[i].text, {"No.(h)", "State"});
    if (cols.pos[0] == std::string::npos) {
        SRA_TRACE("Result of command[Vekview -c] is error, [No.(h)] was not found");
        return 1;
    }
    if (cols.pos[1] == std::string::npos) {
        SRA_TRACE("Result of command[Vekview -c] is error, [State] was not found");
        return 1;
    }
    // Every later line naming a host director; blank lines do not end the rows.
    // A director listed again is kept once: each one is queried once.
    std::unordered_set<std::string> seen;
    for (++i; i < lines.size(); ++i) {
        // Only lines that start with "Host Director" count, and the director is their trimmed
        // No.(h) cell.
        if (!cmdtext::startsWith(lines[i].text, "Host Director")) continue;
        std::string director = cmdtext::trimmedBoth(cols.cell(lines[i].text, 0));
        if (!seen.insert(director).second) {
            SRA_TRACE("host director %s listed again, queried once", director.c_str());
            continue;
        }
        directors.push_back(std::move(director));
    }
    return 0;
}

// Each "Port Type" line decides whether the WWPN lines after it belong to a host port. A WWPN line
// before any Port Type line is ignored. The result is always 0.
int parsePortWwpns(const std::string& output, std::vector<WwpnInfo>& wwpnList) {
    bool hostPort = false;
    for (const Line& line : cmdtext::splitLines(output)) {
        std::string value;
        if (cmdtext::labelValue(line.text, "Port Type", value)) {
            hostPort = cmdtext::startsWith(value, "host");
        } else if (hostPort && cmdtext::labelValue(line.text, "WWPN", value)) {
            wwpnList.push_back(WwpnInfo{formatWwpn(value)});
        }
    }
    return 0;
}

int getCntWwpnInfo(const std::string& diskArrayName, const std::string& director,
                   std::vector<WwpnInfo>& wwpnList) {
    FuncTrace t("getCntWwpnInfo");
    if (diskArrayName.empty()) {
        SRA_TRACE("parameter error, DiskArrayname is null");
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    if (director.empty()) {
        SRA_TRACE("parameter error, str is null");
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    std::string output;
    const int ret =
        SYSTEM(makeCommand("Vekview -cn \"%s\" HD \"%s\"h", {diskArrayName, director}), output);
    if (ret != 0) {
        SRA_TRACE("Error, fail to System(), retCode is %d", ret);
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    if (output.empty()) {
        SRA_TRACE("result of command is empty or null ,so error return");
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    (void)parsePortWwpns(output, wwpnList);
    return t.ok();
}

// Reads the controller listing, then runs one port query per director in listed order, appending
// to wwpnList. The first failing director fails the whole call, and WWPNs already appended stay in
// the list.
int getArrayWwpnInfo(const std::string& diskArrayName, std::vector<WwpnInfo>& wwpnList) {
    FuncTrace t("getArrayWwpnInfo");
    if (diskArrayName.empty()) {
        SRA_TRACE("parameter error, DiskArrayname is null");
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    std::string output;
    const int ret = SYSTEM(makeCommand("Vekview -c \"%s\"", {diskArrayName}), output);
    if (ret != 0) {
        SRA_TRACE("Error, fail to System(), retCode is %d", ret);
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    if (output.empty()) {
        SRA_TRACE("result of command is empty or null ,so error return");
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    std::vector<std::string> directors;
    if (parseHostDirectors(output, directors) != 0) {
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    for (const std::string& director : directors) {
        const int rc = getCntWwpnInfo(diskArrayName, director, wwpnList);
        if (rc != 0) {
            SRA_TRACE("Error, fail to System(), retCode is %d", rc);
            setErrorCode(ERR_VEKVIEW);
            return t.fail();
        }
    }
    return t.ok();
}

// ---- Response blocks ---------------------------------------------------------------

int outputXmlInitiatorGroupsForDiscoverDevices(const std::vector<InitiatorGroupInfo>& groups,
                                               int count) {
    FuncTrace t("outputXmlInitiatorGroupsForDiscoverDevices");
    // The three response roots share these writers and differ only in their path set.
    const int ret = writeInitiatorGroups(DISCOVER_DEVICES_PATHS, groups, count);
    return t.result(ret);
}

int outputXmlStoragePortsForDiscoverDevices(const std::vector<InitiatorGroupInfo>& groups,
                                            int count, const std::vector<WwpnInfo>& wwpnList) {
    FuncTrace t("outputXmlStoragePortsForDiscoverDevices");
    const int ret = writeStoragePorts(DISCOVER_DEVICES_PATHS, groups, count, wwpnList);
    return t.result(ret);
}

// Writes the WWPNs alone from the caller's port counter and advances it, with no initiator groups.
int outputWwpnForDiscoverDevices(const std::vector<WwpnInfo>& wwpnList, int& port) {
    return writeWwpns(DISCOVER_DEVICES_PATHS, wwpnList, port);
}

int outputXmlInitiatorGroupsForFailover(const std::vector<InitiatorGroupInfo>& groups, int count) {
    FuncTrace t("outputXmlInitiatorGroupsForFailover");
    const int ret = writeInitiatorGroups(FAILOVER_PATHS, groups, count);
    return t.result(ret);
}

int outputXmlStoragePortsForFailover(const std::vector<InitiatorGroupInfo>& groups, int count,
                                     const std::vector<WwpnInfo>& wwpnList) {
    FuncTrace t("outputXmlStoragePortsForFailover");
    const int ret = writeStoragePorts(FAILOVER_PATHS, groups, count, wwpnList);
    return t.result(ret);
}

int outputWwpnForFailover(const std::vector<WwpnInfo>& wwpnList, int& port) {
    return writeWwpns(FAILOVER_PATHS, wwpnList, port);
}

int outputXmlInitiatorGroupsForTestFailoverStart(const std::vector<InitiatorGroupInfo>& groups,
                                                 int count) {
    FuncTrace t("outputXmlInitiatorGroupsForTestFailoverStart");
    const int ret = writeInitiatorGroups(TEST_FAILOVER_START_PATHS, groups, count);
    return t.result(ret);
}

int outputXmlStoragePortsForTestFailoverStart(const std::vector<InitiatorGroupInfo>& groups,
                                              int count, const std::vector<WwpnInfo>& wwpnList) {
    FuncTrace t("outputXmlStoragePortsForTestFailoverStart");
    const int ret = writeStoragePorts(TEST_FAILOVER_START_PATHS, groups, count, wwpnList);
    return t.result(ret);
}

int outputWwpnForTestFailoverStart(const std::vector<WwpnInfo>& wwpnList, int& port) {
    return writeWwpns(TEST_FAILOVER_START_PATHS, wwpnList, port);
}
