// discoverArrays: the arrays of this site that replicate with at least one
// partner array, each with its model, vendor, replication software and the
// identifiers of its partner arrays.
#pragma once

#include <string>
#include <vector>

#include "storage/Commands.h"

// Identifier of the adapter-vendor text of queryStrings.
inline constexpr const char* ADAPTER_VENDOR_STRING_ID = "AdapterVendor";
inline constexpr const char* VEKSVR_CONFIG_PATH =
    "/Config/AdapterCapabilities/ReplicationSoftwares/Veksvr";

// The command's result.
struct DiscoverArrays {
    int LocalArrayCount = 0;
    std::vector<LocalArrayInfo> LocalArrays;
    std::string ReplicationSoftwareName;  // the Veksvr value of the configuration
    std::string VendorStringId;           // ADAPTER_VENDOR_STRING_ID
};

// 0 success, 1 failure.
[[nodiscard]] int discoverArraysMain();
// Fills the identity of every listed array, the software name and the
// vendor text identifier. An empty array listing is a success. 0/1.
[[nodiscard]] int getLocalArraysInfo(DiscoverArrays& arrays);
// Writes /Response/Arrays (or the empty Arrays and warning 1001). 0/1.
[[nodiscard]] int outputXMLArrays(const DiscoverArrays& arrays);
void freeSpaceArrays(DiscoverArrays* arrays);
