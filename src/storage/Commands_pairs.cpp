// Pair and volume queries through the replication-control library: pair
// state, top volume, volume identity and role, and the point in time of an RV.
#include <cstdio>
#include <set>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "platform/clock.h"
#include "storage/Commands.h"
#include "storage/Commands_replication.h"

// ---- Library calls -------------------------------------------------------------------

namespace cmdlib {

// Linear search by exact, case-sensitive name. The pointer it returns points into entries, so it
// becomes invalid as soon as the answer is reassigned, for example by passing it to queryPair
// again.
const RVEntryView* PairAnswer::find(const std::string& rvName) const {
    for (const RVEntryView& e : entries) {
        if (e.rvName == rvName) return &e;
    }
    return nullptr;
}

// Asks the library about one volume, addressed as either the MV or the RV of a pair, and unpacks
// the reply into answer. It returns 0 on success. If the name does not fit or the library is not
// loaded, it returns the reset answer's callResult and never calls the library.
int queryPair(const std::string& ldName, QueryBy by, PairAnswer& answer) {
    // Reset first, so no entries or names from an earlier call survive any early return below.
    answer = PairAnswer{};
    mirror::Vekrc_dev dev{};
    mirror::PairQueryResult result{};
    const bool byMV = by == QueryBy::MV;
    // Exactly one of the two selectors is marked as given: the MV selector when querying by MV,
    // the RV selector otherwise.
    dev.bytes[mirror::Vekrc_dev::OFF_MV_SEL] =
        byMV ? mirror::Vekrc_dev::SEL_GIVEN : mirror::Vekrc_dev::SEL_NONE;
    dev.bytes[mirror::Vekrc_dev::OFF_RV_SEL] =
        byMV ? mirror::Vekrc_dev::SEL_NONE : mirror::Vekrc_dev::SEL_GIVEN;
    const std::size_t nameOff =
        byMV ? mirror::Vekrc_dev::OFF_MV_NAME : mirror::Vekrc_dev::OFF_RV_NAME;
    if (!mirror::putText(dev.bytes + nameOff, mirror::NAME_FIELD, ldName)) {
        SRA_TRACE("the volume name(%s) does not fit the library's name field", ldName.c_str());
        return answer.callResult;
    }
    const MirrorApi& api = mirrorApi();
    if (api.queryEx == nullptr) {
        SRA_TRACE("the replication-control library is not loaded");
        return answer.callResult;
    }
    answer.callResult = api.queryEx(&dev, &result, 1);
    // The device return code is kept even when the call fails. Callers use it to tell a missing
    // pair or outside management from a real error.
    answer.devRc = dev.bytes[mirror::Vekrc_dev::OFF_RC];
    // On failure, entries stays empty and mvName stays unset.
    if (answer.callResult != 0) return answer.callResult;
    answer.mvName =
        mirror::getText(result.bytes + mirror::PairQueryResult::OFF_MV_NAME, mirror::NAME_FIELD);
    for (int i = 0; i < mirror::PairQueryResult::ENTRY_COUNT; ++i) {
        const uint8_t* e = result.entry(i);
        RVEntryView v;
        v.index = i;
        v.rvName = mirror::getText(e + mirror::RVEntry::OFF_RV_NAME, mirror::NAME_FIELD);
        // A slot with an empty RV name is unused and is skipped. Entries can therefore be shorter
        // than ENTRY_COUNT, and v.index keeps the original slot number.
        if (v.rvName.empty()) continue;
        v.activity = e[mirror::RVEntry::OFF_ACTIVITY];
        v.syncState = e[mirror::RVEntry::OFF_SYNC_STATE];
        v.copyControl = e[mirror::RVEntry::OFF_COPY_CONTROL];
        v.separateDiff = mirror::getU32(e + mirror::RVEntry::OFF_SEPARATE_DIFF);
        v.diffUnit = e[mirror::RVEntry::OFF_DIFF_UNIT];
        v.rvAccess = e[mirror::RVEntry::OFF_RV_ACCESS];
        // Seven bytes are copied, which validTime reads as year high byte, year low byte, month,
        // day, hour, minute and second.
        for (int k = 0; k < 7; ++k) v.time[k] = e[mirror::RVEntry::OFF_POINT_IN_TIME + k];
        answer.entries.push_back(v);
    }
    return 0;
}

// Same pattern as queryPair, but for the sense call. On success it fills saa and ldn; the volume's
// return code is kept even when the call fails.
int senseVolume(const std::string& ldName, SenseAnswer& answer) {
    answer = SenseAnswer{};
    mirror::SenseVolInfo vol{};
    mirror::SenseResultInfo result{};
    if (!mirror::putText(vol.bytes + mirror::SenseVolInfo::OFF_NAME, mirror::NAME_FIELD, ldName)) {
        SRA_TRACE("the volume name(%s) does not fit the library's name field", ldName.c_str());
        return answer.callResult;
    }
    const MirrorApi& api = mirrorApi();
    if (api.sense == nullptr) {
        SRA_TRACE("the replication-control library is not loaded");
        return answer.callResult;
    }
    answer.callResult = api.sense(&vol, &result);
    answer.volRc = vol.bytes[mirror::SenseVolInfo::OFF_RC];
    if (answer.callResult != 0) return answer.callResult;
    char hex[3];
    // Each SAA byte becomes two uppercase hex digits, for example bytes 0x0A 0xFF become "0AFF".
    // hex has room for two digits plus the terminator.
    for (std::size_t i = 0; i < mirror::SenseResultInfo::SAA_BYTES; ++i) {
        std::snprintf(hex, sizeof hex, "%02X",
                      unsigned(result.bytes[mirror::SenseResultInfo::OFF_SAA + i]));
        answer.saa += hex;
    }
    answer.ldn = mirror::getU32(result.bytes + mirror::SenseResultInfo::OFF_LDN);
    return 0;
}

// Converts the separate-diff count by its unit. Unit 0 returns it unchanged. Unit 1 multiplies by
// 1024 after widening to 64 bits, so 5 becomes 5120 with no 32-bit overflow. Any other unit
// returns the raw value with unitOk false.
uint64_t separateDiffOf(const RVEntryView& entry, bool& unitOk) {
    unitOk = true;
    if (entry.diffUnit == 0) return entry.separateDiff;
    if (entry.diffUnit == 1) return uint64_t(entry.separateDiff) * 1024u;
    unitOk = false;
    return entry.separateDiff;
}

}  // namespace cmdlib

using cmdlib::PairAnswer;
using cmdlib::QueryBy;

namespace {

// Copies one pair entry into an LDInfo and stamps it with the current calendar time. firstQuery
// only chooses which of two trace wordings is used for a bad diff unit.
void fillPairState(LDInfo& ld, const cmdlib::RVEntryView& e, bool firstQuery) {
    bool unitOk = true;
    ld.RVRestriction = e.rvAccess;
    ld.Activity = e.activity;
    ld.CopyControlState = static_cast<PairCopyControl>(e.copyControl);
    ld.SeparateDiff = cmdlib::separateDiffOf(e, unitOk);
    if (!unitOk && firstQuery) SRA_TRACE("Error : separate_diff_unit is %d", int(e.diffUnit));
    if (!unitOk && !firstQuery) SRA_TRACE("Error: separate_diff_unit is %d", int(e.diffUnit));
    ld.SyncState = static_cast<PairSyncState>(e.syncState);
    ld.QueryTime = platform::calendarTime();
}

// Builds the year big-endian from the first two bytes, so 0x07 0xE8 gives 7*256+232 = 2024, and
// then range-checks every field. year is set even when the check fails. Day 31 is accepted for
// every month.
bool validTime(const uint8_t* t, int& year) {
    year = t[0] * 256 + t[1];
    return year >= 1000 && year <= 3000 && t[2] >= 1 && t[2] <= 12 && t[3] >= 1 && t[3] <= 31 &&
           t[4] <= 23 && t[5] <= 59 && t[6] <= 59;
}

}  // namespace

// ---- Pair state --------------------------------------------------------------------------

int getPairStatus(LDInfo& mv) {
    // Requires mv.RVInfo. It first queries by MV and fills mv from that reply's entry for the RV.
    // It then queries by RV and fills the RV record from the RV-side entry with the same name.
    FuncTrace t("getPairStatus");
    if (!mv.RVInfo) {
        SRA_TRACE("intput is NULL,so error end");
        return t.fail();
    }
    LDInfo& rv = *mv.RVInfo;
    PairAnswer answer;
    int rc = cmdlib::queryPair(mv.LDName, QueryBy::MV, answer);
    if (rc != 0) {
        SRA_TRACE("failed to Vekrc_queryEx() , retcode is %d, Vekrc_dev's retcode is %d", rc,
                  int(answer.devRc));
        return t.fail();
    }
    const cmdlib::RVEntryView* e = answer.find(rv.LDName);
    if (e == nullptr) {
        // The trace names the MV, even though the missing entry is the RV's.
        SRA_TRACE("not find this LD(%s)'s RV", mv.LDName.c_str());
        return t.fail();
    }
    fillPairState(mv, *e, true);

    // This second query reuses answer, so the pointer from the first lookup is stale and is looked
    // up again below.
    rc = cmdlib::queryPair(rv.LDName, QueryBy::RV, answer);
    if (rc != 0) {
        SRA_TRACE("failed to Vekrc_queryEx() , retcode is %d, Vekrc_dev's retcode is %d", rc,
                  int(answer.devRc));
        return t.fail();
    }
    e = answer.find(rv.LDName);
    if (e == nullptr) {
        SRA_TRACE("not find this LD(%s)'s RV", mv.LDName.c_str());
        return t.fail();
    }
    fillPairState(rv, *e, false);
    return t.ok();
}

// Returns 2, not an error, when the MV has no pair or the named RV is not among its entries.
// stamped is written only on the success path.
int getMVSidePairState(const std::string& mvName, const std::string& rvName, LDInfo& state,
                       bool* stamped) {
    FuncTrace t("getMVSidePairState");
    PairAnswer answer;
    const int rc = cmdlib::queryPair(mvName, QueryBy::MV, answer);
    if (rc != 0 && answer.devRc == mirror::Vekrc_dev::RC_NO_PAIR) return t.normal(2);
    if (rc != 0) {
        SRA_TRACE("failed to Vekrc_queryEx() , retcode is %d, Vekrc_dev's retcode is %d", rc,
                  int(answer.devRc));
        return t.fail();
    }
    const cmdlib::RVEntryView* e = answer.find(rvName);
    if (e == nullptr) return t.normal(2);
    fillPairState(state, *e, true);
    // stamped becomes true when the entry's point in time passes validTime.
    if (stamped != nullptr) {
        int year = 0;
        *stamped = validTime(e->time, year);
    }
    return t.ok();
}

int getMVSidePairStamped(const std::string& mvName, const std::string& rvName, bool& stamped) {
    FuncTrace t("getMVSidePairStamped");
    // Starts false so that every non-success path leaves it false; the filled state is discarded.
    stamped = false;
    LDInfo state;
    const int rc = getMVSidePairState(mvName, rvName, state, &stamped);
    if (rc == 2) return t.normal(2);
    return rc == 0 ? t.ok() : t.fail();
}

// ---- Top volume ------------------------------------------------------------------------------

int getRVNamesOfMV(const std::string& mvName, std::vector<std::string>& rvNames, int& devRc) {
    // Returns 0 with the RV names, 2 when the MV has no pair or is managed outside, and 1 on any
    // other failure. devRc is written on every path.
    rvNames.clear();
    cmdlib::PairAnswer answer;
    const int rc = cmdlib::queryPair(mvName, QueryBy::MV, answer);
    devRc = answer.devRc;
    if (rc != 0) {
        const bool noPairHere = answer.devRc == mirror::Vekrc_dev::RC_NO_PAIR ||
                                answer.devRc == mirror::Vekrc_dev::RC_MANAGED_OUTSIDE;
        return noPairHere ? 2 : 1;
    }
    for (const cmdlib::RVEntryView& e : answer.entries) rvNames.push_back(e.rvName);
    return 0;
}

// Walks upward from ld, querying each name as an RV and moving to its MV, until a volume with no
// pair is reached. For example, if A is an RV of B, B is an RV of C and C has no pair, pv becomes
// C at level 2. Returns 2 when the top is managed outside, and fails on a loop, a query error, an
// empty MV name or more than MAX_TREE_DEPTH levels.
int findPV(const LDTreeInfo& ld, LDTreeInfo& pv) {
    FuncTrace t("findPV");
    std::set<std::string> visited;
    std::string name = ld.LDName;
    for (int level = 0; level <= MAX_TREE_DEPTH; ++level) {
        // A name seen before means the chain loops. Stopping here prevents querying forever.
        if (!visited.insert(name).second) {
            SRA_TRACE(
                "the MV chain of LD(%s) comes back to LD(%s), so the top volume cannot be found",
                ld.LDName.c_str(), name.c_str());
            break;
        }
        PairAnswer answer;
        const int rc = cmdlib::queryPair(name, QueryBy::RV, answer);
        if (rc != 0 && (answer.devRc == mirror::Vekrc_dev::RC_NO_PAIR ||
                        answer.devRc == mirror::Vekrc_dev::RC_MANAGED_OUTSIDE)) {
            // At level 0 the input itself is the top, so all its fields are kept. Higher up, only
            // the name is known.
            if (level == 0) {
                pv = ld;
            } else {
                pv = LDTreeInfo{};
                pv.LDName = name;
            }
            pv.Parent = nullptr;
            pv.Role = ROLE_MV;
            pv.Attribute = "MV";
            if (answer.devRc == mirror::Vekrc_dev::RC_NO_PAIR) {
                SRA_TRACE("find the pv is:%s", name.c_str());
                return t.ok();
            }
            SRA_TRACE(
                "Because have found the management outside, so think this is a PV,find the pv "
                "is:%s",
                name.c_str());
            return t.normal(2);
        }
        if (rc != 0) {
            SRA_TRACE("API Vekrc_queryEx error,recode is %d", int(answer.devRc));
            break;
        }
        // The reported MV name is cut to LDNAME_LEN before it is followed.
        const std::string mvName = cutText(answer.mvName, LDNAME_LEN);
        if (mvName.empty()) {
            SRA_TRACE("finded the MV's LDName is NULL");
            break;
        }
        name = mvName;
        // On the last allowed level the loop ends after this trace, so a chain this deep falls
        // through to the failure below.
        if (level == MAX_TREE_DEPTH) {
            SRA_TRACE("the MV chain of LD(%s) is deeper than %d levels", ld.LDName.c_str(),
                      MAX_TREE_DEPTH);
        }
    }
    SRA_TRACE("in findpv error,the LD name is %s", ld.LDName.c_str());
    SRA_TRACE("findPV,end error");
    return t.fail();
}

// ---- Volume identity and role -------------------------------------------------------------------

int getLDSaa(LDTreeInfo& node) {
    // Fills the node's SAA and LDN from the sense call. A volume managed outside gives 2 with no
    // error trace.
    FuncTrace t("getLDSaa");
    cmdlib::SenseAnswer answer;
    const int rc = cmdlib::senseVolume(node.LDName, answer);
    if (rc != 0) {
        if (answer.volRc == mirror::Vekrc_dev::RC_MANAGED_OUTSIDE) {
            return t.normal(2);
        }
        SRA_TRACE(
            "error GetLdSaa(), call Vekrc_sense() to get volume(%s) 's sense info failed. "
            "Vol.retcode =0x%x",
            node.LDName.c_str(), unsigned(answer.volRc));
        return t.fail();
    }
    // The LDN must fit in four hex digits. It is written in lowercase, so 0x1A becomes "001a",
    // whereas the SAA uses uppercase.
    if (answer.ldn > 0xFFFF) {
        SRA_TRACE("the LD number 0x%x of volume(%s) has more than four hexadecimal digits",
                  unsigned(answer.ldn), node.LDName.c_str());
        return t.fail();
    }
    char ldn[16];
    std::snprintf(ldn, sizeof ldn, "%04x", unsigned(answer.ldn));
    node.SAA = answer.saa;
    node.LDN = ldn;
    return t.ok();
}

// Queries the volume both by RV and by MV. type is set to 1 when only the by-RV query failed with
// RC_NO_PAIR, 2 when only the by-MV query failed with RC_NO_PAIR, and 3 when both succeeded. type
// is left untouched on any failure.
int getLDType(const std::string& ldName, int& type) {
    FuncTrace t("getLDType");
    PairAnswer byRV;
    PairAnswer byMV;
    const int rcRV = cmdlib::queryPair(ldName, QueryBy::RV, byRV);
    const int rcMV = cmdlib::queryPair(ldName, QueryBy::MV, byMV);
    // When both queries fail, it is an error whatever the two codes are.
    if (rcRV != 0 && rcMV != 0) {
        SRA_TRACE(
            "Error: in GetLdType(), call Vekrc_queryEx() to get volume(%s)'s info failed. RV "
            "DevInfo.retcode is 0x%x and MV DevInfo.retcode is 0x%x",
            ldName.c_str(), unsigned(byRV.devRc), unsigned(byMV.devRc));
        SRA_TRACE("GetLdType error end");
        return t.fail();
    }
    if (rcRV != 0) {
        if (byRV.devRc != mirror::Vekrc_dev::RC_NO_PAIR) {
            SRA_TRACE(
                "in GetLdType(), call Vekrc_queryEx() to get volume(%s)'s mv info failed. "
                "DevInfo.retcode is 0x%x",
                ldName.c_str(), unsigned(byRV.devRc));
            SRA_TRACE("GetLdType error end");
            return t.fail();
        }
        type = 1;
    } else if (rcMV != 0) {
        if (byMV.devRc != mirror::Vekrc_dev::RC_NO_PAIR) {
            SRA_TRACE(
                "in GetLdType(), call Vekrc_queryEx() to get volume(%s)'s rv info failed. "
                "DevInfo.retcode is 0x%x",
                ldName.c_str(), unsigned(byMV.devRc));
            SRA_TRACE("GetLdType error end");
            return t.fail();
        }
        type = 2;
    } else {
        type = 3;
    }
    return t.ok();
}

// ---- Point in time
// ---------------------------------------------------------------------------------

int getFormatTime(const uint8_t* t, std::string& out) {
    // Formats a seven-byte time as, for example, year 2024 with bytes 3, 5, 14, 7, 9 giving
    // "2024-03-05T14:07:09.0". out is cleared only after the null check, so on an invalid time it
    // is left empty.
    if (t == nullptr) {
        SRA_TRACE("in put is null,so error end");
        SRA_TRACE("getFormatTime() failed end");
        return 1;
    }
    out.clear();
    int year = 0;
    // The seven bytes are logged across two trace lines.
    if (!validTime(t, year)) {
        SRA_TRACE("Warning: invalid InPutTime: 0x%02X 0x%02X 0x%02X 0x%02X", unsigned(t[0]),
                  unsigned(t[1]), unsigned(t[2]), unsigned(t[3]));
        SRA_TRACE("Warning: invalid InPutTime: 0x%02X 0x%02X 0x%02X", unsigned(t[4]),
                  unsigned(t[5]), unsigned(t[6]));
        SRA_TRACE("getFormatTime() failed end");
        return 1;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%4d-%02d-%02dT%02d:%02d:%02d.0", year, int(t[2]), int(t[3]),
                  int(t[4]), int(t[5]), int(t[6]));
    out = text;
    return 0;
}

// Each step runs only if the one before succeeded. The first step to fail logs its reason and
// leaves rc at 1. The time comes from the entry named after the RV itself, in a query made by that
// RV's name.
int GetTimeFromRVName(const std::string& rvName, std::string& outTime) {
    FuncTrace t("GetTimeFromRVName");
    int rc = 1;
    PairAnswer answer;
    if (rvName.empty()) {
        SRA_TRACE("intput is NULL,so error end");
    } else if (const int q = cmdlib::queryPair(rvName, QueryBy::RV, answer); q != 0) {
        SRA_TRACE("failed to Vekrc_queryEx() , retcode is %d, Vekrc_dev's retcode is %d", q,
                  int(answer.devRc));
    } else if (const cmdlib::RVEntryView* e = answer.find(rvName); e == nullptr) {
        SRA_TRACE("not find this LD(%s) RV", rvName.c_str());
    } else if (getFormatTime(e->time, outTime) != 0) {
        SRA_TRACE("in GetTimeFromRVName call getFormatTime error end");
    } else {
        rc = 0;
    }
    if (rc != 0) {
        SRA_TRACE("GetFormatTimeFromRVName error end");
        return t.fail();
    }
    return t.ok();
}

// Writes the RV's point in time into host as "YYYYMMDD-hhmmss.0", for example "20240305-140709.0".
// When the host has no LD, or the query or lookup fails, it writes the fixed string
// 19901230-010101.0 and fails.
int GetTimeForHostRVName(HostInfo* host) {
    FuncTrace t("GetTimeForHostRVName");
    if (host == nullptr || host->pLD == nullptr) {
        SRA_TRACE("intput is NULL,so error end");
        if (host != nullptr) {
            host->PointInTime = "19901230-010101.0";
            SRA_TRACE("GetFormatTimeFromRVName error end");
        }
        return t.fail();
    }
    const std::string& rvName = host->pLD->LDName;
    SRA_TRACE("get point time for LD:%s", rvName.c_str());
    PairAnswer answer;
    const int q = cmdlib::queryPair(rvName, QueryBy::RV, answer);
    const cmdlib::RVEntryView* e = nullptr;
    if (q != 0) {
        SRA_TRACE("failed to Vekrc_queryEx() , retcode is %d, Vekrc_dev's retcode is %d", q,
                  int(answer.devRc));
    } else if ((e = answer.find(rvName)) == nullptr) {
        SRA_TRACE("not find this LD(%s) RV", rvName.c_str());
    }
    // e stays null after either failure branch above, so this one check covers both.
    if (e == nullptr) {
        host->PointInTime = "19901230-010101.0";
        SRA_TRACE("GetFormatTimeFromRVName error end");
        return t.fail();
    }
    int year = 0;
    // An invalid time still returns success, with the same fixed string written in place of a
    // formatted time.
    if (validTime(e->time, year)) {
        char text[32];
        std::snprintf(text, sizeof text, "%4d%02d%02d-%02d%02d%02d.0", year, int(e->time[2]),
                      int(e->time[3]), int(e->time[4]), int(e->time[5]), int(e->time[6]));
        host->PointInTime = text;
    } else {
        host->PointInTime = "19901230-010101.0";
    }
    return t.ok();
}
