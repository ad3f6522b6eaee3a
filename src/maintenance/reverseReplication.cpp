// Handler and response writer of reverseReplication (mode 6) and
// prepareReverseReplication (mode 7).
#include "maintenance/reverseReplication.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "failover/prepareFailover.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "storage/Commands.h"

namespace {

// Both entry points reject any other mode before touching run state or the response.
bool isReverseMode(int mode) {
    return mode == MODE_REVERSE_REPLICATION || mode == MODE_PREPARE_REVERSE_REPLICATION;
}

// Patterns 3 and 5 are the AT-group patterns. They share the refusal, whole-group, resumed-group
// and start checks of mode 6.
bool isGroupPattern(int pattern) { return pattern == 3 || pattern == 5; }

// name1 for LD1, name2 for LD2 (name1 + ".001" when there is none).
void progressNames(const LDInfo& ld1, std::string& name1, std::string& name2) {
    getreverseOutPutLDName(&ld1, name1);
    if (ld1.RVInfo) {
        getreverseOutPutLDName(ld1.RVInfo.get(), name2);
    } else {
        // cutText keeps the suffixed name within DEVICE_ID_LEN. For example, "vol1" becomes
        // "vol1.001" when it fits.
        name2 = cutText(name1 + ".001", DEVICE_ID_LEN);
    }
}

void printAlreadyDone(const std::string& name1, const std::string& name2, const std::string& array,
                      int mode) {
    // Mode 6 names LD2 in the Commence and Complete lines and LD1 in the middle line; mode 7 uses
    // LD1's name throughout.
    if (mode == MODE_REVERSE_REPLICATION) {
        SRA_CONSOLE(
            "Commence: Reversing replication of [%s] on array [%s] for reverseReplication request",
            name2.c_str(), array.c_str());
        SRA_CONSOLE("->This devices [%s]  has been executed, so does not any action",
                    name1.c_str());
        SRA_CONSOLE(
            "Complete: Reversing replication of [%s] on array [%s] for reverseReplication request "
            "is "
            "now COMPLETE",
            name2.c_str(), array.c_str());
        return;
    }
    SRA_CONSOLE(
        "Commence: Pre-Reverse replication of [%s] on array [%s] for prepareReverseReplication "
        "request",
        name1.c_str(), array.c_str());
    SRA_CONSOLE("->This devices [%s]  has been executed, so does not any action", name1.c_str());
    SRA_CONSOLE(
        "Complete: Pre-Reverse replication of [%s] on array [%s] for prepareReverseReplication "
        "request is now COMPLETE",
        name1.c_str(), array.c_str());
}

// Printed before the sequence runs, so these lines appear even when the sequence then fails;
// printPattern1End reports that failure.
void printPattern1Before(const std::string& name1, const std::string& name2, int mode) {
    if (mode == MODE_REVERSE_REPLICATION) {
        SRA_CONSOLE("->Replication session [%s.001] to target [%s] is destroyed.", name2.c_str(),
                    name2.c_str());
        SRA_CONSOLE("->Replication session [%s] to target [%s.001] is created.", name2.c_str(),
                    name2.c_str());
        return;
    }
    SRA_CONSOLE("->Replication session [%s] to target [%s] is terminated.", name1.c_str(),
                name2.c_str());
}

void printPattern1End(const std::string& name1, const std::string& name2, const std::string& array,
                      int mode, bool failed) {
    // Mode 6 reports under LD2's name and mode 7 under LD1's. A failure adds the
    // send-command-error line, but the Complete line is printed in both cases.
    const std::string& name = mode == MODE_REVERSE_REPLICATION ? name2 : name1;
    if (failed) SRA_CONSOLE("->Replication session [%s] send command error", name.c_str());
    if (mode == MODE_REVERSE_REPLICATION) {
        SRA_CONSOLE(
            "Complete: Reversing replication of [%s] on array [%s] for reverseReplication request "
            "is "
            "now COMPLETE",
            name.c_str(), array.c_str());
    } else {
        SRA_CONSOLE(
            "Complete: Pre-Reverse replication of [%s] on array [%s] for prepareReverseReplication "
            "request is now COMPLETE",
            name.c_str(), array.c_str());
    }
}

// Mode 6: a group that was never started (a member stopped before the last
// one was counted, or its start failed) leaves its pairs unprotected, so none
// of its devices may read as done.
void failUnstartedGroups(ArrayInfo& info, const std::set<std::string>& replicating) {
    for (LDInfo& ld1 : info.LdInfo) {
        // Devices already marked ERR_ATG_INCOMPLETE keep that code. Only group devices whose
        // outcome record reads done are reconsidered.
        if (!isGroupPattern(ld1.PatternType) || ld1.Status == ERR_ATG_INCOMPLETE) continue;
        LDInfo* outcome = reverseOutcome(ld1, MODE_REVERSE_REPLICATION);
        if (outcome == nullptr || outcome->Status != LDSTATUS_DONE) continue;
        // A device is spared if its group was not checked whole, was started in this run, or was
        // found already replicating by settleResumedGroups. Any other done member becomes
        // ERR_REVERSE.
        if (outcome->ATGChecked != ATG_WHOLE || reverseGroupStarted(outcome->ATGName) ||
            replicating.count(outcome->ATGName) != 0)
            continue;
        SRA_TRACE("Error: ATGroup(%s) has not been started, so LD(%s) is failed",
                  outcome->ATGName.c_str(), outcome->LDName.c_str());
        outcome->Status = ERR_REVERSE;
    }
}

// Mode 6, before the device loop: a group one of whose devices is paired
// outside it gets 2011 for every device and no command. A whole group some
// of whose new pairs an earlier run already made is answered as a whole:
// done when every new pair replicates inside the group on the array, else
// finished from atg.ini where that is safe (reverseFinishMadeGroup), else
// 2011 for each device. Returns the devices so answered; replicating gets
// the groups found done.
std::set<const LDInfo*> settleResumedGroups(ArrayInfo& info, std::set<std::string>& replicating) {
    std::set<const LDInfo*> settled;
    std::map<std::string, std::vector<LDInfo*>> members;
    std::map<std::string, bool> allReplicate;  // group -> every new pair made and replicating
    std::set<std::string> resumed;             // groups with a new pair made
    // First pass. A device of a refused group is settled at once with ERR_REVERSE on LD2 and takes
    // no further part. Only devices whose group the reader checked whole are collected as members.
    for (LDInfo& ld1 : info.LdInfo) {
        if (!isGroupPattern(ld1.PatternType) || !ld1.RVInfo) continue;
        LDInfo& ld2 = *ld1.RVInfo;
        if (reverseGroupRefused(ld2.ATGName)) {
            ld2.Status = ERR_REVERSE;
            settled.insert(&ld1);
            continue;
        }
        if (ld1.ATGChecked != ATG_WHOLE) continue;
        members[ld2.ATGName].push_back(&ld1);
        // emplace keeps an existing entry, so a group starts true on its first member and any
        // later member can only turn it false.
        allReplicate.emplace(ld2.ATGName, true);
        LDInfo made;
        // Probes for the new pair with LD2 on the MV side. If any one member's pair exists, the
        // whole group is treated as resumed.
        const bool exists = getMVSidePairState(ld2.LDName, ld1.LDName, made) == 0;
        if (exists) resumed.insert(ld2.ATGName);
        if (!exists || made.Activity != ACTIVITY_REPLICATE) allReplicate[ld2.ATGName] = false;
    }
    // Only groups with at least one new pair made are settled here; the others are left to the
    // device loop.
    for (const std::string& group : resumed) {
        const std::vector<const LDInfo*> of(members[group].begin(), members[group].end());
        bool done = false;
        if (allReplicate[group]) {
            // Done where the group is whole on the array, or dissolved (gone, and
            // every pair has held a copy); a build cut short is not rebuilt over.
            const ATGInfo* stored = reverseStoredGroupOfRV(of[0]->RVInfo->LDName);
            ATGInfo onArray;
            const int there =
                stored == nullptr ? 1 : storedGroupOnArray(info.ArrayName, group, onArray);
            StoredGroupBuild build = StoredGroupBuild::CutShort;
            // Every member must judge other than CutShort, and the loop stops at the first
            // CutShort. When all pass, the last member's verdict picks the Whole or dissolved
            // trace.
            for (std::size_t i = 0; stored != nullptr && i < of.size(); ++i) {
                // When storedGroupOnArray returns 2, judgeStoredGroup gets no array pair list to
                // compare with.
                build = judgeStoredGroup(*stored, there == 2 ? nullptr : &onArray.ATGPairlist,
                                         of[i]->RVInfo->LDName, of[i]->LDName);
                if (build == StoredGroupBuild::CutShort) break;
            }
            done = build != StoredGroupBuild::CutShort;
            if (done) {
                if (build == StoredGroupBuild::Whole)
                    SRA_TRACE("Message: ATGroup(%s) has been reversed already", group.c_str());
                else
                    SRA_TRACE("Message: ATGroup(%s) was dissolved: its pairs are plain pairs",
                              group.c_str());
                replicating.insert(group);
            } else {
                SRA_TRACE(
                    "Error: ATGroup(%s): a new pair replicates outside the group, so it is "
                    "not rebuilt",
                    group.c_str());
            }
        } else if (reverseFinishMadeGroup(group, info.ArrayName, of)) {
            SRA_TRACE("Message: ATGroup(%s) has been finished and started", group.c_str());
            done = true;
        } else {
            SRA_TRACE("Error: ATGroup(%s) has been reversed in part, so it is not rebuilt",
                      group.c_str());
        }
        // All members are settled together on LD2, their mode-6 outcome record. The device loop
        // then skips them and runs no command for them.
        for (LDInfo* ld1 : members[group]) {
            ld1->RVInfo->Status = done ? LDSTATUS_DONE : ERR_REVERSE;
            settled.insert(ld1);
        }
    }
    return settled;
}

// Runs the device loop. 0, or the failed sequence's result once the run's
// error code is set.
int reverseDevices(ArrayInfo& info, int mode) {
    // Both sets stay empty in mode 7; in mode 6, replicating is read again by failUnstartedGroups
    // after the loop.
    std::set<std::string> replicating;
    std::set<const LDInfo*> settled;
    if (mode == MODE_REVERSE_REPLICATION) settled = settleResumedGroups(info, replicating);
    for (LDInfo& ld1 : info.LdInfo) {
        if (settled.count(&ld1) != 0) continue;
        // Pattern 4 is refused in both modes. The code goes on LD1, which writeDevice checks
        // before looking at any chain.
        if (ld1.PatternType == 4) {
            SRA_TRACE("Contains the pattern does not support this function.LD:%s Pattern Type:%d",
                      ld1.LDName.c_str(), 4);
            ld1.Status = ERR_UNSUPPORTED_CONFIG;
            continue;
        }
        std::string name1;
        std::string name2;
        // The names are computed only where console lines will use them: pattern 1, or an
        // already-done device.
        if (ld1.PatternType == 1 || ld1.Status == LDSTATUS_ALREADY)
            progressNames(ld1, name1, name2);
        if (ld1.Status == LDSTATUS_ALREADY) {
            printAlreadyDone(name1, name2, info.ArrayName, mode);
            SRA_TRACE("Warning: LD(%s) is promoted", ld1.LDName.c_str());
            continue;
        }
        // A group device whose group was not checked whole gets ERR_ATG_INCOMPLETE on both LD1 and
        // LD2. That way failUnstartedGroups skips it and the writer finds the code on the outcome
        // record.
        if (isGroupPattern(ld1.PatternType) && ld1.ATGChecked != ATG_WHOLE) {
            ld1.Status = ERR_ATG_INCOMPLETE;
            if (ld1.RVInfo) ld1.RVInfo->Status = ERR_ATG_INCOMPLETE;
            continue;
        }
        if (ld1.PatternType == 1) printPattern1Before(name1, name2, mode);
        const int rc = reverseReplication(ld1, mode);
        if (rc != 0) {
            if (ld1.PatternType == 1) printPattern1End(name1, name2, info.ArrayName, mode, true);
            SRA_TRACE("Error: reverseReplication() is Failed");
            // Once the run's error code is set, the loop stops and no response is written, so the
            // frame answers with the error response; otherwise the failure stays on this device.
            if (isErrorCodeSet()) {
                SRA_TRACE("Error: ErrorCode has been set, so output error.");
                return rc;
            }
            continue;
        }
        if (ld1.PatternType == 1) printPattern1End(name1, name2, info.ArrayName, mode, false);
    }
    // Runs only after every sequence, because a group is started by one of its later members and
    // cannot be judged before the loop ends.
    if (mode == MODE_REVERSE_REPLICATION) failUnstartedGroups(info, replicating);
    return 0;
}

// The LDN a reported record lacks, from the request key of the same name.
std::string requestLDN(const ArrayInfo& xmlInfo, const std::string& ldName) {
    // The first key with an equal name wins; an empty string is returned when no key matches.
    for (const LDInfo& key : xmlInfo.LdInfo)
        if (key.LDName == ldName) return key.LDN;
    return std::string();
}

class DeviceWriter {
public:
    // m_base has no trailing slash, so every leaf passed to text or error begins with '/'.
    DeviceWriter(int mode, int index)
        : m_base(
              getXMLPath(std::string(mode == MODE_REVERSE_REPLICATION
                                         ? "/Response/ReverseReplicationResults/Devices/"
                                         : "/Response/PrepareReverseReplicationResults/Devices/") +
                             "Device[%d]",
                         index)) {}

    [[nodiscard]] bool id(const std::string& value) { return text("/@id", value); }
    [[nodiscard]] bool success() { return text("/Success", ""); }
    [[nodiscard]] bool warnings() { return text("/Warnings", ""); }
    [[nodiscard]] bool error(int code) {
        const std::string path = m_base + "/Error/@code";
        if (setXmlValue(path, code) == 0) return true;
        SRA_TRACE("Error: set xml path(%s) value(%d)", path.c_str(), code);
        return false;
    }

private:
    bool text(const char* leaf, const std::string& value) {
        const std::string path = m_base + leaf;
        if (setXmlValue(path, value) == 0) return true;
        SRA_TRACE("Error: set xml path(%s) value(%s)", path.c_str(), value.c_str());
        return false;
    }
    std::string m_base;
};

// The outcome part of a reported record: Success, Warnings or Error/@code.
bool writeOutcome(DeviceWriter& w, int status, int pattern) {
    // Checked in order: done or already gives Success; warning gives Warnings; codes at or above
    // ERR_INTERNAL are written as they are. Anything else falls to the pattern's code, so a
    // stopped pattern-1 sequence is answered with ERR_VEKRC.
    if (status == LDSTATUS_DONE || status == LDSTATUS_ALREADY) return w.success();
    if (status == LDSTATUS_WARNING) return w.warnings();
    if (status >= ERR_INTERNAL) return w.error(status);
    // A failed sequence, or any value no rule knows, gets the pattern's code.
    return w.error(isGroupPattern(pattern) ? ERR_REVERSE : ERR_VEKRC);
}

bool writeDevice(const ArrayInfo& xmlInfo, const LDInfo& ld1, std::size_t index, int mode) {
    DeviceWriter w(mode, static_cast<int>(index));
    std::string name;
    // These two Status values are set on LD1 itself, not on an outcome record, so they are
    // answered before the chain is read.
    if (ld1.Status == LDSTATUS_ALREADY)
        return w.id(getreverseOutPutLDName(&ld1, name)) && w.success();
    if (ld1.Status == ERR_UNSUPPORTED_CONFIG)
        return w.id(getreverseOutPutLDName(&ld1, name)) && w.error(ERR_UNSUPPORTED_CONFIG);

    const int pattern = ld1.PatternType;
    // Pattern 4 is not chained here; its devices carry ERR_UNSUPPORTED_CONFIG and were answered
    // above.
    const bool chained = pattern == 1 || pattern == 2 || isGroupPattern(pattern);
    if (chained && !ld1.RVInfo) SRA_TRACE("Warning: LD(%s)'s RVInfo is null", ld1.LDName.c_str());
    if (chained && ld1.RVInfo) {
        const LDInfo* reported = reverseOutcome(ld1, mode);
        if (pattern == 2 && reported == nullptr) {
            // A chain cut short names the request's own key.
            SRA_TRACE("Error: LDlist[%d].RVInfo->RVInfo Point is null", static_cast<int>(index));
            // The request key at the same index is used when xmlInfo has one; otherwise LD1 stands
            // in.
            const LDInfo* key = index < xmlInfo.LdInfo.size() ? &xmlInfo.LdInfo[index] : &ld1;
            return w.id(getreverseOutPutLDName(key, name)) && w.error(ERR_VEKRC);
        }
        // Only the name fields are copied, so the id is built from the outcome record's names
        // alone.
        LDInfo shown;
        shown.LDN = reported->LDN;
        shown.LDName = reported->LDName;
        // The LDN is filled from the request key only in mode 6 or for pattern 2, and only when
        // the outcome record lacks one.
        if (shown.LDN.empty() && (mode == MODE_REVERSE_REPLICATION || pattern == 2))
            shown.LDN = requestLDN(xmlInfo, shown.LDName);
        return w.id(getreverseOutPutLDName(&shown, name)) &&
               writeOutcome(w, reported->Status, pattern);
    }
    // Not classified.
    if (ld1.LDN.empty()) return w.id(ld1.LDName) && w.error(ERR_REQUEST);
    return w.id(getreverseOutPutLDName(&ld1, name)) && w.error(ERR_VEKRC);
}

}  // namespace

int outputXMLReverse(const ArrayInfo& info, const ArrayInfo& xmlInfo, int mode) {
    FuncTrace t("outputXMLReverse");
    if (!isReverseMode(mode)) {
        SRA_TRACE("Error: ReveseReplication's mode not find");
        return t.fail();
    }
    SRA_TRACE(mode == MODE_REVERSE_REPLICATION
                  ? "outputXMLReverse() ReverseReplication start"
                  : "outputXMLReverse() PrepareReverseReplication start");
    // An empty device list still gets an empty Devices element rather than a failure.
    if (info.LdInfo.empty()) {
        const std::string root = mode == MODE_REVERSE_REPLICATION
                                     ? "/Response/ReverseReplicationResults/Devices"
                                     : "/Response/PrepareReverseReplicationResults/Devices";
        if (setXmlValue(root, "") != 0) {
            SRA_TRACE("Error: set xml path(%s) value is null", root.c_str());
            return t.fail();
        }
        return t.ok();
    }
    for (std::size_t i = 0; i < info.LdInfo.size(); ++i) {
        if (!writeDevice(xmlInfo, info.LdInfo[i], i, mode)) return t.fail();
    }
    return t.ok();
}

int reverseReplicationMain(int mode) {
    if (!isReverseMode(mode)) {
        SRA_TRACE("Error: ReveseReplication's mode not find");
        SRA_TRACE("reverseReplicationMain() error end");
        return 1;
    }
    SRA_TRACE(mode == MODE_REVERSE_REPLICATION
                  ? "reverseReplicationMain() ReverseReplication Start"
                  : "reverseReplicationMain() PrepareReverseReplication Start");
    // Must come first, so that the previous run's link array, started groups and atg.ini are not
    // reused.
    resetReverseReplicationRun();
    ArrayInfo info;
    ArrayInfo xmlInfo;
    int rc = 0;
    if ((rc = getReverseReplicationArraysInfo(&info, mode)) != 0) {
        SRA_TRACE("Error: getReverseReplicationArraysInfo() is Failed");
    } else {
        // g_currentArrayName is set only once the array reader has succeeded.
        g_currentArrayName = info.ArrayName;
        if ((rc = getReverseReplicationLDInfo(info, xmlInfo, mode)) != 0) {
            SRA_TRACE("Error: getReverseReplicationLDInfo() is Failed");
        } else if (checkATGPairValid(info.ArrayName, info.LdInfo, info.LDCount, mode) == 1) {
            SRA_TRACE("Error: checkATGPairValid() is Failed");
            rc = 1;
        } else if ((rc = reverseDevices(info, mode)) == 0) {
            if ((rc = outputXMLReverse(info, xmlInfo, mode)) != 0)
                SRA_TRACE("Error: outputXMLReverse() is failed");
            else
                rc = answerRequestPositions(
                    mode == MODE_REVERSE_REPLICATION
                        ? "/Response/ReverseReplicationResults/Devices"
                        : "/Response/PrepareReverseReplicationResults/Devices",
                    "Device", "id", info.request);
        }
    }
    // Reached on every path, success or failure, so the records are always released.
    freeSpaceReverseReplicate(&info);
    SRA_TRACE(rc == 0 ? "reverseReplicationMain() normal end"
                      : "reverseReplicationMain() error end");
    return rc;
}
