// The prepareFailover command: before a swap failover, each source pair of an
// AT group leaves its group (the group separated once per run, a journal
// group's journal released, the emptied group deleted); the response names
// every device with Success or an error code.
#include <algorithm>
#include <optional>
#include <string>

#include "failover/DPSwapFailover.h"
#include "failover/prepareFailover.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "storage/Commands.h"

namespace {

const char* const RESULT_BASE = "/Response/PrepareFailoverResults/SourceDevices/";

// The name shown in progress lines: the device identifier, or the LD name
// with ".001" when no identifier can be composed.
std::string progressName(const LDInfo& ld) {
    std::string name;
    getFormOutPutLDName(&ld.LDName, &ld.LDN, name);
    name = cutText(name, DEVICE_ID_LEN);
    if (name.empty()) name = cutText(ld.LDName + ".001", DEVICE_ID_LEN);
    return name;
}

// Runs a tool command; 0 for exit status 0 (and, when asked, "successfully"
// in the output).
int runStep(const ToolCommand& cmd, bool needsSuccessText, bool& ranOk) {
    std::string out;
    ranOk = SYSTEM(cmd, out) == 0;
    if (!ranOk) return 1;
    if (needsSuccessText && out.find("successfully") == std::string::npos) return 1;
    return 0;
}

// The group-wide separation made by the first device of a group in this run;
// its failures only warn, so the pair removal is still tried.
void separateGroup(const LDInfo& ld, const std::string& atg, const std::string& array) {
    bool ran = false;
    if (runStep(makeCommand("Vekrc_separate -atg \"%s\" -wait -arrayname \"%s\" -iopath manager",
                            {atg, array}),
                false, ran) != 0) {
        SRA_TRACE("Warning: ATGGroup(%s)'s Vekrc_separate command failed", atg.c_str());
    }
    if (ld.PatternType == 3) {
        if (runStep(makeCommand(
                        "Vekrc_separate -atg \"%s\" -wait -arrayname \"%s\" -force -iopath manager",
                        {atg, array}),
                    false, ran) != 0) {
            SRA_TRACE("Warning: ATGGroup(%s)'s Vekrc_separate force command failed", atg.c_str());
        }
        return;
    }
    std::string mode = getConfigValue(JNL_EXPANSION_MODE_PATH);
    if (mode.empty()) mode = "all";
    if (runStep(
            makeCommand("Vekrc_separate -atg \"%s\" -wait -arrayname \"%s\" -force -jnldata \"%s\" "
                        "-iopath manager",
                        {atg, array, mode}),
            false, ran) != 0) {
        SRA_TRACE("Warning: ATGGroup(%s)'s Vekrc_separate force command failed", atg.c_str());
    }
    if (runStep(makeCommand("Vekrc_atg -removejnl -atg \"%s\" -jbv -jbuf -iopath manager", {atg}),
                false, ran) != 0) {
        SRA_TRACE("Warning: ATGGroup(%s)'s [Vekrc_atg -removejnl] command failed", atg.c_str());
    }
}

// The group steps of a pattern-3 or pattern-5 device. 0/1.
int releaseFromGroup(LDInfo& ld) {
    // Set first, so that every early return below answers 2011.
    ld.Status = LDSTATUS_FAILED;
    if (!ld.RVInfo) {
        SRA_TRACE("Error: LD2 Point is null");
        return 1;
    }
    if (getPairStatus(ld) != 0) {
        SRA_TRACE("Error: getPairStatus() %s is failed", ld.LDName.c_str());
        return 1;
    }
    const std::string& atg = ld.ATGName;
    const std::string& array = ld.ArrayName;
    const int seen = checkATGroupSepDone(atg);
    if (seen == 0) {
        SRA_TRACE("checkATGroupDone() error exit");
        return 1;
    }
    if (seen == 1) {
        separateGroup(ld, atg, array);
    } else {
        SRA_TRACE("Message: the ATGGroup %s has done", atg.c_str());
    }
    bool ran = false;
    if (runStep(makeCommand("Vekrc_atg -remove -atg \"%s\" -mv \"%s\" -mvflg ld -iopath manager",
                            {atg, ld.LDName}),
                true, ran) != 0) {
        if (!ran) {
            SRA_TRACE("Error: failed to excute Vekrc_atg remove, atg is %s, mv is %s", atg.c_str(),
                      ld.LDName.c_str());
        } else {
            SRA_TRACE("Error: remove pair from atg %s failed, mv is %s", atg.c_str(),
                      ld.LDName.c_str());
        }
        return 1;
    }
    ATGInfo remaining;
    if (findATGInfoFromName(array, atg, remaining) != 0) return 1;
    if (remaining.PairCount == 0) {
        if (runStep(makeCommand("Vekrc_atg -delete -atg \"%s\" -arrayname \"%s\" -iopath manager",
                                {atg, array}),
                    false, ran) != 0) {
            // The pair has left the group; the device is answered 2011 but
            // the run goes on as for a device that is done.
            SRA_TRACE("Error: Vekrc_atg -delete failed. ATG is %s ", atg.c_str());
            return 0;
        }
    }
    ld.Status = LDSTATUS_DONE;
    return 0;
}

// The group atg.ini records for a pair (its MV and RV); "" when none does.
std::string storedGroupOf(const ArrayInfo& stored, const LDInfo& ld) {
    const std::string rv = ld.RVInfo ? ld.RVInfo->LDName : std::string();
    for (const ATGInfo& g : stored.pATGList)
        for (const PairInfo& p : g.ATGPairlist)
            if (p.MV == ld.LDName && (rv.empty() || p.RV == rv)) return g.ATGName;
    return std::string();
}

bool hasJournal(const JNLInfo& j) {
    const auto named = [](const std::string& v) { return !v.empty() && v != "-"; };
    return named(j.ConJBVName) || named(j.DisJBVName) || named(j.ConJnlBufCap) ||
           named(j.DisJnlBufCap);
}

// A plain pair that atg.ini records in an AT group left it in an earlier run
// that ended before the group's delete: a group the array shows empty goes
// now (its journal first), as that run would have done. 0, or 1 with its
// trace line (the group is still there).
int finishLeftGroup(const LDInfo& ld, const std::string& group) {
    const int exists = checkATGNotExistDPS(group);
    if (exists == 0) return 0;
    if (exists != 1) {
        SRA_TRACE("Error: ATG(%s) that LD(%s) left cannot be sensed", group.c_str(),
                  ld.LDName.c_str());
        return 1;
    }
    ATGInfo left;
    if (findATGInfoFromName(ld.ArrayName, group, left) != 0) {
        SRA_TRACE("Error: findATGInfoFromName failed, arrayname: %s, atgname=%s",
                  ld.ArrayName.c_str(), group.c_str());
        return 1;
    }
    if (left.PairCount != 0) {
        SRA_TRACE("Message: ATG(%s) that LD(%s) left still holds %d pairs", group.c_str(),
                  ld.LDName.c_str(), left.PairCount);
        return 0;
    }
    SRA_TRACE("Message: ATG(%s) that LD(%s) left is empty, so its removal is finished",
              group.c_str(), ld.LDName.c_str());
    JNLInfo jnl;
    if (getATGJBufAndJBV(group, jnl) != 0) {
        SRA_TRACE("Error: the journal of ATG(%s) cannot be read", group.c_str());
        return 1;
    }
    bool ran = false;
    if (hasJournal(jnl) &&
        runStep(makeCommand("Vekrc_atg -removejnl -atg \"%s\" -jbv -jbuf -iopath manager", {group}),
                false, ran) != 0) {
        SRA_TRACE("Error: ATGGroup(%s)'s [Vekrc_atg -removejnl] command failed", group.c_str());
        return 1;
    }
    if (runStep(makeCommand("Vekrc_atg -delete -atg \"%s\" -arrayname \"%s\" -iopath manager",
                            {group, ld.ArrayName}),
                false, ran) != 0) {
        SRA_TRACE("Error: Vekrc_atg -delete failed. ATG is %s ", group.c_str());
        return 1;
    }
    return 0;
}

// Writes one element value of device i; traces a failed write.
int writeValue(int i, const char* tmpl, const std::string& text) {
    const std::string path = getXMLPath(std::string(RESULT_BASE) + tmpl, i);
    if (setXmlValue(path, text) != 0) {
        SRA_TRACE("Error: set xml path(%s) value(%s)", path.c_str(), text.c_str());
        return 1;
    }
    return 0;
}

int writeCode(int i, int code) {
    const std::string path =
        getXMLPath(std::string(RESULT_BASE) + "SourceDevice[%d]/Error/@code", i);
    if (setXmlValue(path, code) != 0) {
        SRA_TRACE("Error: set xml path(%s) value(%d)", path.c_str(), code);
        return 1;
    }
    return 0;
}

// The row of one device: @id and either Success or Error/@code.
int writeDevice(int i, const LDInfo& ld, const LDInfo& named) {
    const std::string key = "(" + named.LDN + ")" + named.LDName;
    std::string id = key;
    int code = 0;
    if (ld.Status != LDSTATUS_ALREADY) {
        if (!ld.RVInfo) SRA_TRACE("Warning: LD(%s) has no RVInfo", ld.LDName.c_str());
        switch (ld.PatternType) {
            case 1:
            case 2:
                // A group that the pair left and that could not be removed.
                if (ld.Status >= ERR_INTERNAL) code = ld.Status;
                break;
            case 3:
            case 5:
                if (ld.Status != LDSTATUS_DONE) code = ERR_REVERSE;
                break;
            case 4:
                if (ld.Status == ERR_UNSUPPORTED_CONFIG) code = ERR_UNSUPPORTED_CONFIG;
                break;
            default: code = ERR_VEKRC; break;
        }
        // A device named by a key that did not split is answered by that key.
        if (code != 0 && named.LDN.empty()) {
            id = named.LDName;
            code = ERR_REQUEST;
        }
    }
    if (writeValue(i, "SourceDevice[%d]/@id", id) != 0) return 1;
    if (code == 0) return writeValue(i, "SourceDevice[%d]/Success", "");
    return writeCode(i, code);
}

}  // namespace

int prepareFailover(LDInfo* ld) {
    FuncTrace t("prepareFailover");
    if (ld == nullptr) {
        SRA_TRACE("Error: LD1 Point is null");
        return t.fail();
    }
    int rc = 1;
    switch (ld->PatternType) {
        case 1:
        case 2:
        case 4:
            ld->Status = LDSTATUS_DONE;
            rc = 0;
            break;
        case 3:
        case 5: rc = releaseFromGroup(*ld); break;
        default: break;  // never classified: nothing may be done to it
    }
    if (rc != 0) {
        SRA_TRACE("prepareFailover error end. Failed LD is %s", ld->LDName.c_str());
        return t.ownEnd(1);
    }
    return t.ok();
}

int outputXMLPrepareFailover(ArrayInfo* info, ArrayInfo* xmlFile) {
    FuncTrace t("outputXMLPrepareFailover", {"start."});
    if (info == nullptr || xmlFile == nullptr) {
        SRA_TRACE("Error: InputInfo Point is null");
        return t.fail();
    }
    if (info->LdInfo.empty() || xmlFile->LdInfo.empty()) {
        SRA_TRACE("Error: LDlist Point is null");
        return t.fail();
    }
    SRA_TRACE("outputXMLPreFailover() PrepareFailover start");
    const int count = std::min<int>(info->LDCount, static_cast<int>(info->LdInfo.size()));
    for (int i = 0; i < count; ++i) {
        const LDInfo& ld = info->LdInfo[static_cast<std::size_t>(i)];
        const LDInfo& named = i < static_cast<int>(xmlFile->LdInfo.size())
                                  ? xmlFile->LdInfo[static_cast<std::size_t>(i)]
                                  : ld;
        if (writeDevice(i, ld, named) != 0) {
            // A response that misses devices must not pass for a complete one.
            return t.fail();
        }
    }
    return t.ok();
}

int prepareFailoverMain() {
    FuncTrace t("prepareFailoverMain");
    ArrayInfo info;
    ArrayInfo xmlFile;
    int result = 0;
    if (getPrepareFailoverArraysInfo(&info) != 0) {
        SRA_TRACE("Error: getPrepareFailoverArraysInfo() is Failed");
        result = 1;
    }
    if (result == 0) {
        g_currentArrayName = info.ArrayName;
        if (getPrepareFailoverLDInfo(&info, &xmlFile) != 0) {
            SRA_TRACE("Error: getPrepareFailoverLDInfo() is Failed");
            result = 1;
        }
    }
    if (result == 0) {
        const bool pattern4 = isConfigFlagTrue(PATTERN4_CONFIG_PATH) != 0;
        const std::string& array = info.ArrayName;
        // atg.ini, read at the first plain pair: the groups such pairs may have left.
        std::optional<ArrayInfo> stored;
        for (LDInfo& ld : info.LdInfo) {
            if (!pattern4 && ld.PatternType == 4) {
                SRA_TRACE(
                    "Contains the pattern does not support this function.LD:%s Pattern Type:%d",
                    ld.LDName.c_str(), ld.PatternType);
                ld.Status = ERR_UNSUPPORTED_CONFIG;
                continue;
            }
            std::string shown;
            if (ld.PatternType == 1 || ld.Status == LDSTATUS_ALREADY) {
                shown = progressName(ld);
            }
            if (ld.PatternType == 1) {
                SRA_CONSOLE(
                    "Commence: Demotion of devices [%s] on array [%s] for prepareFailover request",
                    shown.c_str(), array.c_str());
            }
            if (ld.Status == LDSTATUS_ALREADY) {
                SRA_CONSOLE(
                    "Commence: Demotion of devices [%s] on array [%s] for prepareFailover request",
                    shown.c_str(), array.c_str());
                SRA_CONSOLE("->source devices [%s]  has been executed, so does not any action",
                            shown.c_str());
                SRA_CONSOLE(
                    "Complete: Demotion of source device [%s] is now COMPLETE for prepareFailover "
                    "request.",
                    shown.c_str());
                SRA_TRACE("Warning: LD(%s) is promoted", ld.LDName.c_str());
                continue;
            }
            if (ld.PatternType == 1) {
                SRA_CONSOLE("->Source device [%s] is being offlined", shown.c_str());
                SRA_CONSOLE("->Source device [%s] host access being changed to [r/o]",
                            shown.c_str());
                SRA_CONSOLE("->Source device [%s] is being onlined", shown.c_str());
            }
            int rc = prepareFailover(&ld);
            if (rc == 0 && ld.PatternType == 1) {
                if (!stored) {
                    stored.emplace();
                    if (LoadATGInfo(*stored) != 0) {
                        SRA_TRACE(
                            "Warning: atg.ini cannot be read, so no AT group that a plain "
                            "pair left is looked for");
                        *stored = ArrayInfo{};
                    }
                }
                const std::string group = storedGroupOf(*stored, ld);
                if (!group.empty() && finishLeftGroup(ld, group) != 0) {
                    ld.Status = ERR_REVERSE;
                    rc = 1;
                }
            }
            if (ld.PatternType == 1) {
                SRA_CONSOLE(
                    "Complete: Demotion of source device [%s] is now COMPLETE for prepareFailover "
                    "request.",
                    shown.c_str());
            }
            if (rc != 0) {
                SRA_TRACE("Error: prepareFailover() is Failed");
                if (isErrorCodeSet()) {
                    SRA_TRACE("Error: ErrorCode has been set, so output error.");
                    result = 1;
                    break;
                }
            }
        }
    }
    if (result == 0) {
        result = outputXMLPrepareFailover(&info, &xmlFile);
        if (result != 0) SRA_TRACE("Error: outputXMLPrepareFailover() is failed");
    }
    if (result == 0)
        result = answerRequestPositions("/Response/PrepareFailoverResults/SourceDevices",
                                        "SourceDevice", "id", info.request);
    freeSpacePrepareFailover(&info);
    return t.result(result);
}
