// restoreReplication: replication back to its direction before a failover.
// Run on the site of the former sources, it restarts copying from each
// request device to its replica, separating by force first where the pair's
// two sides disagree: pair by pair (pattern 1), per AT group (pattern 3), or
// on the remote pair of a cascade (patterns 2 and 4, the local pair left
// alone). Pattern 5 is not restored.
//
// Chain of one request device (LD1 the request record, linked by RVInfo):
// patterns 1 and 3 LD1 -> LD2; patterns 2 and 4 LD1 -> LD2 -> LD3 -> LD4;
// pattern 5 and unclassified devices no chain and PatternType 0.
#pragma once

#include "failover/prepareFailover.h"

// Request and response paths.
inline constexpr const char* RESTORE_DEVICE_PATH =
    "/Command/RestoreReplicationParameters/Devices/Device[%d]/@id";
inline constexpr const char* RESTORE_RESULT_PATH =
    "/Response/RestoreReplicationResults/Devices/Device[%d]/";

// The handler (mode MODE_RESTORE_REPLICATION). 0 success; 1 failure (the
// frame answers with the error response); 2 no usable array (from the array
// reader). Single devices that fail are answered per device. Leaves
// g_currentArrayName as it is, so the export's journal queries name no array.
[[nodiscard]] int restoreReplicationMain(int mode);

// Device reader: the request's device keys into info->LdInfo (each with
// ArrayName = info->ArrayName), their AT groups from the export (devices as
// MVs), then per device its tree with the named device as the top volume:
// LD1 takes the root's LDN and LDName, and patterns 1 to 4 get PatternType
// and their chain. 0, also when devices stay unclassified; 1 on a missing
// container, no device (no code), a failed export, or a tree failure once the
// run's error code is set.
[[nodiscard]] int getRestoreReplicationLDInfo(RestoreReplicationInfo* info, int mode);

// The restore sequence of every device, in request order, with the pattern-1
// progress lines. Each LD1's Status records what happened: LDSTATUS_DONE when
// its row's commands succeeded or the pair already replicates, LDSTATUS_FAILED
// after a failed pair query, a failed command, a missing chain link or a pair
// state no row handles. A failure never stops the loop and sets no run error
// code. 0, or 1 for a missing container or device list.
[[nodiscard]] int restoreReplication(RestoreReplicationInfo* info, int mode);

// Writes one Device element per request device: "@id" ("(LDN)LDName", or the
// name alone without LDN) and "Success", or "Error/@code": 2005 without LDN,
// 2015 for pattern 4 with its switch off, 2009 for pattern 5, unclassified
// devices and devices whose Status is LDSTATUS_FAILED. 0, or 1 for a missing
// container or list or a failed write (at once).
[[nodiscard]] int outputXMLRestore(RestoreReplicationInfo* info, int mode);
