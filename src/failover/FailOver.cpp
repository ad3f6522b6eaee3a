// Failover by split: request reader, array search, state gathering, the
// handler of testFailoverStart / testFailoverStop / failover and its three
// response layouts.
#include "failover/FailOver.h"

#include <algorithm>

#include "frame/ToolText.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "platform/lock.h"
#include "storage/Commands_internal.h"

namespace {

const char* const kDetailTitle = "--- Disk Array Detail Information ---";
const char* const kDpsPath = "/Config/AdapterCapabilities/Features/DPS";
constexpr std::size_t kSaaTextMax = 127;

struct ModePaths {
    const char* arrayId;
    const char* deviceKey;
};

const ModePaths* pathsOf(int mode) {
    static const ModePaths kStart{
        "/Command/TestFailoverStartParameters/ArrayId",
        "/Command/TestFailoverStartParameters/TargetDevices/TargetDevice[%d]/@key"};
    static const ModePaths kStop{
        "/Command/TestFailoverStopParameters/ArrayId",
        "/Command/TestFailoverStopParameters/TargetDevices/TargetDevice[%d]/@key"};
    static const ModePaths kRun{"/Command/FailoverParameters/ArrayId",
                                "/Command/FailoverParameters/TargetDevices/TargetDevice[%d]/@key"};
    switch (mode) {
        case MODE_TEST_FAILOVER_START: return &kStart;
        case MODE_TEST_FAILOVER_STOP: return &kStop;
        case MODE_FAILOVER: return &kRun;
        default: return nullptr;
    }
}

const char* rootOf(int mode) {
    switch (mode) {
        case MODE_TEST_FAILOVER_START: return "/Response/TestFailoverStartResults";
        case MODE_TEST_FAILOVER_STOP: return "/Response/TestFailoverStopResults";
        default: return "/Response/FailoverResults";
    }
}

// Position of the first line after the detail title, or lines.size().
std::size_t afterDetailTitle(const std::vector<cmdtext::Line>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (cmdtext::startsWith(lines[i].text, kDetailTitle)) return i + 1;
    return lines.size();
}

int setText(const std::string& path, const std::string& value) {
    if (setXmlValue(path, value) != 0) {
        SRA_TRACE("Error: set xml path(%s) value(%s)", path.c_str(), value.c_str());
        return 1;
    }
    return 0;
}

int setCode(const std::string& path, int value) {
    if (setXmlValue(path, value) != 0) {
        SRA_TRACE("Error: set xml path(%s) value(%d)", path.c_str(), value);
        return 1;
    }
    return 0;
}

}  // namespace

bool isKeyedDevice(const FailoverLdInfo& ld) { return !ld.LDN.empty(); }

// ---- Request and array identification ----------------------------------------------

int ParseSAAInfo(failoverArrayInfo& info, int mode) {
    FuncTrace t("ParseSAAInfo", commaEnds());
    info.LDCount = 0;
    const ModePaths* paths = pathsOf(mode);
    if (paths == nullptr) return t.fail();
    const std::string saa = getXmlValue(paths->arrayId);
    if (saa.empty()) {
        SRA_TRACE("Error: InputXMLfile ArrayId is null");
        setErrorCode(ERR_REQUEST);
        return t.fail();
    }
    info.SAA = saa;
    SRA_TRACE("Array's saa is \"%s\" ", info.SAA.c_str());

    info.LDList.clear();
    info.request = readRequestDevices(paths->deviceKey);
    int count = 0;
    for (const std::string& key : info.request.keys) {
        FailoverLdInfo ld;
        if (getLDNLDName(key, ld.LDN, ld.LDName) != 0)
            SRA_TRACE("Error: XML file LDInfo is null or format error\xEF\xBC\x8CLD is %s",
                      key.c_str());
        info.LDList.push_back(std::move(ld));
        ++count;
    }
    SRA_TRACE("finded out this LD count is %d", count);
    if (count == 0) {
        SRA_TRACE("Error, LD Info is null");
        return t.fail();
    }
    info.LDList.shrink_to_fit();
    info.LDCount = count;
    return t.ok();
}

int findSerialNo(const std::string& output, std::string& serial) {
    FuncTrace t("findSerialNo", commaEnds());
    const std::vector<cmdtext::Line> lines = cmdtext::splitLines(output);
    for (std::size_t i = afterDetailTitle(lines); i < lines.size(); ++i) {
        const cmdtext::Line& line = lines[i];
        if (!cmdtext::startsWith(line.text, "Serial Number")) continue;
        const std::size_t colon = line.text.find(':');
        if (colon == std::string::npos || !line.ended) {
            SRA_TRACE("Error: posStart is %d, posEnd is %d",
                      colon == std::string::npos ? -1 : static_cast<int>(colon),
                      static_cast<int>(line.text.size()));
            return t.fail();
        }
        std::string value =
            colon + 2 <= line.text.size() ? line.text.substr(colon + 2) : std::string();
        value = cutText(value, SERIALNUMBER_LEN);
        cmdtext::trim(value);
        if (value.empty()) {
            SRA_TRACE("Error, argSerialout is NULL");
            return t.fail();
        }
        serial = value;
        SRA_TRACE("argSerialout is \"%s\"", serial.c_str());
        return t.ok();
    }
    SRA_TRACE("Error: not find Serial Number until the end of argbuf");
    return t.fail();
}

int chkSaaGetArrayInfo(failoverArrayInfo& info, const std::string& output,
                       const std::string& arrayName) {
    FuncTrace t("chkSaaGetArrayInfo",
                commaEnds("start, argDiskArrayName is \"" + arrayName + "\""));
    if (output.empty()) return t.fail();
    const std::vector<cmdtext::Line> lines = cmdtext::splitLines(output);
    for (std::size_t i = afterDetailTitle(lines); i < lines.size(); ++i) {
        const cmdtext::Line& line = lines[i];
        if (!cmdtext::startsWith(line.text, "SAA")) continue;
        const std::size_t colon = line.text.find(':');
        if (colon == std::string::npos || !line.ended) {
            SRA_TRACE("Error: posSAAStart is %d, posSAAEnd is %d",
                      colon == std::string::npos ? -1 : static_cast<int>(colon + 1),
                      static_cast<int>(line.text.size()));
            return t.fail();
        }
        const std::size_t column = colon + 1;
        std::string saa = cmdtext::trimmed(line.text.substr(column));
        // The identifier goes on in the same column of the next line.
        if (i + 1 >= lines.size() || !lines[i + 1].ended || lines[i + 1].text.empty()) {
            SRA_TRACE("Error: chkSaaGetArrayInfo() end, posSAAEnd is %d",
                      static_cast<int>(line.text.size()));
            return t.ownEnd(1);
        }
        const std::string& next = lines[i + 1].text;
        if (next.size() > column) saa += cmdtext::trimmed(next.substr(column));
        saa = cutText(saa, kSaaTextMax);

        SRA_TRACE("Get arrayname(%s) saa is \"%s\"", arrayName.c_str(), saa.c_str());
        SRA_TRACE("xml array saa is \"%s\"", info.SAA.c_str());
        if (saa != info.SAA) {
            SRA_TRACE("Warning: does not find saa");
            return t.ok();
        }
        SRA_TRACE("has found saa, saa is \"%s\"), arrayname is \"%s\"", saa.c_str(),
                  arrayName.c_str());
        std::string serial;
        if (findSerialNo(output, serial) != 0) {
            // Name and serial number are taken together, so an earlier match
            // is never paired with this array's name.
            SRA_TRACE("Error, failed to findSerialNo(), arrayname is \"%s\"", arrayName.c_str());
            return t.fail();
        }
        info.ArrayName = cutText(arrayName, ARRAYNAME_LEN);
        info.SerialNumber = serial;
        info.ArrayFound = 1;
        return t.ok();
    }
    SRA_TRACE("chkSaaGetArrayInfo() end, Error, not find saa until the end of argbuf");
    return t.ownEnd(1);
}

int getDiskArrayInfo(failoverArrayInfo& info, const std::string& arrayName) {
    FuncTrace t("getDiskArrayInfo", commaEnds("start, argDiskArrayName is \"" + arrayName + "\""));
    std::string output;
    const int rc = SYSTEM(makeCommand("Vekview -d \"%s\"", {arrayName}), output);
    if (rc != 0) {
        SRA_TRACE("Error, fail to System(), retCode is %d", rc);
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    const int checked = chkSaaGetArrayInfo(info, output, arrayName);
    if (checked != 0) {
        SRA_TRACE("Error, fail to chkSaaGetArrayInfo, retcode is %d", checked);
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    return t.ok();
}

int getValidDiskArrayInfo(failoverArrayInfo& info) {
    FuncTrace t("getValidDiskArrayInfo", commaEnds());
    std::vector<DiskArrayInfo> arrays;
    int count = 0;
    const int listed = getDiskArrayList(arrays, count, 1);
    if (listed != 0) {
        SRA_TRACE("Error, fail to getDiskArrayList(), retCode is %d", listed);
    } else {
        const int n = std::min(count, static_cast<int>(arrays.size()));
        // Every array is read: the last one carrying the identifier wins.
        for (int i = 0; i < n; ++i)
            (void)getDiskArrayInfo(info, arrays[static_cast<std::size_t>(i)].ArrayName);
    }
    if (info.ArrayFound != 1) {
        SRA_TRACE("Error, not find arrayname until the end of argbuf");
        return t.fail();
    }
    return t.ok();
}

void freeSpaceFailOver(failoverArrayInfo* info) {
    FuncTrace t("freeSpaceFailOver");
    if (info == nullptr) {
        SRA_TRACE("Error: the FailOver arrayinfo Space has be empty");
        t.endError();
        return;
    }
    info->LDList.clear();
    info->LDList.shrink_to_fit();
    t.endOk();
}

// ---- State gathering ------------------------------------------------------------------

int getVolinfo(failoverArrayInfo& info) {
    SRA_TRACE("getVolinfo() start");
    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    for (int i = 0; i < n; ++i) {
        FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        if (!isKeyedDevice(ld)) continue;
        int type = 0;
        if (getLDType(ld.LDName, type) != 0)
            SRA_TRACE("get LD Type failed.Failed ld is %s", ld.LDName.c_str());
        if (type == 1) continue;  // an MV only: no pair in which it is the RV
        if (ld.LDState == STATE_FAILED) {
            SRA_TRACE("Not need to query this volume, RV's name is \"%s\"), LDN is \"%s\"",
                      ld.LDName.c_str(), ld.LDN.c_str());
            continue;
        }
        SRA_TRACE("before Vekrc_queryEx(), RV's name is \"%s\"), LDN is \"%s\"", ld.LDName.c_str(),
                  ld.LDN.c_str());
        cmdlib::PairAnswer answer;
        const int rc = cmdlib::queryPair(ld.LDName, cmdlib::QueryBy::RV, answer);
        if (rc != 0) {
            SRA_TRACE("failed to Vekrc_queryEx() , retcode is %d, Vekrc_dev's retcode is %d", rc,
                      answer.devRc);
            ld.LDState = STATE_FAILED;
            continue;
        }
        ld.MVName = cutText(answer.mvName, LDNAME_LEN);
        SRA_TRACE("RV \"%s\"'s MV name is \"%s\"", ld.LDName.c_str(), ld.MVName.c_str());
        if (ld.MVName.empty()) {
            SRA_TRACE("Warning, MV name is \"%s\", empty", ld.MVName.c_str());
            ld.MVName = "MVDefault";
        }
        const cmdlib::RVEntryView* entry = answer.find(ld.LDName);
        if (entry == nullptr && !answer.entries.empty()) entry = &answer.entries.front();
        if (entry == nullptr) {
            // An answer without an RV entry tells no state: never act on zeros.
            SRA_TRACE("Error, the answer for RV(\"%s\") holds no RV entry", ld.LDName.c_str());
            ld.LDState = STATE_FAILED;
            continue;
        }
        ld.LDcopymode = entry->copyControl;
        ld.LDSyncstate = entry->syncState;
        ld.RVRestriction = entry->rvAccess;
        if (ld.LDSyncstate != 4 && ld.LDSyncstate != 0 && ld.LDSyncstate != 2 &&
            ld.LDSyncstate != 3) {
            SRA_TRACE(
                "Error, failover(start), MV(\"%s\") and RV(\"%s\")'s sync state is %d, not "
                "rep(sync), seped, sepCancel, sepFault",
                ld.MVName.c_str(), ld.LDName.c_str(), ld.LDSyncstate);
            ld.LDState = STATE_FAILED;
        }
    }
    for (VolATGInfo& group : info.pATGInfoList) {
        SRA_TRACE("before Vekrc_atgsense(), atg name is \"%s\"", group.ATGName.c_str());
        cmdlib::AtgSenseAnswer answer;
        const int rc = cmdlib::senseAtg(group.ATGName, answer);
        if (rc != 0) {
            SRA_TRACE(
                "failed to Vekrc_atgsense(), retcode is %d, Vekrc_atgsense's retcode is %d, "
                "subcode is %d",
                rc, answer.rc, answer.subcode);
            group.ATGState = STATE_FAILED;
            continue;
        }
        group.Atgcopymode = answer.copyMode;
        group.atgSyncstate = answer.state;
        const int s = group.atgSyncstate;
        if (s != 34 && s != 16 && s != 17 && s != 20) {
            SRA_TRACE(
                "Error, failover(start), atg(\"%s\")'s sync state is %d, not rep(sync), seped, "
                "sepFault, sepFaultRec",
                group.ATGName.c_str(), s);
            group.ATGState = STATE_FAILED;
        }
    }
    return 0;
}

namespace {

// Export and parse under the lock. The devices whose key did not split are
// hidden from the export match (they fail without being looked for).
int exportAndParse(failoverArrayInfo& info, int mode) {
    platform::NamedLock lock(getLogDir(), PAIRINFO_LOCK_NAME);
    if (!lock.acquire()) {
        SRA_TRACE("Create mutex error.");
        setErrorCode(ERR_SYSTEM);
        return 1;
    }
    std::string path = getLogDir();
    std::string output;
    if (VekpairinfoExecute(info.ArrayName, path, &output) != 0) {
        lock.release();
        SRA_TRACE("Error, failed to System(), retCode is %d, nmode is %d", 1, mode);
        setErrorCode(ERR_PAIRINFO);
        return 1;
    }
    if (output.find("successfully") == std::string::npos) {
        lock.release();
        SRA_TRACE("Error: Vekpairinfo error %s", output.c_str());
        return 1;
    }
    std::vector<std::size_t> hidden;
    for (std::size_t i = 0; i < info.LDList.size(); ++i) {
        if (!isKeyedDevice(info.LDList[i])) hidden.push_back(i);
    }
    std::vector<std::string> keys;
    for (std::size_t i : hidden) keys.push_back(std::move(info.LDList[i].LDName));
    for (std::size_t i : hidden) info.LDList[i].LDName.clear();
    const int parsed = ParsePairInfoFile(path, info);
    for (std::size_t k = 0; k < hidden.size(); ++k) info.LDList[hidden[k]].LDName = keys[k];
    lock.release();
    if (parsed != 0) {
        SRA_TRACE("Error, failed to ParsePairInfoFile(), retCode is %d, nmode is %d", parsed, mode);
        setErrorCode(ERR_PAIRINFO);
        return 1;
    }
    return 0;
}

}  // namespace

int FailOver(failoverArrayInfo& info, int mode) {
    FuncTrace t("FailOver", commaEnds("start, nMode is " + std::to_string(mode)));
    if (mode != MODE_TEST_FAILOVER_START && mode != MODE_TEST_FAILOVER_STOP &&
        mode != MODE_FAILOVER) {
        SRA_TRACE("Error, nmode is %d, not correct", mode);
        return t.fail();
    }
    const int found = getValidDiskArrayInfo(info);
    if (found != 0) {
        SRA_TRACE("Error, getValidDiskArrayInfo return is %d", found);
        return t.fail();
    }
    g_currentArrayName = info.ArrayName;

    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    for (int i = 0; i < n; ++i) {
        FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        if (!isKeyedDevice(ld)) continue;
        getWWN(info.SerialNumber, ld.LDN, ld.LDWWN);
        SRA_TRACE("Serialno + LDN is \"%s\"", ld.LDWWN.c_str());
    }

    if (exportAndParse(info, mode) != 0) return t.fail();
    (void)getVolinfo(info);

    if (mode != MODE_FAILOVER) {
        if (checkATGPairValid_failover(info.ArrayName, info.LDList, info.LDCount, mode) == 1) {
            SRA_TRACE("Error: checkATGPairValid_failover() is Failed");
            return t.fail();
        }
        for (int i = 0; i < n; ++i) {
            FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
            if (ld.pVolATGInfo != nullptr && ld.pVolATGInfo->ATGComplete == ATG_NOT_WHOLE) {
                ld.LDStatus = ERR_ATG_INCOMPLETE;
                SRA_TRACE("Info: atg pair not integrity");
            }
        }
    }
    std::vector<std::string> saved;
    if (mode == MODE_TEST_FAILOVER_START) {
        const int rc = SaveInfo(info, &saved);
        if (rc != 0) {
            SRA_TRACE("Error, failed to SaveInfo(), retCode is %d, nmode is %d", rc, mode);
            return t.fail();
        }
    } else if (mode == MODE_TEST_FAILOVER_STOP) {
        const int rc = LoadInfo(info);
        if (rc != 0) {
            SRA_TRACE("Error, failed to LoadInfo(), retCode is %d, nmode is %d", rc, mode);
            return t.fail();
        }
    }

    const int rc = ExecuteRCCmdFile(mode, info);
    if (rc != 0) {
        SRA_TRACE("Error, fail to execute ExecuteRCCmdFile(), retCode is %d, nmode is %d", rc,
                  mode);
        if (mode != MODE_FAILOVER) return t.fail();
    }
    if (mode == MODE_TEST_FAILOVER_START && dropFailedStartEntries(info, saved) != 0)
        SRA_TRACE("Error, failed to dropFailedStartEntries(), the entries stay in tmp.ini");
    if (mode == MODE_TEST_FAILOVER_STOP && DeleteInfo(info) != 0)
        SRA_TRACE("Error, failed to DeleteInfo(), the entries stay in tmp.ini");
    return t.ok();
}

// ---- Host access and response ------------------------------------------------------------

int gatherFailoverHostAccess(failoverArrayInfo& info, FailoverHostAccess& access) {
    FuncTrace t("gatherFailoverHostAccess");
    if (getArrayWwpnInfo(info.ArrayName, access.wwpns) != 0) {
        SRA_TRACE("Failed to getArrayWwpnInfo() ");
        return t.fail();
    }
    if (getLDsetInfo(info.ArrayName, access.ldsets) != 0) {
        SRA_TRACE("Failed to getLDsetInfo() ");
        return t.fail();
    }
    const LdsetIndex index(access.ldsets);
    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    for (int i = 0; i < n; ++i) {
        FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        if (isKeyedDevice(ld)) getLdsetNameForFailoverLdInfo(&ld, &access.ldsets, &index);
    }
    if (buildInitiatorGroups(access.ldsets, access.groups, access.groupCount) != 0) {
        setErrorCode(ERR_SYSTEM);
        return t.fail();
    }
    return t.ok();
}

void freeFailoverHostAccess(failoverArrayInfo& info, FailoverHostAccess& access) {
    access.groups.clear();
    access.groupCount = 0;
    access.wwpns.clear();
    for (FailoverLdInfo& ld : info.LDList) {
        // Unlinked node by node so that a long list does not recurse.
        std::shared_ptr<LdsetNameInfo> node = std::move(ld.pLunList);
        while (node) node = std::move(node->pNext);
    }
    freeLDsetInfoList(access.ldsets);
}

int outputFailoverDeviceIdentity(const std::string& devicePath, FailoverLdInfo& ld) {
    std::string id;
    getFailOverOutPutLDName(&ld, id);
    int k = 0;
    for (const LdsetNameInfo* lun = ld.pLunList.get(); lun != nullptr;
         lun = lun->pNext.get(), ++k) {
        const std::string lunPath = devicePath + "/Identity/Lun[" + std::to_string(k) + "]";
        if (setText(lunPath + "/@initiatorGroupId", lun->LdsetName) != 0) return 1;
        if (setText(lunPath, cutText(lun->LUN, 4)) != 0) return 1;
    }
    if (setText(devicePath + "/RecoveryPoint/@id", id) != 0) return 1;
    if (GetTimeFromRVName(ld.LDName, ld.RecoveryPoint) != 0) {
        SRA_TRACE("Error: GetTimeFromRVName() is failed. Time is default(2012-01-01T00:00:00.0).");
        ld.RecoveryPoint = DEFAULT_RECOVERY_TIME;
    }
    return setText(devicePath + "/RecoveryPoint/Time", ld.RecoveryPoint);
}

int outputXMLFailOver(failoverArrayInfo& info, int mode,
                      const std::vector<InitiatorGroupInfo>& groups, int count,
                      const std::vector<WwpnInfo>& wwpns) {
    switch (mode) {
        case MODE_TEST_FAILOVER_START: SRA_TRACE("outputXMLFailOver() start"); break;
        case MODE_TEST_FAILOVER_STOP: SRA_TRACE("outputXMLFailOver() stop"); break;
        case MODE_FAILOVER: SRA_TRACE("outputXMLFailOver() run"); break;
        default: return 1;
    }
    const std::string root = rootOf(mode);
    if (info.LDCount == 0) {
        const std::string path = root + "/TargetDevices";
        if (setXmlValue(path, std::string()) != 0) {
            SRA_TRACE("Error: set xml path(%s) value is null", path.c_str());
            return 1;
        }
        return 0;
    }
    if (info.LDList.empty()) {
        SRA_TRACE(mode == MODE_TEST_FAILOVER_START ? "Error: LDList and AtgLDList is null"
                                                   : "Error: LDList is null");
        return 1;
    }
    if (mode != MODE_TEST_FAILOVER_STOP) {
        const int g = mode == MODE_TEST_FAILOVER_START
                          ? outputXmlInitiatorGroupsForTestFailoverStart(groups, count)
                          : outputXmlInitiatorGroupsForFailover(groups, count);
        if (g != 0) {
            SRA_TRACE("Error: falied to outputXmlInitiatorGroupsForTestFailoverStart()");
            return 1;
        }
        const int p = mode == MODE_TEST_FAILOVER_START
                          ? outputXmlStoragePortsForTestFailoverStart(groups, count, wwpns)
                          : outputXmlStoragePortsForFailover(groups, count, wwpns);
        if (p != 0) {
            SRA_TRACE("Error: falied to outputXmlStoragePortsForForTestFailoverStart()");
            return 1;
        }
    }
    const std::string deviceTmpl = root + "/TargetDevices/TargetDevice[%d]";
    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    for (int i = 0; i < n; ++i) {
        FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        const std::string device = getXMLPath(deviceTmpl, i);
        if (!isKeyedDevice(ld)) {
            if (setText(device + "/@key", ld.LDName) != 0) return 1;
            if (setCode(device + "/Error/@code", ERR_REQUEST) != 0) return 1;
            continue;
        }
        std::string id;
        getFailOverOutPutLDName(&ld, id);
        if (setText(device + "/@key", id) != 0) return 1;

        if (ld.InATG == 1 && ld.pVolATGInfo == nullptr) {
            SRA_TRACE("Error: LDlist[%d].pVolATGInfo Point is null", i);
            return 1;
        }
        if (failoverDeviceFailed(ld)) {
            const int code = ld.LDStatus >= ERR_INTERNAL ? ld.LDStatus : ERR_VEKRC;
            if (setCode(device + "/Error/@code", code) != 0) return 1;
            continue;
        }
        if (mode == MODE_TEST_FAILOVER_STOP) {
            if (setText(device + "/Success", std::string()) != 0) return 1;
            continue;
        }
        if (mode == MODE_FAILOVER && saveLDinfo(ld.LDName) == 1) {
            // A chain that is not recorded cannot be reversed later, so the
            // failover of this device is not answered as done.
            SRA_TRACE("Error: saveLDinfo() failed. LDNAME is %s", ld.LDName.c_str());
            SRA_TRACE("Error: the chain of LD(%s) is not recorded, so it is answered %d",
                      ld.LDName.c_str(), static_cast<int>(ERR_VEKRC));
            if (setCode(device + "/Error/@code", ERR_VEKRC) != 0) return 1;
            continue;
        }
        std::string identity = device;
        if (mode == MODE_TEST_FAILOVER_START) {
            identity += "/Snapshot";
            if (setText(identity + "/@id", id) != 0) return 1;
        } else {
            if (setText(device + "/@id", id) != 0) return 1;
            if (setText(device + "/@state", "read-write") != 0) return 1;
        }
        if (outputFailoverDeviceIdentity(identity, ld) != 0) return 1;
        if (mode == MODE_TEST_FAILOVER_START && saveLDinfo(ld.LDName) == 1) {
            SRA_TRACE("Error: saveLDinfo() failed. LDNAME is %s", ld.LDName.c_str());
            return 1;
        }
    }
    return 0;
}

int failOverMain(int mode) {
    FuncTrace t("failOverMain");
    switch (mode) {
        case MODE_TEST_FAILOVER_START: SRA_TRACE("failover/start start"); break;
        case MODE_TEST_FAILOVER_STOP: SRA_TRACE("failover/stop start"); break;
        case MODE_FAILOVER: SRA_TRACE("failover/run start"); break;
        default: SRA_TRACE("Error: failover not find command"); return t.fail();
    }
    failoverArrayInfo info;
    FailoverHostAccess access;
    const int result = [&]() -> int {
        if (ParseSAAInfo(info, mode) != 0) {
            SRA_TRACE("Error: ParseSAAInfo()");
            return 1;
        }
        if (const int rc = FailOver(info, mode); rc != 0) {
            SRA_TRACE("Error: call FailOver() failed. RetCode is 0x%x", rc);
            return 1;
        }
        if (mode == MODE_TEST_FAILOVER_START) {
            if (const int rc = saveATGIniFile(info); rc != 0) {
                SRA_TRACE(
                    "Error: call saveATGIniFile() failed when FailOver(START). RetCode is 0x%x",
                    rc);
                return 1;
            }
            if (getConfigValue(kDpsPath) == "true") {
                if (const int rc = ATGInfoModify(info); rc != 0) {
                    SRA_TRACE(
                        "Error: call ATGInfoModify() failed when FailOver(START). RetCode is 0x%x",
                        rc);
                    return 1;
                }
            }
        }
        if (gatherFailoverHostAccess(info, access) != 0) return 1;
        if (const int rc =
                outputXMLFailOver(info, mode, access.groups, access.groupCount, access.wwpns);
            rc != 0) {
            SRA_TRACE("Error: call outputXML() failed. RetCode is 0x%x", rc);
            return 1;
        }
        return answerRequestPositions(std::string(rootOf(mode)) + "/TargetDevices", "TargetDevice",
                                      "key", info.request);
    }();
    freeFailoverHostAccess(info, access);
    freeSpaceFailOver(&info);
    return t.result(result);
}
