// The restoreReplication handler and its device reader.
#include "maintenance/restoreReplication.h"

#include <string>

#include "failover/prepareFailover.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "storage/Commands.h"

namespace {

// Tree and chain of one record, the named device taken as its top volume.
// 0, or 1 when the tree failed while the run's error code is set.
int classify(LDInfo& ld, const std::string& arrayName) {
    // The node is given the MV role so that the tree is taken with the named device as its top
    // volume.
    LDTreeInfo node;
    node.LDName = ld.LDName;
    node.ATGName = ld.ATGName;
    node.Role = ROLE_MV;
    // A failed tree fails the run only when an error code is already set. Otherwise the record
    // stays unclassified and the next device is read.
    if (getPatternTree(node) != 0) {
        SRA_TRACE("Error: getPatternTree() is failed");
        freeLDTreeInfo(node);
        if (isErrorCodeSet()) {
            SRA_TRACE("Error: ErrorCode has been set, so output error.");
            return 1;
        }
        return 0;
    }
    // The request's ATG name is put back on the node before the chain is built from it.
    node.ATGName = ld.ATGName;
    // The record answers with the root's identity: the LD number as the lookup wrote it.
    ld.LDN = node.LDN;
    ld.LDName = node.LDName;
    // A chain is built only for patterns 1 to 4 that have at least one pair. A missing link is
    // only traced: the record is kept and 0 is returned.
    if (node.pLDPairRVInfo.empty()) {
        SRA_TRACE("Error: LD2 Point is null");
    } else if (node.PatternType >= 1 && node.PatternType <= 4) {
        switch (buildLDChain(node, ld, arrayName)) {
            case ChainResult::NoLD2: SRA_TRACE("Error: LD2 Point is null"); break;
            case ChainResult::NoLD3: SRA_TRACE("Error: LD3 Point is null"); break;
            case ChainResult::NoLD4: SRA_TRACE("Error: LD4 Point is null"); break;
            case ChainResult::Built:
            case ChainResult::NotAChainPattern: break;
        }
    }
    // The tree is released on both the failure path and the success path.
    freeLDTreeInfo(node);
    return 0;
}

}  // namespace

int getRestoreReplicationLDInfo(RestoreReplicationInfo* info, int mode) {
    FuncTrace t("getRestoreReplicationLDInfo");
    (void)mode;
    if (info == nullptr) {
        SRA_TRACE("Error: RestoreReplicationLDInfo Point is null");
        return t.fail();
    }
    // Cleared so that a reused info never keeps records from an earlier read.
    info->LdInfo.clear();
    info->request = readRequestDevices(RESTORE_DEVICE_PATH);
    int count = 0;
    for (std::size_t k = 0; k < info->request.keys.size(); ++k) {
        const std::string& key = info->request.keys[k];
        // Each key gives a record even when its split fails, so count always equals the number of
        // keys.
        ++count;
        info->LdInfo.emplace_back();
        LDInfo& ld = info->LdInfo.back();
        if (info->request.splitKey(k, ld.LDN, ld.LDName) != 0)
            SRA_TRACE("Error: InputXMLfile LDInfo is null or format error,LD is %s",
                      traceText(key).c_str());
        ld.ArrayName = info->ArrayName;
    }
    SRA_TRACE("finded out this LD count is %d", count);
    if (count == 0) {
        SRA_TRACE("Error: Input LDInfo is null");
        return t.fail();
    }
    info->LDCount = count;
    // The ATG data is looked up with the device matched as MV. It has to come before classify,
    // which reads ld.ATGName.
    if (getSyncATGInfo(info->LdInfo, count, PAIRINFO_MATCH_MV) != 0) {
        SRA_TRACE("Error: getSyncATGInfo() is failed");
        return t.fail();
    }
    for (int i = 0; i < count; ++i) {
        if (classify(info->LdInfo[std::size_t(i)], info->ArrayName) != 0) return t.fail();
    }
    return t.ok();
}

int restoreReplicationMain(int mode) {
    SRA_TRACE("restoreReplication start");
    if (mode != MODE_RESTORE_REPLICATION) {
        SRA_TRACE("Error: restoreReplication's Mode not find");
        SRA_TRACE("restoreReplicationMain() error end");
        return 1;
    }
    RestoreReplicationInfo info;
    // g_currentArrayName stays unset: the journal queries of the export name no array.
    int rc = getRestoreReplicationArraysInfo(&info, mode);
    if (rc != 0) {
        SRA_TRACE("Error: getRestoreReplicationArraysInfo() is failed");
    } else if (getRestoreReplicationLDInfo(&info, mode) != 0) {
        SRA_TRACE("Error: getRestoreReplicationLDInfo() is failed");
        rc = 1;
    } else {
        // A failed restore does not stop the output: rc is taken from outputXMLRestore.
        if (restoreReplication(&info, mode) != 0)
            SRA_TRACE("Error: restoreReplication() is failed");
        rc = outputXMLRestore(&info, mode);
        if (rc != 0) SRA_TRACE("Error: outputXMLRestore() is failed");
        // Request positions are answered only after the device output has succeeded.
        if (rc == 0)
            rc = answerRequestPositions("/Response/RestoreReplicationResults/Devices", "Device",
                                        "id", info.request);
    }
    // Reached on every path once info exists, whether the run failed or not.
    freeSpaceRestoreReplicate(&info);
    SRA_TRACE(rc == 0 ? "restoreReplicationMain() normal end"
                      : "restoreReplicationMain() error end");
    return rc;
}
