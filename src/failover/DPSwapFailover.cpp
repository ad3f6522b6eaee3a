// Swap failover: the handler and its response.
#include "failover/DPSwapFailover.h"

#include <algorithm>
#include <unordered_map>

#include "failover/DPSwapFailover_internal.h"
#include "failover/FailOver.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"

using namespace dpswap;

// Defined here and emptied again by resetSwapFailoverRun, so a second run in the same process
// starts with no link array chosen.
std::string g_dpsLinkArrayName;

namespace {

// A printf-style pattern that getXMLPath fills with the device's index in LDList, so
// TargetDevice[0] answers the first requested device, TargetDevice[1] the second, and so on.
const char* const RESULT_DEVICE = "/Response/FailoverResults/TargetDevices/TargetDevice[%d]";

// ---- Response --------------------------------------------------------------------------------

int setText(const std::string& path, const std::string& text) {
    // Turns any nonzero status from setXmlValue into 1, with a trace naming the path and the text.
    // Callers can then chain writes and stop at the first one that fails.
    if (setXmlValue(path, text) != 0) {
        SRA_TRACE("Error: set xml path(%s) value(%s)", path.c_str(), text.c_str());
        return 1;
    }
    return 0;
}

// The integer counterpart of setText, used for error codes.
int setCode(const std::string& path, int code) {
    if (setXmlValue(path, code) != 0) {
        SRA_TRACE("Error: set xml path(%s) value(%d)", path.c_str(), code);
        return 1;
    }
    return 0;
}

// The writable form of a device: @id, @state, LUNs and recovery point.
int writeWritable(const std::string& device, const std::string& key, FailoverLdInfo& ld) {
    // The same key is written as the device @id and as RecoveryPoint/@id, so the device and its
    // recovery point carry one identifier.
    if (setText(device + "/@id", key) != 0) return 1;
    if (setText(device + "/@state", "read-write") != 0) return 1;
    // k indexes Lun[k] from 0, one element per node of the linked LUN list. An empty list writes
    // no Lun element at all.
    int k = 0;
    for (const LdsetNameInfo* lun = ld.pLunList.get(); lun != nullptr;
         lun = lun->pNext.get(), ++k) {
        const std::string lunPath = device + "/Identity/Lun[" + std::to_string(k) + "]";
        if (setText(lunPath + "/@initiatorGroupId", lun->LdsetName) != 0) return 1;
        // The attribute written just before names the LUN's initiator group; the element's own
        // text is the LUN passed through cutText with 4.
        if (setText(lunPath, cutText(lun->LUN, 4)) != 0) return 1;
    }
    if (setText(device + "/RecoveryPoint/@id", key) != 0) return 1;
    // Patterns 2 and 4: the pair just separated is the one below the target;
    // MVName names the local pair above it. Otherwise the swapped pair's RV.
    const bool cascade = ld.PatternType == 2 || ld.PatternType == 4;
    // GetTimeFromRVName fills ld.RecoveryPoint. For example, a pattern 4 device reads its time
    // from LDName, while a pattern 1, 3 or 5 device reads it from MVName.
    if (GetTimeFromRVName(cascade ? ld.LDName : ld.MVName, ld.RecoveryPoint) != 0) {
        SRA_TRACE("Error: GetTimeFromRVName() is failed. Time is default(2012-01-01T00:00:00.0).");
        // The device is not failed here: the default time is stored in the device and written, so
        // the answer still holds a Time element.
        ld.RecoveryPoint = DEFAULT_RECOVERY_TIME;
    }
    return setText(device + "/RecoveryPoint/Time", ld.RecoveryPoint);
}

}  // namespace

// ---- Handler and response -------------------------------------------------------------------

int outputXMLDPSWapFailOver(failoverArrayInfo* info, const std::vector<InitiatorGroupInfo>& table,
                            int count, const std::vector<WwpnInfo>& wwpnList) {
    // Every exit goes through t.ok() or t.fail(), so the tracer records the outcome of every path.
    FuncTrace t("outputXMLDPSWapFailOver");
    if (info == nullptr) {
        SRA_TRACE("Error: InputInfo Point is null");
        return t.fail();
    }
    // With no devices, an empty TargetDevices element is the whole answer and counts as success.
    // Initiator groups and storage ports are not written in this case.
    if (info->LDCount < 1) {
        const std::string path = "/Response/FailoverResults/TargetDevices";
        if (setXmlValue(path, std::string()) != 0) {
            SRA_TRACE("Error: set xml path(%s) value is null", path.c_str());
            return t.fail();
        }
        return t.ok();
    }
    // A positive LDCount with an empty list cannot be answered device by device, so the call
    // fails.
    if (info->LDList.empty()) {
        SRA_TRACE("Error: LDList is null");
        return t.fail();
    }
    // Initiator groups and then storage ports are written before any TargetDevice. A failure in
    // either of them ends the call before any device is answered.
    if (outputXmlInitiatorGroupsForFailover(table, count) != 0) {
        SRA_TRACE("Error: falied to outputXmlInitiatorGroupsForTestFailoverStart()");
        return t.fail();
    }
    if (outputXmlStoragePortsForFailover(table, count, wwpnList) != 0) {
        SRA_TRACE("Error: falied to outputXmlStoragePortsForForTestFailoverStart()");
        return t.fail();
    }
    // Bounded by both values. For example, LDCount 3 with only 2 entries writes TargetDevice[0]
    // and TargetDevice[1].
    const int n = std::min(info->LDCount, static_cast<int>(info->LDList.size()));
    for (int i = 0; i < n; ++i) {
        FailoverLdInfo& ld = info->LDList[static_cast<std::size_t>(i)];
        const std::string device = getXMLPath(RESULT_DEVICE, i);
        // A device without an LDN is answered by its bare LDName with the request error code. This
        // happens before any state check, and no "(LDN)" prefix is built for it.
        if (ld.LDN.empty()) {
            if (setText(device + "/@key", ld.LDName) != 0) return t.fail();
            if (setCode(device + "/Error/@code", ERR_REQUEST) != 0) return t.fail();
            continue;
        }
        // For example, LDN "0012" and LDName "DISK" give the key "(0012)DISK".
        const std::string key = "(" + ld.LDN + ")" + ld.LDName;
        if (setText(device + "/@key", key) != 0) return t.fail();
        if (ld.LDState == STATE_FAILED) {
            // A failed device keeps its own status as the code only when that status is at least
            // ERR_INTERNAL. Any lower status is answered as ERR_SWAP.
            const int code = ld.LDStatus >= ERR_INTERNAL ? ld.LDStatus : ERR_SWAP;
            if (setCode(device + "/Error/@code", code) != 0) return t.fail();
            continue;
        }
        // A device that is not failed, including one answered as already done, is written in its
        // read-write form. Any write failure aborts the whole response.
        if (writeWritable(device, key, ld) != 0) return t.fail();
        // Runs only after the writable form was written, so ld.RecoveryPoint is already filled. A
        // failed save is only traced and does not change the answer.
        if (ld.PatternType == 2 && saveLDinfo(ld.LDName) == 1) {
            SRA_TRACE("Error: saveLDinfo() failed. LDNAME is %s", ld.LDName.c_str());
        }
    }
    return t.ok();
}

int DPSwapFailoverMain() {
    FuncTrace t("DPSwapFailoverMain");
    // Declared outside the lambda so that the frees after it run on every path, whether the lambda
    // returns early or at its end.
    failoverArrayInfo info;
    FailoverHostAccess access;
    // The lambda is invoked at once: each early return yields 1 and still reaches the cleanup
    // below.
    const int result = [&]() -> int {
        if (getSwapFailoverArraysInfo(&info) != 0) {
            SRA_TRACE("Error:getSwapFailoverArraysInfo failed");
            return 1;
        }
        // Published as soon as the request's array is known, before any device step runs.
        g_currentArrayName = info.ArrayName;
        if (getSwapFailoverLDInfo(&info) != 0) {
            SRA_TRACE("Error:getSwapFailoverLDInfo failed");
            return 1;
        }
        if (getSwapVolinfo(&info) != 0) {
            SRA_TRACE("Error:getSwapVolinfo failed");
            return 1;
        }
        // Order matters: checkSwappedDevices needs the pair state read by getSwapVolinfo, and
        // checkRecordedJournals needs the SwapResume and LDStatus values set by
        // checkSwappedDevices.
        if (checkSwappedDevices(&info) != 0) return 1;
        if (checkRecordedJournals(&info) != 0) return 1;
        // A group's replication is finished at its last device in the request;
        // the earlier ones wait for that outcome.
        const auto groupOf = [](const FailoverLdInfo& d) {
            // Only a device resuming its group's replication gets a group key. All others get an
            // empty string, so they never wait and never share a result.
            return d.SwapResume == SWAP_RESUME_GROUP && d.pVolATGInfo != nullptr
                       ? d.pVolATGInfo->ATGName
                       : std::string();
        };
        // waiting holds LDList indices of grouped devices deferred to a later member. groupResult
        // maps a group to the return code of the one member that ran.
        std::vector<std::size_t> waiting;
        std::unordered_map<std::string, int> groupResult;
        // Read once, before the loop, for all devices.
        const bool pattern4 = isConfigFlagTrue(PATTERN4_CONFIG_PATH) != 0;
        for (std::size_t i = 0; i < info.LDList.size(); ++i) {
            FailoverLdInfo& ld = info.LDList[i];
            // With the switch off, a pattern 4 device is failed with ERR_UNSUPPORTED_CONFIG before
            // any progress line is printed.
            if (!pattern4 && ld.PatternType == 4) {
                SRA_TRACE(
                    "Contains the pattern does not support this function.LD:%s Pattern Type:%d",
                    ld.LDName.c_str(), ld.PatternType);
                ld.LDState = STATE_FAILED;
                ld.LDStatus = ERR_UNSUPPORTED_CONFIG;
                continue;
            }
            const std::string n = progressName(ld);
            // Progress lines are printed only for pattern 1 devices. Every failed device skips the
            // commands.
            if (ld.LDState == STATE_FAILED) {
                if (ld.PatternType == 1) failureLines(n);
                SRA_TRACE("LD:%s failed. ErrorCode is %d.", ld.LDName.c_str(), ld.LDState);
                continue;
            }
            // No command is sent, and the device stays not failed, so the response still answers
            // it as read-write.
            if (ld.LDStatus == LDSTATUS_ALREADY) {
                if (ld.PatternType == 1) {
                    SRA_CONSOLE(
                        "->Promoted target devices [%s]  has been executed, so does not any action",
                        n.c_str());
                    SRA_CONSOLE(
                        "Complete: Promotion is now complete for devices [%s.001] for failover "
                        "request.",
                        n.c_str());
                }
                SRA_TRACE(
                    "No need to process this LD:%s(already is MV).But need to output for "
                    "DPSwapFailover.",
                    ld.LDName.c_str());
                continue;
            }
            const std::string group = groupOf(ld);
            // Defers this device when any later, not yet failed device shares its group. For
            // example, with A and C in group G and B in none, A waits, B runs alone and C runs for
            // G. If C is failed before it runs, G records no result and A is failed below.
            if (!group.empty() && std::any_of(info.LDList.begin() + std::ptrdiff_t(i) + 1,
                                              info.LDList.end(), [&](const FailoverLdInfo& d) {
                                                  return d.LDState != STATE_FAILED &&
                                                         groupOf(d) == group;
                                              })) {
                SRA_TRACE("LD:%s waits for the replication of atg(%s)", ld.LDName.c_str(),
                          group.c_str());
                waiting.push_back(i);
                continue;
            }
            // Host details are looked up only for pattern 1, the only pattern that prints the
            // closing lines that use them.
            HostInfo host;
            if (ld.PatternType == 1) {
                host.pLD = &ld;
                (void)getHostInfoUseLD(&host, info.ArrayName);
                openingLines(n, info.ArrayName);
            }
            const int rc = DPSwapFailover(&ld, info.ArrayName);
            // Since every earlier member of a group waits, at most one member runs per group, so
            // each group gets one entry.
            if (!group.empty()) groupResult[group] = rc;
            // Any nonzero code, 1 or 2, is answered as ERR_SWAP.
            if (rc != 0) {
                SRA_TRACE("LD:%s DPSwapFailover failed.", ld.LDName.c_str());
                ld.LDState = STATE_FAILED;
                ld.LDStatus = ERR_SWAP;
                failureLines(n);
                continue;
            }
            if (ld.PatternType == 1) closingLines(n, info.ArrayName, host);
        }
        // A waiter succeeds only when its group's recorded code is 0. A group with no recorded
        // code counts as failed. A waiter that succeeds prints no lines of its own.
        for (const std::size_t i : waiting) {
            FailoverLdInfo& ld = info.LDList[i];
            const auto done = groupResult.find(groupOf(ld));
            if (done != groupResult.end() && done->second == 0) continue;
            SRA_TRACE("LD:%s DPSwapFailover failed.", ld.LDName.c_str());
            ld.LDState = STATE_FAILED;
            ld.LDStatus = ERR_SWAP;
            failureLines(progressName(ld));
        }
        // A test still in progress on a promoted device ends with the failover.
        std::vector<FailoverLdInfo*> promoted;
        // Promoted devices are those with an LDN that are not failed. This includes devices
        // answered as already done.
        for (FailoverLdInfo& ld : info.LDList)
            if (!ld.LDN.empty() && ld.LDState != STATE_FAILED) promoted.push_back(&ld);
        // A failure here is only traced; the failover result does not change.
        if (dropOvertakenTestEntries(info.ArrayName, promoted) != 0)
            SRA_TRACE("Error, failed to dropOvertakenTestEntries(), the entries stay in tmp.ini");
        for (FailoverLdInfo* ld : promoted)
            if (ld->RecordKept) ld->LDState = STATE_FAILED;
        // Host access is gathered only after every device state is final, because the response is
        // built from both.
        if (gatherFailoverHostAccess(info, access) != 0) return 1;
        const int rc =
            outputXMLDPSWapFailOver(&info, access.groups, access.groupCount, access.wwpns);
        if (rc != 0) {
            SRA_TRACE("Error: call outputXMLDPSWapFailOver() failed. RetCode is 0x%x",
                      unsigned(rc));
            return 1;
        }
        // The status of this mapping of answers back to request positions becomes the handler's
        // result.
        return answerRequestPositions("/Response/FailoverResults/TargetDevices", "TargetDevice",
                                      "key", info.request);
    }();
    // Runs after every path of the lambda; the host access is released before the array info.
    freeFailoverHostAccess(info, access);
    freeSpaceFailOver(&info);
    return t.result(result);
}
