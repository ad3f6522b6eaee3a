// Storage access library: the records through which arrays, logical disks
// (LDs), replication pairs and replication trees reach the command handlers,
// and the read-only questions asked of the arrays (array inventory, link
// arrays, pair and volume queries, replication trees and topology patterns,
// LD lists, device keys, AT-group queries).
//
// Records are plain structs of std::string / std::vector. Text fields keep the
// widths below: every writer cuts a longer value to the width (cutText).
// Tool calls and the parsing of their output are separate functions; the
// parsers are pure over the captured text so they can be tested on literal
// output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "storage/RequestDevices.h"

// ---- Field widths (characters, terminator not counted) -----------------------
inline constexpr std::size_t SAA_LEN = 56;
inline constexpr std::size_t ARRAYNAME_LEN = 32;
inline constexpr std::size_t SERIALNUMBER_LEN = 16;
inline constexpr std::size_t PRODUCTID_LEN = 16;
inline constexpr std::size_t ARRAY_WWN_LEN = 16;
inline constexpr std::size_t VENDORID_LEN = 32;
inline constexpr std::size_t LDN_LEN = 4;
inline constexpr std::size_t LDNAME_LEN = 24;
inline constexpr std::size_t ATGNAME_LEN = 32;
inline constexpr std::size_t ATTRIBUTE_LEN = 20;
inline constexpr std::size_t LD_WWN_LEN = 48;  // the 47-character device identity
inline constexpr std::size_t RECOVERYTIME_LEN = 25;
inline constexpr std::size_t JNLBUFCAP_LEN = 127;
inline constexpr std::size_t JBVNAME_LEN = 24;
inline constexpr std::size_t KEYVALUE_KEY_LEN = 32;
inline constexpr std::size_t KEYVALUE_VALUE_LEN = 113;
inline constexpr std::size_t DEVICE_ID_LEN = 30;  // "(%s)%s": 4 + 2 + 24

// ---- Limits --------------------------------------------------------------------
inline constexpr int MAX_DISK_ARRAYS = 64;  // arrays kept from one listing
inline constexpr int MAX_PAIR_RVS = 4;      // RVs of one pair answer, children of a node
inline constexpr int MAX_TREE_DEPTH = 16;   // levels of a replication tree / MV chain

// The text cut to at most width characters.
std::string cutText(const std::string& text, std::size_t width);

// ---- Pair-state value sets (the replication library's numbers, unchanged) -------
// Copy-control state of a pair.
enum class PairCopyControl : uint8_t { Sync = 0, SemiSync = 1, Background = 3, Journal = 7 };
// Copy mode of an AT group (a different numbering from the pair's).
enum class AtgCopyMode : uint8_t { Background = 3, Sync = 4, SemiSync = 5, Journal = 7 };
// Synchronisation state of a pair: 4 synchronised, 1 still copying; 0, 2 and
// 3 are separated states; other values are kept as the library gives them.
enum class PairSyncState : uint8_t { Syncing = 1, Synchronised = 4 };

// Pair activity.
inline constexpr int ACTIVITY_REPLICATE = 16;
inline constexpr int ACTIVITY_SEPARATE = 64;
// Access restriction of an RV.
inline constexpr int RV_ACCESS_RW = 1;
inline constexpr int RV_ACCESS_RO = 2;
inline constexpr int RV_ACCESS_NOT_READY = 3;
inline constexpr int RV_ACCESS_NONE = 4;

// Per-device Status values.
inline constexpr int LDSTATUS_DONE = 0;
inline constexpr int LDSTATUS_FAILED = 1;
inline constexpr int LDSTATUS_WARNING = 2;
inline constexpr int LDSTATUS_ALREADY = 127;

// Node roles and link kinds of a replication tree.
inline constexpr int ROLE_MV = 1;
inline constexpr int ROLE_RV = 2;
inline constexpr int ROLE_MVRV = 3;
inline constexpr int LINK_LOCAL = 1;
inline constexpr int LINK_REMOTE = 2;
inline constexpr int LINK_LOOP_TO_ROOT = 4;  // on the root: a pair has the root as its RV

// Configuration switch of topology pattern 4.
inline constexpr const char* PATTERN4_CONFIG_PATH =
    "/Config/AdapterCapabilities/Features/ExtendPattern/Pattern4";

// Records of other components that functions below take by reference.
struct HostInfo;
struct FailoverLdInfo;
struct ATGInfo;
struct LdsetNameInfo;

// ---- Records ---------------------------------------------------------------------

// One disk array of this site.
struct DiskArrayInfo {
    std::string SAA;           // 56, upper case: the identifier requests name an array by
    std::string ArrayName;     // 32: the key every tool command addresses the array by
    std::string SerialNumber;  // 16
    std::string ProductID;     // 16
    std::string WWN;           // 16
    std::string VendorID;      // 32
    int Duplicate = 0;         // set while parsing when the name occurs again
};

// One link (partner) array of a local array.
struct LinkArrayInfo {
    std::string SAA;        // 56, upper case
    std::string ArrayName;  // 32
};

// A local array with its link arrays.
struct LocalArrayInfo {
    int m_count = 0;                        // number of records in LinkArrays
    std::string SAA;                        // 56
    std::string ArrayName;                  // 32: the input of the link-array query
    std::string ProductID;                  // 16
    std::string VendorID;                   // 32
    std::vector<LinkArrayInfo> LinkArrays;  // empty when m_count is 0
};

// Journal volumes and journal-buffer capacities of an AT group (one of the
// AT-group records; defined here because LDInfo holds one). All four empty:
// the group has no journal.
struct JNLInfo {
    std::string ConJnlBufCap;  // 127: MV-side buffer capacity in KB, without "KB"
    std::string ConJBVName;    // 24
    std::string DisJnlBufCap;  // 127: RV-side buffer capacity
    std::string DisJBVName;    // 24
};

// One device of a request, and one link of its replication chain (LD1 -> LD2
// [-> LD3 -> LD4]); RVInfo owns the next link.
struct LDInfo {
    std::string LDN;        // 4: hexadecimal digits
    std::string LDName;     // 24: the key of every pair query and pair command
    std::string ArrayName;  // the request container's array name; empty when not set
    int Activity = 0;
    PairSyncState SyncState{};
    PairCopyControl CopyControlState{};
    uint64_t SeparateDiff = 0;  // already multiplied by 1024 when the library's unit says so
    int RVRestriction = 0;
    int PatternType = 0;   // 1 to 5; 0 until classified
    int32_t Progress = 0;  // percent
    int32_t End_Time = 0;  // seconds
    int32_t Status = 0;    // LDSTATUS_* or an error code of 2000 or more
    std::string ATGName;   // 32; empty outside a group
    uint8_t ATGIncomplete = 0;
    uint8_t ATGChecked = 0;
    JNLInfo JnlInfo;                 // the journal of the device's AT group
    bool JnlQueryFailed = false;     // JnlInfo could not be read (getSyncATGInfo)
    uint64_t LDSize = 0;             // capacity in KB
    std::unique_ptr<LDInfo> RVInfo;  // next link of the chain; null at the end
    int64_t QueryTime = 0;           // calendar seconds of the last pair-state read
};

// One node of an LD's replication tree. The children live in the node's own
// vector; copying or moving a node re-points its children's Parent at the new
// place, so Parent is always the node's true parent.
struct LDTreeInfo {
    int PatternType = 0;       // on the root after classification: 1 to 5
    int Role = 0;              // ROLE_MV, ROLE_RV, ROLE_MVRV
    int LinkCount = 0;         // one per child plus one for the link to the parent
    int LocalCount = 0;        // links within the same array (parent link included)
    int RemoteCount = 0;       // links to another array (parent link included)
    std::string LDN;           // 4: four lower-case hexadecimal digits
    std::string LDName;        // 24
    std::string Attribute;     // 20: "MV", "RV", "MV/RV"; in an LD list the tool's column
    std::string WWN;           // 48: device identity, only for nodes with a SerialNumber
    std::string SAA;           // 56: identifier of the array that holds the LD
    std::string SerialNumber;  // the serial number of the LD list's array; empty in request trees
    std::string ATGName;       // 32: on the root, set by the caller before classification
    uint8_t RVRestriction = 0;
    int LinkKind = 0;              // LINK_LOCAL / LINK_REMOTE; LINK_LOOP_TO_ROOT on the root
    LDTreeInfo* Parent = nullptr;  // not owned; null on the root
    std::vector<LDTreeInfo> pLDPairRVInfo;  // the children, at most MAX_PAIR_RVS

    LDTreeInfo() = default;
    LDTreeInfo(const LDTreeInfo& other);
    LDTreeInfo(LDTreeInfo&& other) noexcept;
    LDTreeInfo& operator=(const LDTreeInfo& other);
    LDTreeInfo& operator=(LDTreeInfo&& other) noexcept;
    ~LDTreeInfo();  // clears g_ldTreeRoot when it names this node

    // Points every child's Parent at this node.
    void adoptChildren();
};

// One array with its LD list, as discovery gathers it.
struct LocalDevicesInfo {
    int LDCount = 0;
    std::vector<LDTreeInfo> LDList;  // each carries the array's SerialNumber
    std::string SAA;                 // 56
    std::string SerialNumber;        // 16
    std::string ArrayName;           // 32
};

// One device as discovery reports it.
struct PatternLDInfo {
    int Count = 0;             // number of records; kept in the first record only
    int Side = 0;              // 1 source on the local array, 2 target
    int PatternType = 0;       // 1 to 5
    std::string SourceLDN;     // 4
    std::string SourceLDName;  // 24
    std::string SourceWWN;     // 48
    std::string SourceSAA;     // 56
    std::string TargetLDN;     // 4
    std::string TargetLDName;  // 24
    std::string TargetSAA;     // 56
    uint8_t TargetRVRestriction = 0;
    std::string RecoveryTime;                // 25
    std::shared_ptr<LdsetNameInfo> LunList;  // first LD set presenting the local LD
};

// Argument of getKeyArrayValue.
struct KeyValueInfo {
    std::string Key;    // 32: the label looked for
    std::string Value;  // 113: the value found
};

// ---- Array inventory -----------------------------------------------------------
// 0 success (list holds count >= 1 records), 1 failure, 2 no usable array.
// skipDetail 1: name and product identifier only. On failure list and count
// are left untouched.
[[nodiscard]] int getDiskArrayList(std::vector<DiskArrayInfo>& list, int& count, int skipDetail);
// Parses the disk-array list section of "Vekview -d" into table (start it
// empty); count = records kept. Keeps at most MAX_DISK_ARRAYS. 0/1.
[[nodiscard]] int findArrayNameList(const std::string& output, std::vector<DiskArrayInfo>& table,
                                    int& count);
int checkArrayState(const std::string& monitoring, const std::string& arrayName,
                    const std::string& productId);
int hasQuestionMark(const std::string& text);
void removeInvalidArray(std::vector<DiskArrayInfo>& table, int& count);
// Runs "Vekview -d <array>" and fills SAA, SerialNumber, WWN, VendorID. 0/1.
[[nodiscard]] int getSAAWWNSerialNumber(DiskArrayInfo& info);
// Detail parsers over the "Vekview -d <array>" output. 0/1.
[[nodiscard]] int findSAA(const std::string& output, std::string& saa);
[[nodiscard]] int findSerialNumber(const std::string& output, std::string& serial);
[[nodiscard]] int findWWN(const std::string& output, std::string& wwn);
[[nodiscard]] int findVendorName(const std::string& output, std::string& vendor);

// ---- Link arrays -----------------------------------------------------------------
// Fills m_count and LinkArrays of info from the link listing of info.ArrayName.
[[nodiscard]] int getLinkArraysInfo(LocalArrayInfo& info);
// The parser behind it: 0 with the links (possibly none), 1 on a name without SAA.
[[nodiscard]] int parseLinkArrays(const std::string& output, std::vector<LinkArrayInfo>& links);
// 0 when saa is not among the first count records; 1 when it is (or count < 0).
int checkLinkArraysInfo(const std::vector<LinkArrayInfo>& table, int count, const std::string& saa);
int getCommandLineCount(const std::string& text);
// 0 with kv.Value set when line begins with kv.Key and has a value after it.
[[nodiscard]] int getKeyArrayValue(const std::string& line, KeyValueInfo& kv);
// 0 when peerSAA (exact) is the SAA of one of the local array's link arrays.
[[nodiscard]] int checkPeerArraySAA(const std::string& localArrayName, const std::string& peerSAA);
// commandType MODE_REVERSE_REPLICATION or MODE_PREPARE_REVERSE_REPLICATION;
// outName = name of the link array whose SAA is the request's PeerArrayId.
[[nodiscard]] int getLinkArrayName(const std::string& localArrayName, int commandType,
                                   std::string& outName);

// ---- Pair and volume queries (replication library) ------------------------------
// mv.RVInfo names the RV; fills the pair state into both records. 0/1.
[[nodiscard]] int getPairStatus(LDInfo& mv);
// The MV-side record of the pair mvName -> rvName, from a pair query by MV
// alone (the RV may be managed outside): 0 with its Activity, SyncState,
// CopyControlState and RVRestriction in state, 2 when mvName has no pair to
// rvName, 1 when the query failed.
// With stamped given, also whether the record has a point in time (below).
[[nodiscard]] int getMVSidePairState(const std::string& mvName, const std::string& rvName,
                                     LDInfo& state, bool* stamped = nullptr);
// The same record's point in time: stamped is true once a separation
// stamped it (the RV has held a copy of the MV); a pair that was made and
// never replicated has none. 0, 2 or 1 as above.
[[nodiscard]] int getMVSidePairStamped(const std::string& mvName, const std::string& rvName,
                                       bool& stamped);
// Walks from ld up its chain of MVs to the top volume: 0 found, 2 found at a
// volume managed outside this server, 1 error (also on a loop or a chain
// deeper than MAX_TREE_DEPTH).
[[nodiscard]] int findPV(const LDTreeInfo& ld, LDTreeInfo& pv);
// Fills SAA and LDN from the volume sense: 0, 2 managed outside, 1 error.
[[nodiscard]] int getLDSaa(LDTreeInfo& node);
// type 1 MV only, 2 RV only, 3 both. 0/1.
[[nodiscard]] int getLDType(const std::string& ldName, int& type);
// The RV's point in time as "%4d-%02d-%02dT%02d:%02d:%02d.0". 0/1.
[[nodiscard]] int GetTimeFromRVName(const std::string& rvName, std::string& outTime);
// Formats the seven time bytes of an RV entry (valid dates only). 0/1.
[[nodiscard]] int getFormatTime(const uint8_t* timeBytes, std::string& out);
// Writes host.PointInTime (always, "19901230-010101.0" when unknown). 0/1.
[[nodiscard]] int GetTimeForHostRVName(HostInfo* host);

// ---- Replication trees and topology patterns ---------------------------------------
// The root of the tree getLDTreeInfo built last; null once that root is destroyed.
extern LDTreeInfo* g_ldTreeRoot;
// Builds the subtree below node (the PV as root, or a child). On 1 the
// node's subtree is released.
[[nodiscard]] int getLDTreeInfo(LDTreeInfo& node);
// The RV names of mvName's pairs in the answer's order (a pair query by MV):
// 0 with the names (possibly none), 2 when the volume is in no pair or is
// managed outside this server, 1 on another failure; devRc = the device's
// return code after the call. Writes no trace.
[[nodiscard]] int getRVNamesOfMV(const std::string& mvName, std::vector<std::string>& rvNames,
                                 int& devRc);
// Makes node's children from a pair query by MV: 0 children made, 2 leaf, 1 error.
[[nodiscard]] int getFromMVtoRVldInfo(LDTreeInfo& node, LDTreeInfo* root);
int getRVCount(const LDTreeInfo* node);
// Releases the node's subtree (not the node).
void freeLDTreeInfo(LDTreeInfo& node);
// The 47-character device identity; returns out (unchanged for an empty input).
std::string& getWWN(const std::string& serialNumber, const std::string& ldn, std::string& out);
// Classifies a built tree: 0 with out written, 1 unsupported shape or error.
[[nodiscard]] int getPatternLDInfo(LDTreeInfo& root, PatternLDInfo& out);
[[nodiscard]] int writePatternLDInfo(const LDTreeInfo& root, PatternLDInfo& out, int index,
                                     int pattern);
// Builds, classifies and reorders the tree; root.PatternType = the pattern. 0/1.
[[nodiscard]] int getPatternTree(LDTreeInfo& root);
int isConfigFlagTrue(const std::string& path);

// ---- LD lists and capacity -------------------------------------------------------
[[nodiscard]] int UpdateArrayInfo();
// info.ArrayName set, info.LDList empty: fills LDCount and LDList. 0/1.
[[nodiscard]] int getLDList(LocalDevicesInfo& info);
[[nodiscard]] int getRCLDList(const std::string& arrayName, std::vector<LDTreeInfo>& table,
                              int& count);
// Parses "Vekrc_ldlist -de <array>": table = the replicated LDs in listing order. 0/1.
[[nodiscard]] int findRCLDList(const std::string& output, std::vector<LDTreeInfo>& table,
                               int& count);
// ld.ArrayName and ld.LDName set: fills LDSize (KB). 0/1.
[[nodiscard]] int getLDSize(LDInfo& ld);
// The parser behind it: 0 (size set when the LD's row gave a capacity), 1 error.
[[nodiscard]] int parseLDSize(const std::string& output, const std::string& arrayName,
                              const std::string& ldName, uint64_t& size);

// ---- Device chains from a classified tree ------------------------------------------
// What buildLDChain found; Built when the chain was made.
enum class ChainResult { Built, NoLD2, NoLD3, NoLD4, NotAChainPattern };
// Gives ld1 the chain of its classified tree (root after getPatternTree):
// patterns 1, 3 and 5 one link, LD2 = the root's first child (the remote
// replica); patterns 2 and 4 three links, LD2 = the root's first child, LD3 =
// LD2's first child, LD4 = LD3's first child. Each link is a new record that
// holds its node's LDN, LDName and PatternType; for patterns 2 and 4 LD2's
// ArrayName is arrayName (the measured pair's capacity is asked on it).
// Built: ld1.PatternType = the root's pattern and ld1.RVInfo owns the chain,
// replacing any earlier one. Any other result leaves ld1 untouched (a level
// missing, or a pattern outside 1 to 5). Writes no trace: callers word their
// own lines.
[[nodiscard]] ChainResult buildLDChain(const LDTreeInfo& root, LDInfo& ld1,
                                       const std::string& arrayName);
// Link level of ld1's chain (2 = LD2 ... 4 = LD4; 1 = ld1 itself); null when
// the chain is shorter.
LDInfo* chainLink(LDInfo& ld1, int level);
const LDInfo* chainLink(const LDInfo& ld1, int level);

// ---- Device keys and output names -------------------------------------------------
// An LDN is 1 to 4 hexadecimal digits; an LD name 1 to 24 characters without
// '"', control characters, '=', '[' or ']'.
bool isValidLDN(const std::string& ldn);
bool isValidLDName(const std::string& name);
// Why a key does not split (KeySplit::Ok when it does).
enum class KeySplit { Ok, Empty, NoParentheses, NothingAround, BadNumber, BadName };
// Pure and silent: splits "(LDN)LDName" into ldn and name when it splits.
KeySplit splitDeviceKey(const std::string& key, std::string& ldn, std::string& name);
// Splits "(LDN)LDName", tracing why it does not. 0, or 1 with outLDName = the whole key.
[[nodiscard]] int getLDNLDName(const std::string& inputKey, std::string& outLDN,
                               std::string& outLDName);
std::string& getSyncOnceOutPutLDName(const LDInfo* ld, std::string& dest);
std::string& getreverseOutPutLDName(const LDInfo* ld, std::string& dest);
std::string& getFailOverOutPutLDName(const FailoverLdInfo* ld, std::string& dest);
std::string& getDPSwapFailOverOutPutLDName(const FailoverLdInfo* ld, std::string& dest);
// name and ldn may be null; dest is left as it was when both are missing or empty.
void getFormOutPutLDName(const std::string* name, const std::string* ldn, std::string& dest);

// ---- AT-group queries ---------------------------------------------------------------
extern std::string g_currentArrayName;
// Reads the journal of the group into jnl (zeroed by the caller). 0/1.
[[nodiscard]] int getATGJBufAndJBV(const std::string& atgName, JNLInfo& jnl);
// The parser behind it.
[[nodiscard]] int parseATGJournal(const std::string& output, const std::string& atgName,
                                  JNLInfo& jnl);
// isJNL 1 for a journal AT group. 0/1.
[[nodiscard]] int IsJnlATG(const std::string& atgName, int& isJNL);
// Fills info with the group's pairs. 0/1.
[[nodiscard]] int findATGInfoFromName(const std::string& arrayName, const std::string& atgName,
                                      ATGInfo& info);
[[nodiscard]] int analysisATGInfo(const std::string& output, const std::string& atgName,
                                  ATGInfo& info);

// ---- AT-group and failover records, work files, export, host access ----
// (JNLInfo is defined above because LDInfo holds one; members that would carry
// their record's own type name are renamed, e.g. JNLInfo -> JnlInfo.)

// ---- Widths and limits of the records below (characters, terminator not counted)
inline constexpr std::size_t ARRAYINFO_SERIAL_LEN = 127;  // ArrayInfo::SerialNumber
inline constexpr std::size_t ACTIVITYSTATE_LEN = 32;
inline constexpr std::size_t PAIRTYPE_LEN = 8;
inline constexpr std::size_t PAIR_OSTYPE_LEN = 8;      // PairInfo::OSType
inline constexpr std::size_t HOSTINFO_TEXT_LEN = 255;  // LDSetName, TargetName, InitiatorName
inline constexpr std::size_t POINTINTIME_LEN = 24;
inline constexpr std::size_t FAILOVER_WWN_LEN = 16;     // failoverArrayInfo::WWN
inline constexpr std::size_t FAILOVER_SERIAL_LEN = 16;  // failoverArrayInfo::SerialNumber

// Processing states of FailoverLdInfo::LDState and VolATGInfo::ATGState.
inline constexpr uint8_t STATE_TO_PROCESS = 0;
inline constexpr uint8_t STATE_FAILED = 1;
inline constexpr uint8_t STATE_NOTHING_TO_DO = 2;
// VolATGInfo::ATGComplete and LDInfo::ATGChecked.
inline constexpr uint8_t ATG_NOT_EXAMINED = 0;
inline constexpr uint8_t ATG_WHOLE = 1;
inline constexpr uint8_t ATG_NOT_WHOLE = 2;
// FailoverLdInfo::PairTypeValue (the export's "Pair Type" of a pair in no AT group).
inline constexpr uint8_t PAIRTYPE_OTHER = 0;
inline constexpr uint8_t PAIRTYPE_LCX = 1;     // "LCX": within one array
inline constexpr uint8_t PAIRTYPE_WCX = 2;     // "WCX": between two arrays
inline constexpr uint8_t PAIRTYPE_WCX_CX = 3;  // "WCX/CX": between arrays, disaster-recovery option
// VolATGInfo::atgSyncstate values.
inline constexpr uint8_t ATG_SYNC_REPLICATED = 0x22;
inline constexpr uint8_t ATG_SYNC_REPLICATING = 0x21;  // started, still copying

// One pair row (of the pair-information export, or of an AT group's pair list,
// where only MV, RV and ATGName are filled).
struct PairInfo {
    std::string MV;             // 24
    std::string RV;             // 24
    std::string ActivityState;  // 32
    std::string PairType;       // 8
    std::string ATGName;        // 32; empty outside a group
    std::string MVArrayName;    // 32
    std::string RVArrayName;    // 32
    std::string OSType;         // 8
};

// True when the row is the pair of mv and rv in either direction: a reverse
// swaps the two volumes of a pair that atg.ini recorded before it.
inline bool isPairOf(const PairInfo& row, const std::string& mv, const std::string& rv) {
    return (row.MV == mv && row.RV == rv) || (row.MV == rv && row.RV == mv);
}

// One AT group as atg.ini stores it or as the replication tool lists it.
struct ATGInfo {
    std::string ATGName;  // 32
    JNLInfo JnlInfo;      // the group's journal
    int PairCount = 0;    // records in ATGPairlist
    std::vector<PairInfo> ATGPairlist;
    // Set when the journal query for the group failed: JnlInfo is not to be
    // trusted, and atg.ini keeps the journal keys it already holds for it.
    bool JnlQueryFailed = false;
};

// One AT group as the failover commands see it.
struct VolATGInfo {
    std::string ATGName;       // 32
    uint8_t AlreadyRW = 0;     // 1: the group's RVs are already read-write
    uint8_t Atgcopymode = 0;   // 4 sync, 5 semi-sync, 3 background, 7 journal
    uint8_t atgSyncstate = 0;  // 0x22 replicated; 0x10, 0x11, 0x14 separated
    uint8_t ATGState = 0;      // STATE_*
    uint8_t ATGComplete = 0;   // ATG_NOT_EXAMINED / ATG_WHOLE / ATG_NOT_WHOLE (2012)
    int32_t MatchedByMV = 0;   // 1: created through a device found by the export's MV column
    JNLInfo JnlInfo;
    bool JnlQueryFailed = false;  // the journal query failed (see ATGInfo)
};

// One target device of a failover request.
struct FailoverLdInfo {
    std::string LDN;                    // 4; also the device's key in tmp.ini
    std::string LDWWN;                  // 48
    std::string LDName;                 // 24
    std::string MVName;                 // 24
    uint8_t RVRestriction = 0;          // RV_ACCESS_*
    uint8_t LDSyncstate = 0;            // 4 synchronised; 0, 2, 3 separated
    uint8_t LDcopymode = 0;             // 0 sync, 1 semi-sync, 3 background, 7 journal
    uint8_t InATG = 0;                  // 1: pVolATGInfo is set
    uint8_t LDState = 0;                // STATE_*
    uint8_t PairTypeValue = 0;          // PAIRTYPE_*, for a device in no AT group
    uint8_t PairInfoFound = 0;          // 1: the pair-information export has a row for the device
    int32_t PatternType = 0;            // swap failover only
    VolATGInfo* pVolATGInfo = nullptr;  // not owned; null outside a group
    std::string RecoveryPoint;          // 25
    int32_t LDStatus = 0;               // 0, LDSTATUS_ALREADY or an error code of 2000 or more
    uint8_t SwapResume = 0;             // swap failover: SWAP_RESUME_*, the step left to finish
    // Test failover: a change tool ran for the device or its AT group in this
    // run (whatever its result), so its saved state must stay for the stop.
    bool ChangeToolRan = false;
    // testFailoverStop: its tmp.ini record could not be removed (answered 2009).
    bool RecordKept = false;
    std::shared_ptr<LdsetNameInfo> pLunList;  // LD sets presenting the device
};

// Request container of the split failover commands and of the swap failover.
// pATGInfoList is a deque so that the devices' pVolATGInfo pointers stay valid
// while groups are added; copying would leave them pointing into the source,
// so the record can only be moved.
struct failoverArrayInfo {
    int32_t LDCount = 0;
    int32_t ArrayFound = 0;
    int32_t ATGCount = 0;
    std::deque<VolATGInfo> pATGInfoList;
    std::vector<FailoverLdInfo> LDList;  // one per distinct request key
    RequestDevices request;              // the request's positions and their keys
    std::string WWN;                     // 16
    std::string SAA;                     // 56
    std::string SerialNumber;            // 16
    std::string ArrayName;               // 32; the key of the array's section in tmp.ini

    failoverArrayInfo() = default;
    failoverArrayInfo(const failoverArrayInfo&) = delete;
    failoverArrayInfo& operator=(const failoverArrayInfo&) = delete;
    failoverArrayInfo(failoverArrayInfo&&) = default;
    failoverArrayInfo& operator=(failoverArrayInfo&&) = default;
};

// Request container of the reverse and prepare-failover commands, and the
// list of AT groups that the atg.ini store hands around.
struct ArrayInfo {
    int32_t ATGCount = 0;           // records in pATGList
    int32_t LDCount = 0;            // records in LdInfo
    std::vector<LDInfo> LdInfo;     // the request's devices, each the first link of its chain
    RequestDevices request;         // the request's positions and their keys
    std::string SAA;                // 56
    std::string SerialNumber;       // 127
    std::string ArrayName;          // 32
    std::vector<ATGInfo> pATGList;  // filled by LoadATGInfo only
};

// Host access of one failover device, for progress lines.
struct HostInfo {
    FailoverLdInfo* pLD = nullptr;  // not owned; set by the caller
    std::string LDSetName;          // 255: "<platform>:<LD set name>"
    std::string TargetName;         // 255
    std::string InitiatorName;      // 255
    std::string PointInTime;        // 24
};

// ---- Pair-information export (PairInfo_<array>.csv under MutexGetPairInfo) ------
inline constexpr const char* PAIRINFO_LOCK_NAME = "MutexGetPairInfo";
inline constexpr int PAIRINFO_COLUMNS = 8;
inline constexpr int PAIRINFO_MAX_RUNS = 20;
inline constexpr int PAIRINFO_RETRY_WAIT_MS = 3000;
// Match modes of getSyncATGInfo.
inline constexpr int PAIRINFO_MATCH_MV = 1;          // a row's MV
inline constexpr int PAIRINFO_MATCH_RV_THEN_MV = 3;  // all rows' RV first, then all rows' MV

// Column starts and header length of the last header line parsed.
extern int g_pairInfoColumnPos[PAIRINFO_COLUMNS];
extern int g_pairInfoHeaderLen;

// "PairInfo_<array>.csv", every '/' of the array name as '_'.
std::string getPairInfoFileName(const std::string& arrayName);
// Under the lock, before any export run: path = the array's export file in
// folder, removed so that a run that writes nothing cannot hand over an
// earlier run's file. 1 when it could not be removed.
[[nodiscard]] int removeOldPairInfoFile(const std::string& folder, const std::string& arrayName,
                                        std::string& path);
// Runs "Vekpairinfo -arrayname <a> -out <folder>" (up to 20 runs, 3 s after
// each failed one) after removing the previous export of the array; on 0
// folder names the export file. 1 with 2010 recorded. The caller holds the lock.
// lastOutput (optional) receives the output of the last run.
[[nodiscard]] int VekpairinfoExecute(const std::string& arrayName, std::string& folder,
                                     std::string* lastOutput = nullptr);
// Under the lock: exports the array of ldList[0].ArrayName and gives the first
// count records their AT group (rows of type "WCX/CX") and its journal;
// groupRows (optional) receives every such row of the export. 0/1.
[[nodiscard]] int getSyncATGInfo(std::vector<LDInfo>& ldList, int count, int matchMode,
                                 std::vector<PairInfo>* groupRows = nullptr);
// Reads the export at path for the devices of info: InATG, pVolATGInfo,
// PairTypeValue, LDState 1 for a device without row, ATGCount and
// pATGInfoList with each group's journal (one query per group). 0/1.
[[nodiscard]] int ParsePairInfoFile(const std::string& path, failoverArrayInfo& info);
// 1 header line (column positions recorded), 0 data row (row cleared and
// filled), -1 a header that lacks one of the eight labels or has them out of
// order (the positions are cleared, so later rows give empty cells).
[[nodiscard]] int parsePairInfoLine(const std::string& line, PairInfo& row);
// PAIRTYPE_* of the "Pair Type" cell.
int getPairTypeValue(const std::string& cell);

// ---- AT-group store (atg.ini) ------------------------------------------------------
// A stored count outside 0..ATG_MAX_STORED_COUNT marks a damaged file.
inline constexpr int ATG_MAX_STORED_COUNT = 65536;

// Every group of atg.ini into arrayInfo.pATGList / ATGCount. 1 on a damaged
// file (nothing returned).
[[nodiscard]] int LoadATGInfo(ArrayInfo& arrayInfo);
// The stored group that holds the RV (a copy of its pair list). 0/1.
[[nodiscard]] int loadATGInfoFromRVName(const std::string& rvName, ATGInfo& atg);
// The stored pair of the RV and its group's journal. 0/1.
[[nodiscard]] int getATGPairFromRVName(const std::string& rvName, PairInfo& pair, JNLInfo& jnl);
// Records the AT groups of the request's devices (after the test-start
// executor): pairs of the top volume and the device, merged by saveATGInfo. 0/1.
[[nodiscard]] int saveATGIniFile(failoverArrayInfo& info);
// Merges the groups of newGroups.pATGList into atg.ini in one batch. 0/1.
[[nodiscard]] int saveATGInfo(ArrayInfo& newGroups);
// result 1 when the groups share an RV name. 0/1.
[[nodiscard]] int checkSameRVName(const ATGInfo& first, const ATGInfo& second, int& result);
// Drops from the stored groups the request devices in no AT group any more
// (devices that had no export row are left alone). 0/1.
[[nodiscard]] int ATGInfoModify(failoverArrayInfo& info);
// Drops the pair of one RV from its stored group. 0/1.
[[nodiscard]] int deleteATGPairFromRVName(const std::string& rvName);

// ---- A group of atg.ini as the array shows it (Commands_atgcheck.cpp) -------------
// Whole: the group holds every pair atg.ini lists (in either direction).
// CutShort: a run that builds it was cut short: the group holds fewer, or it
// is gone and the pair has never held a copy (or cannot be read). Dissolved:
// the group is gone and the pair has held a copy, a plain pair now.
enum class StoredGroupBuild { Whole, CutShort, Dissolved };
// mv -> rv is a pair that stored lists; onArray the group's pairs on the
// array, null when it is gone. Traces what shows a cut-short build.
[[nodiscard]] StoredGroupBuild judgeStoredGroup(const ATGInfo& stored,
                                                const std::vector<PairInfo>* onArray,
                                                const std::string& mv, const std::string& rv);
// The library's sense of the group on this site's array: 0 there, 2 gone, 1 unknown.
[[nodiscard]] int senseStoredGroupOnArray(const std::string& atgName);
// The group's pairs through "Vekrc_query -atg"; a failed query is told from
// a missing group by the sense. 0 there, 2 gone, 1 unknown.
[[nodiscard]] int storedGroupOnArray(const std::string& arrayName, const std::string& atgName,
                                     ATGInfo& onArray);

// ---- Chain store (pattern.ini) -------------------------------------------------------
inline constexpr int PATTERN_CHAIN_LEVELS = 4;

// Records the pattern-2 chain of the device: 0 saved, 1 failure, 2 not a
// recordable pattern-2 chain (nothing saved).
[[nodiscard]] int saveLDinfo(const std::string& ldName);
// Writes key "LD<level>" = "(LDN)LDName" of node into the section. 0/1.
[[nodiscard]] int saveLDinfotoini(int level, const std::string& section, const LDTreeInfo& node,
                                  const std::string& iniPath);
// Reads the section's four levels into first and three new links; first is
// touched only when all four were read. 0/1.
[[nodiscard]] int loadLDinfo(LDInfo& first, const std::string& section);
// Deletes the device's section. 0/1.
[[nodiscard]] int clearLDinfo(const std::string& ldName);

// ---- AT-group integrity checks ---------------------------------------------------------
// 0 the group is whole in the request, 1 failure, 2 it is not. indexes are the
// positions in devices of the request's devices in the group. Failover records
// for MODE_TEST_FAILOVER_START/STOP and MODE_FAILOVER, LDInfo records for
// MODE_REVERSE_REPLICATION and MODE_PREPARE_REVERSE_REPLICATION.
[[nodiscard]] int checkATGWithLDsIntegrity(const std::string& arrayName, const std::string& atgName,
                                           const std::vector<FailoverLdInfo>& devices,
                                           const std::vector<int>& indexes, int commandType);
[[nodiscard]] int checkATGWithLDsIntegrity(const std::string& arrayName, const std::string& atgName,
                                           const std::vector<LDInfo>& devices,
                                           const std::vector<int>& indexes, int commandType);
// Marks ATGComplete (and ATGState 1 for a group not whole) of every group of
// the first count devices. 1 failure, else 0 or 2 (the last group examined
// was not whole).
[[nodiscard]] int checkATGPairValid_failover(const std::string& arrayName,
                                             std::vector<FailoverLdInfo>& list, int count,
                                             int commandType);
// Marks ATGChecked / ATGIncomplete of the pattern-3 and pattern-5 devices.
[[nodiscard]] int checkATGPairValid(const std::string& arrayName, std::vector<LDInfo>& list,
                                    int count, int commandType);

// ---- Test-failover state file (tmp.ini) ------------------------------------------------
// One entry: "LDcopymode,LDSyncstate,RVRestriction,Atgcopymode,atgSyncstate,ATGName".
struct SavedPairState {
    int LDcopymode = 0;
    int LDSyncstate = 0;
    int RVRestriction = 0;
    int Atgcopymode = 0;
    int atgSyncstate = 0;
    std::string ATGName;  // up to the first blank; not used when restoring
};
std::string formatSavedPairState(const SavedPairState& state);
// 0 for five numbers of 0..255 separated by commas and a name; 1 otherwise.
[[nodiscard]] int parseSavedPairState(const std::string& value, SavedPairState& state);
// The key, in the array's section, that records a device found read-write
// at the test start ("<LDN>.rw=1"): readers that look a device up by its
// LDN never take it for a saved pre-test state.
std::string writableBeforeKey(const std::string& ldn);

// What tmp.ini holds for one device at a test stop: its saved pre-test
// state, the record that it was read-write before the test, nothing, or
// something that gives no state (a malformed entry, a damaged or refused file).
enum class SavedRecord { Entry, WritableBefore, None, Unusable };
// What the stop does with the device: restore the saved state (compared
// with the present one first), nothing (answered Success), or refuse it
// (answered 2009, no command).
enum class StopAction { Restore, NothingToDo, Refuse };
// Pure. Without a saved state only a pair that is not under test (replicating,
// replica not writable) is answered Success; a replica left writable whose
// state before the test is unknown is refused.
StopAction stopActionFor(SavedRecord record, int syncState, int rvAccess);

// How a split-failover device is answered: by its AT group alone when it is
// in one, else by its own state or error code (2000 or more); a device whose
// tmp.ini record could not be removed fails in both cases. True for a device
// answered with an error.
bool failoverDeviceFailed(const FailoverLdInfo& ld);

// Saves the pre-test state of every device that is neither failed, nor
// already answered with an error (an AT group not whole), nor read-write; a
// read-write device without an entry gets the writable-before record, one
// with an entry of an earlier start keeps it. The LDNs written are added to
// `written`. 0/1 (1 also for a file that cannot be read or rewritten).
[[nodiscard]] int SaveInfo(failoverArrayInfo& info, std::vector<std::string>* written = nullptr);
// After the test-start executor: removes what SaveInfo wrote in this run for
// the devices answered with an error on which no change tool ran (for the
// device or its AT group), so that no entry claims a test that never began;
// a device whose tool ran and failed keeps its entry, since the tool may have
// acted. 0/1 (traced; the answers stay).
[[nodiscard]] int dropFailedStartEntries(failoverArrayInfo& info,
                                         const std::vector<std::string>& written);
// Turns each device's record into the state the test-stop executor restores
// (stopActionFor): a refused device fails, and so does its AT group; a group
// member already failed (its pair not queried) fails its group only when it
// has no usable record. Nothing is deleted, and a damaged or refused file is
// never rewritten. Always 0.
[[nodiscard]] int LoadInfo(failoverArrayInfo& info);
// Last of the test stop's work for its devices (after the executor and the
// host-access lookups, so that a stop killed before it still finds every
// record): deletes the entries and writable-before records of the devices
// whose restore succeeded or was not needed (as answered, and not left alone
// for its pattern 4 outside an AT group), and the array's section once it is
// empty. A device whose record could not be removed is answered 2009
// (RecordKept, LDStatus 2009). 0/1.
[[nodiscard]] int DeleteInfo(failoverArrayInfo& info);
// After a failover (split or swap) has promoted the devices given: the test
// that a testFailoverStart began on them is over, so their entries and
// read-write records are removed (under the file's lock, with the array's
// section once empty); nothing is written and no file is made where none of
// them has one. A device whose record cannot be removed (the file damaged,
// refused or not rewritten) is answered 2009 (RecordKept, LDStatus 2009), so
// that a rerun, which finds it promoted, removes the record. 0/1.
[[nodiscard]] int dropOvertakenTestEntries(const std::string& arrayName,
                                           const std::vector<FailoverLdInfo*>& promoted);

// ---- Host access lookup -----------------------------------------------------------------
inline constexpr std::size_t OSTYPE_LEN = 7;
inline constexpr int RANDOM_STRING_MAX = 127;
// Target name printed for a device that no LD set presents.
inline constexpr const char* NO_LDSET_TARGET_NAME = "iqn.2000-01.local.veksra:no-ld-set";

extern std::string g_randomString;
// Fills LDSetName, TargetName, InitiatorName and PointInTime of host (pLD set). 0/1.
[[nodiscard]] int getHostInfoUseLD(HostInfo* host, const std::string& arrayName);
// The device's OS type from "Vekrc_ldlist -de <array> <ld> -iopath manager". 0/1.
[[nodiscard]] int FindOStype(const std::string& arrayName, const std::string& ldName,
                             std::string& osType);
// The parser behind it: the OS type of the first row after "[<array>]". 0/1.
[[nodiscard]] int parseOStype(const std::string& output, const std::string& arrayName,
                              std::string& osType);
// "Vekview -an" output: LDSetName of the device's first LD set. 0/1.
[[nodiscard]] int findLDSetName(const std::string& output, HostInfo& host);
// "Vekview -ac" output: TargetName and InitiatorName of the LD set. 0/1.
[[nodiscard]] int findTargetInitiatorName(const std::string& output, HostInfo& host);
// length (cut to 0..RANDOM_STRING_MAX) lower-case letters, kept in g_randomString.
const std::string& getRandomString(int length);
