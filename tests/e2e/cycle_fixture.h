// Shared fixture of the protection-cycle tests: the two sites of the scenario
// "cycle" (Array01 on site primary replicating to Array02 on site recovery in
// patterns 1, 2, 3 and 5), a table of steps each run on its own site and then
// once more right after, and short readers of what a run answered and left.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e.h"
#include "model/state.h"
#include "model/state_io.h"
#include "requests.h"

namespace cycle {

using e2e::AdapterRun;

using e2e::SAA1;
using e2e::SAA2;

// Devices of the scenario: p1 (pattern 1), a1..a3 (G3), j1 (G5), c1 (top of
// the pattern-2 chain) on Array01 and their targets on Array02.
inline const std::vector<std::string> kSources = {"(0100)p1", "(0101)a1", "(0102)a2",
                                                  "(0103)a3", "(0104)j1", "(0105)c1"};
inline const std::vector<std::string> kTargets = {"(0200)q1", "(0201)b1", "(0202)b2",
                                                  "(0203)b3", "(0204)k1", "(0205)c3"};

// Each device of a list answered alike: "<element> <id> <outcome>".
inline std::vector<std::string> each(const std::string& element,
                                     const std::vector<std::string>& ids,
                                     const std::string& outcome) {
    std::vector<std::string> out;
    for (const std::string& id : ids) out.push_back(element + " " + id + " " + outcome);
    return out;
}

// What the failover commands record: the AT groups of the targets with their
// journals, and the pattern-2 chain of c3.
inline const char* const kAtgIni =
    "[ATGList]\nATGName_0=G3\nATGName_1=G5\ncount=2\n"
    "[G3]\npair_0=a1 b1\npair_1=a2 b2\npair_2=a3 b3\ncount=3\n"
    "[G5]\nCon_JBVName=jv01\nCon_JNL-BUF=1048576\nDis_JBVName=jv11\nDis_JNL-BUF=2097152\n"
    "pair_0=j1 k1\ncount=1\n";
inline const char* const kPatternIni =
    "[c3]\nLD1=(0105)c1\nLD2=(0106)c2\nLD3=(0205)c3\nLD4=(0206)c4\n";
// The targets' pre-test states: copy mode, sync state, RV access, group mode and state, group.
inline const char* const kTmpIni =
    "[Array02]\n0200=0,4,2,0,0,\n0201=1,4,2,5,34,G3\n0202=1,4,2,5,34,G3\n0203=1,4,2,5,34,G3\n"
    "0204=7,4,2,7,34,G5\n0205=3,4,2,0,0,\n";

inline std::map<std::string, std::string> files(const std::string& atg, const std::string& pattern,
                                                const std::string& tmp) {
    return {{"atg.ini", atg}, {"pattern.ini", pattern}, {"tmp.ini", tmp}};
}

// The arrays at each stage of the cycle.
inline const std::vector<std::string> kProtected = {
    "p1 -> q1 replicate sync sync ro",
    "a1 -> b1 replicate sync semi ro G3",
    "a2 -> b2 replicate sync semi ro G3",
    "a3 -> b3 replicate sync semi ro G3",
    "j1 -> k1 replicate sync jnl ro G5",
    "c1 -> c2 replicate sync sync ro",
    "c2 -> c3 replicate sync bg ro",
    "c3 -> c4 replicate sync sync ro",
    "group G3 Array01 -> Array02 semi replicated",
    "group G5 Array01 -> Array02 jnl replicated jnl jv01 -> jv11",
};
// Test failover and failover alike: the remote pairs separated, their RVs writable.
inline const std::vector<std::string> kSplit = {
    "p1 -> q1 separate separated sync rw",
    "a1 -> b1 separate separated semi rw G3",
    "a2 -> b2 separate separated semi rw G3",
    "a3 -> b3 separate separated semi rw G3",
    "j1 -> k1 separate separated jnl rw G5",
    "c1 -> c2 replicate sync sync ro",
    "c2 -> c3 separate separated bg rw",
    "c3 -> c4 replicate sync sync ro",
    "group G3 Array01 -> Array02 semi separated",
    "group G5 Array01 -> Array02 jnl separated jnl jv01 -> jv11",
};
// Test failover start and failover alike separate the remote pairs, RVs writable.
inline const std::vector<std::string> kTestStartAndFailover = {
    "Vekrc_separate -mv p1 -mvflg ld -rv q1 -rvflg ld -rvacc rw -wait",
    "Vekrc_separate -mv c2 -mvflg ld -rv c3 -rvflg ld -rvacc rw -wait",
    "Vekrc_separate -atg G3 -wait -arrayname Array02",
    "Vekrc_separate -atg G5 -wait -arrayname Array02",
};

// testFailoverStop puts back each saved copy mode and the read-only RVs.
inline const std::vector<std::string> kTestStop = {
    "Vekrc_replicate -mv p1 -mvflg ld -rv q1 -rvflg ld -cpmode sync -rvacc ro -wait",
    "Vekrc_replicate -mv c2 -mvflg ld -rv c3 -rvflg ld -cpmode bg -rvacc ro -wait",
    "Vekrc_replicate -atg G3 -cpmode semi -rvacc ro -wait -arrayname Array02",
    "Vekrc_replicate -atg G5 -cpmode jnl -rvacc ro -wait -arrayname Array02",
};

// prepareReverseReplication of kSources after the failover: the old pairs
// taken apart, the groups emptied and deleted, the cascade's remote pair out.
inline const std::vector<std::string> kPrepareReverseRuns = {
    "Vekrc_pair -unpair -mv p1 -mvflg ld -rv q1 -rvflg ld -force mv",
    "Vekrc_separate -atg G3 -wait -arrayname Array01",
    "Vekrc_separate -atg G3 -wait -arrayname Array01 -force",
    "Vekrc_atg -remove -atg G3 -mv a1 -mvflg ld",
    "Vekrc_pair -unpair -mv a1 -mvflg ld -rv b1 -rvflg ld",
    "Vekrc_atg -remove -atg G3 -mv a2 -mvflg ld",
    "Vekrc_pair -unpair -mv a2 -mvflg ld -rv b2 -rvflg ld",
    "Vekrc_atg -remove -atg G3 -mv a3 -mvflg ld",
    "Vekrc_pair -unpair -mv a3 -mvflg ld -rv b3 -rvflg ld",
    "Vekrc_atg -delete -atg G3 -arrayname Array01",
    "Vekrc_separate -atg G5 -wait -arrayname Array01",
    "Vekrc_separate -atg G5 -wait -arrayname Array01 -force -jnldata all",
    "Vekrc_atg -remove -atg G5 -mv j1 -mvflg ld",
    "Vekrc_pair -unpair -mv j1 -mvflg ld -rv k1 -rvflg ld",
    "Vekrc_atg -removejnl -atg G5 -jbuf -jbv",
    "Vekrc_atg -delete -atg G5 -arrayname Array01",
    "Vekrc_pair -unpair -mv c2 -mvflg ld -rv c3 -rvflg ld",
};
// reverseReplication of kTargets then: new pairs and groups from Array02.
inline const std::vector<std::string> kReverseRuns = {
    "Vekrc_pair -unpair -mv p1 -mvflg ld -rv q1 -rvflg ld -force rv",
    "Vekrc_pair -pair -mv q1 -mvflg ld -rv p1 -rvflg ld",
    "Vekrc_replicate -mv q1 -mvflg ld -rv p1 -rvflg ld -cpmode sync",
    "Vekrc_pair -pair -mv b1 -mvflg ld -rv a1 -rvflg ld",
    "Vekrc_atg -create -atg G3 -arrayname Array02 -linkarrayname Array01",
    "Vekrc_atg -add -atg G3 -mv b1 -mvflg ld -rv a1 -rvflg ld",
    "Vekrc_pair -pair -mv b2 -mvflg ld -rv a2 -rvflg ld",
    "Vekrc_atg -add -atg G3 -mv b2 -mvflg ld -rv a2 -rvflg ld",
    "Vekrc_pair -pair -mv b3 -mvflg ld -rv a3 -rvflg ld",
    "Vekrc_atg -add -atg G3 -mv b3 -mvflg ld -rv a3 -rvflg ld",
    "Vekrc_replicate -atg G3 -cpmode semi",
    "Vekrc_pair -pair -mv k1 -mvflg ld -rv j1 -rvflg ld",
    "Vekrc_atg -create -atg G5 -arrayname Array02 -linkarrayname Array01",
    "Vekrc_atg -addjnl -atg G5 -mvjbv jv11 -rvjbv jv01 -mvjbufcap 2048 -rvjbufcap 1024",
    "Vekrc_atg -add -atg G5 -mv k1 -mvflg ld -rv j1 -rvflg ld",
    "Vekrc_replicate -atg G5 -cpmode jnl",
    "Vekrc_pair -pair -mv c4 -mvflg ld -rv c1 -rvflg ld",
    "Vekrc_replicate -mv c4 -mvflg ld -rv c1 -rvflg ld -cpmode bg",
};

inline std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += "    \"" + l + "\",\n";
    return text;
}

// One line per device of a response: element, identifier, outcome (error
// code, Success, Warnings, "<syncId> <status>", snapshot, a source's target,
// a target's state).
inline void collectAnswers(const testsupport::XmlElement& e, std::vector<std::string>& out) {
    // An array of discoverArrays and its peers, the scenario's SAAs by short names.
    const auto shortSaa = [](const std::string& saa) {
        return saa == SAA1 ? std::string("SAA1") : saa == SAA2 ? std::string("SAA2") : saa;
    };
    if (e.name == "Array" && e.attribute("id")) {
        std::string line = "Array " + shortSaa(*e.attribute("id")) + " peers";
        if (const testsupport::XmlElement* peers = e.child("PeerArrays"))
            for (const testsupport::XmlElement& p : peers->children)
                line += " " + shortSaa(p.attribute("id").value_or("?"));
        out.push_back(line);
        return;
    }
    const bool device = e.name == "SourceDevice" || e.name == "TargetDevice" || e.name == "Device";
    const auto id = e.attribute("key") ? e.attribute("key") : e.attribute("id");
    if (device && id) {
        std::string outcome = "ok";
        if (const testsupport::XmlElement* err = e.child("Error"))
            outcome = err->attribute("code").value_or("?");
        else if (e.child("Success"))
            outcome = "Success";
        else if (e.child("Warnings"))
            outcome = "Warnings";
        else if (const testsupport::XmlElement* sync = e.child("DeviceSync"))
            outcome =
                sync->attribute("id").value_or("") + " " + sync->attribute("status").value_or("?");
        else if (e.child("Snapshot"))
            outcome = "snapshot";
        else if (const testsupport::XmlElement* target = e.child("TargetDevice"))
            outcome = "-> " + target->attribute("key").value_or("?");
        else if (const auto state = e.attribute("state"))
            outcome = *state;
        out.push_back(e.name + " " + *id + " " + outcome);
        return;
    }
    for (const testsupport::XmlElement& c : e.children) collectAnswers(c, out);
}
inline std::vector<std::string> answers(const AdapterRun& r) {
    std::vector<std::string> out;
    if (r.response) collectAnswers(*r.response, out);
    if (out.empty() && r.errorCode() >= 0) out.push_back("Error " + std::to_string(r.errorCode()));
    return out;
}

// The arrays' replication in short: per pair "MV -> RV activity sync copy-control
// RV-access [group]" (then the RV side's record where it differs, or which
// side's record is gone), per AT group its direction, mode, state and journals.
inline std::vector<std::string> replication(const std::string& stateText) {
    veksim::State s;
    std::string error;
    if (!veksim::parseState(stateText, s, error)) return {"state unreadable: " + error};
    const auto side = [](const veksim::PairSide& v) {
        return std::string(veksim::activityName(v.activity)) + " " + veksim::syncStateName(v.sync) +
               " " + veksim::copyControlName(v.copyControl) + " " +
               veksim::rvAccessName(v.rvAccess);
    };
    const double now = veksim::simNow(s);
    // Pair and group states as the arrays answer them now (a running copy's progress applied).
    const auto effective = [&](const veksim::Pair& p, veksim::Side which) {
        veksim::PairSide v = veksim::sideOf(p, which);
        const veksim::EffectivePair e = veksim::effectiveSide(s, p, which, now);
        v.activity = e.activity;
        v.sync = e.sync;
        return v;
    };
    std::vector<std::string> out;
    for (const veksim::Pair& p : s.pairs) {
        std::string line = p.mv + " -> " + p.rv + " ";
        if (p.records == veksim::PairRecords::MvOnly) line += "(rv side gone) ";
        if (p.records == veksim::PairRecords::RvOnly) line += "(mv side gone) ";
        line += side(effective(
            p, p.records == veksim::PairRecords::RvOnly ? veksim::Side::Rv : veksim::Side::Mv));
        if (p.rvSide) line += " | rv side " + side(effective(p, veksim::Side::Rv));
        if (!p.atg.empty()) line += " " + p.atg;
        out.push_back(line);
    }
    for (const veksim::AtGroup& g : s.atgs) {
        std::string line = "group " + g.name + " " + g.array + " -> " + g.linkArray + " " +
                           veksim::atgCopyModeName(g.copyMode) + " " +
                           veksim::atgStateName(veksim::effectiveAtgState(s, g, now));
        if (g.distState)
            line += std::string(" | dist ") + veksim::atgStateName(veksim::effectiveAtgSideState(
                                                  s, g, veksim::Side::Rv, now));
        if (g.hasJournal()) line += " jnl " + g.jbvMv + " -> " + g.jbvRv;
        out.push_back(line);
    }
    return out;
}
inline std::vector<std::string> replication(const AdapterRun& r) { return replication(r.state); }

// The work files that carry state from run to run ("-" when absent).
inline std::map<std::string, std::string> workFiles(const AdapterRun& r) {
    std::map<std::string, std::string> out;
    for (const char* name : {"atg.ini", "pattern.ini", "tmp.ini"}) {
        const auto it = r.workFiles.find(name);
        out[name] = it == r.workFiles.end() ? "-" : it->second;
    }
    return out;
}
inline std::string describe(const std::map<std::string, std::string>& files) {
    std::string text;
    for (const auto& [name, content] : files) text += name + ":\n" + content + "\n";
    return text;
}

// The syncIds a syncOnce response gave its source devices, in device order.
inline std::vector<std::string> syncIdsOf(const AdapterRun& r) {
    std::vector<std::string> out;
    for (int i = 0;; ++i) {
        const auto id = r.value("/Response/SyncOnceResults/SourceDevices/SourceDevice[" +
                                std::to_string(i) + "]/DeviceSync/@id");
        if (!id) break;
        out.push_back(*id);
    }
    return out;
}

// What a run must answer and leave.
struct Outcome {
    int exitCode = 0;
    std::vector<std::string> answers;
    std::vector<std::string> changes;      // change-tool runs, in order
    std::vector<std::string> replication;  // the arrays afterwards
    std::map<std::string, std::string> files;
};

// One step of a cycle. The rerun right after it starts from the state the
// step left; it either answers alike and changes nothing (rerun empty), or
// has the outcome given.
struct Step {
    std::string what;
    std::string site;
    std::string command;
    std::function<std::string()> request;  // built when the step runs
    Outcome outcome;
    std::optional<Outcome> rerun;
    std::function<void()> before;  // a change of the arrays before each of the two runs
    std::function<void(const AdapterRun&)> after;  // after the first run
    std::function<void()> done;                    // after the rerun
};

class CycleTest : public e2e::AdapterTest {
protected:
    std::deque<Step> steps;  // a deque: the step that add() returns stays where it is
    // Appends a step; its outcome and hooks are set on the result.
    Step& add(const std::string& what, const std::string& site, const std::string& command,
              std::function<std::string()> request = {}) {
        Step s;
        s.what = what;
        s.site = site;
        s.command = command;
        s.request = std::move(request);
        steps.push_back(std::move(s));
        return steps.back();
    }
    void SetUp() override {
        e2e::AdapterTest::SetUp();
        useScenario("cycle");
    }
    // Every running copy ends: the simulator's clock moves far on.
    void finishCopies() {
        editState([](veksim::State& s) {
            s.settings["clock_offset"] = std::to_string(s.clockOffset() + 100000000.0);
        });
    }
    // Only the library of the array's own site reaches its volumes (the other
    // site's answers 'T'), or (own false) every site's library again.
    void reachOwnSiteOnly(const std::string& array, bool own) {
        editState([&](veksim::State& s) {
            for (veksim::Array& a : s.arrays)
                if (a.name == array) a.reach = own ? "site" : "";
        });
    }

    AdapterRun runStep(const Step& s) {
        if (s.before) s.before();
        site = s.site;
        return runCommand(s.command, s.request ? s.request() : "");
    }
    static void expectOutcome(const AdapterRun& r, const Outcome& o) {
        EXPECT_EQ(r.exitCode, o.exitCode) << r.responseText << r.out;
        EXPECT_EQ(answers(r), o.answers) << joined(answers(r));
        EXPECT_EQ(r.changeRuns(), o.changes) << joined(r.changeRuns());
        EXPECT_EQ(replication(r), o.replication) << joined(replication(r));
        EXPECT_EQ(workFiles(r), o.files) << describe(workFiles(r));
    }
    // Runs each step twice.
    void runCycle() {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            const AdapterRun first = runStep(s);
            expectOutcome(first, s.outcome);
            if (s.after) s.after(first);

            SCOPED_TRACE("rerun");
            const AdapterRun again = runStep(s);
            if (s.rerun) {
                expectOutcome(again, *s.rerun);
            } else {
                EXPECT_EQ(again.exitCode, first.exitCode) << again.responseText;
                EXPECT_EQ(answers(again), answers(first)) << joined(answers(again));
                EXPECT_EQ(again.changeRuns(), std::vector<std::string>{})
                    << joined(again.changeRuns());
                EXPECT_EQ(replication(again), replication(first)) << joined(replication(again));
                EXPECT_EQ(workFiles(again), workFiles(first)) << describe(workFiles(again));
            }
            if (s.done) s.done();
        }
    }
};

}  // namespace cycle
