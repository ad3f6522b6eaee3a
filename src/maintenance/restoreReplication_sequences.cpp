// Restore command sequences by topology pattern and pair state, the
// pattern-1 progress lines, and the per-device results.
#include <string>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "maintenance/restoreReplication.h"
#include "storage/Commands.h"

namespace {

// run passes the MV name first and the RV name second, matching the order of the two %s slots in
// the per-pair templates.
const char* const FORCE_SEPARATE =
    "Vekrc_separate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -force mv -iopath manager";
const char* const REPLICATE =
    "Vekrc_replicate -mv \"%s\" -mvflg ld -rv \"%s\" -rvflg ld -iopath manager";
// The group templates take only the AT group name, so one call acts on every pair of that group,
// not just on the device being processed.
const char* const GROUP_FORCE_SEPARATE =
    "Vekrc_separate -atg \"%s\" -force -site conc -iopath manager";
const char* const GROUP_REPLICATE = "Vekrc_replicate -atg \"%s\" -iopath manager";

// Runs one command; true on exit status 0. The output is not read.
bool run(const char* tmpl, const std::vector<std::string>& values) {
    // out exists only because SYSTEM needs it; the command's output is discarded and only its exit
    // status decides the result.
    std::string out;
    return SYSTEM(makeCommand(tmpl, values), out) == 0;
}

// Order matters: a1/want1 are the MV side's Activity and a2/want2 the RV side's, so (replicate,
// separate) and (separate, replicate) are different rows.
bool bothAre(int a1, int a2, int want1, int want2) { return a1 == want1 && a2 == want2; }

// Replicated means no command ran because the pair already replicates; Restored means every
// command of the row succeeded; CommandFailed means a command exited non-zero; OtherState means a
// state combination no row handles, with no command run.
enum class RowResult { Replicated, Restored, CommandFailed, OtherState };

// The pair row of pattern 1 (LD1-LD2, cascade false) or of a cascade's remote
// pair (LD2-LD3): (16,16) nothing, (16,64) force separate then replicate,
// (64,64) replicate, any other state nothing.
RowResult pairRow(const LDInfo& mv, const LDInfo& rv, bool cascade) {
    // pairRow queries nothing itself: the caller must refresh both records with getPairStatus
    // first, as restorePattern1 and restoreCascade do.
    const int a1 = mv.Activity, a2 = rv.Activity;
    if (bothAre(a1, a2, ACTIVITY_REPLICATE, ACTIVITY_REPLICATE)) {
        SRA_TRACE(cascade ? "LD2 %s is Replicated" : "LD1 %s is Replicated", mv.LDName.c_str());
        return RowResult::Replicated;
    }
    // The sides disagree here, so the MV side is force-separated first to bring both to separated;
    // control then falls through to the replicate that the both-separated row also uses.
    if (bothAre(a1, a2, ACTIVITY_REPLICATE, ACTIVITY_SEPARATE)) {
        if (!run(FORCE_SEPARATE, {mv.LDName, rv.LDName})) {
            SRA_TRACE(cascade ? "Error: Vekrc_separate LD2 and LD3 -force mv failed"
                              : "Error: Vekrc_separate LD1 and LD2 -force mv failed");
            return RowResult::CommandFailed;
        }
    } else if (!bothAre(a1, a2, ACTIVITY_SEPARATE, ACTIVITY_SEPARATE)) {
        SRA_TRACE(
            cascade
                ? "Error: restoreReplication Command failedLD2->Activity is %d,LD3->Activity is %d"
                : "Error: restoreReplication is failed, LD1->Activity is %d,LD2->Activity is %d",
            a1, a2);
        return RowResult::OtherState;
    }
    // Reached from the both-separated row and after a successful force separate; if it fails, the
    // pair is left separated.
    if (!run(REPLICATE, {mv.LDName, rv.LDName})) {
        SRA_TRACE(cascade ? "LD2 to LD3 Replicate failed"
                          : "Error: Vekrc_replicate LD1 and LD2 failed");
        return RowResult::CommandFailed;
    }
    return RowResult::Restored;
}

// Only Replicated and Restored count as done; CommandFailed and OtherState both become
// LDSTATUS_FAILED, which codeOf answers with ERR_VEKRC.
int statusOf(RowResult r) {
    return r == RowResult::Replicated || r == RowResult::Restored ? LDSTATUS_DONE : LDSTATUS_FAILED;
}

// The caller has already checked that RVInfo is not null. Commence is always printed, but for
// OtherState no closing console line follows; only pairRow's trace records it.
void restorePattern1(LDInfo& ld1, const std::string& arrayName) {
    LDInfo& ld2 = *ld1.RVInfo;
    std::string n1, n2;
    getreverseOutPutLDName(&ld1, n1);
    getreverseOutPutLDName(&ld2, n2);
    SRA_CONSOLE(
        "Commence: Restoring replication of [%s] on array [%s] for restoreReplication request",
        n1.c_str(), arrayName.c_str());
    // Only LD1 is passed, yet pairRow reads LD2's Activity too, so this query must refresh both
    // ends of the pair.
    if (getPairStatus(ld1) != 0) {
        SRA_TRACE("Error: getPairStatus() is failed");
        SRA_CONSOLE("->Replication session [%s] get status error.", n1.c_str());
        ld1.Status = LDSTATUS_FAILED;
        return;
    }
    const RowResult r = pairRow(ld1, ld2, false);
    ld1.Status = statusOf(r);
    if (r == RowResult::CommandFailed) {
        SRA_CONSOLE("->Replication session [%s] command error.", n1.c_str());
    } else if (r != RowResult::OtherState) {
        SRA_CONSOLE("->Replication session [%s] to target [%s] is restored.", n1.c_str(),
                    n2.c_str());
        SRA_CONSOLE(
            "Complete: Restoring replication of [%s] on array [%s] for restoreReplication request "
            "is now "
            "COMPLETE",
            n1.c_str(), arrayName.c_str());
    }
}

// Each group device queries its own pair again: an earlier device's group
// commands already show in the state it reads.
void restorePattern3(LDInfo& ld1) {
    LDInfo& ld2 = *ld1.RVInfo;
    if (getPairStatus(ld1) != 0) {
        SRA_TRACE("Error: getPairStatus() is failed");
        ld1.Status = LDSTATUS_FAILED;
        return;
    }
    const int a1 = ld1.Activity, a2 = ld2.Activity;
    const char* group = ld1.ATGName.c_str();
    if (bothAre(a1, a2, ACTIVITY_REPLICATE, ACTIVITY_REPLICATE)) {
        SRA_TRACE("ATG(%s) is Replicated", group);
        ld1.Status = LDSTATUS_DONE;
        return;
    }
    // These are the same rows as pairRow, applied to the group. Success marks only this LD1; each
    // other member gets its own Status when the loop reaches it.
    if (bothAre(a1, a2, ACTIVITY_REPLICATE, ACTIVITY_SEPARATE)) {
        if (!run(GROUP_FORCE_SEPARATE, {ld1.ATGName})) {
            SRA_TRACE("ATG(%s) Replicate failed", group);
            ld1.Status = LDSTATUS_FAILED;
            return;
        }
    } else if (!bothAre(a1, a2, ACTIVITY_SEPARATE, ACTIVITY_SEPARATE)) {
        SRA_TRACE("Error: restoreReplication is failed, LD1->Activity is %d,LD2->Activity is %d",
                  a1, a2);
        ld1.Status = LDSTATUS_FAILED;
        return;
    }
    // When a later member of the same group is processed, its re-query normally sees the pair
    // replicating and returns early at the first row, so the group commands need not run again.
    if (!run(GROUP_REPLICATE, {ld1.ATGName})) {
        SRA_TRACE("LD1 to LD2 Replicate failed");
        ld1.Status = LDSTATUS_FAILED;
        return;
    }
    ld1.Status = LDSTATUS_DONE;
}

// The remote pair LD2-LD3 of a cascade; the local pair LD1-LD2 is left alone.
void restoreCascade(LDInfo& ld1) {
    // The whole chain LD1 to LD4 must be present even though LD4 is only checked for null and
    // never used; a missing link fails the device without running any command.
    LDInfo& ld2 = *ld1.RVInfo;
    LDInfo* ld3 = ld2.RVInfo.get();
    if (ld3 == nullptr) {
        SRA_TRACE("Error: LD3 Point is null");
        ld1.Status = LDSTATUS_FAILED;
        return;
    }
    if (ld3->RVInfo == nullptr) {
        SRA_TRACE("Error: LD4 Point is null");
        ld1.Status = LDSTATUS_FAILED;
        return;
    }
    // The state is read from LD2, the MV of the remote pair. LD1's Activity is not consulted,
    // because the local pair is left alone.
    if (getPairStatus(ld2) != 0) {
        SRA_TRACE("Error: getPairStatus() is failed");
        ld1.Status = LDSTATUS_FAILED;
        return;
    }
    // The outcome is still stored on LD1, because outputXMLRestore reads only the request records.
    ld1.Status = statusOf(pairRow(ld2, *ld3, true));
}

// Each writer targets one response Device element. m_prefix is built from RESTORE_RESULT_PATH and
// the index and ends in '/', so leaves are appended without a leading slash, e.g. "Error/@code".
class DeviceWriter {
public:
    explicit DeviceWriter(int index) : m_prefix(getXMLPath(RESTORE_RESULT_PATH, index)) {}

    [[nodiscard]] bool text(const char* element, const std::string& value) const {
        const std::string path = m_prefix + element;
        if (setXmlValue(path, value) == 0) return true;
        SRA_TRACE("Error: set xml Path(%s) value(%s)", path.c_str(), value.c_str());
        return false;
    }
    // Uses the integer overload of setXmlValue, so the code is written as a number, not as text.
    [[nodiscard]] bool code(int value) const {
        const std::string path = m_prefix + "Error/@code";
        if (setXmlValue(path, value) == 0) return true;
        SRA_TRACE("Error: set xml Path(%s) value(%d)", path.c_str(), value);
        return false;
    }

private:
    std::string m_prefix;
};

// The code a device is answered with; 0 for Success.
int codeOf(const LDInfo& ld, bool pattern4On) {
    // Order decides the code. A device without an LDN gets ERR_REQUEST whatever its pattern or
    // Status. Then anything outside patterns 1 to 4 (pattern 5 or 0) gets ERR_VEKRC, and pattern 4
    // with the switch off gets ERR_UNSUPPORTED_CONFIG. Only after that does Status decide: for
    // example, pattern 2 with LDSTATUS_DONE gives 0.
    if (ld.LDN.empty()) return ERR_REQUEST;
    const int pattern = ld.PatternType;
    if (pattern < 1 || pattern > 4) return ERR_VEKRC;
    if (pattern == 4 && !pattern4On) return ERR_UNSUPPORTED_CONFIG;
    return ld.Status == LDSTATUS_FAILED ? ERR_VEKRC : 0;
}

}  // namespace

int restoreReplication(RestoreReplicationInfo* info, int mode) {
    FuncTrace t("restoreReplication");
    (void)mode;
    // Precondition: 1 <= LDCount <= LdInfo.size(). Only the first LDCount records are processed.
    if (info == nullptr || int(info->LdInfo.size()) < info->LDCount || info->LDCount <= 0)
        return t.fail();
    // outputXMLRestore reads the same switch, so the pattern-4 devices skipped here are answered
    // with ERR_UNSUPPORTED_CONFIG rather than by their Status.
    const bool pattern4On = isConfigFlagTrue(PATTERN4_CONFIG_PATH) != 0;
    for (int i = 0; i < info->LDCount; ++i) {
        LDInfo& ld1 = info->LdInfo[std::size_t(i)];
        if (!pattern4On && ld1.PatternType == 4) {
            SRA_TRACE(
                "Contains the pattern does not support this function.LD Name:%s  Pattern Type:%d",
                ld1.LDName.c_str(), ld1.PatternType);
            continue;
        }
        // Checked once here, so each sequence can dereference RVInfo for LD2 without its own
        // check. A device skipped here keeps whatever Status it had.
        if (ld1.RVInfo == nullptr) {
            SRA_TRACE("Error: LD2 \"%s\" is null", ld1.LDName.c_str());
            continue;
        }
        // Patterns 5 and 0 reach default and run nothing; codeOf answers them with ERR_VEKRC
        // because their PatternType is outside 1 to 4.
        switch (ld1.PatternType) {
            case 1: restorePattern1(ld1, info->ArrayName); break;
            case 3: restorePattern3(ld1); break;
            case 2:
            case 4: restoreCascade(ld1); break;
            default: break;
        }
    }
    return t.ok();
}

int outputXMLRestore(RestoreReplicationInfo* info, int mode) {
    FuncTrace t("outputXMLRestore");
    (void)mode;
    if (info == nullptr) {
        SRA_TRACE("Error: RestoreReplicationInfo Point is null");
        return t.fail();
    }
    if (info->LdInfo.empty() || int(info->LdInfo.size()) < info->LDCount) {
        SRA_TRACE("Error: RestoreReplicationInfo->LDInfo Point is null");
        return t.fail();
    }
    const bool pattern4On = isConfigFlagTrue(PATTERN4_CONFIG_PATH) != 0;
    for (int i = 0; i < info->LDCount; ++i) {
        const LDInfo& ld = info->LdInfo[std::size_t(i)];
        const DeviceWriter w(i);
        // For example, LDN "0010" with LDName "vol1" gives "(0010)vol1"; an empty LDN gives "vol1"
        // alone.
        const std::string id = ld.LDN.empty() ? ld.LDName : "(" + ld.LDN + ")" + ld.LDName;
        // A failed write stops at once; Device elements already written for earlier indexes stay
        // in place.
        if (!w.text("@id", id)) return t.fail();
        const int code = codeOf(ld, pattern4On);
        // Code 0 writes an empty Success element; any other code writes Error/@code instead.
        if (code == 0 ? !w.text("Success", "") : !w.code(code)) return t.fail();
    }
    return t.ok();
}
