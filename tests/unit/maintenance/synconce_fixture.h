// Fixture of the syncOnce / querySyncStatus in-process tests: the frame's
// documents, the in-process replication library, a clock that the recorded
// waits move on, and helpers for chains and expected command lines. Each test
// installs its own strict fake tool runner.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "failover/frame_fixture.h"
#include "maintenance/SyncOnce.h"
#include "platform/clock.h"
#include "storage/storage_fixture.h"
#include "xmltest.h"

namespace synctest {

using testsupport::Argv;

// Expected argv for a pair replicate with a copy mode. The strict runner matches argv exactly, so
// this form with "-cpmode" and replicate() below without it are told apart.
inline Argv replicateWithMode(const std::string& mv, const std::string& rv,
                              const std::string& mode) {
    return {"Vekrc_replicate", "-mv", mv,        "-mvflg", "ld",      "-rv",    rv,
            "-rvflg",          "ld",  "-cpmode", mode,     "-iopath", "manager"};
}
inline Argv replicate(const std::string& mv, const std::string& rv) {
    return {"Vekrc_replicate", "-mv", mv,        "-mvflg", "ld", "-rv", rv,
            "-rvflg",          "ld",  "-iopath", "manager"};
}
// The group form names the ATgroup in place of the MV/RV pair and always carries a copy mode.
inline Argv groupReplicate(const std::string& atg, const std::string& mode) {
    return {"Vekrc_replicate", "-atg", atg, "-cpmode", mode, "-iopath", "manager"};
}
inline Argv separateWait(const std::string& mv, const std::string& rv) {
    return {"Vekrc_separate", "-mv", mv,      "-mvflg",  "ld",     "-rv", rv,
            "-rvflg",         "ld",  "-wait", "-iopath", "manager"};
}
// The flag goes after "-rvflg ld" and before "-iopath manager"; the rest matches the other pair
// commands.
inline Argv change(const std::string& mv, const std::string& rv, const std::string& flag) {
    return {"Vekrc_change", "-mv", mv,   "-mvflg",  "ld",     "-rv", rv,
            "-rvflg",       "ld",  flag, "-iopath", "manager"};
}
inline Argv capacityQuery(const std::string& array, const std::string& ld) {
    return {"Vekrc_ldlist", "-de", array, ld, "-iopath", "manager"};
}
inline Argv journalQuery(const std::string& atg, const std::string& array) {
    return {"Vekrc_query", "-atg", atg, "-arrayname", array, "-iopath", "manager"};
}
// "Vekrc_ldlist -de <array> <ld>": the LD's row with its capacity text.
inline std::string capacityOutput(const std::string& array, const std::string& ld,
                                  const std::string& capacity) {
    using storagefake::pad;
    // Builds a header, a dash rule, the bracketed array name and one padded row. LDN "0010", OS
    // type "LX", attribute "MV" and PD type "SAS" are fixed; only array, ld and capacity vary.
    return "[Disk Array Name]\n" + pad("LDN", 6) + pad("OS Type", 9) + pad("LD Name", 26) +
           pad("Attribute", 11) + pad("Capacity", 12) + "PD Type\n" +
           "----  -------  ------------------------  ---------  ----------  -------\n" + "[" +
           array + "]\n" + pad("0010", 6) + pad("LX", 9) + pad(ld, 26) + pad("MV", 11) +
           pad(capacity, 12) + "SAS\n";
}

// LD1 with a chain of the given names (LD2 [, LD3, LD4]).
inline LDInfo chain(int pattern, const std::vector<std::string>& names, const std::string& atg = "",
                    const std::string& array = "Array01") {
    // Only LD1 gets the LDN, pattern and ATG name. Each later name becomes a new RVInfo hung below
    // the previous one, so {"a","b","c"} gives a -> b -> c. An empty list gives an LD1 with an
    // empty name and no RVInfo.
    LDInfo ld1;
    ld1.LDN = "0010";
    ld1.LDName = names.empty() ? "" : names[0];
    ld1.ArrayName = array;
    ld1.PatternType = pattern;
    ld1.ATGName = atg;
    // last always points at the deepest node so far, and each new node is owned by its parent's
    // RVInfo.
    LDInfo* last = &ld1;
    for (std::size_t i = 1; i < names.size(); ++i) {
        last->RVInfo = std::make_unique<LDInfo>();
        last = last->RVInfo.get();
        last->LDName = names[i];
        // Only the second LD copies the array name, and only for patterns 2 and 4; with pattern 1
        // or 3 it stays empty, as do the names of any later LDs.
        if (i == 1 && (pattern == 2 || pattern == 4)) last->ArrayName = array;
    }
    return ld1;
}

// Each test installs its own fake runner. The library, recorded waits and clock here are fresh per
// test.
class SyncTest : public frametest::FrameTest {
protected:
    storagefake::FakeLibrary lib;
    std::vector<int> waits;
    // Seconds on the fake calendar clock. Each sleep adds ms / 1000 by integer division, so a
    // 10000 ms wait moves it by 10 and a 500 ms wait by nothing.
    long long now = 1700000000;
    // Runs after the wait is recorded and the clock moved, so a test can change the library's
    // state between polls.
    std::function<void()> onSleep;  // after the clock moved on

    void SetUp() override {
        frametest::FrameTest::SetUp();
        // The library becomes current before the fake mirror entry points are installed. TearDown
        // undoes both in reverse order.
        storagefake::current() = &lib;
        MirrorApi api;
        api.set_options = storagefake::fakeSetOptions;
        api.queryEx = storagefake::fakeQueryEx;
        api.sense = storagefake::fakeSense;
        api.atgsense = storagefake::fakeAtgsense;
        setMirrorApi(api);
        // Sleeps return at once. Only the recorded ms and the moved clock show that a wait
        // happened.
        platform::setSleepFunction([this](int ms) {
            waits.push_back(ms);
            now += ms / 1000;
            if (onSleep) onSleep();
        });
        platform::setCalendarTimeFunction([this] { return now; });
        // Cleared in both SetUp and TearDown, so no test starts with an array name left by
        // another.
        g_currentArrayName.clear();
    }
    void TearDown() override {
        // Passing nullptr restores the real sleep and clock, and an empty MirrorApi removes the
        // fakes before the base fixture tears down.
        platform::setSleepFunction(nullptr);
        platform::setCalendarTimeFunction(nullptr);
        setMirrorApi(MirrorApi{});
        storagefake::current() = nullptr;
        g_currentArrayName.clear();
        frametest::FrameTest::TearDown();
    }
    // Wraps the given text in <Config>; use configure(features("...")) for a Features element.
    void configure(const std::string& inner) {
        ASSERT_TRUE(config.LoadXML("<Config>" + inner + "</Config>"));
    }
    // The <Features> part of a configuration.
    static std::string features(const std::string& inner) {
        return "<AdapterCapabilities><Features>" + inner + "</Features></AdapterCapabilities>";
    }
    std::optional<testsupport::XmlElement> response() const {
        return testsupport::parseXml(output.GetXML());
    }
};

}  // namespace synctest
