// discoverDevices: the replicated LDs that one array shares with one partner
// array, each as a source or target device with its LUNs, together with the
// array's initiator groups and storage ports.
#include "discovery/DiscoverDevices.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"

namespace {

// Both request paths are read twice: once by discoverDevicesMain and again by getLocalDevicesInfo.
const char* const ARRAY_ID_PATH = "/Command/DiscoverDevicesParameters/ArrayId";
const char* const PEER_ARRAY_ID_PATH = "/Command/DiscoverDevicesParameters/PeerArrayId";

void printNotReported(const LDTreeInfo& ld) {
    SRA_CONSOLE("->The device [(%s)%s] configuration is not correct", ld.LDN.c_str(),
                ld.LDName.c_str());
    SRA_CONSOLE("->The device [(%s)%s] will not be reported", ld.LDN.c_str(), ld.LDName.c_str());
}

// Key of a reported source volume: its array, number and name.
std::string sourceKey(const std::string& saa, const std::string& ldn, const std::string& name) {
    // Fields are joined with '\n', so differently split triples give different keys as long as no
    // field contains a newline. For example, ("S","0001","V") becomes "S\n0001\nV".
    std::string key;
    key.reserve(saa.size() + ldn.size() + name.size() + 2);
    key += saa;
    key += '\n';
    key += ldn;
    key += '\n';
    key += name;
    return key;
}

}  // namespace

int getLocalDevicesInfo(LocalDevicesInfo* info) {
    FuncTrace t("getLocalDevicesInfo");
    if (info == nullptr) {
        SRA_TRACE("Error: the input Point is null");
        return t.fail();
    }
    // A missing ArrayId records ERR_REQUEST, which marks the request itself as bad.
    const std::string arrayId = getXmlValue(ARRAY_ID_PATH);
    if (arrayId.empty()) {
        SRA_TRACE("Error: InputXML file ArrayIdSAA is null");
        setErrorCode(ERR_REQUEST);
        return t.fail();
    }
    std::vector<DiskArrayInfo> arrays;
    int count = 0;
    // Unlike getLocalArraysInfo, any nonzero listing result is forwarded unchanged, including 2.
    const int ret = getDiskArrayList(arrays, count, 0);
    if (ret != 0) {
        SRA_TRACE("Error: getDiskArrayList() is failed");
        return t.result(ret);
    }
    // The first listed array whose SAA equals the requested ArrayId supplies the name, serial
    // number and SAA. If none matches, ERR_REQUEST is recorded.
    for (int i = 0; i < count && i < static_cast<int>(arrays.size()); ++i) {
        const DiskArrayInfo& a = arrays[static_cast<std::size_t>(i)];
        if (a.SAA != arrayId) continue;
        info->ArrayName = a.ArrayName;
        info->SerialNumber = a.SerialNumber;
        info->SAA = a.SAA;
        return t.ok();
    }
    SRA_TRACE("Error: finding the input array failed.");
    setErrorCode(ERR_REQUEST);
    return t.fail();
}

// Each LD tree is freed before the list is cleared. shrink_to_fit then also releases the vector's
// capacity.
void freeArrayLDList(LocalDevicesInfo& info) {
    for (LDTreeInfo& ld : info.LDList) freeLDTreeInfo(ld);
    info.LDList.clear();
    info.LDList.shrink_to_fit();
}

int discoverDevicesMain() {
    FuncTrace t("discoverDevicesMain");
    const std::string arrayId = getXmlValue(ARRAY_ID_PATH);
    if (arrayId.empty()) {
        SRA_TRACE("Error: InputXML file ArrayIdSAA is null");
        setErrorCode(ERR_REQUEST);
        return t.fail();
    }
    const std::string peerArrayId = getXmlValue(PEER_ARRAY_ID_PATH);
    if (peerArrayId.empty()) {
        SRA_TRACE("Error: InputXML file PeerArrayIdSAA is null");
        setErrorCode(ERR_REQUEST);
        return t.fail();
    }

    std::vector<PatternLDInfo> devices;
    LocalDevicesInfo array;
    std::vector<WwpnInfo> wwpnList;
    std::vector<LDsetInfo> ldsets;
    std::vector<InitiatorGroupInfo> groups;
    int groupCount = 0;

    // Everything allocated above is released when the handler returns.
    auto finish = [&](int result) {
        groups.clear();
        for (PatternLDInfo& dev : devices) dev.LunList.reset();
        freeLDsetInfoList(ldsets);
        wwpnList.clear();
        devices.clear();
        freeArrayLDList(array);
        return t.result(result);
    };

    const int found = getLocalDevicesInfo(&array);
    if (found != 0) {
        SRA_TRACE("Error: getLocalDevicesInfo() is failed");
        return finish(found);
    }
    // The global array name is set before UpdateArrayInfo and the later array calls run.
    g_currentArrayName = array.ArrayName;
    if (UpdateArrayInfo() != 0) {
        SRA_TRACE("Error: UpdateArrayInfo() is failed");
        return finish(1);
    }
    if (array.ArrayName.empty()) {
        SRA_TRACE("Error: LocalArrays.ArrayName is null");
        return finish(1);
    }
    const char* name = array.ArrayName.c_str();
    SRA_CONSOLE("Commence: discover devices on array [%s] for discoverDevices request", name);
    if (getLDList(array) != 0) {
        SRA_TRACE("Error: getLDList() is failed  ArrayName is=%s", name);
        SRA_CONSOLE(
            "Complete: discover devices on array [%s] for discoverDevices request is now COMPLETE",
            name);
        return finish(1);
    }

    // This set holds source keys of devices already reported. Several listed LDs that resolve to
    // the same PV therefore yield only one device.
    std::unordered_set<std::string> reported;
    // The value -1 means unread. The configuration switch is read at most once, and only if a
    // pattern-4 device is met.
    int pattern4Allowed = -1;  // the switch, read when the first pattern-4 device is met
    for (const LDTreeInfo& ld : array.LDList) {
        SRA_CONSOLE("->The device [(%s)%s] is discovered.", ld.LDN.c_str(), ld.LDName.c_str());
        LDTreeInfo pv;
        // A device that cannot be resolved is only skipped, unless an error code was recorded. In
        // that case the whole command fails.
        if (findPV(ld, pv) != 0) {
            printNotReported(ld);
            if (isErrorCodeSet()) return finish(1);
            continue;
        }
        SRA_TRACE("Message: findPV() MV or RV Name is=%s;PV Name is=%s", ld.LDName.c_str(),
                  pv.LDName.c_str());
        // A tree that cannot be read, or whose link kind is LINK_LOOP_TO_ROOT, is not reported.
        if (getLDTreeInfo(pv) != 0 || pv.LinkKind == LINK_LOOP_TO_ROOT) {
            freeLDTreeInfo(pv);
            printNotReported(ld);
            if (isErrorCodeSet()) return finish(1);
            continue;
        }
        // The duplicate check runs before getPatternLDInfo, so a repeated source is not classified
        // again. Duplicates are skipped without consulting the error code.
        if (reported.count(sourceKey(pv.SAA, pv.LDN, pv.LDName)) != 0) {
            freeLDTreeInfo(pv);
            printNotReported(ld);
            continue;
        }
        PatternLDInfo dev;
        const int classified = getPatternLDInfo(pv, dev);
        freeLDTreeInfo(pv);
        if (classified != 0) {
            printNotReported(ld);
            continue;
        }
        if (dev.PatternType == 4) {
            if (pattern4Allowed < 0) pattern4Allowed = isConfigFlagTrue(PATTERN4_CONFIG_PATH);
            if (pattern4Allowed == 0) {
                SRA_TRACE("Notice: The LD(%s) is pattern4, but pattern4 feature is not support.",
                          dev.SourceLDName.c_str());
                continue;
            }
        }
        // Side 1 means the requested array holds the source and the peer the target, and Side 2
        // the reverse. For example, with ArrayId A and PeerArrayId B, a device with source B and
        // target A gets Side 2. Any other pair is dropped.
        if (arrayId == dev.SourceSAA && peerArrayId == dev.TargetSAA) {
            dev.Side = 1;
        } else if (arrayId == dev.TargetSAA && peerArrayId == dev.SourceSAA) {
            dev.Side = 2;
        } else {
            printNotReported(ld);
            continue;
        }
        // The key is recorded only for devices actually reported. Devices skipped by the pattern-4
        // switch or the pair check leave no key.
        reported.insert(sourceKey(dev.SourceSAA, dev.SourceLDN, dev.SourceLDName));
        devices.push_back(std::move(dev));
        SRA_CONSOLE("->The device [(%s)%s] will be reported.", ld.LDN.c_str(), ld.LDName.c_str());
    }
    SRA_CONSOLE(
        "Complete: discover devices on array [%s] for discoverDevices request is now COMPLETE",
        name);
    // The total is stored only in the first device's Count.
    if (!devices.empty()) devices[0].Count = static_cast<int>(devices.size());

    if (getArrayWwpnInfo(array.ArrayName, wwpnList) != 0) {
        SRA_TRACE("Failed to getArrayWwpnInfo() ");
        return finish(1);
    }
    if (getLDsetInfo(array.ArrayName, ldsets) != 0) {
        SRA_TRACE("Failed to getLDsetInfo() ");
        return finish(1);
    }
    // The index is built only after the LD-set list is complete. Each device's LUN list is filled
    // and its sets marked Used before buildInitiatorGroups runs, which keeps the valid sets that
    // present a reported device, so this order matters.
    const LdsetIndex index(ldsets);
    for (PatternLDInfo& dev : devices) getLdsetNameForLDInfo(&dev, &ldsets, &index);
    if (buildInitiatorGroups(ldsets, groups, groupCount) != 0) return finish(1);

    // The groups still point into ldsets here, so ldsets is freed only afterwards, in finish.
    const int result = outputXMLDevices(devices, array.ArrayName, groups, groupCount, wwpnList);
    if (result != 0) SRA_TRACE("Error: outputXMLDevices() is failed");
    return finish(result);
}
