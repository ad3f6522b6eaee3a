// Shared pieces of the swap-failover end-to-end tests: the request, the
// tool runs that change the array, progress lines and answers per device.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e.h"

namespace swaptest {

using e2e::AdapterRun;

inline const std::string SAA1 = "02000000000000000000004C3A1B2C3D4E5F60000000000000000001";
inline const std::string SAA2 = "02000000000000000000004C3A1B2C3D4E5F60000000000000000002";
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
array name=Array01 saa=02000000000000000000004C3A1B2C3D4E5F60000000000000000001 serial=0000000123456701 product=M310 wwn=2000004C3A1B2C01 vendor=VEKSTOR site=primary
array name=Array02 saa=02000000000000000000004C3A1B2C3D4E5F60000000000000000002 serial=0000000123456702 product=M310 wwn=2000004C3A1B2C02 vendor=VEKSTOR site=recovery
)";

inline std::string failoverRequest(const std::vector<std::string>& keys,
                                   const std::string& arrayId = SAA2) {
    std::string xml = "<FailoverParameters><ArrayId>" + arrayId + "</ArrayId><TargetDevices>";
    for (const std::string& k : keys) xml += "<TargetDevice key=\"" + k + "\"/>";
    return xml + "</TargetDevices></FailoverParameters>";
}

// The tool runs that change the array, in order.
inline std::vector<std::string> changeRuns(const AdapterRun& r) {
    std::vector<std::string> out;
    for (const std::string& run : r.toolRuns()) {
        for (const char* tool : {"Vekrc_separate ", "Vekrc_atg ", "Vekrc_swap ", "Vekrc_rvmode ",
                                 "Vekrc_replicate ", "Vekrc_change ", "Vekrc_pair "}) {
            if (run.rfind(tool, 0) == 0) out.push_back(run);
        }
    }
    return out;
}

inline std::vector<std::string> progressLines(const AdapterRun& r) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < r.out.size()) {
        std::size_t end = r.out.find('\n', pos);
        if (end == std::string::npos) end = r.out.size();
        const std::string line = r.out.substr(pos, end - pos);
        const std::size_t mark = line.find("[verbose] ");
        if (mark != std::string::npos) lines.push_back(line.substr(mark + 10));
        pos = end + 1;
    }
    return lines;
}

// Progress lines naming the device (with or without ".001").
inline std::vector<std::string> linesAbout(const AdapterRun& r, const std::string& device) {
    std::vector<std::string> out;
    for (const std::string& l : progressLines(r)) {
        if (l.find("[" + device + "]") != std::string::npos ||
            l.find("[" + device + ".001") != std::string::npos)
            out.push_back(l);
    }
    return out;
}

// One device's answer: "rw" for the read-write form, the error code, or "none".
struct Answer {
    std::string key;
    std::string result;
    bool operator==(const Answer& o) const { return key == o.key && result == o.result; }
};
inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << a.key << ":" << a.result;
}

inline std::string devicePath(int i) {
    return "/Response/FailoverResults/TargetDevices/TargetDevice[" + std::to_string(i) + "]";
}

inline std::vector<Answer> answers(const AdapterRun& r) {
    std::vector<Answer> out;
    for (int i = 0;; ++i) {
        const auto key = r.value(devicePath(i) + "/@key");
        if (!key) break;
        Answer a{*key, "none"};
        if (r.value(devicePath(i) + "/@state") == std::optional<std::string>("read-write"))
            a.result = "rw";
        if (const auto code = r.value(devicePath(i) + "/Error/@code")) a.result = *code;
        out.push_back(a);
    }
    return out;
}

// The state's line of the pair with this MV and RV ("" when there is none).
inline std::string pairLine(const AdapterRun& r, const std::string& mv, const std::string& rv) {
    const std::string head = "pair mv=" + mv + " rv=" + rv + " ";
    const std::size_t at = r.state.find(head);
    if (at == std::string::npos) return "";
    return r.state.substr(at, r.state.find('\n', at) - at);
}

inline bool stateHasGroup(const AdapterRun& r, const std::string& atg) {
    return r.state.find("atg name=" + atg + " ") != std::string::npos;
}

inline std::string atgLine(const AdapterRun& r, const std::string& atg) {
    const std::size_t at = r.state.find("atg name=" + atg + " ");
    if (at == std::string::npos) return "";
    return r.state.substr(at, r.state.find('\n', at) - at);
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
        return runCommand("failover", failoverRequest(keys));
    }
    void recordGroups(const std::vector<RecordedGroup>& groups) {
        std::filesystem::create_directories(traceDir());
        e2e::writeText(traceDir() + "/atg.ini", atgIni(groups));
    }
};

}  // namespace swaptest
