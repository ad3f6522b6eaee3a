// The discoverDevices response: initiator groups, storage ports, then one
// SourceDevice or TargetDevice per reported device.
#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

#include "discovery/DiscoverDevices.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "platform/fs.h"
#include "platform/ini.h"

namespace {

// Used on both the stored keys and the looked-up LDNs, so they match regardless of letter case.
std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The test-failover entries of one array, read once: key (any letter case,
// first occurrence wins) to value.
class TestFailoverEntries {
public:
    // Reads the array's section of tmp.ini in the log directory. If loading fails, the map stays
    // empty and underTest is false for every LDN.
    explicit TestFailoverEntries(const std::string& arrayName) {
        const std::string path = platform::joinPath(getLogDir(), "tmp.ini");
        // A file that cannot be read whole shows no test: even its whole
        // lines may belong to a test that has ended since.
        platform::IniFile file;
        std::string problem;
        if (!platform::iniLoadChecked(path, file, problem)) {
            SRA_TRACE("Error: %s is %s, no target is taken as under test", path.c_str(),
                      problem.c_str());
            return;
        }
        for (const auto& kv : file.sectionKeys(arrayName)) {
            // emplace keeps the first occurrence, so a later key that differs only in case is
            // dropped.
            m_values.emplace(lowerCase(kv.first), kv.second);
        }
    }
    // An LDN counts as under test only when its key exists with a non-empty value.
    bool underTest(const std::string& ldn) const {
        const auto it = m_values.find(lowerCase(ldn));
        return it != m_values.end() && !it->second.empty();
    }

private:
    std::unordered_map<std::string, std::string> m_values;
};

// For example, LDN "0010" and name "vol1" give "(0010)vol1".
std::string deviceId(const std::string& ldn, const std::string& name) {
    return "(" + ldn + ")" + name;
}

const char* const SRC = "/Response/ReplicatedDevices/SourceDevices/SourceDevice[%d]";
const char* const TGT = "/Response/ReplicatedDevices/TargetDevices/TargetDevice[%d]";

// Writes one value; on failure traces with the path (and "error" for the
// snapshot identity and recovery-point writes).
bool put(const std::string& path, const std::string& value, bool errorWord = false) {
    if (setXmlValue(path, value) == 0) return true;
    if (errorWord) {
        SRA_TRACE("Error: set xml path(%s) value(%s) error", path.c_str(), value.c_str());
    } else {
        SRA_TRACE("Error: set xml path(%s) value(%s)", path.c_str(), value.c_str());
    }
    return false;
}
// The LUN entries under base + "/Identity" (base: a device or its snapshot).
bool putLuns(const std::string& base, const PatternLDInfo& dev) {
    // Writes one Lun[j] per list entry, in list order. The attribute holds the set name, which is
    // the initiator group id, and the text holds the LUN.
    int j = 0;
    for (const LdsetNameInfo* e = dev.LunList.get(); e != nullptr; e = e->pNext.get()) {
        const std::string lun = getXMLPath(base + "/Identity/Lun[%d]", j);
        if (!put(lun + "/@initiatorGroupId", e->LdsetName)) return false;
        if (!put(lun, e->LUN)) return false;
        ++j;
    }
    return true;
}

}  // namespace

int outputXMLDevices(std::vector<PatternLDInfo>& devices, const std::string& arrayName,
                     const std::vector<InitiatorGroupInfo>& groups, int groupCount,
                     const std::vector<WwpnInfo>& wwpnList) {
    FuncTrace ft("outputXMLDevices");
    // The first device's Count gives the number of devices to write; it is capped by the vector's
    // size at 551 (Count 5 with 3 devices gives 3).
    if (devices.empty() || devices[0].Count <= 0) {
        SRA_TRACE("Error: Devices's ld count is 0");
        setErrorCode(ERR_NO_USABLE_LD);
        return ft.fail();
    }
    if (outputXmlInitiatorGroupsForDiscoverDevices(groups, groupCount) != 0) {
        SRA_TRACE("Error: falied to outputXmlInitiatorGroups()");
        return ft.fail();
    }
    if (outputXmlStoragePortsForDiscoverDevices(groups, groupCount, wwpnList) != 0) {
        SRA_TRACE("Error: falied to outputXmlStoragePorts()");
        return ft.fail();
    }

    // The test entries are read once for the whole response.
    const TestFailoverEntries underTest(arrayName);
    int m = 0;
    int t = 0;
    const int count = std::min<int>(devices[0].Count, static_cast<int>(devices.size()));
    for (int i = 0; i < count; ++i) {
        PatternLDInfo& dev = devices[static_cast<std::size_t>(i)];
        const std::string sourceId = deviceId(dev.SourceLDN, dev.SourceLDName);
        const std::string targetId = deviceId(dev.TargetLDN, dev.TargetLDName);
        bool ok = true;
        // Source and target devices are numbered by separate counters, m and t. A device with an
        // unknown side is traced and uses neither counter.
        if (dev.Side == 1) {
            const std::string base = getXMLPath(SRC, m);
            ok = put(base + "/@id", sourceId) && put(base + "/@state", "read-write") &&
                 put(base + "/Name", sourceId) && put(base + "/TargetDevice/@key", targetId) &&
                 putLuns(base, dev);
            ++m;
        } else if (dev.Side == 2) {
            const std::string base = getXMLPath(TGT, t);
            // A target not under test is written in full when read-write, and otherwise only with
            // key and Name, with no id, state or LUNs. A target under test is written as a
            // Snapshot with its LUNs and a recovery point.
            if (!underTest.underTest(dev.TargetLDN)) {
                if (dev.TargetRVRestriction == RV_ACCESS_RW) {
                    ok = put(base + "/@id", targetId) && put(base + "/@key", targetId) &&
                         put(base + "/@state", "read-write") && put(base + "/Name", targetId) &&
                         putLuns(base, dev);
                } else {
                    ok = put(base + "/@key", targetId) && put(base + "/Name", targetId);
                }
            } else {
                const std::string snap = base + "/Snapshot";
                ok = put(base + "/@key", targetId) && put(base + "/Name", targetId) &&
                     put(snap + "/@id", targetId, true) && putLuns(snap, dev) &&
                     put(snap + "/RecoveryPoint/@id", targetId, true);
                if (ok) {
                    // The recovery time is taken from the target LD name; if that fails, the
                    // default time is written instead.
                    if (GetTimeFromRVName(dev.TargetLDName, dev.RecoveryTime) != 0) {
                        SRA_TRACE(
                            "Error: GetTimeFromRVName() is failed. Time is "
                            "default(2012-01-01T00:00:00.0).");
                        dev.RecoveryTime = DEFAULT_RECOVERY_TIME;
                    }
                    ok = put(snap + "/RecoveryPoint/Time", dev.RecoveryTime, true);
                }
            }
            ++t;
        } else {
            SRA_TRACE("Error: OutputXMLDevices LDType is wrong, there is unknown Side");
            continue;
        }
        // The first failed write fails the whole response; devices written before it stay written.
        if (!ok) {
            return ft.fail();
        }
    }
    return ft.ok();
}
