// Source-device request frame: the array readers of the source-side
// commands (one routine over a table of their differences), the
// prepareFailover device reader and classification, the once-per-AT-group
// counters and the release functions.
#include "failover/prepareFailover.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"

namespace {

// ---- Array readers ---------------------------------------------------------------------

// What one source-side command's array reader reads and how it fails.
struct SourceArrayReader {
    // Names the table entry that findReader matches, so it must equal the string each public
    // reader passes to runArrayReader.
    const char* name;  // the reader's function name in the trace
    // Together with name it picks one entry. getPrepareFailoverArraysInfo passes 0, which also
    // gives its start trace a closing point.
    int mode;          // 0: the reader takes no mode
    const char* arrayIdPath;
    const char* peerIdPath;  // nullptr: no peer check
    // True for syncOnce, querySyncStatus and restoreReplication. Their callers can then tell a
    // failed listing (its own result, such as 2) from a request error (1).
    bool listingResultKept;  // a failed listing returns its own result (else 1)
    const char* listingFailure;
};

// One row per command and mode. A name and mode pair with no row here makes findReader return
// null, and the reader then fails as for an empty ArrayId.
const SourceArrayReader SOURCE_ARRAY_READERS[] = {
    {"getPrepareFailoverArraysInfo", 0, "/Command/PrepareFailoverParameters/ArrayId", nullptr,
     false, "Error: getDiskArrayList() is failed"},
    {"getSyncOnceArraysInfo", MODE_SYNC_ONCE, "/Command/SyncOnceParameters/ArrayId",
     "/Command/SyncOnceParameters/PeerArrayId", true, "Error: getDiskArrayList() is failed"},
    {"getSyncOnceArraysInfo", MODE_QUERY_SYNC_STATUS, "/Command/QuerySyncStatusParameters/ArrayId",
     "/Command/QuerySyncStatusParameters/PeerArrayId", true, "Error: getDiskArrayList() is failed"},
    {"getReverseReplicationArraysInfo", MODE_REVERSE_REPLICATION,
     "/Command/ReverseReplicationParameters/ArrayId",
     "/Command/ReverseReplicationParameters/PeerArrayId", false,
     "Error: getDiskArrayList() is failed"},
    {"getReverseReplicationArraysInfo", MODE_PREPARE_REVERSE_REPLICATION,
     "/Command/PrepareReverseReplicationParameters/ArrayId",
     "/Command/PrepareReverseReplicationParameters/PeerArrayId", false,
     "Error: getDiskArrayList() is failed"},
    {"getRestoreReplicationArraysInfo", MODE_RESTORE_REPLICATION,
     "/Command/RestoreReplicationParameters/ArrayId",
     "/Command/RestoreReplicationParameters/PeerArrayId", true,
     "Error: getDiskArrayList() is failed."},
};

// Linear search by name text and mode. The first row where both match wins.
const SourceArrayReader* findReader(const char* name, int mode) {
    for (const SourceArrayReader& r : SOURCE_ARRAY_READERS) {
        if (std::string(r.name) == name && r.mode == mode) return &r;
    }
    return nullptr;
}

// The identity an array reader hands back to its container.
struct ArrayIdentity {
    std::string SAA;
    std::string SerialNumber;
    std::string ArrayName;
};

// The shared array reader. reader is null for a mode the command does not
// have: that reads nothing and fails as an empty ArrayId.
int readSourceArray(const SourceArrayReader* reader, ArrayIdentity& found) {
    // A null reader reads nothing, so arrayId is empty and the function returns before the later
    // lines dereference reader.
    const std::string arrayId = reader != nullptr ? getXmlValue(reader->arrayIdPath) : "";
    if (arrayId.empty()) {
        SRA_TRACE("Error: InputXMLfile ArrayIdSAA is null");
        setErrorCode(ERR_REQUEST);
        return 1;
    }
    std::string peerId;
    // Only readers with a peer path require PeerArrayId, and the peer link is checked only for
    // those readers.
    if (reader->peerIdPath != nullptr) {
        peerId = getXmlValue(reader->peerIdPath);
        if (peerId.empty()) {
            SRA_TRACE("Error: InputXMLfile PeerArraySAA is null");
            setErrorCode(ERR_REQUEST);
            return 1;
        }
    }
    std::vector<DiskArrayInfo> arrays;
    int count = 0;
    // A failed listing sets no request error here; the listing keeps whatever code it set itself.
    const int listed = getDiskArrayList(arrays, count, 0);
    if (listed != 0) {
        SRA_TRACE("%s", reader->listingFailure);
        return reader->listingResultKept ? listed : 1;
    }
    // Bounded by both the reported count and the vector's size, so a count larger than the vector
    // never indexes past its end.
    for (int i = 0; i < count && i < static_cast<int>(arrays.size()); ++i) {
        const DiskArrayInfo& array = arrays[static_cast<std::size_t>(i)];
        // Exact, case-sensitive comparison of the whole SAA string.
        if (array.SAA != arrayId) continue;
        // The first match is the request's array; no later one is tried, even
        // when the peer is not linked to this one.
        if (reader->peerIdPath != nullptr && checkPeerArraySAA(array.ArrayName, peerId) != 0) {
            SRA_TRACE("checkPeerArrayInfo fun error end");
            setErrorCode(ERR_REQUEST);
            return 1;
        }
        found.ArrayName = array.ArrayName;
        found.SerialNumber = array.SerialNumber;
        found.SAA = array.SAA;
        return 0;
    }
    SRA_TRACE("Error: finding the input array failed.");
    setErrorCode(ERR_REQUEST);
    return 1;
}

// Copies the identity into a container, each field cut to its width.
template <typename Container>
void storeIdentity(const ArrayIdentity& id, Container& info, std::size_t serialWidth) {
    // Each field is cut to the container's width. Only the serial width differs between
    // containers: 16 for syncOnce, 127 for restoreReplication, ARRAYINFO_SERIAL_LEN for the other
    // two.
    info.ArrayName = cutText(id.ArrayName, ARRAYNAME_LEN);
    info.SerialNumber = cutText(id.SerialNumber, serialWidth);
    info.SAA = cutText(id.SAA, SAA_LEN);
}

// The start line of the prepareFailover reader ends with a point, unlike the
// others; both end lines follow the usual form.
FuncTraceTexts readerTexts(bool pointAfterStart) {
    FuncTraceTexts texts;
    if (pointAfterStart) texts.start = "start.";
    return texts;
}

// The shared body of the four public readers. It checks the container, reads through the table and
// copies the identity only on success, so a failed read leaves the container's fields untouched.
template <typename Container>
int runArrayReader(const char* name, int mode, Container* info, std::size_t serialWidth,
                   const char* nullText) {
    FuncTrace t(name, readerTexts(mode == 0));
    if (info == nullptr) {
        SRA_TRACE("%s", nullText);
        return t.fail();
    }
    ArrayIdentity id;
    const int rc = readSourceArray(findReader(name, mode), id);
    // The reader's own result is passed on unchanged. A kept listing result such as 2 therefore
    // reaches the caller as 2, not as 1.
    if (rc != 0) return t.result(rc);
    storeIdentity(id, *info, serialWidth);
    return t.ok();
}

// ---- Done tables -------------------------------------------------------------------------

std::unordered_map<std::string, int>& sepDoneTable() {
    // Function-local statics are built on first use and last for the whole process; only
    // clearATGroupDoneTables empties them.
    static std::unordered_map<std::string, int> table;
    return table;
}
std::unordered_map<std::string, int>& doneTable() {
    static std::unordered_map<std::string, int> table;
    return table;
}

// Example: "G1" given three times returns 1, 2, then 3. An empty name returns 0 and is never
// stored, so it never counts.
int countGroup(std::unordered_map<std::string, int>& table, const std::string& atgName,
               bool traced) {
    // Only the separation table traces start and end, and the end line appears only when a name is
    // seen for the first time.
    if (traced) SRA_TRACE("checkATGroupSepDone() start");
    if (atgName.empty()) {
        SRA_TRACE("invalid input parameter");
        return 0;
    }
    auto it = table.find(atgName);
    if (it == table.end()) {
        it = table.emplace(atgName, 1).first;
        if (traced) SRA_TRACE("checkATGroupSepDone() end");
    } else {
        ++it->second;
    }
    SRA_TRACE("ATGroupName(%s) has done count: %d", atgName.c_str(), it->second);
    return it->second;
}

// ---- Release -----------------------------------------------------------------------------

// Frees each record's chain from its far end, then the list.
void freeDeviceList(std::vector<LDInfo>& list) {
    for (LDInfo& ld : list) {
        std::vector<std::unique_ptr<LDInfo>> links;
        for (std::unique_ptr<LDInfo> next = std::move(ld.RVInfo); next;
             next = std::move(links.back()->RVInfo)) {
            links.push_back(std::move(next));
        }
        while (!links.empty()) links.pop_back();
    }
    // Swapping with an empty vector releases the capacity as well as the records, which clear()
    // would not.
    std::vector<LDInfo>().swap(list);
}

template <typename Container>
void releaseTraced(const char* name, Container* info, const char* nullText, const char* emptyText) {
    // Both early exits trace an error end and free nothing; LDCount is never touched here.
    FuncTrace t(name);
    if (info == nullptr) {
        SRA_TRACE("%s", nullText);
        t.endError();
        return;
    }
    if (info->LdInfo.empty()) {
        SRA_TRACE("%s", emptyText);
        t.endError();
        return;
    }
    freeDeviceList(info->LdInfo);
    t.endOk();
}

}  // namespace

// ---- Array readers ---------------------------------------------------------------------

int getPrepareFailoverArraysInfo(ArrayInfo* info) {
    return runArrayReader("getPrepareFailoverArraysInfo", 0, info, ARRAYINFO_SERIAL_LEN,
                          "Error: prepareFailoverArrayInfo Point is null");
}

int getSyncOnceArraysInfo(SyncOnceArrayInfo* info, int mode) {
    return runArrayReader("getSyncOnceArraysInfo", mode, info, SYNCONCE_SERIAL_LEN,
                          "Error: SyncOnceArrayInfo Point is null");
}

int getReverseReplicationArraysInfo(ArrayInfo* info, int mode) {
    return runArrayReader("getReverseReplicationArraysInfo", mode, info, ARRAYINFO_SERIAL_LEN,
                          "Error: ReverseReplicateArrayInfo Point is null");
}

int getRestoreReplicationArraysInfo(RestoreReplicationInfo* info, int mode) {
    return runArrayReader("getRestoreReplicationArraysInfo", mode, info, RESTORE_SERIAL_LEN,
                          "Error: RestoreReplicationInfo Point is null");
}

// ---- Device reader --------------------------------------------------------------------

void fillXMLFileLDInfo(const std::vector<LDInfo>& list, int count, ArrayInfo& xmlFile) {
    // n = min(list size, count clamped at 0). Example: a list of 3 with count 5 gives 3; a count
    // of -1 gives 0.
    const std::size_t n = std::min(list.size(), static_cast<std::size_t>(std::max(count, 0)));
    // The old response records and any chains they hold are freed before the list is resized.
    freeDeviceList(xmlFile.LdInfo);
    xmlFile.LdInfo.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        xmlFile.LdInfo[i].LDN = list[i].LDN;
        xmlFile.LdInfo[i].LDName = list[i].LDName;
    }
    xmlFile.LDCount = static_cast<int32_t>(n);
}

int classifySourceDevice(LDInfo& ld, LDTreeInfo& pvNode) {
    // A key that did not split names no volume: never searched.
    if (ld.LDN.empty()) {
        SRA_TRACE("LD(%s) has no LD number, so it is not classified", ld.LDName.c_str());
        return 0;
    }
    LDTreeInfo query;
    query.LDName = ld.LDName;
    // pvNode is reused across the caller's loop, so the previous device's tree is freed and the
    // node reset before findPV fills it.
    freeLDTreeInfo(pvNode);
    pvNode = LDTreeInfo{};
    const int found = findPV(query, pvNode);
    bool classified = false;
    // A found top volume with a different name means the device is now a replica. If findPV fails,
    // or returns the device itself, its own tree is classified instead.
    if (found == 0 && pvNode.LDName != ld.LDName) {
        // The device has become a replica: the tree of its top volume tells
        // the pattern, and there is nothing to act on.
        pvNode.Role = ROLE_MV;
        // If this tree fails, control falls through to the shared failure path below without
        // setting a pattern.
        if (getPatternTree(pvNode) == 0) {
            ld.PatternType = pvNode.PatternType;
            ld.Status = LDSTATUS_ALREADY;
            freeLDTreeInfo(pvNode);
            return 0;
        }
    } else {
        freeLDTreeInfo(pvNode);
        pvNode = LDTreeInfo{};
        pvNode.Role = ROLE_MV;
        pvNode.LDName = ld.LDName;
        pvNode.ATGName = ld.ATGName;
        classified = getPatternTree(pvNode) == 0;
        if (classified) {
            const int pattern = pvNode.PatternType;
            // With no replica in the tree, the pattern stays 0 even though getPatternTree
            // succeeded.
            if (pvNode.pLDPairRVInfo.empty()) {
                SRA_TRACE("Error: LD2 is null");
            } else if (pattern == 1 || pattern == 3 || pattern == 5) {
                const LDTreeInfo& remote = pvNode.pLDPairRVInfo.front();
                ld.PatternType = pattern;
                ld.RVInfo = std::make_unique<LDInfo>();
                ld.RVInfo->LDN = remote.LDN;
                ld.RVInfo->LDName = remote.LDName;
            } else if (pattern == 2 || pattern == 4) {
                ld.PatternType = pattern;
            }
            freeLDTreeInfo(pvNode);
            return 0;
        }
    }
    // Reached when either branch's getPatternTree fails. The device stays unclassified, and the
    // caller's loop stops only if the run's error code is set.
    freeLDTreeInfo(pvNode);
    SRA_TRACE("Error: getPatternTree() is failed");
    if (isErrorCodeSet()) {
        SRA_TRACE("Error: ErrorCode has been set, so output error.");
        return 1;
    }
    return 0;
}

int getPrepareFailoverLDInfo(ArrayInfo* info, ArrayInfo* xmlFile) {
    FuncTrace t("getPrepareFailoverLDInfo");
    if (info == nullptr) {
        SRA_TRACE("Error:prepareFailoverInfo Point is null");
        return t.fail();
    }
    if (xmlFile == nullptr) {
        SRA_TRACE("Error: XMLFileLDInfo Point is null");
        return t.fail();
    }
    // Records from an earlier read are freed, chains included, so a second call does not append to
    // stale devices.
    freeDeviceList(info->LdInfo);
    info->request =
        readRequestDevices("/Command/PrepareFailoverParameters/SourceDevices/SourceDevice[%d]/@id");
    int read = 0;
    for (std::size_t k = 0; k < info->request.keys.size(); ++k) {
        const std::string& key = info->request.keys[k];
        // Keys that fail to split are still counted and kept as records with an empty LDN, so
        // LDCount matches the number of request keys.
        ++read;
        info->LdInfo.emplace_back();
        LDInfo& ld = info->LdInfo.back();
        if (info->request.splitKey(k, ld.LDN, ld.LDName) != 0) {
            SRA_TRACE("Error:InputXmlFile LDInfo is null or format error.LD is %s", key.c_str());
        }
        // This uses the name the array reader stored, which is why the array reader must run
        // first.
        ld.ArrayName = info->ArrayName;
    }
    SRA_TRACE("finded out this LD count is %d", read);
    if (read == 0) {
        SRA_TRACE("Error:Input LDInfo is null");
        return t.fail();
    }
    info->LDCount = read;
    info->LdInfo.shrink_to_fit();
    // The response copy is made before the export, so it holds only LDN and LDName.
    fillXMLFileLDInfo(info->LdInfo, read, *xmlFile);

    // The export fills ATGName and JnlInfo for the whole list. A failure returns 1 with the
    // records left for the release function.
    if (getSyncATGInfo(info->LdInfo, read, PAIRINFO_MATCH_MV) != 0) {
        SRA_TRACE("Error: getSyncATGInfo() is failed");
        return t.fail();
    }
    LDTreeInfo pvNode;
    for (LDInfo& ld : info->LdInfo) {
        // The export runs over every record, so any group data it set on an unsplit key is cleared
        // here, after the export.
        if (ld.LDN.empty()) {
            // An unsplit key never takes part in a group step.
            ld.ATGName.clear();
            ld.JnlInfo = JNLInfo{};
        }
        // An early return here skips the final free, but classifySourceDevice has already freed
        // pvNode on that path.
        if (classifySourceDevice(ld, pvNode) != 0) return t.fail();
    }
    freeLDTreeInfo(pvNode);
    return t.ok();
}

// ---- Counters ------------------------------------------------------------------------------

int checkATGroupSepDone(const std::string& atgName) {
    return countGroup(sepDoneTable(), atgName, true);
}

// Shares countGroup with the separation counter but keeps its own table and traces only the count
// line.
int checkATGroupDone(const std::string& atgName) { return countGroup(doneTable(), atgName, false); }

// Clears both counters together; neither can be reset alone.
void clearATGroupDoneTables() {
    sepDoneTable().clear();
    doneTable().clear();
}

// ---- Release functions ------------------------------------------------------------------------

void freeSpacePrepareFailover(ArrayInfo* info) {
    releaseTraced("freeSpacePrepareFailover", info, "Error: PrepareFailoverArrayInfo is null",
                  "Error: PrepareFailoverArrayInfo->LDInfo is null");
}

void freeSpaceReverseReplicate(ArrayInfo* info) {
    releaseTraced("freeSpaceReverseReplicate", info, "Error: ReverseReplicateArrayInfo is null",
                  "Error: ReverseReplicateArrayInfo->LDInfo is null");
}

void freeSpaceRestoreReplicate(RestoreReplicationInfo* info) {
    releaseTraced("freeSpaceRestoreReplicate", info, "Error: ReverseReplicateArrayInfo is null",
                  "Error: ReverseReplicateArrayInfo->LDInfo is null");
}

// Unlike the traced release functions, this one stays silent on a null container and resets
// LDCount to 0 after freeing.
void freeSyncOnceArrayInfo(SyncOnceArrayInfo* info) {
    if (info == nullptr) return;
    freeDeviceList(info->LdInfo);
    info->LDCount = 0;
}
