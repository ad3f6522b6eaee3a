// Results of syncOnce and querySyncStatus: one SourceDevice element per
// request device, with its synchronisation state or an error code.
#include <algorithm>
#include <string>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "maintenance/SyncOnce.h"
#include "storage/Commands.h"

namespace {

// Both bases are turned into one device's prefix by getXMLPath with the device index; the query
// mode writes under QuerySyncStatusResults, and every other mode writes under SyncOnceResults.
const char* const SYNC_RESULT_PATH = "/Response/SyncOnceResults/SourceDevices/SourceDevice[%d]/";
const char* const QUERY_RESULT_PATH =
    "/Response/QuerySyncStatusResults/SourceDevices/SourceDevice[%d]/";

// Builds the prefix of one SourceDevice element once, then appends each element path to it. Every
// write traces and returns false when setXmlValue gives a nonzero status, so callers stop at the
// first failed write.
class DeviceWriter {
public:
    DeviceWriter(const char* base, int index) : m_prefix(getXMLPath(base, index)) {}

    [[nodiscard]] bool text(const char* element, const std::string& value) const {
        const std::string path = m_prefix + element;
        if (setXmlValue(path, value) == 0) return true;
        SRA_TRACE("Error: set xml path(%s) value(%s)", path.c_str(), value.c_str());
        return false;
    }
    // An error is written as the code attribute of the device's Error element, beside the @id
    // written by text().
    [[nodiscard]] bool code(int value) const {
        const std::string path = m_prefix + "Error/@code";
        if (setXmlValue(path, value) == 0) return true;
        SRA_TRACE("Error: set xml path(%s) value(%d)", path.c_str(), value);
        return false;
    }

private:
    std::string m_prefix;
};

// A pass failed when its status is LDSTATUS_FAILED or any value at or above ERR_INTERNAL.
// codeOfPass reports such an internal code as it is, and reports a plain LDSTATUS_FAILED as
// ERR_VEKRC.
bool failedPass(int status) { return status == LDSTATUS_FAILED || status >= ERR_INTERNAL; }
int codeOfPass(int status) { return status >= ERR_INTERNAL ? status : ERR_VEKRC; }

// The DeviceSync element of a measured record whose pair was accepted.
bool writeDeviceSync(const DeviceWriter& w, const LDInfo& ld1, const LDInfo& measured) {
    if (!w.text("DeviceSync/@id", ld1.LDN + "-sync")) return false;
    // Both conditions are needed: a pair at Progress 100 that is not yet Synchronised is still
    // reported inProgress, with its Progress and RemainingTimeEstimate.
    const bool complete =
        measured.SyncState == PairSyncState::Synchronised && measured.Progress == 100;
    if (!w.text("DeviceSync/@status", complete ? "complete" : "inProgress")) return false;
    if (complete) return true;
    return w.text("DeviceSync/Progress", std::to_string(measured.Progress)) &&
           w.text("DeviceSync/RemainingTimeEstimate", std::to_string(measured.End_Time));
}

// 0 written, 1 write failed, 2 the chain lacks the measured partner.
int writeDevice(const DeviceWriter& w, const LDInfo& ld1, int index) {
    // Patterns 1, 3 and 5 are measured on LD1 itself; patterns 2 and 4 are measured on LD2, the MV
    // of the remote pair, as chosen below.
    const int pattern = ld1.PatternType;
    const bool single = pattern == 1 || pattern == 3 || pattern == 5;
    const bool cascade = pattern == 2 || pattern == 4;
    if (!single && !cascade) {
        // Not classified: a key without LD number is a request fault; a device
        // of a half-built group of atg.ini keeps its 2011.
        if (ld1.LDN.empty()) return w.text("@id", ld1.LDName) && w.code(ERR_REQUEST) ? 0 : 1;
        const int code = ld1.Status == ERR_REVERSE ? ERR_REVERSE : ERR_VEKRC;
        return w.text("@id", "(" + ld1.LDN + ")" + ld1.LDName) && w.code(code) ? 0 : 1;
    }
    if (!w.text("@id", "(" + ld1.LDN + ")" + ld1.LDName)) return 1;
    // A failed pass writes only its id and code, before any check of the chain.
    if (failedPass(ld1.Status)) {
        SRA_TRACE(single ? "Error: %s's SyncOnce Command failed,It's CopyControlState is %d"
                         : "Error: %s's SyncOnce Command failed, It's CopyControlState is %d",
                  ld1.LDName.c_str(), int(ld1.CopyControlState));
        return w.code(codeOfPass(ld1.Status)) ? 0 : 1;
    }
    const LDInfo* mv = single ? &ld1 : ld1.RVInfo.get();
    if (mv == nullptr) {
        SRA_TRACE("Error: SyncOnceArrayInfo->LDInfo[%d].RVInfo Point is null", index);
        return 2;
    }
    const LDInfo* rv = mv->RVInfo.get();
    if (rv == nullptr) {
        SRA_TRACE(single ? "Error: SyncOnceArrayInfo->LDInfo[%d].RVInfo Point is null"
                         : "Error: SyncOnceArrayInfo->LDInfo[%d].RVInfo->RVInfo Point is null",
                  index);
        return 2;
    }
    // A pass that succeeded still gets ERR_VEKRC unless both sides of the measured pair are
    // replicating.
    if (mv->Activity != ACTIVITY_REPLICATE || rv->Activity != ACTIVITY_REPLICATE) {
        SRA_TRACE("MV %s Activity is %d, RV %s Activity is %d", mv->LDName.c_str(), mv->Activity,
                  rv->LDName.c_str(), rv->Activity);
        return w.code(ERR_VEKRC) ? 0 : 1;
    }
    const PairCopyControl c = mv->CopyControlState;
    // Journal mode is accepted only for the single-pair patterns.
    const bool accepted = c == PairCopyControl::Sync || c == PairCopyControl::SemiSync ||
                          c == PairCopyControl::Background ||
                          (single && c == PairCopyControl::Journal);
    if (!accepted) {
        SRA_TRACE(single ? "Error: LDInfo CopyControlState Error, %s's CopyControlState is %d"
                         : "Error: %s's SyncOnce Command failed, It's CopyControlState is %d",
                  mv->LDName.c_str(), int(c));
        return w.code(ERR_VEKRC) ? 0 : 1;
    }
    return writeDeviceSync(w, ld1, *mv) ? 0 : 1;
}

}  // namespace

int outputXMLSyncOnce(SyncOnceArrayInfo* info, int mode) {
    FuncTrace t("outputXMLSyncOnce");
    if (info == nullptr) {
        SRA_TRACE("Error: SyncOnceArrayInfo Point is null");
        return t.fail();
    }
    if (info->LdInfo.empty()) {
        SRA_TRACE("Error: SyncOnceArrayInfo->LDInfo Point is null");
        return t.fail();
    }
    const char* base = mode == MODE_QUERY_SYNC_STATUS ? QUERY_RESULT_PATH : SYNC_RESULT_PATH;
    // Bounded by both LDCount and the vector size, so an LDCount above the number of records never
    // reads past the end.
    const int count = std::min(info->LDCount, static_cast<int>(info->LdInfo.size()));
    for (int i = 0; i < count; ++i) {
        // Any nonzero result, whether 1 or 2, fails the whole output. Elements written for earlier
        // devices stay in place.
        if (writeDevice(DeviceWriter(base, i), info->LdInfo[std::size_t(i)], i) != 0)
            return t.fail();
    }
    return t.ok();
}
