// discoverArrays: lists the site's arrays, keeps those with link arrays and
// answers them with their partners.
#include "discovery/DiscoverArrays.h"

#include <string>
#include <vector>

#include "frame/Commons.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"

namespace {

// Writes one value into the response XML, tracing the path and value on failure. It returns 1 on
// failure and 0 on success, so callers can chain calls with == 0 and stop at the first write that
// fails.
int writeValue(const std::string& path, const std::string& value) {
    if (setXmlValue(path, value) != 0) {
        SRA_TRACE("Error: set xml path(%s) value(%s) error", path.c_str(), value.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int getLocalArraysInfo(DiscoverArrays& arrays) {
    FuncTrace t("getLocalArraysInfo");
    // The replication software name comes from the configuration and is later copied into every
    // reported array. An empty value records ERR_CONFIG and fails before the arrays are listed.
    const std::string software = getConfigValue(VEKSVR_CONFIG_PATH);
    if (software.empty()) {
        SRA_TRACE("Error: oem(path=%s) is NULL", VEKSVR_CONFIG_PATH);
        setErrorCode(ERR_CONFIG);
        return t.fail();
    }
    std::vector<DiskArrayInfo> list;
    int count = 0;
    const int ret = getDiskArrayList(list, count, 0);
    // A return of 2 from the listing is accepted as a successful empty listing. Any other nonzero
    // return fails the command.
    if (ret != 0 && ret != 2) {
        SRA_TRACE("Error: call getDiskArrayList() failed.");
        return t.fail();
    }
    // With ret 2, count is forced to 0 so that nothing in list is read.
    if (ret == 2) count = 0;
    arrays.LocalArrays.clear();
    // The loop is bounded by both the reported count and the vector size. A count of 5 with 3
    // listed entries copies only 3.
    for (int k = 0; k < count && k < static_cast<int>(list.size()); ++k) {
        const DiskArrayInfo& d = list[static_cast<std::size_t>(k)];
        LocalArrayInfo a;
        a.ArrayName = d.ArrayName;
        a.ProductID = d.ProductID;
        a.SAA = d.SAA;
        a.VendorID = d.VendorID;
        arrays.LocalArrays.push_back(std::move(a));
    }
    // The count is taken from the vector that was built, not from count, so the two always agree
    // here.
    arrays.LocalArrayCount = static_cast<int>(arrays.LocalArrays.size());
    arrays.VendorStringId = ADAPTER_VENDOR_STRING_ID;
    arrays.ReplicationSoftwareName = software;
    return t.ok();
}

int outputXMLArrays(const DiscoverArrays& arrays) {
    FuncTrace t("outputXMLArrays");
    // With no arrays, the response carries an empty Arrays element and warning code 1001. This
    // still counts as success.
    if (arrays.LocalArrayCount == 0) {
        if (setXmlValue("/Response/Arrays", "") != 0) {
            SRA_TRACE("Error: set xml path(%s) value is null", "/Response/Arrays");
            return t.fail();
        }
        if (setXmlValue("/Response/Warnings/Warning/@code", "1001") != 0) {
            SRA_TRACE("Error: set xml path(%s) value is null", "/Response/Warnings/Warning/@code");
            return t.fail();
        }
        return t.ok();
    }
    for (int i = 0; i < arrays.LocalArrayCount && i < static_cast<int>(arrays.LocalArrays.size());
         ++i) {
        const LocalArrayInfo& a = arrays.LocalArrays[static_cast<std::size_t>(i)];
        // An array without partners is skipped but keeps its index i. discoverArraysMain has
        // already dropped such arrays, so in that flow the indices stay consecutive.
        if (a.m_count < 1 || a.LinkArrays.empty()) {
            SRA_TRACE("Error: LocalArrays[%d] is (%s) null", i, a.ArrayName.c_str());
            continue;
        }
        // The && chain short-circuits: the first failed write skips the rest and fails the whole
        // output. Both @id and Name carry the SAA.
        const bool ok =
            writeValue(getXMLPath("/Response/Arrays/Array[%d]/@id", i), a.SAA) == 0 &&
            writeValue(getXMLPath("/Response/Arrays/Array[%d]/Name", i), a.SAA) == 0 &&
            writeValue(getXMLPath("/Response/Arrays/Array[%d]/Model/Name", i), a.ProductID) == 0 &&
            writeValue(getXMLPath("/Response/Arrays/Array[%d]/Model/Vendor/@stringId", i),
                       arrays.VendorStringId) == 0 &&
            writeValue(getXMLPath("/Response/Arrays/Array[%d]/Model/Vendor", i), a.VendorID) == 0 &&
            writeValue(getXMLPath("/Response/Arrays/Array[%d]/ReplicationSoftware/Name", i),
                       arrays.ReplicationSoftwareName) == 0 &&
            writeValue(getXMLPath("/Response/Arrays/Array[%d]/ReplicationSoftware/Version", i),
                       g_svrVersion) == 0;
        if (!ok) {
            return t.fail();
        }
        // Only as many peers as both m_count and LinkArrays allow are written. For example,
        // m_count 3 with 2 entries writes PeerArray[0] and PeerArray[1].
        const int links = std::min<int>(a.m_count, static_cast<int>(a.LinkArrays.size()));
        for (int j = 0; j < links; ++j) {
            const std::string path =
                getXMLPath("Response/Arrays/Array[%d]/PeerArrays/PeerArray[%d]/@id", i, j);
            if (writeValue(path, a.LinkArrays[static_cast<std::size_t>(j)].SAA) != 0) {
                return t.fail();
            }
        }
    }
    return t.ok();
}

// A null pointer is traced as an error and ignored. Otherwise every link list and count is
// emptied.
void freeSpaceArrays(DiscoverArrays* arrays) {
    FuncTrace t("freeSpaceArrays");
    if (arrays == nullptr) {
        SRA_TRACE("Error: input is null ,so error return");
        t.endError();
        return;
    }
    for (LocalArrayInfo& a : arrays->LocalArrays) {
        a.LinkArrays.clear();
        a.m_count = 0;
    }
    arrays->LocalArrays.clear();
    arrays->LocalArrayCount = 0;
    t.endOk();
}

int discoverArraysMain() {
    FuncTrace t("discoverArraysMain");
    DiscoverArrays arrays;
    int result = 0;
    // If the local listing fails, no link lookup or output happens, but the cleanup at the end
    // still runs.
    if (getLocalArraysInfo(arrays) != 0) {
        SRA_TRACE("Error: getLocalArraysInfo() is failed");
        result = 1;
    } else {
        if (arrays.LocalArrayCount == 0) SRA_TRACE("local array count is zero");
        std::vector<LocalArrayInfo> kept;
        kept.reserve(arrays.LocalArrays.size());
        for (LocalArrayInfo& a : arrays.LocalArrays) {
            // A link lookup failure that recorded an error code aborts the command with 1. A
            // failure without a code only drops this one array.
            if (getLinkArraysInfo(a) != 0) {
                SRA_TRACE("Error: getLinkArraysInfo() is failed");
                if (isErrorCodeSet()) {
                    result = 1;
                    break;
                }
                continue;
            }
            if (a.m_count < 1) {
                SRA_TRACE("local array %s's link array count is zero", a.ArrayName.c_str());
                continue;
            }
            // Accepted arrays are moved into kept. The moved-from entries stay in
            // arrays.LocalArrays until the assignment below replaces them.
            kept.push_back(std::move(a));
        }
        if (result == 0) {
            // Replacing the list with only the kept arrays means outputXMLArrays writes them at
            // indices 0..n-1. An empty kept list makes the output take the warning 1001 path.
            arrays.LocalArrays = std::move(kept);
            arrays.LocalArrayCount = static_cast<int>(arrays.LocalArrays.size());
            result = outputXMLArrays(arrays);
            if (result != 0) SRA_TRACE("Error: outputXMLArrays() print is failed");
        }
    }
    freeSpaceArrays(&arrays);
    return t.result(result);
}
