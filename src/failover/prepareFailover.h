// Source-device request frame shared by the commands that work on the source
// side of a replication (prepareFailover, syncOnce, querySyncStatus,
// reverseReplication, prepareReverseReplication, restoreReplication): the
// array readers, the prepareFailover device reader, the once-per-AT-group
// counters and the release functions; and the prepareFailover command, which
// releases each source pair from its AT group before a swap failover.
//
// A handler owns its container and calls, in this order: its array reader;
// (where its command says so) g_currentArrayName = container.ArrayName; its
// device reader; its per-device loop, which consults a counter before a
// group-wide step; its response writer; last its release function, on every
// path once the container exists. Nothing here writes the response except
// outputXMLPrepareFailover.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/Commands.h"

// ---- Containers ----------------------------------------------------------------------
// Container of syncOnce and querySyncStatus. The array reader fills SAA,
// SerialNumber and ArrayName; the command's device reader fills LDCount and
// LdInfo (one record per request device, in request order).
struct SyncOnceArrayInfo {
    int32_t LDCount = 0;
    std::vector<LDInfo> LdInfo;
    RequestDevices request;    // the request's positions and their keys
    std::string SAA;           // 56
    std::string SerialNumber;  // 16
    std::string ArrayName;     // 32
};
inline constexpr std::size_t SYNCONCE_SERIAL_LEN = 16;

// Container of restoreReplication; as SyncOnceArrayInfo, with a wider serial.
struct RestoreReplicationInfo {
    int32_t LDCount = 0;
    std::vector<LDInfo> LdInfo;
    RequestDevices request;    // the request's positions and their keys
    std::string SAA;           // 56
    std::string SerialNumber;  // 127
    std::string ArrayName;     // 32
};
inline constexpr std::size_t RESTORE_SERIAL_LEN = 127;

// ---- Array readers -------------------------------------------------------------------
// Each reads its command's ArrayId (and PeerArrayId where a peer check is
// made) from the request, lists the site's arrays with details, takes the
// first array whose SAA equals ArrayId exactly, checks (where listed) that the
// peer is one of its link arrays, and copies ArrayName, SerialNumber and SAA
// into the container. Result 0 found; 1 failure with the run's code set:
// 2005 for an empty ArrayId or PeerArrayId, no matching array, a peer that is
// not linked, or a mode outside the reader's own; the listing's own code when
// it fails. When the listing fails, syncOnce and restoreReplication return
// the listing's result (2: no usable array), the other two return 1.
// A missing container: 1 without a code.
[[nodiscard]] int getPrepareFailoverArraysInfo(ArrayInfo* info);
// mode MODE_SYNC_ONCE or MODE_QUERY_SYNC_STATUS.
[[nodiscard]] int getSyncOnceArraysInfo(SyncOnceArrayInfo* info, int mode);
// mode MODE_REVERSE_REPLICATION or MODE_PREPARE_REVERSE_REPLICATION.
[[nodiscard]] int getReverseReplicationArraysInfo(ArrayInfo* info, int mode);
// mode MODE_RESTORE_REPLICATION.
[[nodiscard]] int getRestoreReplicationArraysInfo(RestoreReplicationInfo* info, int mode);

// ---- Device reader of prepareFailover ----------------------------------------------------
// Reads the request's distinct SourceDevice keys (RequestDevices.h) into
// info->LdInfo, each record with LDN, LDName and ArrayName = info->ArrayName;
// copies LDN and LDName of each into xmlFile (the names the response writer
// uses); gives each device its AT group and journal from the pair-information
// export (devices taken as MVs); then classifies each device with
// classifySourceDevice. 0 with info->LDCount >= 1; 1 on a missing argument,
// no device in the request (no code), a failed export (its codes), or a tree
// failure once the run's error code is set. A failed reader leaves its
// records for the release function.
[[nodiscard]] int getPrepareFailoverLDInfo(ArrayInfo* info, ArrayInfo* xmlFile);

// Copies LDN and LDName of the first count records of list into xmlFile
// (LdInfo and LDCount), for a response writer that names each device by its
// request key.
void fillXMLFileLDInfo(const std::vector<LDInfo>& list, int count, ArrayInfo& xmlFile);

// Classification of one source device (ATGName already set by the export):
//  - a device whose key did not split (empty LDN) is left alone: pattern 0;
//  - when the device is no longer the top volume of its tree, the top
//    volume's tree is classified: PatternType = its pattern, Status = 127,
//    no chain;
//  - otherwise the device's own tree: patterns 1, 3, 5 get RVInfo = a new
//    record with LDN and LDName of the remote replica; 2 and 4 the pattern
//    only; a tree without replica keeps pattern 0.
// pvNode is the caller's scratch node for the top volume (its tree is
// released here). 0 done (the device may stay unclassified); 1 the tree
// failed while the run's error code is set: the caller's reader ends.
[[nodiscard]] int classifySourceDevice(LDInfo& ld, LDTreeInfo& pvNode);

// ---- Once-per-AT-group counters ------------------------------------------------------------
// The number of times the name has been given in this run, this call
// included (1 the first time), 0 for an empty name. Names are compared whole
// and case-sensitively; there is no limit on the number of names.
// checkATGroupSepDone serves prepareFailover, checkATGroupDone the reverse
// commands; the two counts are kept apart.
[[nodiscard]] int checkATGroupSepDone(const std::string& atgName);
[[nodiscard]] int checkATGroupDone(const std::string& atgName);
// Forgets both counts, as at the start of a process (for a second run in one
// process, as tests make).
void clearATGroupDoneTables();

// ---- Release functions -----------------------------------------------------------------------
// Free every record's chain and the device list. LDCount is left as it was
// except by freeSyncOnceArrayInfo, which sets it to 0. A missing container or
// an empty list frees nothing (traced, except by freeSyncOnceArrayInfo).
void freeSpacePrepareFailover(ArrayInfo* info);
void freeSpaceReverseReplicate(ArrayInfo* info);
void freeSpaceRestoreReplicate(RestoreReplicationInfo* info);
void freeSyncOnceArrayInfo(SyncOnceArrayInfo* info);

// ---- prepareFailover command ------------------------------------------------------------------
// Journal expansion mode of a journal group's forced separation.
inline constexpr const char* JNL_EXPANSION_MODE_PATH =
    "/Config/AdapterCapabilities/Features/JnlExpansionMode";

// The handler (dispatched with the swap switch on). 0 success, 1 failure
// (the frame then answers with the error response).
[[nodiscard]] int prepareFailoverMain();
// The group steps of one device: for patterns 3 and 5 the group is separated
// by the first of its devices in this run, the pair is removed from it, and
// the group is deleted once empty; other classified patterns need nothing.
// Status is 1 while the steps run and 0 when they end well. 0/1.
[[nodiscard]] int prepareFailover(LDInfo* ld);
// Writes /Response/PrepareFailoverResults, one SourceDevice per device. 0, or
// 1 for a missing argument, a missing list or a failed write.
[[nodiscard]] int outputXMLPrepareFailover(ArrayInfo* info, ArrayInfo* xmlFile);
