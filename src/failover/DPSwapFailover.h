// Failover by swap (the failover command with the swap switch on): on the
// recovery site each replica becomes the MV of its pair, each AT group that
// atg.ini records is re-created here (with its journal) and its replication
// restarted once complete; cascaded devices are only made writable. A rerun
// after a partial failure finishes the job: a device already swapped whose
// replication is not running gets the missing step, unless its replica is
// writable (then it may be in use and is answered with an error).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "discovery/DiscoverDevices.h"
#include "storage/Commands.h"

// Link array of the group creation last chosen in this run ("" at start).
extern std::string g_dpsLinkArrayName;

// Configuration keys of the swap sequences (empty: the default after them).
inline constexpr const char* SWAP_COPYMODE_PATTERN1_PATH =
    "/Config/AdapterCapabilities/Features/CopyMode/Pattern1";  // "sync"
inline constexpr const char* SWAP_COPYMODE_PATTERN3_PATH =
    "/Config/AdapterCapabilities/Features/CopyMode/Pattern3";  // "semi"
inline constexpr const char* SWAP_COPYMODE_PATTERN5_PATH =
    "/Config/AdapterCapabilities/Features/CopyMode/Pattern3-2";  // "jnl"
inline constexpr const char* SWAP_REVERSION_PATTERN5_PATH =
    "/Config/AdapterCapabilities/Features/ReversionReplication/Pattern3-2";  // "off"

// ---- atg.ini, read once per run ---------------------------------------------------------
// The groups of atg.ini and, by RV name, the group that records the RV (the
// first one when several do). Loaded on first use in a run.
struct SwapAtgIndex {
    bool loaded = false;
    bool unusable = false;  // atg.ini exists but cannot be read whole
    std::vector<ATGInfo> groups;
    std::unordered_map<std::string, std::size_t> groupOfRV;
};
const SwapAtgIndex& swapAtgIndex();
// The group recording rvName as an RV, or null.
const ATGInfo* findSwapGroupOfRV(const std::string& rvName);
// Forgets what this run has read and made (atg.ini, the link listing, the
// link array name, the groups created with their journal), as at the start of
// a process; for a second run in one process.
void resetSwapFailoverRun();

// ---- Request and classification ---------------------------------------------------------
// ArrayId of the failover request: identity (ArrayName, SerialNumber, SAA,
// WWN) of the first listed array with that SAA. 0, or 1 (2005 for an empty
// ArrayId or no matching array; the listing's code when it fails).
[[nodiscard]] int getSwapFailoverArraysInfo(failoverArrayInfo* info);
// Reads the distinct TargetDevice keys (RequestDevices.h), gives each
// device its WWN, its AT group from the pair-information export, and
// classifies it (pattern; 127 when already done; 2014 when a pair still in a
// group on the array is not yet swapped; a device recorded in atg.ini as
// pattern 3 or 5). A key that does not split is failed here and never
// queried. The devices' group records are kept in info.pATGInfoList (ATGCount
// stays 0). 0, or 1 (no device: no code; a failed export: its codes).
[[nodiscard]] int getSwapFailoverLDInfo(failoverArrayInfo* info);
// The swap classification of one device from its tree's pattern, whether it
// is the top volume, and whether atg.ini records its pair (in a journal
// group). Sets PatternType, LDState and LDStatus as the failover needs.
void classifySwapDevice(FailoverLdInfo& ld, int treePattern, bool isTop, bool recorded,
                        bool journalGroup);
// Pair state of each device not yet failed: MVName (the partner), copy mode,
// sync state, RV restriction. For an MV only, the partner is its RV on
// another array (the first RV when none is). Always 0.
[[nodiscard]] int getSwapVolinfo(failoverArrayInfo* info);
// What is left of the swap of a device found already heading its pair
// (FailoverLdInfo::SwapResume): nothing new, the replication of its pair from
// it, or the replication of its re-created group.
inline constexpr uint8_t SWAP_RESUME_NONE = 0;
inline constexpr uint8_t SWAP_RESUME_PAIR = 1;
inline constexpr uint8_t SWAP_RESUME_GROUP = 2;
// After getSwapVolinfo: a device answered as done (127) keeps that answer
// only where its replication runs (or, for a journal group with the reversion
// switch off, may stay separated). Otherwise it is marked to finish its pair's
// or its recorded group's replication, or failed with 2014 when a replica is
// writable. Always 0.
[[nodiscard]] int checkSwappedDevices(failoverArrayInfo* info);
// After checkSwappedDevices: a group that atg.ini records with a journal
// lacking one of its fields, or without a journal while the device's pair or
// its group on the array has one, is a record cut short; every device that
// would be rebuilt or started from it gets 2014 before any command. Always 0.
[[nodiscard]] int checkRecordedJournals(failoverArrayInfo* info);
// Whether the replica rv of the pair mv -> rv reads as read-write in the
// pair's record on either side (a side that cannot be read counts as not).
bool swapReplicaWritable(const std::string& mv, const std::string& rv);

// From the group sense's subcode alone: 0 the group does not exist (16), 1 it
// exists (0), 2 any other answer.
[[nodiscard]] int checkATGNotExistDPS(const std::string& atgName);
// The decision behind it, pure over the subcode.
int atgExistenceFromSubcode(int32_t subcode);

// ---- Command sequences --------------------------------------------------------------------
// The commands of one device by its pattern (1 swap; 3, 5 swap and group
// re-creation; 2, 4 make the target writable). 0 success; 1 failure, 2 the
// group sense answered neither way. LDStatus 0 on success.
[[nodiscard]] int DPSwapFailover(FailoverLdInfo* ld, const std::string& arrayName);
// Patterns 2 and 4: the target made read-write (separated with read-write
// access, or opened when already separated), with the promotion lines. 0/1.
[[nodiscard]] int DPSwapFialoverDone(FailoverLdInfo* ld, const std::string& arrayName);
// The first number of a capacity text in KB, in MB (fraction dropped).
int journalCapacityMB(const std::string& kbText);

// ---- Handler and response ---------------------------------------------------------------
[[nodiscard]] int DPSwapFailoverMain();
// /Response/FailoverResults: initiator groups, storage ports, one
// TargetDevice per device (read-write with LUNs and recovery point, or an
// error code). 0, or 1 for a missing container or a failed write.
[[nodiscard]] int outputXMLDPSWapFailOver(failoverArrayInfo* info,
                                          const std::vector<InitiatorGroupInfo>& table, int count,
                                          const std::vector<WwpnInfo>& wwpnList);
