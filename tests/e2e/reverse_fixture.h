// Shared fixture of the reverse commands' end-to-end tests: Array01 (site
// primary) replicating to Array02 (site recovery) in patterns 1, 2, 3 and 5,
// the runs of each site, and readers of what a run left.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "e2e.h"
#include "model/state.h"
#include "model/state_io.h"
#include "requests.h"

namespace revtest {

using e2e::AdapterRun;
using e2e::readText;

using e2e::SAA1;
using e2e::SAA2;

// The scenario "cycle": Array01 (site primary) replicates to Array02 (site
// recovery) in patterns 1, 3, 5 and 2, with the simulator's default copy
// speed instead of the scenario's slow one (sync_rate), so that a copy
// started here ends at once. "" when the scenario cannot be read.
inline std::string cycleState() {
    veksim::State state;
    std::string error;
    if (!veksim::parseState(readText(std::string(SIM_SCENARIO_DIR) + "/cycle.state"), state, error))
        return "";
    state.settings.erase("sync_rate");
    return veksim::serializeState(state);
}
inline const std::string kCycleState = cycleState();

// The cycle's arrays after a failover (split) on the recovery site: every
// remote pair separated with its RV read-write, the groups separated.
inline std::string afterFailoverState() {
    std::string s = kCycleState;
    const auto replace = [&s](const std::string& from, const std::string& to) {
        const std::size_t at = s.find(from);
        if (at != std::string::npos) s.replace(at, from.size(), to);
    };
    for (const char* rv : {"q1", "b1", "b2", "b3", "k1", "c3"})
        replace(std::string("rv=") + rv + " activity=replicate sync=sync",
                std::string("rv=") + rv + " activity=separate sync=separated");
    for (const char* rv : {"q1", "b1", "b2", "b3", "k1", "c3"}) {
        const std::size_t at = s.find(std::string("rv=") + rv + " ");
        const std::size_t ro = s.find("rvacc=ro", at);
        s.replace(ro, 8, "rvacc=rw");
    }
    replace("mode=semi state=replicated", "mode=semi state=separated");
    replace("mode=jnl state=replicated", "mode=jnl state=separated");
    return s;
}

// The arrays after prepareReverseReplication on the former source site: the
// old remote pairs and groups gone, only the RV side of p1 -> q1 left.
inline const char* const kAfterPrepareLines =
    R"(pair mv=p1 rv=q1 activity=separate sync=separated cc=sync rvacc=rw diff=0 pit=2024-05-02T00:00:00 gone=mv
pair mv=c1 rv=c2 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-05-01T10:20:35
pair mv=c3 rv=c4 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-05-01T10:20:37
)";
inline std::string afterPrepareState() {
    const std::string s = kCycleState;
    return s.substr(0, s.find("pair ")) + kAfterPrepareLines;
}

// The work files that the test failover and the failover leave.
inline const char* const kAtgIni =
    "[ATGList]\nATGName_0=G3\nATGName_1=G5\ncount=2\n[G3]\npair_0=a1 b1\npair_1=a2 b2\npair_2=a3 "
    "b3\n"
    "count=3\n[G5]\nCon_JBVName=jv01\nCon_JNL-BUF=1048576\nDis_JBVName=jv11\nDis_JNL-BUF=2097152\n"
    "pair_0=j1 k1\ncount=1\n";
inline const char* const kPatternIni =
    "[c3]\nLD1=(0105)c1\nLD2=(0106)c2\nLD3=(0205)c3\nLD4=(0206)c4\n";

inline const std::vector<std::string> kTargets = {"(0200)q1", "(0201)b1", "(0202)b2",
                                                  "(0203)b3", "(0204)k1", "(0205)c3"};
inline const std::vector<std::string> kSources = {"(0100)p1", "(0101)a1", "(0102)a2",
                                                  "(0103)a3", "(0104)j1", "(0105)c1"};

// The command's progress lines (banner lines left out), without their time prefix.
inline std::vector<std::string> progress(const AdapterRun& r) {
    return e2e::linesStartingWith(r.progressLines(), {"Commence: ", "->", "Complete: "});
}

// The state's pair and AT-group records.
inline std::vector<std::string> replication(const AdapterRun& r) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < r.state.size()) {
        std::size_t end = r.state.find('\n', pos);
        if (end == std::string::npos) end = r.state.size();
        const std::string line = r.state.substr(pos, end - pos);
        if (line.rfind("pair ", 0) == 0 || line.rfind("atg ", 0) == 0) out.push_back(line);
        pos = end + 1;
    }
    return out;
}

// "<@id> <Success|Warnings|code>" per Device of a reverse response.
inline std::vector<std::string> answers(const AdapterRun& r, const char* results) {
    std::vector<std::string> out;
    for (const auto& [id, outcome] : r.answers(results))
        out.push_back(id + " " + (outcome == "ok" ? "Success" : outcome == "none" ? "?" : outcome));
    return out;
}

class ReverseCycleTest : public e2e::AdapterTest {
protected:
    void SetUp() override {
        e2e::AdapterTest::SetUp();
        writeState(kCycleState);
    }
    // The work files a test failover and a failover of kTargets leave.
    void writeWorkFiles() {
        e2e::writeText(traceDir() + "/atg.ini", kAtgIni);
        e2e::writeText(traceDir() + "/pattern.ini", kPatternIni);
    }
    AdapterRun onRecovery(const std::string& name, const std::string& inner) {
        site = "recovery";
        return runCommand(name, inner);
    }
    AdapterRun testStartAndStop(const std::vector<std::string>& targets) {
        AdapterRun start =
            onRecovery("testFailoverStart", requests::testFailoverStart(SAA2, targets));
        EXPECT_EQ(start.exitCode, 0) << start.responseText;
        AdapterRun stop = onRecovery("testFailoverStop", requests::testFailoverStop(SAA2, targets));
        EXPECT_EQ(stop.exitCode, 0) << stop.responseText;
        return stop;
    }
    AdapterRun splitFailover(const std::vector<std::string>& targets) {
        AdapterRun r = onRecovery("failover", requests::failover(SAA2, targets));
        EXPECT_EQ(r.exitCode, 0) << r.responseText;
        return r;
    }
    AdapterRun prepareReverse(const std::vector<std::string>& sources) {
        site = "primary";
        return runCommand("prepareReverseReplication",
                          requests::prepareReverseReplication(SAA1, SAA2, sources));
    }
    // The former source array answers 'T' on the recovery site, as a site
    // whose storage server is gone does.
    AdapterRun reverse(const std::vector<std::string>& targets) {
        editState([](veksim::State& s) {
            for (veksim::Array& a : s.arrays)
                if (a.name == "Array01") a.reach = "site";
        });
        return onRecovery("reverseReplication", requests::reverseReplication(SAA2, SAA1, targets));
    }
};

}  // namespace revtest
