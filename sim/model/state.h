// The simulated storage array's state: arrays, links, logical disks, pairs,
// AT groups, LD sets, host directors and ports, tool texts and faults.
// Plain records with lookups; the text format is in state_io.h, the array
// rules that change the state in rules.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veksim {

// Version of the state file format; a file with another stamp is refused.
inline constexpr int STATE_FORMAT_VERSION = 1;
inline constexpr const char* STATE_MAGIC = "veksim-state";

// Pair activity as the replication library reports it.
enum class Activity : uint8_t { Replicate = 16, Restore = 32, Separate = 64 };
// Pair synchronisation state.
enum class SyncState : uint8_t {
    Separated = 0,
    Syncing = 1,
    SepCancel = 2,
    SepFault = 3,
    Synchronized = 4,
    Separating = 5
};
// Copy-control state of a pair.
enum class CopyControl : uint8_t { Sync = 0, Semi = 1, Background = 3, Journal = 7 };
// Access restriction of a pair's RV.
enum class RvAccess : uint8_t { ReadWrite = 1, ReadOnly = 2, NotReady = 3, NoAccess = 4 };
// Copy mode of an AT group (a value set of its own, distinct from CopyControl).
enum class AtgCopyMode : uint8_t { Background = 3, Sync = 4, Semi = 5, Journal = 7 };
// State of an AT group.
enum class AtgState : uint8_t {
    Separated = 16,
    SepFault = 17,
    SepFaultRecovering = 20,
    Replicating = 33,
    Replicated = 34
};

// Name tables: each value set has its own words; numbers are accepted too.
const char* activityName(Activity v);
const char* syncStateName(SyncState v);
const char* copyControlName(CopyControl v);
const char* rvAccessName(RvAccess v);
const char* atgCopyModeName(AtgCopyMode v);
const char* atgStateName(AtgState v);
// Parse a word of the value set or a decimal / 0x number; nullopt otherwise.
std::optional<Activity> parseActivity(const std::string& s);
std::optional<SyncState> parseSyncState(const std::string& s);
std::optional<CopyControl> parseCopyControl(const std::string& s);
std::optional<RvAccess> parseRvAccess(const std::string& s);
std::optional<AtgCopyMode> parseAtgCopyMode(const std::string& s);
std::optional<AtgState> parseAtgState(const std::string& s);

struct Array {
    std::string name;
    std::string saa;  // 56 upper-case hexadecimal digits
    std::string serial;
    std::string product;
    std::string wwn;
    std::string vendor;
    std::string monitoring = "running";
    std::string monitoringCont;  // continuation line under the monitoring cell, e.g. "(stopped)"
    std::string resourceState = "ready";
    std::string site;  // the site whose storage server lists the array
    // Which sites' replication library reaches the array's volumes (others answer 'T'):
    // "everywhere", "site" (only its own site) or "outside" (no site); empty: the
    // state's setting library_reach, "everywhere" by default.
    std::string reach;
};

// A link between two arrays; links are symmetric.
struct Link {
    std::string a;
    std::string b;
    bool down = false;  // a broken path: replication across it is refused
};

struct LogicalDisk {
    std::string array;
    uint32_t ldn = 0;  // printed as four lower-case hexadecimal digits
    std::string name;  // unique across all arrays
    std::string osType = "LX";
    std::string capacity = "10.0 GB";
    std::string pdType = "SAS";
    std::string attribute;  // empty: derived from the pairs (MV, RV, MV/RV, IV)
};

// Point in time of an RV; numbers are kept as given so that invalid dates
// can be simulated.
struct PointInTime {
    bool set = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// One array's record of a pair: what the MV's (or the RV's) array keeps about it.
struct PairSide {
    Activity activity = Activity::Replicate;
    SyncState sync = SyncState::Synchronized;
    CopyControl copyControl = CopyControl::Sync;
    RvAccess rvAccess = RvAccess::ReadOnly;
    uint64_t diff = 0;
    uint8_t diffUnit = 0;
    PointInTime pointInTime;
    bool operator==(const PairSide& o) const;
    bool operator!=(const PairSide& o) const { return !(*this == o); }
};

// The two sides of a pair: the MV's array and the RV's array.
enum class Side : uint8_t { Mv, Rv };
// Which arrays still hold a record of the pair.
enum class PairRecords : uint8_t { Both, MvOnly, RvOnly };

struct Pair {
    std::string mv;  // LD name of the MV
    std::string rv;  // LD name of the RV
    Activity activity = Activity::Replicate;
    SyncState sync = SyncState::Synchronized;
    CopyControl copyControl = CopyControl::Sync;
    RvAccess rvAccess = RvAccess::ReadOnly;
    uint64_t diff = 0;     // separate difference in the reported unit
    uint8_t diffUnit = 0;  // 0: KB; 1: the value is in units of 1024 KB
    PointInTime pointInTime;
    std::string atg;       // AT group, empty when none
    int slot = -1;         // fixed RV entry (0..3) in an MV query answer, -1: next free
    std::string pairType;  // export pair type; empty: LCX or WCX/CX by the arrays
    double rate = -1;      // synchronisation speed in diff units per second; <0: setting
    double since = 0;      // sim clock when the current synchronisation started
    // The state fields above are the MV side's record, or the RV side's when only
    // that one remains. A pair within one array has one record for both sides.
    PairRecords records = PairRecords::Both;
    // The RV side's record while both exist and it differs from the MV side's.
    std::optional<PairSide> rvSide;
};

// Side records of a pair. sideOf needs hasSide; setSide writes one side's
// record (both for a pair within one array is the caller's choice: setBoth).
bool hasSide(const Pair& p, Side side);
PairSide sideOf(const Pair& p, Side side);
void setSide(Pair& p, Side side, const PairSide& v);
void setBoth(Pair& p, const PairSide& v);
// Both records exist and their activities differ.
bool sidesDisagree(const Pair& p);

struct AtGroup {
    std::string name;
    std::string array;      // array of the MV side
    std::string linkArray;  // array of the RV side
    AtgCopyMode copyMode = AtgCopyMode::Sync;
    AtgState state = AtgState::Replicated;  // the MV (concentrator) side's state
    // The RV (distributor) side's state while it differs from the MV side's.
    std::optional<AtgState> distState;
    AtgState sideState(Side side) const {
        return side == Side::Rv && distState ? *distState : state;
    }
    // Journal: volume names and buffer capacities (KB, or "-"); all empty: no journal.
    std::string jbvMv, jbufMv, jbvRv, jbufRv;
    bool hasJournal() const {
        return !jbvMv.empty() || !jbufMv.empty() || !jbvRv.empty() || !jbufRv.empty();
    }
};

struct LunEntry {
    uint32_t lun = 0;
    uint32_t ldn = 0;
};

struct LdSet {
    std::string array;
    std::string platform = "LX";
    std::string name;
    bool iscsi = false;              // false: FC
    bool multiTarget = false;        // iSCSI target mode
    std::string target;              // iSCSI target name
    std::vector<std::string> paths;  // FC paths (1000-0000-0000-0001) or iSCSI initiators
    std::vector<LunEntry> luns;
    std::string fullName() const { return platform + ":" + name; }
};

struct Director {
    std::string array;
    std::string no;  // hexadecimal number text, e.g. "00"
    std::string type = "Host Director";
    std::string state = "ready";
};

struct Port {
    std::string array;
    std::string director;  // number text of its director
    std::string no;        // port number text
    std::string type = "host";
    std::string wwpn;  // 16 hexadecimal digits
    std::string name;
};

// A tool fault: matched by tool name and optionally its first options.
struct ToolFault {
    // Hang: the run changes nothing and blocks until it is killed.
    enum class Mode { Fail, NoSuccess, Output, Hang };
    std::string tool;               // "*": any tool
    std::vector<std::string> args;  // first options that must match, in order
    Mode mode = Mode::Fail;
    int exitStatus = 1;  // Fail, Output
    std::string text;    // Fail, Output: printed instead of the normal output
    int count = -1;      // runs left; -1: every run
    int after = 0;       // matching runs that pass before the fault applies
};

// A library fault: matched by call name and optionally the volume or group name.
struct LibFault {
    std::string call;  // Vekrc_set_options, Vekrc_queryEx, Vekrc_sense, Vekrc_atgsense
    std::string name;  // empty: any
    std::string role;  // Vekrc_queryEx: "mv", "rv" or empty for any
    int ret = -1;      // function result
    int code = 0;      // return code written into the block
    int subcode = 0;   // Vekrc_atgsense subcode
    int count = -1;
    int after = 0;  // matching calls that pass before the fault applies
};

class State {
public:
    uint64_t generation = 0;
    std::map<std::string, std::string> settings;
    std::vector<Array> arrays;
    std::vector<Link> links;
    std::vector<LogicalDisk> lds;
    std::vector<Pair> pairs;
    std::vector<AtGroup> atgs;
    std::vector<LdSet> ldsets;
    std::vector<Director> directors;
    std::vector<Port> ports;
    std::vector<ToolFault> toolFaults;
    std::vector<LibFault> libFaults;

    // Settings with their defaults.
    std::string setting(const std::string& key, const std::string& def = "") const;
    double settingNumber(const std::string& key, double def) const;
    std::string vekdrdVersion() const;     // "Vekdrd Version 9.3.0"
    std::string arrayinfoVersion() const;  // "Vekrc_arrayinfo Version 9.3.0"
    double clockOffset() const;            // seconds added to the real clock
    double defaultSyncRate() const;        // <= 0: a resynchronisation completes at once

    // Lookups (linear or through the index after buildIndex()); null when absent.
    const Array* findArray(const std::string& name) const;
    Array* findArray(const std::string& name);
    const LogicalDisk* findLd(const std::string& name) const;
    LogicalDisk* findLd(const std::string& name);
    const LogicalDisk* findLdByNumber(const std::string& array, uint32_t ldn) const;
    const AtGroup* findAtg(const std::string& name) const;
    AtGroup* findAtg(const std::string& name);
    int findPairIndex(const std::string& mv, const std::string& rv) const;
    // Indexes of the pairs whose MV (RV) is the LD, in pair order.
    std::vector<int> pairsOfMv(const std::string& ld) const;
    std::vector<int> pairsOfRv(const std::string& ld) const;
    std::vector<int> pairsOfAtg(const std::string& atg) const;
    std::vector<const LogicalDisk*> ldsOfArray(const std::string& array) const;
    // Pairs in which the array takes part (as MV side or RV side), in pair order.
    std::vector<int> pairsOfArray(const std::string& array) const;
    // The side whose record the array keeps (the MV side for a pair within one
    // array); nullopt when the array keeps no record of the pair.
    std::optional<Side> sideOnArray(const Pair& p, const std::string& array) const;
    // LD sets of an array in state order; one by "platform:name".
    std::vector<const LdSet*> ldsetsOfArray(const std::string& array) const;
    const LdSet* findLdset(const std::string& array, const std::string& platformAndName) const;
    // LD sets of the array that present the LD (by its number), in state order.
    std::vector<const LdSet*> ldsetsPresenting(const std::string& array, uint32_t ldn) const;
    std::vector<const Director*> directorsOfArray(const std::string& array) const;
    const Director* findDirector(const std::string& array, const std::string& no) const;
    std::vector<const Port*> portsOfDirector(const std::string& array,
                                             const std::string& director) const;
    // Arrays linked with the given one, in link order, without repeats.
    std::vector<std::string> linkedArrays(const std::string& array) const;
    bool linked(const std::string& a, const std::string& b) const;

    // Array of an LD, or empty.
    std::string arrayOfLd(const std::string& ld) const;
    // The attribute column of an LD: its override, else MV, RV, MV/RV or IV.
    std::string attributeOf(const LogicalDisk& ld) const;
    // True when both volumes of the pair lie on different arrays.
    bool isRemote(const Pair& p) const;
    // Export pair type: the override, else "LCX" within one array, "WCX/CX" between two.
    std::string pairTypeOf(const Pair& p) const;

    // Site rules. An empty site means every array is managed here.
    static std::string currentSite(const State& s);  // VEKSIM_SITE, else setting default_site
    // Tools: the array is listed and addressable by this site's server.
    bool managedHere(const Array& a, const std::string& site) const;
    // Library: the array's volumes are reachable from this site (else 'T').
    bool reachable(const Array& a, const std::string& site) const;
    bool ldReachable(const std::string& ld, const std::string& site) const;

    // Builds the name indexes used by the lookups (the library keeps a state for
    // many calls); every change through rules.h rebuilds them.
    void buildIndex();
    void dropIndex();

    // Consistency check: unique names, known arrays, pairs on existing LDs, ...
    // Returns the first problem, empty when the state is sound.
    std::string validate() const;

private:
    bool indexed_ = false;
    std::unordered_map<std::string, int> arrayIdx_, ldIdx_, atgIdx_;
    std::unordered_map<std::string, std::vector<int>> mvIdx_, rvIdx_, atgPairIdx_;
};

// Sim clock: real time in seconds (with fractions) plus the state's offset.
double simNow(const State& s);

// Pair state at a moment, with the synchronisation progress applied: a pair
// that is synchronising loses diff at its rate and is synchronised at 0.
struct EffectivePair {
    Activity activity;
    SyncState sync;
    uint64_t diff;
};
EffectivePair effectivePair(const State& s, const Pair& p, double now);
// The same for one side's record of the pair (hasSide needed).
EffectivePair effectiveSide(const State& s, const Pair& p, Side side, double now);
// Effective AT-group state: a replicating group whose pairs are all synchronised is replicated.
AtgState effectiveAtgState(const State& s, const AtGroup& g, double now);
// The same for one side of the group, judged by its members' records on that side.
AtgState effectiveAtgSideState(const State& s, const AtGroup& g, Side side, double now);

// Formatting helpers shared by the tools.
std::string ldnText(uint32_t ldn);  // "%04x"
std::string upperHex(const std::string& s);
bool parseHexNumber(const std::string& s, uint32_t& out);

}  // namespace veksim
