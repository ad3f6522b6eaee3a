// reverseReplication (mode 6) and prepareReverseReplication (mode 7): after a
// failover, the former source site takes its old pairs apart (mode 7) and the
// recovery site pairs each former replica with its former primary in the
// opposite direction (mode 6), AT groups re-created from atg.ini.
//
// The handler runs the source-device frame (prepareFailover.h): array reader,
// the device reader below, the AT-group check, one command sequence per
// device, the response writer, the release of its records.
#pragma once

#include <string>
#include <vector>

#include "storage/Commands.h"

// Name of the peer (link) array, looked up the first time a mode-6 AT-group
// device needs it and kept for the rest of the run.
extern std::string g_linkArrayName;

// Copy modes of the new pairs and groups (the journal-expansion mode of a
// journal group's forced separation is JNL_EXPANSION_MODE_PATH).
inline constexpr const char* REVERSE_COPYMODE_PATTERN1_PATH =
    "/Config/AdapterCapabilities/Features/CopyMode/Pattern1";
inline constexpr const char* REVERSE_COPYMODE_PATTERN3_PATH =
    "/Config/AdapterCapabilities/Features/CopyMode/Pattern3";
inline constexpr const char* REVERSE_COPYMODE_PATTERN5_PATH =
    "/Config/AdapterCapabilities/Features/CopyMode/Pattern3-2";

// The handler of both commands: 0 or 1 (the exit code). On 1 the frame
// answers with the error response.
[[nodiscard]] int reverseReplicationMain(int mode);

// Device reader. Fills info.LDCount / info.LdInfo from the distinct request
// keys (RequestDevices.h) and xmlInfo with the keys' LDN and LDName, then
// builds each device's chain:
//   mode 6: pattern 1 (LD1 the former primary managed outside, LD2 the
//           device), 2 (LD1..LD4 from pattern.ini, the device LD3), 3 / 5
//           (LD1 the former MV and its group from atg.ini, LD2 the device),
//           4 (the device's live tree), Status 127 (the device is already a
//           top volume);
//   mode 7: the device's live tree (LD1 the device), Status 127 when the
//           device's top volume is another one.
// A device no rule classifies keeps PatternType 0 and no chain. 1 only on a
// request-wide failure (no device, a failed export in mode 7, a failed
// lookup once the run's error code is set).
[[nodiscard]] int getReverseReplicationLDInfo(ArrayInfo& info, ArrayInfo& xmlInfo, int mode);

// The array commands of one device, given LD1 of its chain: 0 completed,
// non-zero stopped (the outcome record's Status stays 1). The outcome record
// is reverseOutcome(ld1, mode).
[[nodiscard]] int reverseReplication(LDInfo& ld1, int mode);

// The record that carries a device's outcome: mode 6 LD2 (patterns 1, 3, 5)
// or LD3 (pattern 2); mode 7 LD1. Null when the chain is too short.
LDInfo* reverseOutcome(LDInfo& ld1, int mode);
const LDInfo* reverseOutcome(const LDInfo& ld1, int mode);

// Writes one Device element per request device. 1 when a write fails.
[[nodiscard]] int outputXMLReverse(const ArrayInfo& info, const ArrayInfo& xmlInfo, int mode);

// A journal-buffer capacity of atg.ini (KB, plain non-negative decimal) as
// the MB figure of the journal command (the quotient cut toward zero). false
// for any other text or a quotient beyond the command's integer.
[[nodiscard]] bool journalCapacityMB(const std::string& kbText, int& mb);

// atg.ini as this run reads it, once, looked up by RV name: the group that
// holds the RV (and the pair through pair), or null when none does or the
// file is damaged.
const ATGInfo* reverseStoredGroupOfRV(const std::string& rvName, const PairInfo** pair = nullptr);

// Forgets what the previous run learnt (link array, groups started, atg.ini);
// the handler calls it first.
void resetReverseReplicationRun();
// Mode 6, a group some of whose new pairs an earlier run made (LD1 of each
// member's chain): finishes it from atg.ini as the first run would have
// (the missing pairs, the group and its journal, the missing members, the
// start) when the array's group holds only members' pairs and every new pair
// is separated with its RV protected or never copied (as the pair command
// leaves it). false, with a trace line naming what stops it, otherwise.
[[nodiscard]] bool reverseFinishMadeGroup(const std::string& atgName, const std::string& arrayName,
                                          const std::vector<const LDInfo*>& members);
// Mode 6: a group one of whose devices the reader found paired outside it
// (atg.ini lists the device in the group); none of its devices is reversed.
void reverseRefuseGroup(const std::string& atgName);
bool reverseGroupRefused(const std::string& atgName);
// True once the group's atg-replicate succeeded in this run (mode 6).
bool reverseGroupStarted(const std::string& atgName);

// ---- Removal record of the pre-reverse (prereverse.ini) ----------------------------
// One section per group of an array, "[<array> <group>]", with Array=<array>,
// Group=<group>, Pattern=3|5, Journal=1|0 (the group had its full journal),
// Deleting=1 once its delete is about to run, and per pair taken out
// pair_<MV>=<RV>, renamed gone_<MV> once the pair is unpaired; written before
// each removal. Once the group is deleted the gone_ keys go, and the section
// with them when no pair_ key is left. Read strictly, once per run.
struct GroupRemoval {
    std::string array;
    std::string group;
    int pattern = 0;
    bool journal = false;
    bool deleting = false;  // this adapter was deleting the group
    std::string rv;
};
inline constexpr int REMOVAL_FOUND = 0;
// The file is refused, the section naming the MV is damaged, or it is the
// previous version's [<group>] section, which names no array.
inline constexpr int REMOVAL_DAMAGED = 1;
inline constexpr int REMOVAL_NONE = 2;
// false when the record cannot be written (nothing may be removed then).
[[nodiscard]] bool recordGroupRemoval(const GroupRemoval& removal, const std::string& mv);
// The record of `array` naming mv as a pair taken out of its group (the file
// as the run first read it).
[[nodiscard]] int findGroupRemoval(const std::string& array, const std::string& mv,
                                   GroupRemoval& removal);
void groupPairUnpaired(const std::string& array, const std::string& group, const std::string& mv);
// Recorded before the group's delete, so that a rerun knows a group it no
// longer finds was deleted by this adapter. false when it cannot be written.
[[nodiscard]] bool groupDeleting(const std::string& array, const std::string& group);
// The group is deleted.
void groupRemovalDone(const std::string& array, const std::string& group);
// A pair whose group is already gone is done: its keys go.
void pairRemovalDone(const std::string& array, const std::string& group, const std::string& mv);
bool groupDeletedInRun(const std::string& group);
void resetGroupRemovalRun();

// A device that the reader found taken out of its group by an earlier run.
struct LeftGroupPair {
    bool unusable = false;   // its record cannot be used: no command, 2011
    bool paired = false;     // it still has its pair with the recorded RV
    bool journal = false;    // the group's journal goes with the group
    bool groupGone = false;  // the group is no longer on the array
};
void markLeftGroup(const std::string& ldName, const LeftGroupPair& left);
bool leftGroup(const std::string& ldName, LeftGroupPair* left = nullptr);
