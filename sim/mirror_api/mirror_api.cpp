// Stand-in replication-control library answering from the simulated state.
// The state is read once per process and kept; every call checks under the
// shared lock, with one stat and one short read, whether the file changed.
#include "mirror_api.h"

#include "model/faults.h"
#include "model/state_io.h"
#include "model/store.h"

#include <cstdio>
#include <memory>
#include <mutex>

using namespace veksim;

namespace {

// Device return codes besides the two of the interface.
constexpr uint8_t RC_BAD_SELECTION = 0x01;
constexpr uint8_t RC_NO_VOLUME = 0x02;
// AT-group sense: return code when the group does not exist.
constexpr uint8_t RC_ATG_NOT_FOUND = 0x10;

// Holds one parsed state per process with the path, file stamp and head generation it was read at.
// A later call reuses the state only when all three still match. error keeps the text of the last
// failed refresh for report.
struct Cache {
    std::mutex mutex;
    std::string path;
    sys::FileStamp stamp;
    uint64_t generation = 0;
    std::unique_ptr<State> state;
    std::string error;
};

// The cache is a function-local static, built on first use. Every exported entry point locks its
// mutex for the whole call, so calls from different threads run one at a time.
Cache& cache() {
    static Cache c;
    return c;
}

// Refreshes the cached state when the file changed; caller holds cache().mutex.
const State* currentState() {
    Cache& c = cache();
    std::string path = statePathFromEnv();
    if (path.empty()) {
        c.error = std::string(STATE_ENV) + " is not set";
        return nullptr;
    }
    // The lock file is derived from the state path and held until return, so the stamp, the head
    // read and any full reload all happen while it is held. If it cannot be taken, the call fails
    // with the lock's error text.
    sys::FileLock lock(lockPathOf(path), false);
    if (!lock.locked()) {
        c.error = lock.error();
        return nullptr;
    }
    sys::FileStamp stamp = sys::stampOf(path);
    std::string head;
    // The generation is read from the first 96 bytes only; an unreadable head counts as generation
    // 0.
    uint64_t generation = sys::readHead(path, 96, head) ? generationOfHead(head) : 0;
    // Reuse needs a loaded state and the same path, stamp and generation; a change in any one of
    // them forces a full reload.
    if (c.state && path == c.path && stamp == c.stamp && generation == c.generation)
        return c.state.get();
    // The file is parsed into a new object first. On failure the old cached state is dropped as
    // well, so the next call reloads from scratch.
    auto fresh = std::make_unique<State>();
    if (!readStateFile(path, *fresh, c.error)) {
        c.state.reset();
        return nullptr;
    }
    // The index is built before the state is stored, so the cached state always has its index
    // ready for later lookups.
    fresh->buildIndex();
    c.state = std::move(fresh);
    c.path = path;
    c.stamp = stamp;
    c.generation = generation;
    return c.state.get();
}

// Prints the error left by the last failed currentState, so it is called only on the path where
// currentState returned null.
void report(const char* call) {
    std::fprintf(stderr, "libmirror_api (simulated) %s: %s\n", call, cache().error.c_str());
}

// A configured fault for this call, if any; counted faults are used up in the
// state file under the exclusive lock.
std::optional<LibFault> faultFor(const State& s, const char* call, const std::string& name,
                                 const std::string& role) {
    // Pre-check on the cached state: with no matching fault the call goes on without touching the
    // file.
    if (!hasLibFault(s, call, name, role)) return std::nullopt;
    // An uncounted fault is answered from the cached state without any write,
    // unless the call also counts down a fault's "after" on its way there.
    State probe = State();
    // A throwaway copy holding only the faults lets takeLibFault run its consuming logic without
    // altering the cached state.
    probe.libFaults = s.libFaults;
    bool counted = false;
    auto first = takeLibFault(probe, call, name, role, counted);
    // An uncounted fault (negative count) whose search crossed no after counter would leave the
    // file unchanged, so it is answered from the cache. Example: count -1 with after 0 returns
    // here; count 2, or after 1, goes on to the write.
    if (first && first->count < 0 && !counted) return first;
    // The counted use is repeated on a freshly read state under the exclusive lock, so concurrent
    // processes use each count once. If the lock cannot be had, the call runs as if no fault were
    // configured.
    LockedState locked(statePathFromEnv(), true);
    if (!locked.ok()) return std::nullopt;
    bool changed = false;
    // The result comes from the locked state rather than the probe, since another process may have
    // used the fault up in the meantime.
    auto f = takeLibFault(locked.state(), call, name, role, changed);
    if (changed) locked.markChanged();
    locked.commit();
    return f;
}

// Records the call and its decoded arguments through journalCall against the state path from the
// environment. Entry points do this before loading the state, so a call is recorded even when the
// state cannot be read.
void journal(const char* call, const std::vector<std::string>& fields) {
    journalCall(statePathFromEnv(), call, fields);
}

// Writes seven bytes: a big-endian year, then month, day, hour, minute and second at one byte
// each. An unset time leaves the bytes as they were.
void putPointInTime(uint8_t* p, const PointInTime& t) {
    if (!t.set) return;
    mirror::putU16BE(p, uint16_t(t.year));
    p[2] = uint8_t(t.month);
    p[3] = uint8_t(t.day);
    p[4] = uint8_t(t.hour);
    p[5] = uint8_t(t.minute);
    p[6] = uint8_t(t.second);
}

// An entry tells the pair as the queried side's array records it.
void fillEntry(uint8_t* e, const State& s, const Pair& p, Side side, double now) {
    using mirror::RVEntry;
    // Copy control, difference unit, RV access and point in time come from the side's stored
    // record. Activity, sync state and difference come from effectiveSide evaluated at now.
    const PairSide v = sideOf(p, side);
    EffectivePair eff = effectiveSide(s, p, side, now);
    e[RVEntry::OFF_ACTIVITY] = uint8_t(eff.activity);
    e[RVEntry::OFF_SYNC_STATE] = uint8_t(eff.sync);
    e[RVEntry::OFF_COPY_CONTROL] = uint8_t(v.copyControl);
    mirror::putText(e + RVEntry::OFF_RV_NAME, mirror::NAME_FIELD, p.rv);
    // The difference is clamped to the 32-bit field: 5000000000 becomes 0xFFFFFFFF, while 4000
    // stays 4000.
    mirror::putU32(e + RVEntry::OFF_SEPARATE_DIFF,
                   eff.diff > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(eff.diff));
    e[RVEntry::OFF_DIFF_UNIT] = v.diffUnit;
    e[RVEntry::OFF_RV_ACCESS] = uint8_t(v.rvAccess);
    putPointInTime(e + RVEntry::OFF_POINT_IN_TIME, v.pointInTime);
}

// Places the pairs into the four entries: fixed slots first, the others in order.
void fillEntries(mirror::PairQueryResult* result, const State& s, const std::vector<int>& pairs,
                 Side side, double now) {
    // Tracks which of the four entries are taken. A pair whose slot is outside 0-3, or whose slot
    // is already taken, is placed later among the loose ones.
    bool used[mirror::PairQueryResult::ENTRY_COUNT] = {false, false, false, false};
    std::vector<int> loose;
    for (int i : pairs) {
        const Pair& p = s.pairs[std::size_t(i)];
        if (p.slot >= 0 && p.slot < mirror::PairQueryResult::ENTRY_COUNT && !used[p.slot]) {
            used[p.slot] = true;
            fillEntry(result->entry(p.slot), s, p, side, now);
        } else {
            loose.push_back(i);
        }
    }
    // Loose pairs fill the free entries from the lowest index. Example: slots {2, -1, -1} put the
    // first pair in entry 2 and the others in 0 and 1. Once all four entries are used, the
    // remaining pairs are left out.
    int next = 0;
    for (int i : loose) {
        while (next < mirror::PairQueryResult::ENTRY_COUNT && used[next]) ++next;
        if (next >= mirror::PairQueryResult::ENTRY_COUNT) break;
        used[next] = true;
        fillEntry(result->entry(next), s, s.pairs[std::size_t(i)], side, now);
    }
}

}  // namespace

extern "C" {

// Accepts only the library's option word and byte with every other byte zero. Returns 0 when the
// block matches and 1 when it does not. Returns -1 for a null block or an unreadable state, or a
// configured fault's return value.
__attribute__((visibility("default"))) int Vekrc_set_options(mirror::RcOptionsInfo* options) {
    using mirror::RcOptionsInfo;
    std::lock_guard<std::mutex> guard(cache().mutex);
    if (!options) {
        journal("Vekrc_set_options", {"block=null"});
        return -1;
    }
    uint32_t word = mirror::getU32(options->bytes + RcOptionsInfo::OFF_OPTION_WORD);
    uint8_t byte = options->bytes[RcOptionsInfo::OFF_OPTION_BYTE];
    bool othersZero = true;
    // Bytes belonging to the word and byte fields are skipped; any other nonzero byte fails the
    // check.
    for (std::size_t i = 0; i < RcOptionsInfo::SIZE; ++i) {
        bool field =
            (i >= RcOptionsInfo::OFF_OPTION_WORD && i < RcOptionsInfo::OFF_OPTION_WORD + 4) ||
            i == RcOptionsInfo::OFF_OPTION_BYTE;
        if (!field && options->bytes[i] != 0) othersZero = false;
    }
    char wordText[16];
    std::snprintf(wordText, sizeof wordText, "0x%08x", word);
    journal("Vekrc_set_options", {std::string("word=") + wordText, "byte=" + std::to_string(byte),
                                  std::string("others=") + (othersZero ? "zero" : "nonzero")});
    const State* s = currentState();
    if (!s) {
        report("Vekrc_set_options");
        return -1;
    }
    // The fault is checked before the options, so a matching fault overrides both the 0 and the 1
    // answer.
    if (auto f = faultFor(*s, "Vekrc_set_options", "", "")) return f->ret;
    if (word != RcOptionsInfo::OPTION_WORD || byte != RcOptionsInfo::OPTION_BYTE || !othersZero)
        return 1;
    return 0;
}

// Looks up pairs by exactly one volume name and fills result. After the null check, the device
// return code goes into dev next to the returned 0 or -1, or a fault's values.
__attribute__((visibility("default"))) int Vekrc_queryEx(mirror::Vekrc_dev* dev,
                                                         mirror::PairQueryResult* result,
                                                         int flag) {
    using mirror::Vekrc_dev;
    std::lock_guard<std::mutex> guard(cache().mutex);
    if (!dev || !result) {
        journal("Vekrc_queryEx", {"block=null"});
        return -1;
    }
    uint8_t mvSel = dev->bytes[Vekrc_dev::OFF_MV_SEL];
    uint8_t rvSel = dev->bytes[Vekrc_dev::OFF_RV_SEL];
    std::string mvName = mirror::getText(dev->bytes + Vekrc_dev::OFF_MV_NAME, mirror::NAME_FIELD);
    std::string rvName = mirror::getText(dev->bytes + Vekrc_dev::OFF_RV_NAME, mirror::NAME_FIELD);
    std::vector<std::string> fields;
    if (mvSel == Vekrc_dev::SEL_GIVEN) fields.push_back("mv=" + mvName);
    if (rvSel == Vekrc_dev::SEL_GIVEN) fields.push_back("rv=" + rvName);
    fields.push_back("flag=" + std::to_string(flag));
    journal("Vekrc_queryEx", fields);

    // Each answer writes its return code into the caller's dev block, so callers read both the
    // return value and the code.
    auto answer = [dev](int ret, uint8_t rc) {
        dev->bytes[Vekrc_dev::OFF_RC] = rc;
        return ret;
    };
    const State* s = currentState();
    if (!s) {
        report("Vekrc_queryEx");
        return answer(-1, RC_BAD_SELECTION);
    }
    // Exactly one selector must be SEL_GIVEN and the other SEL_NONE. Both given, both none, or any
    // other selector value gives RC_BAD_SELECTION.
    bool byMv = mvSel == Vekrc_dev::SEL_GIVEN && rvSel == Vekrc_dev::SEL_NONE;
    bool byRv = mvSel == Vekrc_dev::SEL_NONE && rvSel == Vekrc_dev::SEL_GIVEN;
    if (!byMv && !byRv) return answer(-1, RC_BAD_SELECTION);
    const std::string& name = byMv ? mvName : rvName;
    // Faults are looked up by the selected name and role before the volume is checked, so a fault
    // can answer for a name the state does not hold.
    if (auto f = faultFor(*s, "Vekrc_queryEx", name, byMv ? "mv" : "rv"))
        return answer(f->ret, uint8_t(f->code));
    if (!s->findLd(name)) return answer(-1, RC_NO_VOLUME);
    // A volume that exists but is not reachable from the current site answers RC_MANAGED_OUTSIDE
    // instead of pair data.
    if (!s->ldReachable(name, State::currentSite(*s)))
        return answer(-1, Vekrc_dev::RC_MANAGED_OUTSIDE);
    // Only pairs whose record the queried side's array still keeps.
    const Side side = byMv ? Side::Mv : Side::Rv;
    std::vector<int> pairs;
    for (int i : byMv ? s->pairsOfMv(name) : s->pairsOfRv(name))
        if (hasSide(s->pairs[std::size_t(i)], side)) pairs.push_back(i);
    if (pairs.empty()) return answer(-1, Vekrc_dev::RC_NO_PAIR);
    // An RV query reports one pair, the first one kept; an MV query can report up to four.
    if (byRv) pairs.resize(1);
    const Pair& first = s->pairs[std::size_t(pairs[0])];
    mirror::putText(result->bytes + mirror::PairQueryResult::OFF_MV_NAME, mirror::NAME_FIELD,
                    first.mv);
    fillEntries(result, *s, pairs, side, simNow(*s));
    return answer(0, 0);
}

// Reports the array SAA and the LDN of one named volume. Unknown or unreachable volumes and faults
// set the code in vol as Vekrc_queryEx does in dev.
__attribute__((visibility("default"))) int Vekrc_sense(mirror::SenseVolInfo* vol,
                                                       mirror::SenseResultInfo* result) {
    using mirror::SenseResultInfo;
    using mirror::SenseVolInfo;
    std::lock_guard<std::mutex> guard(cache().mutex);
    if (!vol || !result) {
        journal("Vekrc_sense", {"block=null"});
        return -1;
    }
    std::string name = mirror::getText(vol->bytes + SenseVolInfo::OFF_NAME, mirror::NAME_FIELD);
    journal("Vekrc_sense", {"vol=" + name});
    auto answer = [vol](int ret, uint8_t rc) {
        vol->bytes[SenseVolInfo::OFF_RC] = rc;
        return ret;
    };
    const State* s = currentState();
    if (!s) {
        report("Vekrc_sense");
        return answer(-1, RC_BAD_SELECTION);
    }
    if (auto f = faultFor(*s, "Vekrc_sense", name, "")) return answer(f->ret, uint8_t(f->code));
    const LogicalDisk* ld = s->findLd(name);
    if (!ld) return answer(-1, RC_NO_VOLUME);
    if (!s->ldReachable(name, State::currentSite(*s)))
        return answer(-1, mirror::Vekrc_dev::RC_MANAGED_OUTSIDE);
    const Array* a = s->findArray(ld->array);
    // With no matching array the SAA string is empty, and the SAA bytes of result are left
    // untouched.
    const std::string saa = a ? a->saa : std::string();
    // Each two hex digits make one byte, up to SAA_BYTES bytes. A trailing odd digit is ignored,
    // and a pair that does not parse leaves its byte as it was. Example: "0A1B" gives bytes 0x0A
    // and 0x1B.
    for (std::size_t i = 0; i < SenseResultInfo::SAA_BYTES && 2 * i + 1 < saa.size(); ++i) {
        uint32_t byte = 0;
        if (parseHexNumber(saa.substr(2 * i, 2), byte))
            result->bytes[SenseResultInfo::OFF_SAA + i] = uint8_t(byte);
    }
    mirror::putU32(result->bytes + SenseResultInfo::OFF_LDN, ld->ldn);
    return answer(0, 0);
}

// Reports the copy mode and state of a named AT group; the reserved pointers are only noted in the
// journal.
__attribute__((visibility("default"))) int Vekrc_atgsense(mirror::ATGSenseInfo* atg,
                                                          void* reserved1, void* reserved2) {
    using mirror::ATGSenseInfo;
    std::lock_guard<std::mutex> guard(cache().mutex);
    if (!atg) {
        journal("Vekrc_atgsense", {"block=null"});
        return -1;
    }
    std::string name = mirror::getText(atg->bytes + ATGSenseInfo::OFF_NAME, mirror::MAX_NAME);
    journal("Vekrc_atgsense", {"atg=" + name, std::string("reserved=") +
                                                  (reserved1 || reserved2 ? "nonnull" : "null")});
    // Besides the code, this answer also writes a 32-bit subcode: 0, except for a missing group or
    // a fault's own subcode.
    auto answer = [atg](int ret, uint8_t rc, int32_t subcode) {
        atg->bytes[ATGSenseInfo::OFF_RC] = rc;
        mirror::putU32(atg->bytes + ATGSenseInfo::OFF_SUBCODE, uint32_t(subcode));
        return ret;
    };
    const State* s = currentState();
    if (!s) {
        report("Vekrc_atgsense");
        return answer(-1, RC_BAD_SELECTION, 0);
    }
    if (auto f = faultFor(*s, "Vekrc_atgsense", name, ""))
        return answer(f->ret, uint8_t(f->code), f->subcode);
    const AtGroup* g = s->findAtg(name);
    if (!g) return answer(-1, RC_ATG_NOT_FOUND, ATGSenseInfo::SUBCODE_NO_GROUP);
    std::string site = State::currentSite(*s);
    const Array* mv = s->findArray(g->array);
    const Array* rv = s->findArray(g->linkArray);
    // The group is served when either its array or its link array is reachable from this site.
    if (!(mv && s->reachable(*mv, site)) && !(rv && s->reachable(*rv, site)))
        return answer(-1, mirror::Vekrc_dev::RC_MANAGED_OUTSIDE, 0);
    atg->bytes[ATGSenseInfo::OFF_COPY_MODE] = uint8_t(g->copyMode);
    // The side on this site's own array answers; else the concentrator side when reached.
    const Side side = mv && s->managedHere(*mv, site)   ? Side::Mv
                      : rv && s->managedHere(*rv, site) ? Side::Rv
                      : mv && s->reachable(*mv, site)   ? Side::Mv
                                                        : Side::Rv;
    // The state byte is the chosen side's effective state at the simulated time, computed for each
    // call.
    atg->bytes[ATGSenseInfo::OFF_STATE] = uint8_t(effectiveAtgSideState(*s, *g, side, simNow(*s)));
    return answer(0, 0, 0);
}

}  // extern "C"
