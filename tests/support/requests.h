// Request parameters of the device commands, as the orchestrator sends them,
// for end-to-end tests that drive several commands in a row.
#pragma once

#include <string>
#include <vector>

namespace requests {

// <list><item attr="id"/>...</list>; an item gets syncId="..." when syncIds
// holds an entry at its position.
inline std::string deviceList(const std::string& list, const std::string& item,
                              const std::string& attr, const std::vector<std::string>& ids,
                              const std::vector<std::string>& syncIds = {}) {
    std::string xml = "<" + list + ">";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        xml += "<" + item + " " + attr + "=\"" + ids[i] + "\"";
        // Only positions that syncIds covers get the attribute; extra syncIds beyond the last id
        // are ignored.
        if (i < syncIds.size()) xml += " syncId=\"" + syncIds[i] + "\"";
        xml += "/>";
    }
    return xml + "</" + list + ">";
}

// <element><ArrayId/>[<PeerArrayId/>]inner</element>; no peer when peerId is empty.
inline std::string params(const std::string& element, const std::string& arrayId,
                          const std::string& peerId, const std::string& inner = "") {
    // params("P", "a1", "", "<X/>") gives <P><ArrayId>a1</ArrayId><X/></P>; a non-empty peerId
    // puts a PeerArrayId element between the two.
    std::string xml = "<" + element + "><ArrayId>" + arrayId + "</ArrayId>";
    if (!peerId.empty()) xml += "<PeerArrayId>" + peerId + "</PeerArrayId>";
    return xml + inner + "</" + element + ">";
}

inline std::string discoverDevices(const std::string& arrayId, const std::string& peerId) {
    // Discovery carries only the two array ids and no device list.
    return params("DiscoverDevicesParameters", arrayId, peerId);
}

// The target-side commands name their devices by key.
inline std::string targets(const std::vector<std::string>& keys) {
    // targets({"k1"}) gives <TargetDevices><TargetDevice key="k1"/></TargetDevices>.
    return deviceList("TargetDevices", "TargetDevice", "key", keys);
}
inline std::string testFailoverStart(const std::string& arrayId,
                                     const std::vector<std::string>& keys) {
    // The target-side commands never send a peer id, so an empty string is passed and PeerArrayId
    // is left out.
    return params("TestFailoverStartParameters", arrayId, "", targets(keys));
}
inline std::string testFailoverStop(const std::string& arrayId,
                                    const std::vector<std::string>& keys) {
    return params("TestFailoverStopParameters", arrayId, "", targets(keys));
}
inline std::string failover(const std::string& arrayId, const std::vector<std::string>& keys) {
    return params("FailoverParameters", arrayId, "", targets(keys));
}

// The source-side commands name their devices by id.
inline std::string prepareFailover(const std::string& arrayId,
                                   const std::vector<std::string>& ids) {
    // Like the target-side commands, prepare failover goes without a peer id, but it lists
    // SourceDevice items by id.
    return params("PrepareFailoverParameters", arrayId, "",
                  deviceList("SourceDevices", "SourceDevice", "id", ids));
}
inline std::string syncOnce(const std::string& arrayId, const std::string& peerId,
                            const std::vector<std::string>& ids) {
    // Sync once carries both array ids around the SourceDevices list.
    return params("SyncOnceParameters", arrayId, peerId,
                  deviceList("SourceDevices", "SourceDevice", "id", ids));
}
// syncIds[i] belongs to ids[i], as syncOnce answered them.
inline std::string querySyncStatus(const std::string& arrayId, const std::string& peerId,
                                   const std::vector<std::string>& ids,
                                   const std::vector<std::string>& syncIds) {
    // The same list as syncOnce, with each item's syncId added at the matching position.
    return params("QuerySyncStatusParameters", arrayId, peerId,
                  deviceList("SourceDevices", "SourceDevice", "id", ids, syncIds));
}
inline std::string prepareReverseReplication(const std::string& arrayId, const std::string& peerId,
                                             const std::vector<std::string>& ids) {
    // The reverse and restore requests share this shape and list their items under Devices and
    // Device by id, with both array ids.
    return params("PrepareReverseReplicationParameters", arrayId, peerId,
                  deviceList("Devices", "Device", "id", ids));
}
inline std::string reverseReplication(const std::string& arrayId, const std::string& peerId,
                                      const std::vector<std::string>& ids) {
    return params("ReverseReplicationParameters", arrayId, peerId,
                  deviceList("Devices", "Device", "id", ids));
}
inline std::string restoreReplication(const std::string& arrayId, const std::string& peerId,
                                      const std::vector<std::string>& ids) {
    return params("RestoreReplicationParameters", arrayId, peerId,
                  deviceList("Devices", "Device", "id", ids));
}

}  // namespace requests
