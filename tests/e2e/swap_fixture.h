// Shared pieces of the swap-failover end-to-end tests: the request, the
// tool runs that change the array, progress lines and answers per device.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e.h"
#include "requests.h"

namespace swaptest {

using e2e::AdapterRun;

using e2e::SAA1;
using e2e::SAA2;
inline const char* const DPS = "/Config/AdapterCapabilities/Features/DPS";
inline const char* const PATTERN4 = "/Config/AdapterCapabilities/Features/ExtendPattern/Pattern4";
inline const char* const COPYMODE1 = "/Config/AdapterCapabilities/Features/CopyMode/Pattern1";
inline const char* const COPYMODE3 = "/Config/AdapterCapabilities/Features/CopyMode/Pattern3";
inline const char* const COPYMODE5 = "/Config/AdapterCapabilities/Features/CopyMode/Pattern3-2";
inline const char* const REVERSION5 =
    "/Config/AdapterCapabilities/Features/ReversionReplication/Pattern3-2";

// Array01 (site primary) and Array02 (site recovery), linked.
inline const char* const ARRAYS = R"(veksim-state 1
setting default_site=recovery
array name=Array01 saa=02000000000000000000005E00532C3D4E5F60000000000000000001 serial=0000000123456701 product=E100 wwn=2000005E00532C01 vendor=VEKSTOR site=primary
array name=Array02 saa=02000000000000000000005E00532C3D4E5F60000000000000000002 serial=0000000123456702 product=E100 wwn=2000005E00532C02 vendor=VEKSTOR site=recovery
)";

// Progress lines naming the device (with or without ".001").
inline std::vector<std::string> linesAbout(const AdapterRun& r, const std::string& device) {
    std::vector<std::string> out;
    for (const std::string& l : r.progressLines()) {
        if (l.find("[" + device + "]") != std::string::npos ||
            l.find("[" + device + ".001") != std::string::npos)
            out.push_back(l);
    }
    return out;
}

// One device's answer: its key and "rw" for the read-write form, the error code, or "none".
using Answer = std::pair<std::string, std::string>;

inline std::string devicePath(int i) {
    return "/Response/FailoverResults/TargetDevices/TargetDevice[" + std::to_string(i) + "]";
}

// The state's line of the pair with this MV and RV ("" when there is none).
inline std::string pairLine(const AdapterRun& r, const std::string& mv, const std::string& rv) {
    const std::string head = "pair mv=" + mv + " rv=" + rv + " ";
    const std::size_t at = r.state.find(head);
    if (at == std::string::npos) return "";
    return r.state.substr(at, r.state.find('\n', at) - at);
}

// The state's record of the pair with this MV and RV / of the AT group;
// nullopt when there is none.
inline std::optional<e2e::StateRecord> pairRecord(const AdapterRun& r, const std::string& mv,
                                                  const std::string& rv) {
    for (const e2e::StateRecord& pair : r.records("pair"))
        if (pair.field("mv") == mv && pair.field("rv") == rv) return pair;
    return std::nullopt;
}
inline std::optional<e2e::StateRecord> groupRecord(const AdapterRun& r, const std::string& atg) {
    for (const e2e::StateRecord& group : r.records("atg"))
        if (group.field("name") == atg) return group;
    return std::nullopt;
}
// One field of those records; "" when the record or the field is absent.
inline std::string pairField(const AdapterRun& r, const std::string& mv, const std::string& rv,
                             const std::string& field) {
    const auto pair = pairRecord(r, mv, rv);
    return pair ? pair->field(field) : "";
}
inline std::string groupField(const AdapterRun& r, const std::string& atg,
                              const std::string& field) {
    const auto group = groupRecord(r, atg);
    return group ? group->field(field) : "";
}
inline bool stateHasGroup(const AdapterRun& r, const std::string& atg) {
    return groupRecord(r, atg).has_value();
}

// atg.ini recording groups: name -> pairs "MV RV", optional journal keys.
struct RecordedGroup {
    std::string name;
    std::vector<std::string> pairs;
    std::string journal;  // extra key lines of the group's section
};
inline std::string atgIni(const std::vector<RecordedGroup>& groups) {
    std::string text = "[ATGList]\ncount=" + std::to_string(groups.size()) + "\n";
    for (std::size_t i = 0; i < groups.size(); ++i)
        text += "ATGName_" + std::to_string(i) + "=" + groups[i].name + "\n";
    for (const RecordedGroup& g : groups) {
        text += "[" + g.name + "]\ncount=" + std::to_string(g.pairs.size()) + "\n";
        for (std::size_t j = 0; j < g.pairs.size(); ++j)
            text += "pair_" + std::to_string(j) + "=" + g.pairs[j] + "\n";
        text += g.journal;
    }
    return text;
}

class SwapTest : public e2e::AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        site = "recovery";
        setConfig(DPS, "true");
    }
    AdapterRun failover(const std::vector<std::string>& keys) {
        return runCommand("failover", requests::failover(SAA2, keys));
    }
    void recordGroups(const std::vector<RecordedGroup>& groups) {
        std::filesystem::create_directories(traceDir());
        e2e::writeText(traceDir() + "/atg.ini", atgIni(groups));
    }
};

}  // namespace swaptest
