// AT-group integrity checks: an AT group is moved only as a whole, so before
// acting the failover and reverse commands make sure that the request holds
// exactly the pairs of every AT group that one of its devices belongs to;
// and a group of atg.ini is told half built from dissolved by what the array shows.
#include <algorithm>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "storage/Commands.h"
#include "storage/Commands_replication.h"

namespace {

// Results shared by the checks: 0 the request holds the whole group, 1 the check could not be
// made, 2 the group is not whole.
constexpr int kResultWhole = 0;
constexpr int kResultFailed = 1;
constexpr int kResultNotWhole = 2;

// The FailoverLdInfo overload accepts only these three modes.
bool isFailoverMode(int commandType) {
    return commandType == MODE_TEST_FAILOVER_START || commandType == MODE_TEST_FAILOVER_STOP ||
           commandType == MODE_FAILOVER;
}

// Every pair must be matched by a listed device of its own; matches(pair, i)
// says whether device i stands for the pair.
template <typename Matches>
int comparePairs(const ATGInfo& group, const std::string& atgName, const std::vector<int>& indexes,
                 Matches matches) {
    // The device count must equal PairCount before any pair is matched. Each pair of the group
    // then claims one unused device, and used stops one device from standing for two pairs. For
    // example, with 2 pairs and devices {4, 7}, if both pairs match only device 4, the second pair
    // finds nothing and 2 is returned.
    if (static_cast<int>(indexes.size()) != group.PairCount) {
        SRA_TRACE("Error: atg(%s)'s pairs count is error: input: %d, atg: %d", atgName.c_str(),
                  static_cast<int>(indexes.size()), group.PairCount);
        return kResultNotWhole;
    }
    std::vector<bool> used(indexes.size(), false);
    for (const PairInfo& pair : group.ATGPairlist) {
        bool found = false;
        for (std::size_t k = 0; k < indexes.size() && !found; ++k) {
            if (used[k] || !matches(pair, indexes[k])) continue;
            used[k] = true;
            found = true;
        }
        if (!found) {
            SRA_TRACE("Error: atg's pair info not fixed to LDInfo: ATG(%s), MV(%s), RV(%s)",
                      atgName.c_str(), pair.MV.c_str(), pair.RV.c_str());
            return kResultNotWhole;
        }
    }
    return kResultWhole;
}

// Checked before any comparison, because the matches lambdas index devices directly.
template <typename Record>
bool indexesValid(const std::vector<Record>& devices, const std::vector<int>& indexes) {
    for (int i : indexes)
        if (i < 0 || i >= static_cast<int>(devices.size())) return false;
    return true;
}

// Traces the end of the check and passes ret through unchanged.
int endCheck(int ret, const std::string& atgName) {
    SRA_TRACE("checkATGWithLDsIntegrity() end. ret is %d, pATGName is %s.", ret, atgName.c_str());
    return ret;
}

}  // namespace

// The group is read from the array by name. A device stands for a pair when its MVName equals the
// pair's MV and its LDName equals the pair's RV.
int checkATGWithLDsIntegrity(const std::string& arrayName, const std::string& atgName,
                             const std::vector<FailoverLdInfo>& devices,
                             const std::vector<int>& indexes, int commandType) {
    SRA_TRACE("checkATGWithLDsIntegrity() start. pATGName is %s, ld_count is %d.", atgName.c_str(),
              static_cast<int>(indexes.size()));
    if (!isFailoverMode(commandType)) {
        SRA_TRACE("Error: unknown command type: %d", commandType);
        return endCheck(kResultFailed, atgName);
    }
    if (!indexesValid(devices, indexes)) {
        SRA_TRACE("Error: device position out of the list");
        return endCheck(kResultFailed, atgName);
    }
    ATGInfo group;
    if (findATGInfoFromName(arrayName, atgName, group) != 0) {
        SRA_TRACE("Error: findATGInfoFromName() failed: %s", atgName.c_str());
        return endCheck(kResultFailed, atgName);
    }
    const int ret = comparePairs(group, atgName, indexes, [&](const PairInfo& pair, int i) {
        const FailoverLdInfo& ld = devices[static_cast<std::size_t>(i)];
        return pair.MV == ld.MVName && pair.RV == ld.LDName;
    });
    return endCheck(ret, atgName);
}

// Here each device is the MV side: LDName must equal the pair's MV and RVInfo's LDName the pair's
// RV. A device without RVInfo never matches.
int checkATGWithLDsIntegrity(const std::string& arrayName, const std::string& atgName,
                             const std::vector<LDInfo>& devices, const std::vector<int>& indexes,
                             int commandType) {
    SRA_TRACE("checkATGWithLDsIntegrity() start. pATGName is %s, ld_count is %d.", atgName.c_str(),
              static_cast<int>(indexes.size()));
    if (commandType != MODE_REVERSE_REPLICATION &&
        commandType != MODE_PREPARE_REVERSE_REPLICATION) {
        SRA_TRACE("Error: unknown command type: %d", commandType);
        return endCheck(kResultFailed, atgName);
    }
    if (!indexesValid(devices, indexes)) {
        SRA_TRACE("Error: device position out of the list");
        return endCheck(kResultFailed, atgName);
    }
    ATGInfo group;
    if (commandType == MODE_REVERSE_REPLICATION) {
        // The arrays may no longer report the group: take it as atg.ini recorded it.
        const LDInfo* firstRV =
            indexes.empty() ? nullptr : devices[static_cast<std::size_t>(indexes[0])].RVInfo.get();
        const std::string rvName = firstRV ? firstRV->LDName : std::string();
        // Empty indexes, or a first device without RVInfo, give 1 (no check possible) rather than
        // 2.
        if (firstRV == nullptr || loadATGInfoFromRVName(rvName, group) != 0) {
            SRA_TRACE("Error: findATGInfoFromName() failed: RVName is %s", rvName.c_str());
            return endCheck(kResultFailed, atgName);
        }
    } else if (findATGInfoFromName(arrayName, atgName, group) != 0) {
        SRA_TRACE("Error: findATGInfoFromName() failed: %s", atgName.c_str());
        return endCheck(kResultFailed, atgName);
    }
    const int ret = comparePairs(group, atgName, indexes, [&](const PairInfo& pair, int i) {
        const LDInfo& ld = devices[static_cast<std::size_t>(i)];
        return ld.RVInfo != nullptr && pair.MV == ld.LDName && pair.RV == ld.RVInfo->LDName;
    });
    return endCheck(ret, atgName);
}

// Among the first n devices, each device in a group whose ATGComplete is still 0 starts a check.
// It gathers the later devices with the same group name and checks them together. The verdict goes
// into every member's VolATGInfo; a not-whole group is also set to STATE_FAILED. ret holds the
// verdict of the last group checked, or 0 when none was.
int checkATGPairValid_failover(const std::string& arrayName, std::vector<FailoverLdInfo>& list,
                               int count, int commandType) {
    FuncTrace t("checkATGPairValid_failover");
    const int n = std::min(count, static_cast<int>(list.size()));
    // n is negative only when count is.
    if (arrayName.empty() || n < 0) {
        SRA_TRACE("input parameter error.");
        return t.result(kResultFailed);
    }
    const auto inGroup = [&](int i) {
        const FailoverLdInfo& ld = list[static_cast<std::size_t>(i)];
        return ld.InATG == 1 && ld.pVolATGInfo != nullptr;
    };

    int ret = kResultWhole;
    for (int i = 0; i < n; ++i) {
        if (!inGroup(i) || list[static_cast<std::size_t>(i)].pVolATGInfo->ATGComplete != 0)
            continue;
        const std::string name = list[static_cast<std::size_t>(i)].pVolATGInfo->ATGName;
        std::vector<int> positions{i};
        for (int j = i + 1; j < n; ++j)
            if (inGroup(j) && list[static_cast<std::size_t>(j)].pVolATGInfo->ATGName == name)
                positions.push_back(j);

        ret = checkATGWithLDsIntegrity(arrayName, name, list, positions, commandType);
        if (ret == kResultFailed) {
            SRA_TRACE("checkATGWithLDsIntegrity() error return.");
            return t.result(kResultFailed);
        }
        for (int p : positions) {
            VolATGInfo& group = *list[static_cast<std::size_t>(p)].pVolATGInfo;
            if (ret == kResultWhole) {
                group.ATGComplete = ATG_WHOLE;
            } else {
                group.ATGComplete = ATG_NOT_WHOLE;
                group.ATGState = STATE_FAILED;
            }
        }
    }
    return t.normal(ret);
}

// Group devices are those of PatternType 3 or 5. For prepare, the group name comes from the
// device's own ATGName; for reverse, from its RV's ATGName, or empty without an RV. Only devices
// with ATGChecked 0 join a check. Verdicts go to each member and to its RV.
int checkATGPairValid(const std::string& arrayName, std::vector<LDInfo>& list, int count,
                      int commandType) {
    FuncTrace t("checkATGPairValid");
    if (commandType != MODE_REVERSE_REPLICATION &&
        commandType != MODE_PREPARE_REVERSE_REPLICATION) {
        SRA_TRACE("mode is error");
        return t.result(kResultFailed);
    }
    const int n = std::min(count, static_cast<int>(list.size()));
    const auto isGroupDevice = [&](int i) {
        const LDInfo& ld = list[static_cast<std::size_t>(i)];
        return ld.PatternType == 3 || ld.PatternType == 5;
    };
    const auto groupName = [&](int i) {
        const LDInfo& ld = list[static_cast<std::size_t>(i)];
        if (commandType == MODE_PREPARE_REVERSE_REPLICATION) return ld.ATGName;
        return ld.RVInfo ? ld.RVInfo->ATGName : std::string();
    };

    int ret = kResultWhole;
    for (int i = 0; i < n; ++i) {
        if (!isGroupDevice(i) || list[static_cast<std::size_t>(i)].ATGChecked != 0) continue;
        const std::string name = groupName(i);
        std::vector<int> positions{i};
        for (int j = i + 1; j < n; ++j)
            if (isGroupDevice(j) && list[static_cast<std::size_t>(j)].ATGChecked == 0 &&
                groupName(j) == name)
                positions.push_back(j);

        ret = checkATGWithLDsIntegrity(arrayName, name, list, positions, commandType);
        if (ret == kResultFailed) {
            SRA_TRACE("checkATGWithLDsIntegrity() error return.");
            return t.result(kResultFailed);
        }
        // Members and their RVs get the same mark, so devices already marked are left out of later
        // checks.
        const uint8_t checked = ret == kResultWhole ? ATG_WHOLE : ATG_NOT_WHOLE;
        const uint8_t incomplete = ret == kResultWhole ? 0 : 1;
        for (int p : positions) {
            LDInfo& ld = list[static_cast<std::size_t>(p)];
            ld.ATGChecked = checked;
            ld.ATGIncomplete = incomplete;
            if (ld.RVInfo) {
                ld.RVInfo->ATGChecked = checked;
                ld.RVInfo->ATGIncomplete = incomplete;
            }
        }
    }
    return t.normal(ret);
}

// Returns 2 whenever the subcode is 16, tested before rc. Returns 0 only when both rc and the
// subcode are 0, and 1 otherwise.
int senseStoredGroupOnArray(const std::string& atgName) {
    cmdlib::AtgSenseAnswer answer;
    const int rc = cmdlib::senseAtg(cutText(atgName, ATGNAME_LEN), answer);
    if (answer.subcode == 16) return 2;
    if (rc == 0 && answer.subcode == 0) return 0;
    SRA_TRACE("Error: ATG(%s) cannot be sensed: retcode %d, subcode %d", atgName.c_str(), rc,
              answer.subcode);
    return 1;
}

// Returns 0 only when the query filled onArray. A sense that finds the group after a failed query
// still returns 1, because onArray was not filled.
int storedGroupOnArray(const std::string& arrayName, const std::string& atgName, ATGInfo& onArray) {
    if (findATGInfoFromName(arrayName, atgName, onArray) == 0) return 0;
    // The query fails for a missing group as for a failed run: the sense tells them apart.
    const int sensed = senseStoredGroupOnArray(atgName);
    return sensed == 0 ? 1 : sensed;
}

// With the array's pairs given, the result is Whole when every pair atg.ini lists is among them.
// Extra pairs on the array do not matter. Otherwise it is CutShort, and the first missing pair is
// traced: 3 listed and 2 held traces "2 of the 3". Without them, the group is gone, and it counts
// as Dissolved only when the MV-side pair reads as stamped.
StoredGroupBuild judgeStoredGroup(const ATGInfo& stored, const std::vector<PairInfo>* onArray,
                                  const std::string& mv, const std::string& rv) {
    const char* name = stored.ATGName.c_str();
    if (onArray != nullptr) {
        int held = 0;
        const PairInfo* outside = nullptr;
        for (const PairInfo& listed : stored.ATGPairlist) {
            bool in = false;
            for (const PairInfo& p : *onArray) in = in || isPairOf(p, listed.MV, listed.RV);
            held += in ? 1 : 0;
            if (!in && outside == nullptr) outside = &listed;
        }
        if (outside == nullptr) return StoredGroupBuild::Whole;
        SRA_TRACE(
            "Error: ATG(%s) on the array holds %d of the %d pairs that atg.ini lists (not %s -> "
            "%s): its build was cut short",
            name, held, static_cast<int>(stored.ATGPairlist.size()), outside->MV.c_str(),
            outside->RV.c_str());
        return StoredGroupBuild::CutShort;
    }
    bool stamped = false;
    // A failed read (rc 2 or another nonzero code) and an unstamped pair all give CutShort; rc
    // only changes the trace text.
    const int rc = getMVSidePairStamped(mv, rv, stamped);
    if (rc == 0 && stamped) {
        SRA_TRACE(
            "Message: ATG(%s) of atg.ini is gone from the array and the pair %s -> %s has held "
            "a copy: it is a plain pair",
            name, mv.c_str(), rv.c_str());
        return StoredGroupBuild::Dissolved;
    }
    SRA_TRACE(
        "Error: ATG(%s) of atg.ini is gone from the array and the pair %s -> %s %s: its build "
        "was cut short",
        name, mv.c_str(), rv.c_str(),
        rc == 0   ? "has never held a copy"
        : rc == 2 ? "is not there"
                  : "cannot be read");
    return StoredGroupBuild::CutShort;
}
