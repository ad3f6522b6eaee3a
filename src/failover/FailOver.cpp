// Split failover: the gathering of the pair and AT-group states, and the
// handler of testFailoverStart / testFailoverStop / failover.
#include "failover/FailOver.h"

#include <algorithm>

#include "failover/FailOver_internal.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "platform/lock.h"
#include "storage/Commands_replication.h"

using failover_internal::rootOf;

namespace {

// getConfigValue on this path must return exactly "true" for ATGInfoModify to run.
const char* const kDpsPath = "/Config/AdapterCapabilities/Features/DPS";

}  // namespace

// ---- State gathering ------------------------------------------------------------------

int getVolinfo(failoverArrayInfo& info) {
    // Fills each keyed device's MV name, copy mode, sync state and RV restriction from a pair
    // query by RV name, then senses every group. Failures are recorded only as STATE_FAILED, so
    // the function always returns 0.
    SRA_TRACE("getVolinfo() start");
    // Taking the smaller of LDCount and the list size keeps indexing inside the list.
    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    for (int i = 0; i < n; ++i) {
        FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        if (!isKeyedDevice(ld)) continue;
        int type = 0;
        // If the type cannot be read, type 0 remains and the device is still queried.
        if (getLDType(ld.LDName, type) != 0)
            SRA_TRACE("get LD Type failed.Failed ld is %s", ld.LDName.c_str());
        if (type == 1) continue;  // an MV only: no pair in which it is the RV
        if (ld.LDState == STATE_FAILED) {
            SRA_TRACE("Not need to query this volume, RV's name is \"%s\"), LDN is \"%s\"",
                      ld.LDName.c_str(), ld.LDN.c_str());
            continue;
        }
        SRA_TRACE("before Vekrc_queryEx(), RV's name is \"%s\"), LDN is \"%s\"", ld.LDName.c_str(),
                  ld.LDN.c_str());
        cmdlib::PairAnswer answer;
        const int rc = cmdlib::queryPair(ld.LDName, cmdlib::QueryBy::RV, answer);
        if (rc != 0) {
            SRA_TRACE("failed to Vekrc_queryEx() , retcode is %d, Vekrc_dev's retcode is %d", rc,
                      answer.devRc);
            ld.LDState = STATE_FAILED;
            continue;
        }
        // Later sequences pass MVName to the tools as a pair argument, so it is cut to LDNAME_LEN
        // here.
        ld.MVName = cutText(answer.mvName, LDNAME_LEN);
        SRA_TRACE("RV \"%s\"'s MV name is \"%s\"", ld.LDName.c_str(), ld.MVName.c_str());
        if (ld.MVName.empty()) {
            SRA_TRACE("Warning, MV name is \"%s\", empty", ld.MVName.c_str());
            ld.MVName = "MVDefault";
        }
        const cmdlib::RVEntryView* entry = answer.find(ld.LDName);
        // When no entry matches the LD name, the first entry is used instead.
        if (entry == nullptr && !answer.entries.empty()) entry = &answer.entries.front();
        if (entry == nullptr) {
            // An answer without an RV entry tells no state: never act on zeros.
            SRA_TRACE("Error, the answer for RV(\"%s\") holds no RV entry", ld.LDName.c_str());
            ld.LDState = STATE_FAILED;
            continue;
        }
        ld.LDcopymode = entry->copyControl;
        ld.LDSyncstate = entry->syncState;
        ld.RVRestriction = entry->rvAccess;
        // Any sync state outside 4, 0, 2 and 3 fails the device, while its fields stay filled.
        if (ld.LDSyncstate != 4 && ld.LDSyncstate != 0 && ld.LDSyncstate != 2 &&
            ld.LDSyncstate != 3) {
            SRA_TRACE(
                "Error, failover(start), MV(\"%s\") and RV(\"%s\")'s sync state is %d, not "
                "rep(sync), seped, sepCancel, sepFault",
                ld.MVName.c_str(), ld.LDName.c_str(), ld.LDSyncstate);
            ld.LDState = STATE_FAILED;
        }
    }
    // Every group is sensed, whatever the state of its devices.
    for (VolATGInfo& group : info.pATGInfoList) {
        SRA_TRACE("before Vekrc_atgsense(), atg name is \"%s\"", group.ATGName.c_str());
        cmdlib::AtgSenseAnswer answer;
        const int rc = cmdlib::senseAtg(group.ATGName, answer);
        if (rc != 0) {
            SRA_TRACE(
                "failed to Vekrc_atgsense(), retcode is %d, Vekrc_atgsense's retcode is %d, "
                "subcode is %d",
                rc, answer.rc, answer.subcode);
            group.ATGState = STATE_FAILED;
            continue;
        }
        group.Atgcopymode = answer.copyMode;
        group.atgSyncstate = answer.state;
        const int s = group.atgSyncstate;
        // Any group state outside 34, 16, 17 and 20 fails the group.
        if (s != 34 && s != 16 && s != 17 && s != 20) {
            SRA_TRACE(
                "Error, failover(start), atg(\"%s\")'s sync state is %d, not rep(sync), seped, "
                "sepFault, sepFaultRec",
                group.ATGName.c_str(), s);
            group.ATGState = STATE_FAILED;
        }
    }
    return 0;
}

namespace {

// Export and parse under the lock. The devices whose key did not split are
// hidden from the export match (they fail without being looked for).
int exportAndParse(failoverArrayInfo& info, int mode) {
    // The export and parse are serialized with any other holder of PAIRINFO_LOCK_NAME. Each early
    // return releases the lock itself.
    platform::NamedLock lock(getLogDir(), PAIRINFO_LOCK_NAME);
    if (!lock.acquire()) {
        SRA_TRACE("Create mutex error.");
        setErrorCode(ERR_SYSTEM);
        return 1;
    }
    std::string path = getLogDir();
    std::string output;
    if (VekpairinfoExecute(info.ArrayName, path, &output) != 0) {
        lock.release();
        SRA_TRACE("Error, failed to System(), retCode is %d, nmode is %d", 1, mode);
        setErrorCode(ERR_PAIRINFO);
        return 1;
    }
    if (output.find("successfully") == std::string::npos) {
        lock.release();
        SRA_TRACE("Error: Vekpairinfo error %s", output.c_str());
        return 1;
    }
    // Devices without a key have their names emptied during the parse, so that the export cannot
    // match them.
    std::vector<std::size_t> hidden;
    for (std::size_t i = 0; i < info.LDList.size(); ++i) {
        if (!isKeyedDevice(info.LDList[i])) hidden.push_back(i);
    }
    std::vector<std::string> keys;
    // The names are moved out first and then cleared, because a moved-from string is not
    // guaranteed to be empty.
    for (std::size_t i : hidden) keys.push_back(std::move(info.LDList[i].LDName));
    for (std::size_t i : hidden) info.LDList[i].LDName.clear();
    const int parsed = ParsePairInfoFile(path, info);
    // The names are put back before the lock is released and before the parse result is checked,
    // so they return even when the parse fails.
    for (std::size_t k = 0; k < hidden.size(); ++k) info.LDList[hidden[k]].LDName = keys[k];
    lock.release();
    if (parsed != 0) {
        SRA_TRACE("Error, failed to ParsePairInfoFile(), retCode is %d, nmode is %d", parsed, mode);
        setErrorCode(ERR_PAIRINFO);
        return 1;
    }
    return 0;
}

}  // namespace

// Checks the mode, reads the disk array, computes each keyed device's WWN, exports and parses pair
// data, and gathers states. Tests then mark incomplete groups and save (start) or load (stop)
// tmp.ini entries. The command file runs last, followed by tmp.ini cleanup.
int FailOver(failoverArrayInfo& info, int mode) {
    FuncTrace t("FailOver", commaEnds("start, nMode is " + std::to_string(mode)));
    if (mode != MODE_TEST_FAILOVER_START && mode != MODE_TEST_FAILOVER_STOP &&
        mode != MODE_FAILOVER) {
        SRA_TRACE("Error, nmode is %d, not correct", mode);
        return t.fail();
    }
    const int found = getValidDiskArrayInfo(info);
    if (found != 0) {
        SRA_TRACE("Error, getValidDiskArrayInfo return is %d", found);
        return t.fail();
    }
    // The array name is published globally before any command sequence runs.
    g_currentArrayName = info.ArrayName;

    const int n = std::min(info.LDCount, static_cast<int>(info.LDList.size()));
    for (int i = 0; i < n; ++i) {
        FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
        if (!isKeyedDevice(ld)) continue;
        getWWN(info.SerialNumber, ld.LDN, ld.LDWWN);
        SRA_TRACE("Serialno + LDN is \"%s\"", ld.LDWWN.c_str());
    }

    if (exportAndParse(info, mode) != 0) return t.fail();
    (void)getVolinfo(info);

    if (mode != MODE_FAILOVER) {
        // Only a return value of exactly 1 aborts.
        if (checkATGPairValid_failover(info.ArrayName, info.LDList, info.LDCount, mode) == 1) {
            SRA_TRACE("Error: checkATGPairValid_failover() is Failed");
            return t.fail();
        }
        for (int i = 0; i < n; ++i) {
            FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
            // Devices of an incomplete group are marked but still go on to the command file.
            if (ld.pVolATGInfo != nullptr && ld.pVolATGInfo->ATGComplete == ATG_NOT_WHOLE) {
                ld.LDStatus = ERR_ATG_INCOMPLETE;
                SRA_TRACE("Info: atg pair not integrity");
            }
        }
    }
    // Filled by SaveInfo so that dropFailedStartEntries can remove the entries of devices whose
    // start failed.
    std::vector<std::string> saved;
    if (mode == MODE_TEST_FAILOVER_START) {
        const int rc = SaveInfo(info, &saved);
        if (rc != 0) {
            SRA_TRACE("Error, failed to SaveInfo(), retCode is %d, nmode is %d", rc, mode);
            return t.fail();
        }
    } else if (mode == MODE_TEST_FAILOVER_STOP) {
        const int rc = LoadInfo(info);
        if (rc != 0) {
            SRA_TRACE("Error, failed to LoadInfo(), retCode is %d, nmode is %d", rc, mode);
            return t.fail();
        }
    }

    const int rc = ExecuteRCCmdFile(mode, info);
    if (rc != 0) {
        SRA_TRACE("Error, fail to execute ExecuteRCCmdFile(), retCode is %d, nmode is %d", rc,
                  mode);
        // A real failover goes on after a command file error, so the per-device results are still
        // cleaned up and reported.
        if (mode != MODE_FAILOVER) return t.fail();
    }
    if (mode == MODE_TEST_FAILOVER_START && dropFailedStartEntries(info, saved) != 0)
        SRA_TRACE("Error, failed to dropFailedStartEntries(), the entries stay in tmp.ini");
    if (mode == MODE_FAILOVER) {
        // A test still in progress on a promoted device ends with the failover.
        std::vector<FailoverLdInfo*> promoted;
        for (int i = 0; i < n; ++i) {
            FailoverLdInfo& ld = info.LDList[static_cast<std::size_t>(i)];
            // Only keyed devices that did not fail count as promoted.
            if (isKeyedDevice(ld) && !failoverDeviceFailed(ld)) promoted.push_back(&ld);
        }
        if (dropOvertakenTestEntries(info.ArrayName, promoted) != 0)
            SRA_TRACE("Error, failed to dropOvertakenTestEntries(), the entries stay in tmp.ini");
    }
    return t.ok();
}

// Runs parse, failover, saving and the response inside a lambda, so the cleanup after it runs on
// every path. opened records whether testFailoverStart got past FailOver.
int failOverMain(int mode) {
    FuncTrace t("failOverMain");
    switch (mode) {
        case MODE_TEST_FAILOVER_START: SRA_TRACE("failover/start start"); break;
        case MODE_TEST_FAILOVER_STOP: SRA_TRACE("failover/stop start"); break;
        case MODE_FAILOVER: SRA_TRACE("failover/run start"); break;
        default: SRA_TRACE("Error: failover not find command"); return t.fail();
    }
    failoverArrayInfo info;
    FailoverHostAccess access;
    bool opened = false;  // testFailoverStart ran its separations
    const int result = [&]() -> int {
        if (ParseSAAInfo(info, mode) != 0) {
            SRA_TRACE("Error: ParseSAAInfo()");
            return 1;
        }
        if (const int rc = FailOver(info, mode); rc != 0) {
            SRA_TRACE("Error: call FailOver() failed. RetCode is 0x%x", rc);
            return 1;
        }
        // Set before saveATGIniFile, so a failure from here on still triggers the warning below.
        opened = mode == MODE_TEST_FAILOVER_START;
        if (mode == MODE_TEST_FAILOVER_START) {
            if (const int rc = saveATGIniFile(info); rc != 0) {
                SRA_TRACE(
                    "Error: call saveATGIniFile() failed when FailOver(START). RetCode is 0x%x",
                    rc);
                return 1;
            }
            if (getConfigValue(kDpsPath) == "true") {
                if (const int rc = ATGInfoModify(info); rc != 0) {
                    SRA_TRACE(
                        "Error: call ATGInfoModify() failed when FailOver(START). RetCode is 0x%x",
                        rc);
                    return 1;
                }
            }
        }
        // Host access is gathered before the stop's DeleteInfo. A failure here keeps the tmp.ini
        // records, so a later stop can still find them.
        if (gatherFailoverHostAccess(info, access) != 0) return 1;
        // The stop's records go last, once nothing but the response is left:
        // a stop killed before finds every record again.
        if (mode == MODE_TEST_FAILOVER_STOP && DeleteInfo(info) != 0)
            SRA_TRACE("Error, failed to DeleteInfo(), the entries stay in tmp.ini");
        if (const int rc =
                outputXMLFailOver(info, mode, access.groups, access.groupCount, access.wwpns);
            rc != 0) {
            SRA_TRACE("Error: call outputXML() failed. RetCode is 0x%x", rc);
            return 1;
        }
        // The lambda's result is whatever answerRequestPositions returns for the request's target
        // devices.
        return answerRequestPositions(std::string(rootOf(mode)) + "/TargetDevices", "TargetDevice",
                                      "key", info.request);
    }();
    // The error response alone would hide that the test left the replicas open.
    if (result != 0 && opened)
        SRA_TRACE(
            "Error: the replicas that this test opened stay read-write, their saved states stay in "
            "tmp.ini: testFailoverStop puts them back");
    // Both frees run on every path, including a failed ParseSAAInfo.
    freeFailoverHostAccess(info, access);
    freeSpaceFailOver(&info);
    return t.result(result);
}
