/*
 * Converts the state's enums to and from words, keeps a pair's MV-side and RV-side records, looks
 * up state parts by name and checks the state for consistency. A pair's own fields hold its main
 * record. The optional rvSide is kept only while both records exist and the RV side's record
 * differs from that main record. Lookups scan the vectors until buildIndex fills hash maps of
 * vector positions. Those positions go stale once a vector is changed, so the index has to be
 * rebuilt or dropped after any change. The effective* functions apply synchronisation progress
 * against the sim clock (simNow) without changing the state.
 */
#include "model/state.h"

#include "model/sysdep.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace veksim {

namespace {

// Pairs a word with an enum value. Each value set has its own table, searched in order, so the
// first entry with a matching word or value wins.
template <typename E>
struct NameEntry {
    const char* name;
    E value;
};

const NameEntry<Activity> kActivity[] = {{"replicate", Activity::Replicate},
                                         {"restore", Activity::Restore},
                                         {"separate", Activity::Separate}};
const NameEntry<SyncState> kSync[] = {
    {"separated", SyncState::Separated}, {"syncing", SyncState::Syncing},
    {"sepcancel", SyncState::SepCancel}, {"sepfault", SyncState::SepFault},
    {"sync", SyncState::Synchronized},   {"separating", SyncState::Separating}};
const NameEntry<CopyControl> kCopyControl[] = {{"sync", CopyControl::Sync},
                                               {"semi", CopyControl::Semi},
                                               {"bg", CopyControl::Background},
                                               {"jnl", CopyControl::Journal}};
const NameEntry<RvAccess> kRvAccess[] = {{"rw", RvAccess::ReadWrite},
                                         {"ro", RvAccess::ReadOnly},
                                         {"nr", RvAccess::NotReady},
                                         {"na", RvAccess::NoAccess}};
// Uses the same words as kCopyControl but maps them to other numbers: "sync" is 0 in kCopyControl
// and 4 here.
const NameEntry<AtgCopyMode> kAtgMode[] = {{"bg", AtgCopyMode::Background},
                                           {"sync", AtgCopyMode::Sync},
                                           {"semi", AtgCopyMode::Semi},
                                           {"jnl", AtgCopyMode::Journal}};
const NameEntry<AtgState> kAtgState[] = {{"separated", AtgState::Separated},
                                         {"sepfault", AtgState::SepFault},
                                         {"sepfaultrecovering", AtgState::SepFaultRecovering},
                                         {"replicating", AtgState::Replicating},
                                         {"replicated", AtgState::Replicated}};

// Returns nullptr for a value that has no entry, such as a SyncState built from the number 9.
template <typename E, std::size_t N>
const char* nameOf(const NameEntry<E> (&table)[N], E v) {
    for (const auto& e : table)
        if (e.value == v) return e.name;
    return nullptr;
}

// The base is 16 only when something follows "0x". "0x" alone is read in base 10, stops at the 'x'
// and is rejected. "010" is read as decimal 10, not octal. An overflowing number yields ULONG_MAX,
// which the 255 limit in parseOf then refuses.
bool parseNumber(const std::string& s, unsigned long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    int base = (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? 16 : 10;
    out = std::strtoul(s.c_str(), &end, base);
    // The whole text must be consumed, so "12a" fails.
    return end && *end == '\0';
}

// Words are tried before numbers. Any number from 0 to 255 is cast without checking that it is a
// member, so "9" gives SyncState 9, which nameOrNumber later prints back as "9".
template <typename E, std::size_t N>
std::optional<E> parseOf(const NameEntry<E> (&table)[N], const std::string& s) {
    for (const auto& e : table)
        if (s == e.name) return e.value;
    unsigned long n = 0;
    if (parseNumber(s, n) && n <= 255) return static_cast<E>(n);
    return std::nullopt;
}

// Numbers without a name are written as decimal text; the static buffer
// keeps the functions' const char* contract for them.
template <typename E, std::size_t N>
const char* nameOrNumber(const NameEntry<E> (&table)[N], E v) {
    if (const char* n = nameOf(table, v)) return n;
    // There is one buffer per table type and thread, so the returned text stays valid only until
    // the next unnamed value of the same type is formatted on that thread. Eight bytes hold "255"
    // and its terminator.
    static thread_local char buf[8];
    std::snprintf(buf, sizeof buf, "%u", unsigned(static_cast<uint8_t>(v)));
    return buf;
}

}  // namespace

// These never return null: a named value gets its word, and any other value gets its decimal text.
const char* activityName(Activity v) { return nameOrNumber(kActivity, v); }
const char* syncStateName(SyncState v) { return nameOrNumber(kSync, v); }
const char* copyControlName(CopyControl v) { return nameOrNumber(kCopyControl, v); }
const char* rvAccessName(RvAccess v) { return nameOrNumber(kRvAccess, v); }
const char* atgCopyModeName(AtgCopyMode v) { return nameOrNumber(kAtgMode, v); }
const char* atgStateName(AtgState v) { return nameOrNumber(kAtgState, v); }
std::optional<Activity> parseActivity(const std::string& s) { return parseOf(kActivity, s); }
std::optional<SyncState> parseSyncState(const std::string& s) { return parseOf(kSync, s); }
std::optional<CopyControl> parseCopyControl(const std::string& s) {
    return parseOf(kCopyControl, s);
}
std::optional<RvAccess> parseRvAccess(const std::string& s) { return parseOf(kRvAccess, s); }
std::optional<AtgCopyMode> parseAtgCopyMode(const std::string& s) { return parseOf(kAtgMode, s); }
std::optional<AtgState> parseAtgState(const std::string& s) { return parseOf(kAtgState, s); }

// Compares the point in time field by field, including its numbers when set is false. setSide
// relies on this to detect records that are equal.
bool PairSide::operator==(const PairSide& o) const {
    const PointInTime& a = pointInTime;
    const PointInTime& b = o.pointInTime;
    return activity == o.activity && sync == o.sync && copyControl == o.copyControl &&
           rvAccess == o.rvAccess && diff == o.diff && diffUnit == o.diffUnit && a.set == b.set &&
           a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

namespace {

// Copies the pair's own state fields (its main record) into a PairSide. putMain below writes them
// back.
PairSide mainRecord(const Pair& p) {
    PairSide v;
    v.activity = p.activity;
    v.sync = p.sync;
    v.copyControl = p.copyControl;
    v.rvAccess = p.rvAccess;
    v.diff = p.diff;
    v.diffUnit = p.diffUnit;
    v.pointInTime = p.pointInTime;
    return v;
}

void putMain(Pair& p, const PairSide& v) {
    p.activity = v.activity;
    p.sync = v.sync;
    p.copyControl = v.copyControl;
    p.rvAccess = v.rvAccess;
    p.diff = v.diff;
    p.diffUnit = v.diffUnit;
    p.pointInTime = v.pointInTime;
}

}  // namespace

// Both records exist: any side. MvOnly: only Side::Mv. RvOnly: only Side::Rv. For example, RvOnly
// with Side::Rv gives (false)==(false), which is true.
bool hasSide(const Pair& p, Side side) {
    if (p.records == PairRecords::Both) return true;
    return (p.records == PairRecords::MvOnly) == (side == Side::Mv);
}

// With a single record, the main fields are that record whatever side is asked. Asking for a side
// that hasSide denies therefore returns the other side's record.
PairSide sideOf(const Pair& p, Side side) {
    if (side == Side::Rv && p.records == PairRecords::Both && p.rvSide) return *p.rvSide;
    return mainRecord(p);
}

// A pair with one record has only the main fields, so both sides write there.
void setSide(Pair& p, Side side, const PairSide& v) {
    if (p.records != PairRecords::Both) {
        putMain(p, v);
        return;
    }
    if (side == Side::Mv) {
        // Keeps the RV side's current values before the main fields are overwritten with the new
        // MV record.
        if (!p.rvSide) p.rvSide = mainRecord(p);
        putMain(p, v);
    } else {
        p.rvSide = v;
    }
    // Restores the rule that rvSide exists only while it differs from the main record. Both
    // branches above have set it, so the dereference always finds a value.
    if (*p.rvSide == mainRecord(p)) p.rvSide.reset();
}

// Writes one record for both sides and drops any separate RV record.
void setBoth(Pair& p, const PairSide& v) {
    putMain(p, v);
    p.rvSide.reset();
}

// Compares only activity: records that differ in sync or diff but share an activity do not count
// as disagreeing.
bool sidesDisagree(const Pair& p) {
    return p.records == PairRecords::Both && p.rvSide && p.rvSide->activity != p.activity;
}

// A key that is present but empty returns the empty text, not def.
std::string State::setting(const std::string& key, const std::string& def) const {
    auto it = settings.find(key);
    return it == settings.end() ? def : it->second;
}

// Empty text or trailing characters fall back to def. For example, "1.5" gives 1.5 but "1.5s"
// gives def.
double State::settingNumber(const std::string& key, double def) const {
    auto it = settings.find(key);
    if (it == settings.end() || it->second.empty()) return def;
    char* end = nullptr;
    double v = std::strtod(it->second.c_str(), &end);
    return (end && *end == '\0') ? v : def;
}

std::string State::vekdrdVersion() const {
    return setting("vekdrd_version", "Vekdrd Version 9.3.0");
}
std::string State::arrayinfoVersion() const {
    return setting("arrayinfo_version", "Vekrc_arrayinfo Version 9.3.0");
}
double State::clockOffset() const { return settingNumber("clock_offset", 0); }
double State::defaultSyncRate() const { return settingNumber("sync_rate", 0); }

// buildIndex inserts with emplace, which keeps the first position for a repeated name. The indexed
// and linear paths therefore both return the first array of that name. The pointer is invalidated
// when the vector reallocates.
const Array* State::findArray(const std::string& name) const {
    if (indexed_) {
        auto it = arrayIdx_.find(name);
        return it == arrayIdx_.end() ? nullptr : &arrays[std::size_t(it->second)];
    }
    for (const auto& a : arrays)
        if (a.name == name) return &a;
    return nullptr;
}
// Shares the const lookup and removes const from its result, which is valid because this object is
// not const.
Array* State::findArray(const std::string& name) {
    return const_cast<Array*>(static_cast<const State*>(this)->findArray(name));
}

const LogicalDisk* State::findLd(const std::string& name) const {
    if (indexed_) {
        auto it = ldIdx_.find(name);
        return it == ldIdx_.end() ? nullptr : &lds[std::size_t(it->second)];
    }
    for (const auto& l : lds)
        if (l.name == name) return &l;
    return nullptr;
}
LogicalDisk* State::findLd(const std::string& name) {
    return const_cast<LogicalDisk*>(static_cast<const State*>(this)->findLd(name));
}

// Always linear; the index has no entry by array and number.
const LogicalDisk* State::findLdByNumber(const std::string& array, uint32_t ldn) const {
    for (const auto& l : lds)
        if (l.array == array && l.ldn == ldn) return &l;
    return nullptr;
}

const AtGroup* State::findAtg(const std::string& name) const {
    if (indexed_) {
        auto it = atgIdx_.find(name);
        return it == atgIdx_.end() ? nullptr : &atgs[std::size_t(it->second)];
    }
    for (const auto& g : atgs)
        if (g.name == name) return &g;
    return nullptr;
}
AtGroup* State::findAtg(const std::string& name) {
    return const_cast<AtGroup*>(static_cast<const State*>(this)->findAtg(name));
}

// Returns the position of the first pair with both names, or -1 when there is none.
int State::findPairIndex(const std::string& mv, const std::string& rv) const {
    for (int i : pairsOfMv(mv))
        if (pairs[std::size_t(i)].rv == rv) return i;
    return -1;
}

// The indexed path returns a copy of the stored list. Both paths return positions in pair order.
std::vector<int> State::pairsOfMv(const std::string& ld) const {
    if (indexed_) {
        auto it = mvIdx_.find(ld);
        return it == mvIdx_.end() ? std::vector<int>{} : it->second;
    }
    std::vector<int> out;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].mv == ld) out.push_back(int(i));
    return out;
}

std::vector<int> State::pairsOfRv(const std::string& ld) const {
    if (indexed_) {
        auto it = rvIdx_.find(ld);
        return it == rvIdx_.end() ? std::vector<int>{} : it->second;
    }
    std::vector<int> out;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].rv == ld) out.push_back(int(i));
    return out;
}

// An empty group name yields no pairs in both paths, so pairs without a group never count as
// members of a group "".
std::vector<int> State::pairsOfAtg(const std::string& atg) const {
    if (indexed_) {
        auto it = atgPairIdx_.find(atg);
        return it == atgPairIdx_.end() || atg.empty() ? std::vector<int>{} : it->second;
    }
    std::vector<int> out;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (!atg.empty() && pairs[i].atg == atg) out.push_back(int(i));
    return out;
}

std::vector<const LogicalDisk*> State::ldsOfArray(const std::string& array) const {
    std::vector<const LogicalDisk*> out;
    for (const auto& l : lds)
        if (l.array == array) out.push_back(&l);
    return out;
}

// A pair within one array is listed once, because one match already pushes it.
std::vector<int> State::pairsOfArray(const std::string& array) const {
    std::vector<int> out;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (arrayOfLd(pairs[i].mv) == array || arrayOfLd(pairs[i].rv) == array)
            out.push_back(int(i));
    return out;
}

// For example, take a pair from A to B that keeps only the RV record (RvOnly). For A: the MV array
// matches, but hasSide(Mv) is false and B is not A, so the next check runs. For B: Side::Rv. So A
// gets nullopt and B gets Rv. A pair within one array always gets Side::Mv.
std::optional<Side> State::sideOnArray(const Pair& p, const std::string& array) const {
    const std::string mvArray = arrayOfLd(p.mv), rvArray = arrayOfLd(p.rv);
    if (mvArray == array && (hasSide(p, Side::Mv) || rvArray == array)) return Side::Mv;
    if (rvArray == array && hasSide(p, Side::Rv)) return Side::Rv;
    return std::nullopt;
}

std::vector<const LdSet*> State::ldsetsOfArray(const std::string& array) const {
    std::vector<const LdSet*> out;
    for (const auto& l : ldsets)
        if (l.array == array) out.push_back(&l);
    return out;
}

// Matches the LD set's "platform:name" text, such as "LX:db", not its name alone.
const LdSet* State::findLdset(const std::string& array, const std::string& platformAndName) const {
    for (const auto& l : ldsets)
        if (l.array == array && l.fullName() == platformAndName) return &l;
    return nullptr;
}

// The break adds an LD set once even when several of its LUNs map the same LD number.
std::vector<const LdSet*> State::ldsetsPresenting(const std::string& array, uint32_t ldn) const {
    std::vector<const LdSet*> out;
    for (const auto& l : ldsets) {
        if (l.array != array) continue;
        for (const auto& e : l.luns)
            if (e.ldn == ldn) {
                out.push_back(&l);
                break;
            }
    }
    return out;
}

std::vector<const Director*> State::directorsOfArray(const std::string& array) const {
    std::vector<const Director*> out;
    for (const auto& d : directors)
        if (d.array == array) out.push_back(&d);
    return out;
}

const Director* State::findDirector(const std::string& array, const std::string& no) const {
    for (const auto& d : directors)
        if (d.array == array && d.no == no) return &d;
    return nullptr;
}

std::vector<const Port*> State::portsOfDirector(const std::string& array,
                                                const std::string& director) const {
    std::vector<const Port*> out;
    for (const auto& p : ports)
        if (p.array == array && p.director == director) out.push_back(&p);
    return out;
}

// Keeps link order and drops repeats by searching the output.
std::vector<std::string> State::linkedArrays(const std::string& array) const {
    std::vector<std::string> out;
    for (const auto& l : links) {
        const std::string* other = nullptr;
        if (l.a == array)
            other = &l.b;
        else if (l.b == array)
            other = &l.a;
        if (other && std::find(out.begin(), out.end(), *other) == out.end()) out.push_back(*other);
    }
    return out;
}

bool State::linked(const std::string& a, const std::string& b) const {
    for (const auto& l : links)
        if ((l.a == a && l.b == b) || (l.a == b && l.b == a)) return true;
    return false;
}

// An unknown LD gives the empty text.
std::string State::arrayOfLd(const std::string& ld) const {
    const LogicalDisk* l = findLd(ld);
    return l ? l->array : std::string();
}

// Counts only pairs whose record this LD's array still keeps. An MV of a pair that keeps only the
// RV record therefore does not make the LD an MV.
std::string State::attributeOf(const LogicalDisk& ld) const {
    if (!ld.attribute.empty()) return ld.attribute;
    // A volume keeps its role while its own array holds a record of the pair.
    bool mv = false, rv = false;
    for (int i : pairsOfMv(ld.name))
        mv = mv || sideOnArray(pairs[std::size_t(i)], ld.array).has_value();
    for (int i : pairsOfRv(ld.name))
        rv = rv || sideOnArray(pairs[std::size_t(i)], ld.array).has_value();
    if (mv && rv) return "MV/RV";
    if (mv) return "MV";
    if (rv) return "RV";
    return "IV";
}

// Two unknown LDs both yield an empty array name and so count as within one array.
bool State::isRemote(const Pair& p) const { return arrayOfLd(p.mv) != arrayOfLd(p.rv); }

std::string State::pairTypeOf(const Pair& p) const {
    if (!p.pairType.empty()) return p.pairType;
    return isRemote(p) ? "WCX/CX" : "LCX";
}

// A non-empty VEKSIM_SITE wins over the default_site setting, which itself defaults to empty.
std::string State::currentSite(const State& s) {
    std::string site = sys::getEnv("VEKSIM_SITE");
    return site.empty() ? s.setting("default_site") : site;
}

// An empty site on either the caller's side or the array's side matches every array.
bool State::managedHere(const Array& a, const std::string& site) const {
    return site.empty() || a.site.empty() || a.site == site;
}

// Any reach other than "outside" or "site" counts as "everywhere". validate rejects such words on
// arrays, but the library_reach setting is not checked.
bool State::reachable(const Array& a, const std::string& site) const {
    std::string reach = a.reach.empty() ? setting("library_reach", "everywhere") : a.reach;
    if (reach == "outside") return false;
    if (reach == "site") return managedHere(a, site);
    return true;
}

// An unknown LD, or an LD on an unknown array, counts as reachable.
bool State::ldReachable(const std::string& ld, const std::string& site) const {
    const LogicalDisk* l = findLd(ld);
    if (!l) return true;
    const Array* a = findArray(l->array);
    return !a || reachable(*a, site);
}

// Clears the old maps first so that no stale positions survive. Stored positions reflect the
// vectors at this moment, and any later insert or erase shifts them.
void State::buildIndex() {
    dropIndex();
    for (std::size_t i = 0; i < arrays.size(); ++i) arrayIdx_.emplace(arrays[i].name, int(i));
    for (std::size_t i = 0; i < lds.size(); ++i) ldIdx_.emplace(lds[i].name, int(i));
    for (std::size_t i = 0; i < atgs.size(); ++i) atgIdx_.emplace(atgs[i].name, int(i));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        mvIdx_[pairs[i].mv].push_back(int(i));
        rvIdx_[pairs[i].rv].push_back(int(i));
        if (!pairs[i].atg.empty()) atgPairIdx_[pairs[i].atg].push_back(int(i));
    }
    indexed_ = true;
}

void State::dropIndex() {
    indexed_ = false;
    arrayIdx_.clear();
    ldIdx_.clear();
    atgIdx_.clear();
    mvIdx_.clear();
    rvIdx_.clear();
    atgPairIdx_.clear();
}

// Checks run in a fixed order: arrays, links, LDs, LD sets, directors, ports, AT groups, then
// pairs. The first failure found is returned.
std::string State::validate() const {
    // Two arrays may share a name (the listing then shows both); lookups take the first.
    for (const auto& a : arrays) {
        if (a.name.empty()) return "array without name";
        if (!a.reach.empty() && a.reach != "everywhere" && a.reach != "site" &&
            a.reach != "outside")
            return "array " + a.name + ": reach must be everywhere, site or outside";
    }
    std::set<std::string> names;
    for (const auto& l : links)
        if (!findArray(l.a) || !findArray(l.b)) return "link names an unknown array";
    names.clear();
    std::set<std::pair<std::string, uint32_t>> numbers;
    for (const auto& l : lds) {
        if (l.name.empty()) return "LD without name";
        if (!findArray(l.array)) return "LD " + l.name + " on unknown array " + l.array;
        // LD names must be unique across all arrays, while LD numbers must only be unique within
        // one array.
        if (!names.insert(l.name).second) return "LD name " + l.name + " used twice";
        if (!numbers.insert({l.array, l.ldn}).second)
            return "LD number " + ldnText(l.ldn) + " used twice on " + l.array;
    }
    for (const auto& l : ldsets)
        if (!findArray(l.array)) return "LD set " + l.fullName() + " on unknown array " + l.array;
    for (const auto& d : directors)
        if (!findArray(d.array)) return "director " + d.no + " on unknown array " + d.array;
    for (const auto& p : ports)
        if (!findDirector(p.array, p.director))
            return "port " + p.no + " of unknown director " + p.director;
    names.clear();
    for (const auto& g : atgs)
        if (!names.insert(g.name).second) return "AT group " + g.name + " defined twice";
    for (const auto& p : pairs) {
        if (!findLd(p.mv)) return "pair names unknown MV " + p.mv;
        if (!findLd(p.rv)) return "pair names unknown RV " + p.rv;
        if (p.mv == p.rv) return "pair of " + p.mv + " with itself";
        if (!p.atg.empty() && !findAtg(p.atg))
            return "pair " + p.mv + " in unknown AT group " + p.atg;
        // A negative slot passes, since -1 means the next free entry.
        if (p.slot > 3) return "pair " + p.mv + " slot above 3";
        // Only a pair between two arrays may keep a single record. A pair in an AT group must keep
        // both records.
        if (p.records != PairRecords::Both && !isRemote(p))
            return "pair " + p.mv + " within one array keeps one record for both sides";
        if (p.records != PairRecords::Both && !p.atg.empty())
            return "pair " + p.mv + " in AT group " + p.atg + " lacks a side's record";
    }
    return "";
}

double simNow(const State& s) { return sys::wallClock() + s.clockOffset(); }

namespace {

// Only a replicating pair that is syncing changes. A pair rate of 0 or more wins over the setting,
// and a rate of 0 or less completes at once. For example, with diff 1000, rate 50 and since 100:
// at now 110, 500 are copied and diff is 500. At now 120, 1000 are copied and the pair is
// synchronized with diff 0. A now before since copies nothing, and fractional progress is
// truncated.
EffectivePair effectiveOf(const State& s, const Pair& p, const PairSide& v, double now) {
    EffectivePair e{v.activity, v.sync, v.diff};
    if (v.activity == Activity::Replicate && v.sync == SyncState::Syncing) {
        double rate = p.rate >= 0 ? p.rate : s.defaultSyncRate();
        double copied = rate <= 0 ? double(v.diff) : rate * std::max(0.0, now - p.since);
        if (copied >= double(v.diff)) {
            e.diff = 0;
            e.sync = SyncState::Synchronized;
        } else {
            e.diff = v.diff - uint64_t(copied);
        }
    }
    return e;
}

}  // namespace

// Uses the main record, which is the MV side's record unless only the RV record remains.
EffectivePair effectivePair(const State& s, const Pair& p, double now) {
    return effectiveOf(s, p, mainRecord(p), now);
}

EffectivePair effectiveSide(const State& s, const Pair& p, Side side, double now) {
    return effectiveOf(s, p, sideOf(p, side), now);
}

// The group's overall state is judged from its MV side.
AtgState effectiveAtgState(const State& s, const AtGroup& g, double now) {
    return effectiveAtgSideState(s, g, Side::Mv, now);
}

// Only Replicating is promoted. A group without member pairs becomes Replicated at once, because
// the loop finds no pair that is still syncing.
AtgState effectiveAtgSideState(const State& s, const AtGroup& g, Side side, double now) {
    const AtgState st = g.sideState(side);
    if (st != AtgState::Replicating) return st;
    for (int i : s.pairsOfAtg(g.name))
        if (effectiveSide(s, s.pairs[std::size_t(i)], side, now).sync != SyncState::Synchronized)
            return st;
    return AtgState::Replicated;
}

// Prints at least four lower-case digits; wider numbers print in full, so 0x12345 gives "12345".
std::string ldnText(uint32_t ldn) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x", ldn);
    return buf;
}

// Upper-cases every character without checking that it is a hexadecimal digit.
std::string upperHex(const std::string& s) {
    std::string out = s;
    for (auto& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// At most eight digits, so the value fits in 32 bits without overflow. A "0x" prefix is refused,
// and out is left untouched on failure.
bool parseHexNumber(const std::string& s, uint32_t& out) {
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * 16 + uint32_t(d);
    }
    out = v;
    return true;
}

}  // namespace veksim
