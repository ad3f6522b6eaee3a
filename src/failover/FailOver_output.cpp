// Split failover: the host access of a response, the per-device identity
// writer (shared with the swap failover) and the three response layouts.
#include <algorithm>

#include "failover/FailOver.h"
#include "failover/FailOver_internal.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"

using failover_internal::rootOf;

namespace {

// Writes a text value at an XML path; a failed write is traced with its path and value and gives
// 1, so callers can stop at the first failure.
int setText(const std::string& path, const std::string& value) {
    if (setXmlValue(path, value) != 0) {
        SRA_TRACE("Error: set xml path(%s) value(%s)", path.c_str(), value.c_str());
        return 1;
    }
    return 0;
}

// The integer twin of setText, used for Error/@code values.
int setCode(const std::string& path, int value) {
    if (setXmlValue(path, value) != 0) {
        SRA_TRACE("Error: set xml path(%s) value(%d)", path.c_str(), value);
        return 1;
    }
    return 0;
}

}  // namespace

// ---- Host access and response ------------------------------------------------------------

int gatherFailoverHostAccess(failoverArrayInfo& info, FailoverHostAccess& access) {
    // WWPNs are read before the LD sets, and either failure returns at once with the reader's own
    // error code; only a failed group build records ERR_SYSTEM here.
    FuncTrace t("gatherFailoverHostAccess");
    if (getArrayWwpnInfo(info.ArrayName, access.wwpns) != 0) {
        SRA_TRACE("Failed to getArrayWwpnInfo() ");
        return t.fail();
    }
    if (getLDsetInfo(info.ArrayName, access.ldsets) != 0) {
        SRA_TRACE("Failed to getLDsetInfo() ");
        return t.fail();
    }
    // The index is built once over the LD sets just read and is handed, with them, to each
    // device's LUN lookup.
    const LdsetIndex index(access.ldsets);
    // Bounded by both LDCount and the list size, so a count larger than the list never indexes
    // past its end.
    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    for (int i = 0; i < n; ++i) {
        FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        // Devices whose key did not split get no LUN list; the response answers them with an error
        // instead.
        if (isKeyedDevice(ld)) getLdsetNameForFailoverLdInfo(&ld, &access.ldsets, &index);
    }
    if (buildInitiatorGroups(access.ldsets, access.groups, access.groupCount) != 0) {
        setErrorCode(ERR_SYSTEM);
        return t.fail();
    }
    return t.ok();
}

// The groups borrow paths from the LD sets, so they are cleared first and the sets are freed last.
void freeFailoverHostAccess(failoverArrayInfo& info, FailoverHostAccess& access) {
    access.groups.clear();
    access.groupCount = 0;
    access.wwpns.clear();
    // Every record's list is released, keyed or not; a record without a list just moves an empty
    // pointer.
    for (FailoverLdInfo& ld : info.LDList) {
        // Unlinked node by node so that a long list does not recurse.
        std::shared_ptr<LdsetNameInfo> node = std::move(ld.pLunList);
        while (node) node = std::move(node->pNext);
    }
    freeLDsetInfoList(access.ldsets);
}

// LUNs are written in list order from index 0, so a device with two LUNs gets Identity/Lun[0] and
// Identity/Lun[1]; the first failed write returns 1 and leaves the earlier values in place.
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
    // ld.RecoveryPoint ends up holding the time actually written, whether it was parsed from the
    // RV name or is the default.
    if (GetTimeFromRVName(ld.LDName, ld.RecoveryPoint) != 0) {
        SRA_TRACE("Error: GetTimeFromRVName() is failed. Time is default(2012-01-01T00:00:00.0).");
        ld.RecoveryPoint = DEFAULT_RECOVERY_TIME;
    }
    return setText(devicePath + "/RecoveryPoint/Time", ld.RecoveryPoint);
}

int outputXMLFailOver(failoverArrayInfo& info, int mode,
                      const std::vector<InitiatorGroupInfo>& groups, int count,
                      const std::vector<WwpnInfo>& wwpns) {
    // An unknown mode returns 1 before anything is written.
    switch (mode) {
        case MODE_TEST_FAILOVER_START: SRA_TRACE("outputXMLFailOver() start"); break;
        case MODE_TEST_FAILOVER_STOP: SRA_TRACE("outputXMLFailOver() stop"); break;
        case MODE_FAILOVER: SRA_TRACE("outputXMLFailOver() run"); break;
        default: return 1;
    }
    const std::string root = rootOf(mode);
    // With no devices the response is an empty TargetDevices element, and that counts as success.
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
    // Only test start and failover carry initiator groups and storage ports; a test stop answers
    // the devices alone.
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
    // getXMLPath puts i into the %d, so TargetDevice[i] matches request record i.
    const std::string deviceTmpl = root + "/TargetDevices/TargetDevice[%d]";
    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    for (int i = 0; i < n; ++i) {
        FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        const std::string device = getXMLPath(deviceTmpl, i);
        // A key that did not split is echoed whole as @key, with ERR_REQUEST.
        if (!isKeyedDevice(ld)) {
            if (setText(device + "/@key", ld.LDName) != 0) return 1;
            if (setCode(device + "/Error/@code", ERR_REQUEST) != 0) return 1;
            continue;
        }
        std::string id;
        getFailOverOutPutLDName(&ld, id);
        if (setText(device + "/@key", id) != 0) return 1;

        // A group member with no group record aborts the whole response rather than answering one
        // device.
        if (ld.InATG == 1 && ld.pVolATGInfo == nullptr) {
            SRA_TRACE("Error: LDlist[%d].pVolATGInfo Point is null", i);
            return 1;
        }
        if (failoverDeviceFailed(ld)) {
            // Codes at or above ERR_INTERNAL are passed through; any lower failure status is
            // answered as ERR_VEKRC.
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
        // Test start writes the identity under Snapshot; failover writes @id and @state on the
        // device element itself.
        std::string identity = device;
        if (mode == MODE_TEST_FAILOVER_START) {
            identity += "/Snapshot";
            if (setText(identity + "/@id", id) != 0) return 1;
        } else {
            if (setText(device + "/@id", id) != 0) return 1;
            if (setText(device + "/@state", "read-write") != 0) return 1;
        }
        if (outputFailoverDeviceIdentity(identity, ld) != 0) return 1;
        // At test start the chain is saved only after the identity is written, and a failure here
        // ends the writer instead of answering the device.
        if (mode == MODE_TEST_FAILOVER_START && saveLDinfo(ld.LDName) == 1) {
            SRA_TRACE("Error: saveLDinfo() failed. LDNAME is %s", ld.LDName.c_str());
            return 1;
        }
    }
    return 0;
}
