// The array's rules for changing pairs and AT groups. Each operation checks
// what a real array would check, changes the state only when it succeeds,
// and otherwise leaves it untouched and says why. The tools call these; tests
// may call them directly to prepare a state. A remote pair keeps one record on
// each array: forced commands (Force::Mv / Force::Rv) change only that side's
// record, plain commands need both records in agreement and act on both.
#pragma once

#include "model/state.h"

#include <optional>
#include <string>

namespace veksim {

struct RuleResult {
    bool ok = true;
    std::string message;  // why the array refused
    static RuleResult refused(std::string why) { return RuleResult{false, std::move(why)}; }
};

// Force of a separation or an unpairing: none, from the MV side, from the RV side.
enum class Force { None, Mv, Rv, Any };

struct SeparateOptions {
    std::optional<RvAccess> rvAccess;  // default: read-write
    Force force = Force::None;
    bool wait = false;  // -wait: a pair still copying completes its copy first
};

struct ReplicateOptions {
    std::optional<CopyControl> copyControl;  // default: unchanged
    std::optional<RvAccess> rvAccess;        // default: unchanged, read-only instead of read-write
    bool wait = false;                       // synchronised when the command returns
};

struct AtgReplicateOptions {
    std::optional<AtgCopyMode> copyMode;
    std::optional<RvAccess> rvAccess;
    bool wait = false;
};

// Copy-mode words of the tools ("sync", "semi", "bg", "jnl").
std::optional<CopyControl> copyControlOfWord(const std::string& word);
std::optional<AtgCopyMode> atgCopyModeOfWord(const std::string& word);
CopyControl copyControlOfAtgMode(AtgCopyMode m);
// Capacity text such as "10.0 GB" in KB; 0 when it cannot be read.
uint64_t capacityKb(const std::string& capacity);

// Materialises the synchronisation progress of every pair at the moment now.
void settle(State& s, double now);

// Pair operations; the pair is named by its MV and RV.
RuleResult separatePair(State& s, const std::string& mv, const std::string& rv,
                        const SeparateOptions& o, double now);
RuleResult replicatePair(State& s, const std::string& mv, const std::string& rv,
                         const ReplicateOptions& o, double now);
RuleResult changeCopyControl(State& s, const std::string& mv, const std::string& rv, CopyControl cc,
                             double now);
RuleResult setRvAccess(State& s, const std::string& rv, RvAccess access, double now);
RuleResult swapPair(State& s, const std::string& mv, const std::string& rv, double now);
RuleResult createPair(State& s, const std::string& mv, const std::string& rv, double now);
RuleResult deletePair(State& s, const std::string& mv, const std::string& rv, Force force,
                      double now);

// AT-group operations.
RuleResult atgCreate(State& s, const std::string& name, const std::string& array,
                     const std::string& linkArray);
RuleResult atgDelete(State& s, const std::string& name);
RuleResult atgAdd(State& s, const std::string& name, const std::string& mv, const std::string& rv,
                  double now);
RuleResult atgRemove(State& s, const std::string& name, const std::string& mv, double now);
RuleResult atgAddJournal(State& s, const std::string& name, const std::string& mvJbv,
                         const std::string& rvJbv, uint64_t mvCapMb, uint64_t rvCapMb);
RuleResult atgRemoveJournal(State& s, const std::string& name);
// Side of a forced group separation: "-site conc" the MV side, "-site dist" the RV side.
enum class AtgSite { Both, Conc, Dist };
// A plain group command needs both sides to agree and acts on both; a forced
// separation with a site changes only that side's group state and member records.
RuleResult atgSeparate(State& s, const std::string& name, bool force, double now,
                       AtgSite site = AtgSite::Both);
RuleResult atgReplicate(State& s, const std::string& name, const AtgReplicateOptions& o,
                        double now);
// "-force separated": the group and its pairs are separated whatever their state,
// and every member's RV is opened read-write (a pair newly separated gets its
// point in time).
RuleResult atgForceSeparated(State& s, const std::string& name, double now);

// A link between two arrays can be taken down to simulate a broken path:
// pair commands across it then need -force, and replication is refused.
bool linkUp(const State& s, const std::string& a, const std::string& b);

// Point in time for a moment of the sim clock (UTC).
PointInTime pointInTimeAt(double when);

}  // namespace veksim
