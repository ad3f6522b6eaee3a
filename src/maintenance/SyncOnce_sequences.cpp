// The synchronisation pass of one device: the replication-control commands
// that bring its remote copy up to date, by topology pattern and pair state.
#include <string>
#include <vector>

#include "frame/log.h"
#include "frame/utils.h"
#include "maintenance/SyncOnce.h"
#include "storage/Commands.h"

namespace {

const char* const REPLICATE_WITH_MODE =
    "Vekrc_replicate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -cpmode \"%s\" -iopath manager";
const char* const REPLICATE =
    "Vekrc_replicate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -iopath manager";
const char* const REPLICATE_BACKGROUND =
    "Vekrc_replicate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -cpmode bg -iopath manager";
const char* const GROUP_REPLICATE = "Vekrc_replicate -atg \"%s\" -cpmode \"%s\" -iopath manager";
const char* const SEPARATE_AND_WAIT =
    "Vekrc_separate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -wait -iopath manager";
const char* const CHANGE_TO_BACKGROUND =
    "Vekrc_change -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -bg -iopath manager";
const char* const CHANGE_TO_SYNC =
    "Vekrc_change -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -sync -iopath manager";
const char* const CHANGE_TO_SEMI =
    "Vekrc_change -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -semi -iopath manager";

// Runs one command; the output is only traced by the runner. true on exit status 0.
bool run(const char* tmpl, const std::vector<std::string>& values) {
    const ToolCommand cmd = makeCommand(tmpl, values);
    std::string out;
    return SYSTEM(cmd, out) == 0;
}

std::string copyMode(const char* path, const char* fallback) {
    const std::string value = getConfigValue(path);
    return value.empty() ? fallback : value;
}

int failed(LDInfo& ld1) {
    ld1.Status = LDSTATUS_FAILED;
    SRA_TRACE("syncOnce() error end");
    return 1;
}

// Patterns 1, 3, 5: the pair LD1-LD2 is replicated again when both sides are separated.
int passOfRemotePair(LDInfo& ld1, LDInfo& ld2) {
    const int a1 = ld1.Activity;
    const int a2 = ld2.Activity;
    if (a1 != ACTIVITY_SEPARATE || a2 != ACTIVITY_SEPARATE) {
        SRA_TRACE("Error: Pattern%d state is error, LD1->Activity is %d,LD2->Activity is %d",
                  ld1.PatternType, a1, a2);
        return failed(ld1);
    }
    if (ld1.PatternType == 1) {
        if (!run(REPLICATE_WITH_MODE,
                 {ld1.LDName, ld2.LDName, copyMode(SYNC_COPYMODE_PATTERN1, "sync")})) {
            SRA_TRACE("Error: %s and %s Vekrc_replicate is failed", ld1.LDName.c_str(),
                      ld2.LDName.c_str());
            return failed(ld1);
        }
    } else {
        const std::string mode = ld1.PatternType == 3 ? copyMode(SYNC_COPYMODE_PATTERN3, "sync")
                                                      : copyMode(SYNC_COPYMODE_PATTERN5, "jnl");
        if (!run(GROUP_REPLICATE, {ld1.ATGName, mode})) {
            SRA_TRACE("Error: ATG(%s) Vekrc_replicate is failed", ld1.ATGName.c_str());
            return failed(ld1);
        }
    }
    ld1.Status = LDSTATUS_DONE;
    return 0;
}

// Patterns 2, 4, after the remote pair LD2-LD3 has been made ready: the local
// pair LD1-LD2 is replicated when separated and separated again with -wait,
// so that LD2 holds a fresh image for the remote copy.
bool refreshLocalPair(const LDInfo& ld1, const LDInfo& ld2) {
    if (ld1.Activity == ACTIVITY_SEPARATE && !run(REPLICATE, {ld1.LDName, ld2.LDName})) {
        SRA_TRACE("Error: %s and %s Vekrc_replicate is failed", ld1.LDName.c_str(),
                  ld2.LDName.c_str());
        return false;
    }
    if (!run(SEPARATE_AND_WAIT, {ld1.LDName, ld2.LDName})) {
        SRA_TRACE("Error: %s and %s Vekrc_separate is failed", ld1.LDName.c_str(),
                  ld2.LDName.c_str());
        return false;
    }
    return true;
}

// The remote pair LD2-LD3 back to its former mode after the local refresh;
// its record goes once the pair is back.
int refreshAndSwitchBack(LDInfo& ld1, const LDInfo& ld2, const LDInfo& ld3,
                         PairCopyControl former) {
    const bool refreshed = refreshLocalPair(ld1, ld2);
    // The remote pair goes back to its former mode even when the refresh
    // failed: left in background it would stop protecting synchronously.
    const char* back = former == PairCopyControl::Sync ? CHANGE_TO_SYNC : CHANGE_TO_SEMI;
    const bool restored = run(back, {ld2.LDName, ld3.LDName});
    if (!restored) SRA_TRACE("LD2 to LD3 Vekrc_change CopyControlState original");
    if (restored) clearFormerCopyMode(ld1.ArrayName, ld2.LDName);
    if (!refreshed) {
        SRA_TRACE("the pair %s and %s is %s in its former copy mode after the failed refresh",
                  ld2.LDName.c_str(), ld3.LDName.c_str(), restored ? "back" : "not back");
        return failed(ld1);
    }
    if (!restored) return failed(ld1);
    ld1.Status = LDSTATUS_DONE;
    return 0;
}

// A remote pair found replicating in background mode: an earlier pass that
// was cut short left it so when syncmode.ini still records its former mode.
int passOfBackgroundPair(LDInfo& ld1, LDInfo& ld2, LDInfo& ld3) {
    PairCopyControl former = PairCopyControl::Sync;
    const int recorded = loadFormerCopyMode(ld1.ArrayName, ld2.LDName, ld3.LDName, former);
    if (recorded == FORMER_MODE_DAMAGED) return failed(ld1);
    if (recorded == FORMER_MODE_NONE) {
        if (!refreshLocalPair(ld1, ld2)) return failed(ld1);
        ld1.Status = LDSTATUS_DONE;
        return 0;
    }
    // A writable replica may be in use at the other site: nothing is commanded.
    if (ld3.RVRestriction == RV_ACCESS_RW) {
        SRA_TRACE("Error: the RV %s of %s is read-write, so its copy mode is not switched back",
                  ld3.LDName.c_str(), ld2.LDName.c_str());
        return failed(ld1);
    }
    return refreshAndSwitchBack(ld1, ld2, ld3, former);
}

int passOfCascade(LDInfo& ld1, LDInfo& ld2, LDInfo& ld3) {
    const int a2 = ld2.Activity;
    const int a3 = ld3.Activity;
    const PairCopyControl c2 = ld2.CopyControlState;
    if (a2 == ACTIVITY_REPLICATE && a3 == ACTIVITY_REPLICATE) {
        if (c2 == PairCopyControl::Background) return passOfBackgroundPair(ld1, ld2, ld3);
        if (c2 != PairCopyControl::Sync && c2 != PairCopyControl::SemiSync)
            return 0;  // answered 2009
        // Recorded first, so that a pass cut short in background mode is taken up.
        if (!saveFormerCopyMode(ld1.ArrayName, ld2.LDName, ld3.LDName, c2)) return failed(ld1);
        if (!run(CHANGE_TO_BACKGROUND, {ld2.LDName, ld3.LDName})) {
            SRA_TRACE("Error: %s Vekrc_change is failed", ld2.LDName.c_str());
            clearFormerCopyMode(ld1.ArrayName, ld2.LDName);
            return failed(ld1);
        }
        return refreshAndSwitchBack(ld1, ld2, ld3, c2);
    }
    if (a2 == ACTIVITY_SEPARATE && a3 == ACTIVITY_SEPARATE) {
        // Separated since: a record of an earlier pass no longer describes the
        // pair. One that cannot be removed (the file refused) would switch the
        // pair to sync once it is back in background mode: nothing is commanded.
        PairCopyControl former = PairCopyControl::Sync;
        if (loadFormerCopyMode(ld1.ArrayName, ld2.LDName, ld3.LDName, former) != FORMER_MODE_NONE &&
            !clearFormerCopyMode(ld1.ArrayName, ld2.LDName))
            return failed(ld1);
        if (!run(REPLICATE_BACKGROUND, {ld2.LDName, ld3.LDName})) {
            SRA_TRACE("Error: %s and %s Vekrc_replicate is failed", ld2.LDName.c_str(),
                      ld3.LDName.c_str());
            return failed(ld1);
        }
        if (!refreshLocalPair(ld1, ld2)) return failed(ld1);
        ld1.Status = LDSTATUS_DONE;
        return 0;
    }
    SRA_TRACE("Error: Pattern%d state is error, LD2->Activity is %d, LD3->Activity is %d",
              ld1.PatternType, a2, a3);
    return failed(ld1);
}

}  // namespace

int syncOnce(LDInfo* ld1) {
    if (ld1 == nullptr) {
        SRA_TRACE("Error: LD1 Point is null");
        SRA_TRACE("syncOnce() error end");
        return 1;
    }
    LDInfo* ld2 = ld1->RVInfo.get();
    if (ld2 == nullptr) {
        SRA_TRACE("Error: LD2 Point is null");
        return failed(*ld1);
    }
    if (getPairStatus(*ld1) != 0) {
        SRA_TRACE("Error: getPairStatus() is failed");
        return failed(*ld1);
    }
    const int pattern = ld1->PatternType;
    if (pattern == 1 || pattern == 3 || pattern == 5) {
        if (ld1->Activity == ACTIVITY_REPLICATE && ld2->Activity == ACTIVITY_REPLICATE) {
            SRA_TRACE("Warning: LD %s is Replicated", ld1->LDName.c_str());
            ld1->Status = LDSTATUS_DONE;
            return 0;
        }
        return passOfRemotePair(*ld1, *ld2);
    }
    if (pattern == 2 || pattern == 4) {
        LDInfo* ld3 = ld2->RVInfo.get();
        if (ld3 == nullptr) {
            SRA_TRACE("Error: LD3 Point is null");
            return failed(*ld1);
        }
        if (ld3->RVInfo == nullptr) {
            SRA_TRACE("Error: LD4 Point is null");
            return failed(*ld1);
        }
        // LD1 keeps the state of LD1-LD2; LD2 and LD3 take that of LD2-LD3.
        if (getPairStatus(*ld2) != 0) {
            SRA_TRACE("Error: getPairStatus() is failed");
            return failed(*ld1);
        }
        return passOfCascade(*ld1, *ld2, *ld3);
    }
    SRA_TRACE("Error: the pattern type %d of LD %s has no synchronisation pass", pattern,
              ld1->LDName.c_str());
    return failed(*ld1);
}
