/*
 * Implements the checks and state changes for pair and AT-group commands against an in-memory
 * State. Each public operation first locates its objects, usually settles synchronisation progress
 * to `now`, and only then checks state. It mutates `State` only after every check passes, and each
 * success path ends in `done`, which rebuilds the state's index. The anonymous-namespace helpers
 * read and write a remote pair's two records through `sideOf`, `setSide` and `setBoth`. Group
 * commands also keep the group's optional `distState` present only while the distributor side
 * differs from `state`.
 */
#include "model/rules.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>

namespace veksim {

namespace {

// All three separated group states count as separated, so fault and recovering states still pass
// the "is separated" checks.
bool isSeparatedAtg(AtgState st) {
    return st == AtgState::Separated || st == AtgState::SepFault ||
           st == AtgState::SepFaultRecovering;
}

// Counterpart for pair sync states; only `atgForceSeparated` uses it.
bool isSeparatedSync(SyncState st) {
    return st == SyncState::Separated || st == SyncState::SepCancel || st == SyncState::SepFault;
}

// The pointer refers into `s.pairs` and stays valid only until that vector is next changed by
// erase or push_back.
Pair* findPair(State& s, const std::string& mv, const std::string& rv) {
    int i = s.findPairIndex(mv, rv);
    return i < 0 ? nullptr : &s.pairs[std::size_t(i)];
}

std::string pairText(const std::string& mv, const std::string& rv) {
    return "pair " + mv + " -> " + rv;
}

// Brings the pair's fields up to `now`. The RV-side values are computed from the pair before its
// main fields change and are written back afterwards, so both records come from the same unsettled
// state.
void settlePair(const State& s, Pair& p, double now) {
    std::optional<PairSide> rv = p.rvSide;
    if (rv && p.records == PairRecords::Both) {
        EffectivePair e = effectiveSide(s, p, Side::Rv, now);
        rv->activity = e.activity;
        rv->sync = e.sync;
        rv->diff = e.diff;
    }
    // The pair's own activity, sync and diff take the effective values of the pair as a whole.
    EffectivePair e = effectivePair(s, p, now);
    p.activity = e.activity;
    p.sync = e.sync;
    p.diff = e.diff;
    if (rv && p.records == PairRecords::Both) setSide(p, Side::Rv, *rv);
    // `since` is kept while either record is still copying, so later settles can measure progress
    // from it; otherwise it is cleared.
    if (p.sync != SyncState::Syncing && !(p.rvSide && p.rvSide->sync == SyncState::Syncing))
        p.since = 0;
}

const char* sideText(Side side) { return side == Side::Mv ? "MV" : "RV"; }

// A plain command needs both sides' records and both sides in the same activity.
RuleResult bothSides(const Pair& p) {
    const std::string what = pairText(p.mv, p.rv);
    if (!hasSide(p, Side::Mv)) return RuleResult::refused(what + " has no MV-side record");
    if (!hasSide(p, Side::Rv)) return RuleResult::refused(what + " has no RV-side record");
    // Checked after both records are known to exist, so `rvSide` can be dereferenced for the
    // message.
    if (sidesDisagree(p))
        return RuleResult::refused(what + ": its sides disagree (MV side " +
                                   activityName(p.activity) + ", RV side " +
                                   activityName(p.rvSide->activity) + ")");
    return {};
}

// Applies a change to every record of the pair (both records, or the one left).
template <typename Fn>
void eachRecord(Pair& p, Fn fn) {
    // With two records, the change is applied to copies of each and both are written back.
    // Otherwise the MV view is changed and stored as the single record.
    if (p.records == PairRecords::Both && p.rvSide) {
        PairSide rv = *p.rvSide;
        fn(rv);
        PairSide mv = sideOf(p, Side::Mv);
        fn(mv);
        setSide(p, Side::Mv, mv);
        setSide(p, Side::Rv, rv);
        return;
    }
    PairSide v = sideOf(p, Side::Mv);
    fn(v);
    setBoth(p, v);
}

// Both volumes must exist and the pair must be found.
RuleResult lookup(State& s, const std::string& mv, const std::string& rv, Pair*& out) {
    // `out` is assigned only once both LDs exist; on the first two refusals it keeps whatever the
    // caller passed in.
    if (!s.findLd(mv)) return RuleResult::refused("LD " + mv + " does not exist");
    if (!s.findLd(rv)) return RuleResult::refused("LD " + rv + " does not exist");
    out = findPair(s, mv, rv);
    if (!out) return RuleResult::refused(pairText(mv, rv) + " does not exist");
    return {};
}

// Volumes on the same array need no link. Otherwise an up link between the two arrays is required.
bool pathUp(const State& s, const Pair& p) {
    std::string a = s.arrayOfLd(p.mv), b = s.arrayOfLd(p.rv);
    return a == b || linkUp(s, a, b);
}

void separateRecord(PairSide& v, RvAccess access, double now) {
    v.activity = Activity::Separate;
    v.sync = SyncState::Separated;
    v.rvAccess = access;
    v.pointInTime = pointInTimeAt(now);
}

// Separates both records at once from the MV view, with one point in time stamped from `now`.
void separateNow(State& s, Pair& p, RvAccess access, double now) {
    (void)s;
    PairSide v = sideOf(p, Side::Mv);
    separateRecord(v, access, now);
    setBoth(p, v);
    p.since = 0;
}

// A forced separation from one side changes only that side's record; a pair
// within one array has one record for both.
void separateSide(State& s, Pair& p, Side side, RvAccess access, double now) {
    // A pair on a single array has only one record to change, so it takes the plain path.
    if (!s.isRemote(p)) return separateNow(s, p, access, now);
    PairSide v = sideOf(p, side);
    separateRecord(v, access, now);
    setSide(p, side, v);
    // The other side may still be copying; `since` survives in that case.
    if (p.sync != SyncState::Syncing && !(p.rvSide && p.rvSide->sync == SyncState::Syncing))
        p.since = 0;
}

// With `wait`, or with nothing left to copy, the pair is synchronised at once. Otherwise it is
// Syncing from `now`, and a later settle advances it from there.
void startSync(Pair& p, double now, bool wait) {
    p.activity = Activity::Replicate;
    if (wait || p.diff == 0) {
        p.sync = SyncState::Synchronized;
        p.diff = 0;
        p.since = 0;
    } else {
        p.sync = SyncState::Syncing;
        p.since = now;
    }
}

// Every successful operation ends here so the index matches `s.pairs` and `s.atgs` after inserts,
// erasures and reorders.
RuleResult done(State& s) {
    s.buildIndex();
    return {};
}

// Plain group commands need the two sides' group states to agree.
RuleResult groupSidesAgree(const AtGroup& g) {
    if (g.distState && *g.distState != g.state)
        return RuleResult::refused("AT group " + g.name + ": its sides disagree (concentrator " +
                                   atgStateName(g.state) + ", distributor " +
                                   atgStateName(*g.distState) + ")");
    return {};
}

// Setting the MV (concentrator) side first saves the old common state into `distState`, so the
// distributor keeps it. Example: a Replicated group with no `distState`, separated on the MV side,
// ends with state Separated and `distState` Replicated.
void setGroupSide(AtGroup& g, Side side, AtgState st) {
    if (side == Side::Mv) {
        if (!g.distState) g.distState = g.state;
        g.state = st;
    } else {
        g.distState = st;
    }
    // Invariant: `distState` is present only while the two sides differ.
    if (*g.distState == g.state) g.distState.reset();
}

}  // namespace

std::optional<CopyControl> copyControlOfWord(const std::string& w) {
    if (w == "sync") return CopyControl::Sync;
    if (w == "semi") return CopyControl::Semi;
    if (w == "bg") return CopyControl::Background;
    if (w == "jnl") return CopyControl::Journal;
    return std::nullopt;
}

std::optional<AtgCopyMode> atgCopyModeOfWord(const std::string& w) {
    if (w == "sync") return AtgCopyMode::Sync;
    if (w == "semi") return AtgCopyMode::Semi;
    if (w == "bg") return AtgCopyMode::Background;
    if (w == "jnl") return AtgCopyMode::Journal;
    return std::nullopt;
}

CopyControl copyControlOfAtgMode(AtgCopyMode m) {
    switch (m) {
        case AtgCopyMode::Sync: return CopyControl::Sync;
        case AtgCopyMode::Semi: return CopyControl::Semi;
        case AtgCopyMode::Background: return CopyControl::Background;
        // Every mode other than Sync, Semi and Background maps to Journal.
        default: return CopyControl::Journal;
    }
}

// Example: "10.0 GB" reads 10.0, and the remaining text "GB" gives 10 × 1048576 = 10485760 KB.
uint64_t capacityKb(const std::string& capacity) {
    char* end = nullptr;
    double n = std::strtod(capacity.c_str(), &end);
    // No leading number at all yields 0.
    if (!end || end == capacity.c_str()) return 0;
    std::string unit(end);
    // Spaces are removed from the unit, so "10 GB" and "10GB" read alike; the unit match is
    // case-sensitive.
    unit.erase(std::remove_if(unit.begin(), unit.end(),
                              [](char c) { return std::isspace((unsigned char)c); }),
               unit.end());
    double factor = unit == "KB"   ? 1
                    : unit == "MB" ? 1024
                    : unit == "GB" ? 1024.0 * 1024
                    : unit == "TB" ? 1024.0 * 1024 * 1024
                                   : 0;
    // An unknown unit has factor 0 and so also yields 0. Any fractional KB is truncated by the
    // cast.
    return uint64_t(n * factor);
}

// Groups are settled first, then every pair. Each group's distributor state is kept only if it
// differs from the concentrator state.
void settle(State& s, double now) {
    for (auto& g : s.atgs) {
        const AtgState dist = effectiveAtgSideState(s, g, Side::Rv, now);
        g.state = effectiveAtgState(s, g, now);
        g.distState = dist;
        if (dist == g.state) g.distState.reset();
    }
    for (auto& p : s.pairs) settlePair(s, p, now);
}

// Links are unordered: a link counts whichever array is `a`. Any one link that is not down between
// the two arrays is enough.
bool linkUp(const State& s, const std::string& a, const std::string& b) {
    for (const auto& l : s.links)
        if (((l.a == a && l.b == b) || (l.a == b && l.b == a)) && !l.down) return true;
    return false;
}

PointInTime pointInTimeAt(double when) {
    // Fractional seconds are dropped by the cast. The date is taken in UTC with the year and month
    // rebased to calendar numbering.
    std::time_t t = std::time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    PointInTime p;
    p.set = true;
    p.year = tm.tm_year + 1900;
    p.month = tm.tm_mon + 1;
    p.day = tm.tm_mday;
    p.hour = tm.tm_hour;
    p.minute = tm.tm_min;
    p.second = tm.tm_sec;
    return p;
}

// Order: find the pair, refuse group members, settle, then either the one-sided forced path or the
// full checks. Refusals leave the pair as settled.
RuleResult separatePair(State& s, const std::string& mv, const std::string& rv,
                        const SeparateOptions& o, double now) {
    Pair* p = nullptr;
    if (auto r = lookup(s, mv, rv, p); !r.ok) return r;
    if (!p->atg.empty())
        return RuleResult::refused(pairText(mv, rv) + " belongs to AT group " + p->atg);
    settlePair(s, *p, now);
    // One-sided forcing applies only to a remote pair; on a local pair `Force::Mv`/`Force::Rv`
    // fall through and separate the single record.
    if ((o.force == Force::Mv || o.force == Force::Rv) && s.isRemote(*p)) {
        const Side side = o.force == Force::Mv ? Side::Mv : Side::Rv;
        if (!hasSide(*p, side))
            return RuleResult::refused(pairText(mv, rv) + " has no " + sideText(side) +
                                       "-side record");
        if (effectiveSide(s, *p, side, now).activity == Activity::Separate)
            return RuleResult::refused(pairText(mv, rv) + " is already separated on the " +
                                       sideText(side) + " side");
        // Without an explicit access the separated RV opens read-write.
        separateSide(s, *p, side, o.rvAccess.value_or(RvAccess::ReadWrite), now);
        return done(s);
    }
    // Only an unforced command needs both records in agreement; `Force::Any`, or a Mv/Rv force on
    // a local pair, skips this and the link and sync checks below.
    if (o.force == Force::None)
        if (auto r = bothSides(*p); !r.ok) return r;
    if (p->activity == Activity::Separate)
        return RuleResult::refused(pairText(mv, rv) + " is already separated");
    if (o.force == Force::None) {
        if (!pathUp(s, *p))
            return RuleResult::refused("the link of " + pairText(mv, rv) + " is down");
        // With -wait the tool waits for a running copy to finish, then separates.
        if (o.wait && p->activity == Activity::Replicate && p->sync == SyncState::Syncing) {
            // The copy is treated as finished now, so the synchronised check below passes.
            p->sync = SyncState::Synchronized;
            p->diff = 0;
            p->since = 0;
        }
        // An unforced separation is allowed only from Synchronized; a pair still Syncing is
        // refused unless `-wait` was given.
        if (p->sync != SyncState::Synchronized)
            return RuleResult::refused(pairText(mv, rv) + " is not synchronized");
    }
    // Separation stamps a point in time, and both records then share it.
    separateNow(s, *p, o.rvAccess.value_or(RvAccess::ReadWrite), now);
    return done(s);
}

RuleResult replicatePair(State& s, const std::string& mv, const std::string& rv,
                         const ReplicateOptions& o, double now) {
    Pair* p = nullptr;
    if (auto r = lookup(s, mv, rv, p); !r.ok) return r;
    if (!p->atg.empty())
        return RuleResult::refused(pairText(mv, rv) + " belongs to AT group " + p->atg);
    settlePair(s, *p, now);
    // Resuming needs both records present and in the same activity; a one-sided record blocks it.
    if (auto r = bothSides(*p); !r.ok) return r;
    if (p->activity != Activity::Separate)
        return RuleResult::refused(pairText(mv, rv) + " is not separated");
    if (!pathUp(s, *p)) return RuleResult::refused("the link of " + pairText(mv, rv) + " is down");
    if (o.rvAccess && *o.rvAccess == RvAccess::ReadWrite)
        return RuleResult::refused("the RV of a replicating pair cannot be read-write");
    // Both records resume as one: the copy carries what either side changed.
    if (p->rvSide) {
        PairSide v = sideOf(*p, Side::Mv);
        // Example: MV diff 100 and RV diff 300 resume as one record with diff 300, so changes from
        // both sides are copied.
        v.diff = std::max(v.diff, p->rvSide->diff);
        setBoth(*p, v);
    }
    if (o.copyControl) p->copyControl = *o.copyControl;
    // Without an explicit access, a read-write RV drops to read-only and other settings stay.
    if (o.rvAccess)
        p->rvAccess = *o.rvAccess;
    else if (p->rvAccess == RvAccess::ReadWrite)
        p->rvAccess = RvAccess::ReadOnly;
    startSync(*p, now, o.wait);
    return done(s);
}

RuleResult changeCopyControl(State& s, const std::string& mv, const std::string& rv, CopyControl cc,
                             double now) {
    Pair* p = nullptr;
    if (auto r = lookup(s, mv, rv, p); !r.ok) return r;
    if (!p->atg.empty())
        return RuleResult::refused(pairText(mv, rv) + " belongs to AT group " + p->atg);
    settlePair(s, *p, now);
    if (auto r = bothSides(*p); !r.ok) return r;
    if (p->activity != Activity::Replicate)
        return RuleResult::refused(pairText(mv, rv) + " is not replicating");
    if (!pathUp(s, *p)) return RuleResult::refused("the link of " + pairText(mv, rv) + " is down");
    // Both records get the new copy control, so they stay in agreement.
    eachRecord(*p, [cc](PairSide& v) { v.copyControl = cc; });
    return done(s);
}

RuleResult setRvAccess(State& s, const std::string& rv, RvAccess access, double now) {
    if (!s.findLd(rv)) return RuleResult::refused("LD " + rv + " does not exist");
    std::vector<int> pairs = s.pairsOfRv(rv);
    if (pairs.empty()) return RuleResult::refused("LD " + rv + " is not an RV");
    // Takes the first pair that lists the LD as its RV.
    Pair& p = s.pairs[std::size_t(pairs[0])];
    settlePair(s, p, now);
    // The RV's own array decides its access and tells its partner: every record shows it.
    if (!hasSide(p, Side::Rv)) return RuleResult::refused("LD " + rv + " is not an RV");
    // The RV side's record decides whether the pair is replicating; read-only and other settings
    // are always accepted.
    if (sideOf(p, Side::Rv).activity == Activity::Replicate && access == RvAccess::ReadWrite)
        return RuleResult::refused("the RV of a replicating pair cannot be read-write");
    eachRecord(p, [access](PairSide& v) { v.rvAccess = access; });
    return done(s);
}

RuleResult swapPair(State& s, const std::string& mv, const std::string& rv, double now) {
    Pair* p = nullptr;
    if (auto r = lookup(s, mv, rv, p); !r.ok) return r;
    if (!p->atg.empty())
        return RuleResult::refused(pairText(mv, rv) + " belongs to AT group " + p->atg +
                                   "; remove it first");
    settlePair(s, *p, now);
    if (auto r = bothSides(*p); !r.ok) return r;
    if (p->activity != Activity::Replicate || p->sync != SyncState::Synchronized)
        return RuleResult::refused(pairText(mv, rv) + " is not synchronized");
    if (!pathUp(s, *p)) return RuleResult::refused("the link of " + pairText(mv, rv) + " is down");
    // An MV that is already another pair's RV could not become an RV itself after the swap.
    if (!s.pairsOfRv(mv).empty())
        return RuleResult::refused("LD " + mv + " is the RV of another pair");
    // The reverse pair (`rv` → `mv`) is exempt; any other pair using `rv` as MV refuses the swap.
    for (int i : s.pairsOfMv(rv))
        if (s.pairs[std::size_t(i)].rv != mv)
            return RuleResult::refused("LD " + rv + " is the MV of another pair");
    // After swapping, the pair keeps a single record, separated and read-only, with no outstanding
    // difference.
    std::swap(p->mv, p->rv);
    p->rvSide.reset();
    p->activity = Activity::Separate;
    p->sync = SyncState::Separated;
    p->rvAccess = RvAccess::ReadOnly;
    p->diff = 0;
    p->since = 0;
    return done(s);
}

RuleResult createPair(State& s, const std::string& mv, const std::string& rv, double now) {
    (void)now;
    const LogicalDisk* m = s.findLd(mv);
    const LogicalDisk* r = s.findLd(rv);
    if (!m) return RuleResult::refused("LD " + mv + " does not exist");
    if (!r) return RuleResult::refused("LD " + rv + " does not exist");
    // Checks run in this order, so a missing LD is reported before a self-pairing.
    if (mv == rv) return RuleResult::refused("an LD cannot be paired with itself");
    if (s.findPairIndex(mv, rv) >= 0)
        return RuleResult::refused(pairText(mv, rv) + " already exists");
    // A record left on either array still ties the two volumes together.
    if (s.findPairIndex(rv, mv) >= 0)
        return RuleResult::refused(pairText(rv, mv) + " still exists");
    // An RV may have only one MV, while an MV may have up to four RVs.
    if (!s.pairsOfRv(rv).empty()) return RuleResult::refused("LD " + rv + " is already an RV");
    if (s.pairsOfMv(mv).size() >= 4)
        return RuleResult::refused("LD " + mv + " already has four RVs");
    // Capacities are compared in KB, so "10 GB" and "10240 MB" match.
    if (capacityKb(m->capacity) != capacityKb(r->capacity))
        return RuleResult::refused("LD " + mv + " and LD " + rv + " differ in capacity");
    if (m->array != r->array && !s.linked(m->array, r->array))
        return RuleResult::refused("disk arrays " + m->array + " and " + r->array +
                                   " are not linked");
    Pair p;
    p.mv = mv;
    p.rv = rv;
    p.activity = Activity::Separate;
    p.sync = SyncState::Separated;
    p.rvAccess = RvAccess::ReadWrite;
    // A new pair needs a full copy.
    uint64_t kb = capacityKb(m->capacity);
    // Example: 8 TB is 8589934592 KB, above 0xFFFFFFFF, so diff becomes 8388608 (KB / 1024) with
    // diffUnit 1; 10 GB stays 10485760 with the default unit.
    if (kb > 0xFFFFFFFFull) {
        p.diff = kb / 1024;
        p.diffUnit = 1;
    } else {
        p.diff = kb;
    }
    s.pairs.push_back(p);
    return done(s);
}

RuleResult deletePair(State& s, const std::string& mv, const std::string& rv, Force force,
                      double now) {
    Pair* p = nullptr;
    if (auto r = lookup(s, mv, rv, p); !r.ok) return r;
    if (!p->atg.empty())
        return RuleResult::refused(pairText(mv, rv) + " belongs to AT group " + p->atg);
    settlePair(s, *p, now);
    // Force::Mv or Force::Rv on a remote pair drops only that side's record.
    if ((force == Force::Mv || force == Force::Rv) && s.isRemote(*p)) {
        // A forced unpairing removes only that side's record; the pair is gone with both.
        const Side side = force == Force::Mv ? Side::Mv : Side::Rv;
        if (!hasSide(*p, side))
            return RuleResult::refused(pairText(mv, rv) + " has no " + sideText(side) +
                                       "-side record");
        // The other side's record becomes the only one and the pair stays. If only the named
        // side's record was left, control falls through and the pair is erased.
        if (p->records == PairRecords::Both) {
            const Side other = side == Side::Mv ? Side::Rv : Side::Mv;
            setBoth(*p, sideOf(*p, other));
            p->records = other == Side::Mv ? PairRecords::MvOnly : PairRecords::RvOnly;
            return done(s);
        }
    } else if (force == Force::None) {
        if (auto r = bothSides(*p); !r.ok) return r;
        if (p->activity != Activity::Separate)
            return RuleResult::refused(pairText(mv, rv) + " is not separated");
    }
    // Erases by index computed from the pointer; `p` is not used afterwards.
    s.pairs.erase(s.pairs.begin() + (p - s.pairs.data()));
    return done(s);
}

RuleResult atgCreate(State& s, const std::string& name, const std::string& array,
                     const std::string& linkArray) {
    // The name length is counted in bytes.
    if (name.empty() || name.size() > 32)
        return RuleResult::refused("an AT-group name has 1 to 32 characters");
    if (s.findAtg(name)) return RuleResult::refused("AT group " + name + " already exists");
    if (!s.findArray(array)) return RuleResult::refused("disk array " + array + " does not exist");
    if (!s.findArray(linkArray))
        return RuleResult::refused("disk array " + linkArray + " does not exist");
    if (!s.linked(array, linkArray))
        return RuleResult::refused("disk arrays " + array + " and " + linkArray +
                                   " are not linked");
    AtGroup g;
    g.name = name;
    g.array = array;
    g.linkArray = linkArray;
    // A new group starts separated on both sides (no `distState`) and without a journal.
    g.state = AtgState::Separated;
    s.atgs.push_back(g);
    return done(s);
}

RuleResult atgDelete(State& s, const std::string& name) {
    AtGroup* g = s.findAtg(name);
    if (!g) return RuleResult::refused("AT group " + name + " does not exist");
    // A group can be deleted only once it has no member pairs and no journal.
    if (!s.pairsOfAtg(name).empty())
        return RuleResult::refused("AT group " + name + " still has pairs");
    if (g->hasJournal()) return RuleResult::refused("AT group " + name + " still has its journal");
    s.atgs.erase(s.atgs.begin() + (g - s.atgs.data()));
    return done(s);
}

RuleResult atgAdd(State& s, const std::string& name, const std::string& mv, const std::string& rv,
                  double now) {
    AtGroup* g = s.findAtg(name);
    if (!g) return RuleResult::refused("AT group " + name + " does not exist");
    Pair* p = nullptr;
    if (auto r = lookup(s, mv, rv, p); !r.ok) return r;
    if (!p->atg.empty())
        return RuleResult::refused(pairText(mv, rv) + " already belongs to AT group " + p->atg);
    // Direction matters: the MV must sit on the group's array and the RV on its link array.
    if (s.arrayOfLd(mv) != g->array || s.arrayOfLd(rv) != g->linkArray)
        return RuleResult::refused(pairText(mv, rv) + " does not join the arrays of AT group " +
                                   name);
    settlePair(s, *p, now);
    if (auto r = bothSides(*p); !r.ok) return r;
    if (p->activity != Activity::Separate)
        return RuleResult::refused(pairText(mv, rv) + " is not separated");
    // Both the pair and both sides of the group must be separated.
    if (!isSeparatedAtg(g->state) || !isSeparatedAtg(g->sideState(Side::Rv)))
        return RuleResult::refused("AT group " + name + " is not separated");
    // Members keep the order in which they were added: move the pair last.
    Pair moved = *p;
    // `moved` is a copy taken before the erase, because erasing invalidates `p`. Later pairs shift
    // down one index, and `done` rebuilds the index.
    moved.atg = name;
    s.pairs.erase(s.pairs.begin() + (p - s.pairs.data()));
    s.pairs.push_back(moved);
    return done(s);
}

RuleResult atgRemove(State& s, const std::string& name, const std::string& mv, double now) {
    AtGroup* g = s.findAtg(name);
    if (!g) return RuleResult::refused("AT group " + name + " does not exist");
    // Settles every pair and group, not just this one, before checking the group's two sides.
    settle(s, now);
    if (!isSeparatedAtg(g->state) || !isSeparatedAtg(g->sideState(Side::Rv)))
        return RuleResult::refused("AT group " + name + " is not separated");
    // Only the first member with this MV is removed. It keeps its position in `s.pairs` and just
    // loses its group name.
    for (int i : s.pairsOfAtg(name)) {
        if (s.pairs[std::size_t(i)].mv == mv) {
            s.pairs[std::size_t(i)].atg.clear();
            return done(s);
        }
    }
    return RuleResult::refused("AT group " + name + " has no pair with MV " + mv);
}

RuleResult atgAddJournal(State& s, const std::string& name, const std::string& mvJbv,
                         const std::string& rvJbv, uint64_t mvCapMb, uint64_t rvCapMb) {
    AtGroup* g = s.findAtg(name);
    if (!g) return RuleResult::refused("AT group " + name + " does not exist");
    if (g->hasJournal()) return RuleResult::refused("AT group " + name + " already has a journal");
    // Only the concentrator side's state is checked here.
    if (!isSeparatedAtg(g->state))
        return RuleResult::refused("AT group " + name + " is not separated");
    const LogicalDisk* m = s.findLd(mvJbv);
    const LogicalDisk* r = s.findLd(rvJbv);
    if (!m || m->array != g->array)
        return RuleResult::refused("journal volume " + mvJbv + " is not on " + g->array);
    if (!r || r->array != g->linkArray)
        return RuleResult::refused("journal volume " + rvJbv + " is not on " + g->linkArray);
    // Example: 64 MB is stored as the text "65536", the buffer size in KB.
    if (mvCapMb == 0 || rvCapMb == 0)
        return RuleResult::refused("a journal buffer needs a capacity");
    g->jbvMv = mvJbv;
    g->jbvRv = rvJbv;
    g->jbufMv = std::to_string(mvCapMb * 1024);
    g->jbufRv = std::to_string(rvCapMb * 1024);
    return done(s);
}

RuleResult atgRemoveJournal(State& s, const std::string& name) {
    AtGroup* g = s.findAtg(name);
    if (!g) return RuleResult::refused("AT group " + name + " does not exist");
    if (!g->hasJournal()) return RuleResult::refused("AT group " + name + " has no journal");
    // Again only the concentrator side must be separated.
    if (!isSeparatedAtg(g->state))
        return RuleResult::refused("AT group " + name + " is not separated");
    g->jbvMv.clear();
    g->jbvRv.clear();
    g->jbufMv.clear();
    g->jbufRv.clear();
    return done(s);
}

RuleResult atgSeparate(State& s, const std::string& name, bool force, double now, AtgSite site) {
    AtGroup* g = s.findAtg(name);
    if (!g) return RuleResult::refused("AT group " + name + " does not exist");
    settle(s, now);
    std::vector<int> members = s.pairsOfAtg(name);
    // A forced separation naming one site changes only that side. `site == Both` with `force`
    // takes the general path below without the agreement, link and state checks.
    if (force && site != AtgSite::Both) {
        const Side side = site == AtgSite::Conc ? Side::Mv : Side::Rv;
        // Refused when that side is already in any separated state.
        if (isSeparatedAtg(g->sideState(side)))
            return RuleResult::refused("AT group " + name + " is already separated on the " +
                                       (side == Side::Mv ? "concentrator" : "distributor") +
                                       " side");
        // Members already separated on that side keep their record and point in time.
        for (int i : members) {
            Pair& p = s.pairs[std::size_t(i)];
            if (effectiveSide(s, p, side, now).activity != Activity::Separate)
                separateSide(s, p, side, RvAccess::ReadWrite, now);
        }
        // Only the chosen side's group state changes; `distState` records the disagreement until
        // the sides match again.
        setGroupSide(*g, side, AtgState::Separated);
        return done(s);
    }
    // Unforced: the two sides must agree. Forced: a disagreement is accepted, and the group is
    // refused only if both sides are already separated.
    if (!force)
        if (auto r = groupSidesAgree(*g); !r.ok) return r;
    if (isSeparatedAtg(g->state) && isSeparatedAtg(g->sideState(Side::Rv)))
        return RuleResult::refused("AT group " + name + " is already separated");
    // An unforced separation needs an up link and a fully Replicated group; a Replicating group is
    // refused.
    if (!force) {
        if (!linkUp(s, g->array, g->linkArray))
            return RuleResult::refused("the link of AT group " + name + " is down");
        if (g->state != AtgState::Replicated)
            return RuleResult::refused("AT group " + name + " is not replicated");
    }
    // Both records of every member are separated with read-write RVs, then both group sides are
    // set to Separated.
    for (int i : members) separateNow(s, s.pairs[std::size_t(i)], RvAccess::ReadWrite, now);
    g->state = AtgState::Separated;
    g->distState.reset();
    return done(s);
}

RuleResult atgReplicate(State& s, const std::string& name, const AtgReplicateOptions& o,
                        double now) {
    AtGroup* g = s.findAtg(name);
    if (!g) return RuleResult::refused("AT group " + name + " does not exist");
    // The whole state is settled so group and member states reflect `now` before the checks.
    settle(s, now);
    std::vector<int> members = s.pairsOfAtg(name);
    if (auto r = groupSidesAgree(*g); !r.ok) return r;
    // The sides agree at this point, so checking `state` covers both.
    if (!isSeparatedAtg(g->state))
        return RuleResult::refused("AT group " + name + " is not separated");
    // An empty group is refused, so `allSynced` below can never be true with no members.
    if (members.empty()) return RuleResult::refused("AT group " + name + " has no pairs");
    for (int i : members)
        if (auto r = bothSides(s.pairs[std::size_t(i)]); !r.ok) return r;
    if (!linkUp(s, g->array, g->linkArray))
        return RuleResult::refused("the link of AT group " + name + " is down");
    if (o.rvAccess && *o.rvAccess == RvAccess::ReadWrite)
        return RuleResult::refused("the RV of a replicating pair cannot be read-write");
    for (int i : members)
        if (s.pairs[std::size_t(i)].activity != Activity::Separate)
            return RuleResult::refused(
                pairText(s.pairs[std::size_t(i)].mv, s.pairs[std::size_t(i)].rv) +
                " is not separated");
    if (o.copyMode) g->copyMode = *o.copyMode;
    // All checks are done before this loop, so a refusal never leaves some members resumed.
    bool allSynced = true;
    for (int i : members) {
        Pair& p = s.pairs[std::size_t(i)];
        // As for a single pair, the resumed record carries the larger difference of its two
        // records.
        if (p.rvSide) {
            PairSide v = sideOf(p, Side::Mv);
            v.diff = std::max(v.diff, p.rvSide->diff);
            setBoth(p, v);
        }
        // Each member's copy control follows the group's mode, including a mode changed just
        // above.
        p.copyControl = copyControlOfAtgMode(g->copyMode);
        if (o.rvAccess)
            p.rvAccess = *o.rvAccess;
        else if (p.rvAccess == RvAccess::ReadWrite)
            p.rvAccess = RvAccess::ReadOnly;
        startSync(p, now, o.wait);
        if (p.sync != SyncState::Synchronized) allSynced = false;
    }
    // Example: without `wait`, one member with diff 0 and another with diff 500 leave the group
    // Replicating; with `wait` every member is Synchronized and the group Replicated.
    g->state = allSynced ? AtgState::Replicated : AtgState::Replicating;
    g->distState.reset();
    return done(s);
}

RuleResult atgForceSeparated(State& s, const std::string& name, double now) {
    AtGroup* g = s.findAtg(name);
    if (!g) return RuleResult::refused("AT group " + name + " does not exist");
    // Only the group's existence is checked; link, agreement and member states do not matter.
    settle(s, now);
    for (int i : s.pairsOfAtg(name)) {
        Pair& p = s.pairs[std::size_t(i)];
        // A member already separated in both activity and sync keeps its existing point in time.
        if (!isSeparatedSync(p.sync) || p.activity != Activity::Separate) {
            p.activity = Activity::Separate;
            p.sync = SyncState::Separated;
            p.since = 0;
            p.pointInTime = pointInTimeAt(now);
        }
        p.rvAccess = RvAccess::ReadWrite;  // as a separation opens the RV
        p.rvSide.reset();                  // the forced state holds for both sides' records
    }
    // Both group sides end Separated; `distState` is cleared as it is everywhere the sides agree.
    g->state = AtgState::Separated;
    g->distState.reset();
    return done(s);
}

}  // namespace veksim
