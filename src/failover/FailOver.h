// Failover by split on the recovery site: testFailoverStart (mode 1),
// testFailoverStop (mode 2) and failover with the swap switch off (mode 3).
// One handler, failOverMain, reads the request into a failoverArrayInfo,
// finds the array, gathers the pair and AT-group states (FailOver), runs the
// command executor (ExecuteRCCmdFile) and writes one of three response
// layouts. The request reader, the array search, the release function, the
// host-access collection and the per-device identity writer are shared with
// the swap failover.
#pragma once

#include <string>
#include <vector>

#include "discovery/DiscoverDevices.h"
#include "storage/Commands.h"

// ---- Request and array identification ------------------------------------------
// Reads ArrayId and the TargetDevice keys of the mode's parameters into info
// (SAA, LDList, LDCount: each distinct key once, at most MAX_REQUEST_DEVICES
// of them; info.request keeps every request position). A key
// that does not split keeps an empty LDN and the whole key in LDName and is
// answered 2005. 0 with at least one device; 1 (2005 for an empty ArrayId,
// no code for a request without devices).
[[nodiscard]] int ParseSAAInfo(failoverArrayInfo& info, int mode);
// Finds among the listed arrays the one whose detail SAA equals info.SAA
// (exactly; the last match wins) and fills ArrayName, SerialNumber and
// ArrayFound. Every listed array is read; a detail listing that fails records
// 2008 and the search goes on. 0 found, 1 not.
[[nodiscard]] int getValidDiskArrayInfo(failoverArrayInfo& info);
// Runs "Vekview -d <arrayName>" and matches it (chkSaaGetArrayInfo). 0/1 (2008).
[[nodiscard]] int getDiskArrayInfo(failoverArrayInfo& info, const std::string& arrayName);
// Pure over a detail listing: 0 when the SAA was read (ArrayFound tells
// whether it matched), 1 when no SAA or, for a match, no serial number.
[[nodiscard]] int chkSaaGetArrayInfo(failoverArrayInfo& info, const std::string& output,
                                     const std::string& arrayName);
// The "Serial Number" value of a detail listing (at most 16 characters). 0/1.
[[nodiscard]] int findSerialNo(const std::string& output, std::string& serial);
// Releases the device list (LDCount unchanged); null traces an error.
void freeSpaceFailOver(failoverArrayInfo* info);

// ---- State gathering -------------------------------------------------------------
// Array search, device WWNs, the pair export under MutexGetPairInfo (the
// array's previous export removed first), library queries, the AT-group
// check (modes 1, 2), tmp.ini save (1) or load (2), the executor; then in
// mode 1 the entries of devices answered with an error are dropped, and in
// mode 2 DeleteInfo drops the entries of what was restored. Devices whose key
// did not split are never acted on. Per-device and per-group outcomes stay in
// the records. 0/1.
[[nodiscard]] int FailOver(failoverArrayInfo& info, int mode);
// Pair state of each device by its RV name, state of each AT group. Always 0.
[[nodiscard]] int getVolinfo(failoverArrayInfo& info);
// True when the device's key split into LDN and LD name; the others are
// answered 2005 and never acted on.
bool isKeyedDevice(const FailoverLdInfo& ld);

// ---- Command executor (Commands_executor.cpp) ------------------------------------
// Mode 1 (test start) and 3 (failover) make every target's RV writable, mode 2
// (test stop) restores the saved state; an AT group is handled by one group
// command. Outcomes go into LDState / LDStatus / ATGState / AlreadyRW and
// progress lines to standard output. 0 for modes 1-3, 1 for another mode.
[[nodiscard]] int ExecuteRCCmdFile(int mode, failoverArrayInfo& info);

// ---- Host access of a response --------------------------------------------------
// The array's host-port WWPNs, its LD sets, each device's LUN list and the
// initiator-group table. The LD sets must outlive the groups (borrowed paths).
struct FailoverHostAccess {
    std::vector<WwpnInfo> wwpns;
    std::vector<LDsetInfo> ldsets;
    std::vector<InitiatorGroupInfo> groups;
    int groupCount = 0;
};
// Reads WWPNs and LD sets of info.ArrayName, hangs each device's LUN list on
// it and builds the groups. 0, or 1 (2008 / 2007 recorded by the readers).
[[nodiscard]] int gatherFailoverHostAccess(failoverArrayInfo& info, FailoverHostAccess& access);
// Frees the devices' LUN lists and the collected lists.
void freeFailoverHostAccess(failoverArrayInfo& info, FailoverHostAccess& access);
// Writes, under devicePath (e.g. ".../TargetDevice[3]/Snapshot"), the LUNs
// as Identity/Lun[k] with @initiatorGroupId, RecoveryPoint/@id (the device
// identifier) and RecoveryPoint/Time (GetTimeFromRVName, else the default
// time; kept in ld.RecoveryPoint). 0, or 1 on a failed write (traced).
[[nodiscard]] int outputFailoverDeviceIdentity(const std::string& devicePath, FailoverLdInfo& ld);

// ---- Handler and response --------------------------------------------------------
// The handler of the dispatch table for modes 1, 2 and 3. 0/1.
int failOverMain(int mode);
// TestFailoverStartResults / TestFailoverStopResults / FailoverResults, one
// TargetDevice per record. A failover device whose pattern-2 chain could not
// be recorded in pattern.ini is answered 2009; at a test start that fails
// the writer. 0/1.
[[nodiscard]] int outputXMLFailOver(failoverArrayInfo& info, int mode,
                                    const std::vector<InitiatorGroupInfo>& groups, int count,
                                    const std::vector<WwpnInfo>& wwpns);
