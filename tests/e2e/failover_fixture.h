// Shared fixture of the split-failover end-to-end tests: a recovery array
// (Array02, this run's site) holding the replicas of Array01, with plain
// pairs in every state, AT groups, cascades and the host access that the
// responses report.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e.h"
#include "requests.h"

namespace fotest {

using e2e::SAA1;
using e2e::SAA2;

// Targets on Array02 (LDN, name) and what they are:
//   (0010)r1  m1 -> r1 replicated, read-only          (0011)r2  m2 -> r2 separated, read-only
//   (0012)r3  m3 -> r3 separated, read-write          (0013)r4  m4 -> r4 still synchronising
//   (0014)r5, (0015)r6  group G1 (sync, replicated)   (0016)r7  journal group GJ (replicated)
//   (0017)r8  m8 -> r8 replicated, copy mode jnl      (0020)c3  pattern 2 c1 > c2 > c3 > c4
//   (0030)e3  pattern 4 e1 > e2 > e3 > e4, e1 > eext  (0040)mv9 an MV only (mv9 -> rv9 on Array01)
inline const char* const BASE_STATE = R"(veksim-state 1
setting default_site=primary
array name=Array01 saa=02000000000000000000005E00532C3D4E5F60000000000000000001 serial=0000000123456701 product=E100 wwn=2000005E00532C01 vendor=VEKSTOR site=primary
array name=Array02 saa=02000000000000000000005E00532C3D4E5F60000000000000000002 serial=0000000123456702 product=E100 wwn=2000005E00532C02 vendor=VEKSTOR site=recovery
link a=Array01 b=Array02
ld array=Array01 ldn=0000 name=m1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0001 name=m2 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0002 name=m3 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0003 name=m4 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0004 name=m5 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0005 name=m6 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0006 name=m7 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0007 name=m8 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0008 name=rv9 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0020 name=c1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0021 name=c2 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0030 name=e1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0031 name=eext os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=0032 name=e2 os=LX capacity="10.0 GB" pd=SAS
ld array=Array01 ldn=00f0 name=jv01 os=LX capacity="1.0 GB" pd=SSD attr=JV
ld array=Array02 ldn=0010 name=r1 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0011 name=r2 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0012 name=r3 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0013 name=r4 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0014 name=r5 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0015 name=r6 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0016 name=r7 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0017 name=r8 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0020 name=c3 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0021 name=c4 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0030 name=e3 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0031 name=e4 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=0040 name=mv9 os=LX capacity="10.0 GB" pd=SAS
ld array=Array02 ldn=00f1 name=jv11 os=LX capacity="1.0 GB" pd=SSD attr=JV
pair mv=m1 rv=r1 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-05-01T10:20:30
pair mv=m2 rv=r2 activity=separate sync=separated cc=sync rvacc=ro diff=0 pit=2024-05-01T10:20:31
pair mv=m3 rv=r3 activity=separate sync=separated cc=sync rvacc=rw diff=0 pit=2024-05-01T10:20:32
pair mv=m4 rv=r4 activity=replicate sync=syncing cc=sync rvacc=ro diff=1000000 pit=none rate=0.000001 since=0
pair mv=m5 rv=r5 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-05-01T10:20:34 atg=G1
pair mv=m6 rv=r6 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-05-01T10:20:35 atg=G1
pair mv=m7 rv=r7 activity=replicate sync=sync cc=jnl rvacc=ro diff=0 pit=2024-05-01T10:20:36 atg=GJ
pair mv=m8 rv=r8 activity=replicate sync=sync cc=jnl rvacc=ro diff=0 pit=2024-05-01T10:20:37
pair mv=mv9 rv=rv9 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-05-01T10:20:38
pair mv=c1 rv=c2 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-05-01T10:20:40
pair mv=c2 rv=c3 activity=replicate sync=sync cc=bg rvacc=ro diff=0 pit=2024-05-01T10:20:41
pair mv=c3 rv=c4 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-05-01T10:20:42
pair mv=e1 rv=eext activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-05-01T10:20:43
pair mv=e1 rv=e2 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-05-01T10:20:44
pair mv=e2 rv=e3 activity=replicate sync=sync cc=bg rvacc=ro diff=0 pit=2024-05-01T10:20:45
pair mv=e3 rv=e4 activity=replicate sync=sync cc=sync rvacc=ro diff=0 pit=2024-05-01T10:20:46
atg name=G1 array=Array01 link=Array02 mode=sync state=replicated
atg name=GJ array=Array01 link=Array02 mode=jnl state=replicated jbv_mv=jv01 jbuf_mv=1048576 jbv_rv=jv11 jbuf_rv=1048576
ldset array=Array02 platform=LX name=fc01 type=fc path=1000-0000-0000-0001 lun=0000:0010 lun=0001:0014
ldset array=Array02 platform=WN name=is01 type=iscsi target=iqn.2001-03.jp.vek:array02.is01 path=iqn.1998-01.com.host:node1 lun=000a:0010
director array=Array02 no=00 type="Host Director" state=ready
port array=Array02 director=00 no=00 type=host wwpn=2100000000000002
)";

// The progress lines of a run without their time prefix, chap names as "<chap>".
inline std::vector<std::string> progress(const e2e::AdapterRun& r) {
    static const std::regex chap("chapName \\[[a-z]{6}\\]");
    std::vector<std::string> lines = r.progressLines();
    for (std::string& line : lines) line = std::regex_replace(line, chap, "chapName [<chap>]");
    return lines;
}

// A field ("rvacc", "sync", "activity", "cc", "pit") of the pair whose RV is
// rv as the RV's array keeps it: its own record ("rv_<field>") when the two
// sides' records differ; "" when absent.
inline std::string pairField(const std::string& state, const std::string& rv,
                             const std::string& field) {
    for (const e2e::StateRecord& pair : e2e::stateRecords(state, "pair")) {
        if (pair.field("rv") != rv) continue;
        const std::string own = pair.field("rv_" + field);
        return own.empty() ? pair.field(field) : own;
    }
    return "";
}
// A field of the AT group named name; "" when absent.
inline std::string atgField(const std::string& state, const std::string& name,
                            const std::string& field) {
    for (const e2e::StateRecord& group : e2e::stateRecords(state, "atg"))
        if (group.field("name") == name) return group.field(field);
    return "";
}

// The answer of device i: "ok", the error code, or "<none>".
inline std::string answerOf(const e2e::AdapterRun& r, const std::string& root, int i) {
    const std::string device = root + "/TargetDevices/TargetDevice[" + std::to_string(i) + "]";
    if (const auto code = r.value(device + "/Error/@code")) return *code;
    if (r.value(device + "/@key")) return "ok";
    return "<none>";
}

// The value of one key of an INI text's section; "<absent>" when missing.
inline std::string iniValue(const std::string& text, const std::string& section,
                            const std::string& key) {
    bool in = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line[0] == '[') {
            in = line == "[" + section + "]";
            continue;
        }
        if (in && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "<absent>";
}

// Progress lines after the command banner ("Receving ...").
inline std::vector<std::string> commandLines(const e2e::AdapterRun& r) {
    std::vector<std::string> all = progress(r);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].rfind("Receving ", 0) == 0) return {all.begin() + long(i) + 1, all.end()};
    return {};
}

// One edit of the base state: a text replaced (old must occur) or lines appended.
struct StateEdit {
    std::string from;  // empty: append to
    std::string to;
};
// The state text with one more line at its end.
inline std::string withLine(std::string state, const std::string& line) {
    if (!state.empty() && state.back() != '\n') state += '\n';
    return state + line + "\n";
}
inline std::string editedState(const std::vector<StateEdit>& edits) {
    std::string s = BASE_STATE;
    for (const StateEdit& e : edits) {
        if (e.from.empty()) {
            s += e.to + "\n";
            continue;
        }
        const std::size_t at = s.find(e.from);
        EXPECT_NE(at, std::string::npos) << e.from;
        if (at != std::string::npos) s.replace(at, e.from.size(), e.to);
    }
    return s;
}

class FailoverTest : public e2e::AdapterTest {
protected:
    void SetUp() override {
        e2e::AdapterTest::SetUp();
        site = "recovery";
        writeState(BASE_STATE);
    }
    e2e::AdapterRun start(const std::vector<std::string>& keys, const std::string& arrayId = SAA2) {
        return runCommand("testFailoverStart", requests::testFailoverStart(arrayId, keys));
    }
    e2e::AdapterRun stop(const std::vector<std::string>& keys, const std::string& arrayId = SAA2) {
        return runCommand("testFailoverStop", requests::testFailoverStop(arrayId, keys));
    }
    e2e::AdapterRun failover(const std::vector<std::string>& keys,
                             const std::string& arrayId = SAA2) {
        return runCommand("failover", requests::failover(arrayId, keys));
    }
};

}  // namespace fotest
