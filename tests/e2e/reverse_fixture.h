// Shared fixture of the reverse commands' end-to-end tests: Array01 (site
// primary) replicating to Array02 (site recovery) in patterns 1, 2, 3 and 5,
// the runs of each site, and readers of what a run left.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "e2e.h"
#include "model/state.h"
#include "requests.h"

namespace revtest {

using e2e::AdapterRun;
using e2e::readText;

using e2e::SAA1;
using e2e::SAA2;

// Array01 (site primary) replicates to Array02 (site recovery):
//   p1 -> q1                 pattern 1
//   a1..a3 -> b1..b3 in G3   pattern 3 (three pairs)
//   j1 -> k1 in G5           pattern 5 (journal jv01 / jv11)
//   c1 > c2 => c3 > c4       pattern 2 (local, remote, local)
inline const char* const kCycleState = R"(veksim-state 1
setting default_site=primary
array name=Array01 saa=02000000000000000000004C3A1B2C3D4E5F60000000000000000001 serial=0000000123456701 product=M310 wwn=2000004C3A1B2C01 vendor=VEKSTOR site=primary
array name=Array02 saa=02000000000000000000004C3A1B2C3D4E5F60000000000000000002 serial=0000000123456702 product=M310 wwn=2000004C3A1B2C02 vendor=VEKSTOR site=recovery
link a=Array01 b=Array02
ld array=Array01 ldn=0100 name=p1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0101 name=a1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0102 name=a2 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0103 name=a3 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0104 name=j1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0105 name=c1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0106 name=c2 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=01f0 name=jv01 os=LX capacity="1.0 GB" pd=SSD attr=JV
ld array=Array02 ldn=0200 name=q1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0201 name=b1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0202 name=b2 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0203 name=b3 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0204 name=k1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0205 name=c3 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0206 name=c4 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=02f1 name=jv11 os=LX capacity="1.0 GB" pd=SSD attr=JV
pair mv=p1 rv=q1 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-05-01T10:20:30
pair mv=a1 rv=b1 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=2024-05-01T10:20:31 atg=G3
pair mv=a2 rv=b2 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=2024-05-01T10:20:32 atg=G3
pair mv=a3 rv=b3 activity=replicate sync=sync cc=semi rvacc=ro diff=0 pit=2024-05-01T10:20:33 atg=G3
pair mv=j1 rv=k1 activity=replicate sync=sync cc=jnl rvacc=ro diff=0 pit=2024-05-01T10:20:34 atg=G5
pair mv=c1 rv=c2 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-05-01T10:20:35
pair mv=c2 rv=c3 activity=replicate sync=sync cc=bg rvacc=ro diff=0 pit=2024-05-01T10:20:36
pair mv=c3 rv=c4 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-05-01T10:20:37
atg name=G3 array=Array01 link=Array02 mode=semi state=replicated
atg name=G5 array=Array01 link=Array02 mode=jnl state=replicated jbv_mv=jv01 jbuf_mv=1048576 jbv_rv=jv11 jbuf_rv=2097152
)";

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

// <list><item attr="id"/>...</list>
inline std::string keys(const char* list, const char* item, const char* attr,
                        const std::vector<std::string>& ids) {
    return requests::deviceList(list, item, attr, ids);
}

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
