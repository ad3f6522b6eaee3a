// The state's text form: round trip, quoting, and refusals that name the line.
#include <gtest/gtest.h>

#include "model/state_io.h"
#include "sim_fixture.h"

namespace {

using veksim::State;

// Fills every record kind with awkward values: names with spaces, a quote inside a value, a
// leading space, an LD number above 0xffff, a date with year 999 and month 13, and fault text with
// newline, tab and quotes. The second serialisation must equal the first text exactly.
TEST(StateFormat, RoundTripKeepsEveryRecord) {
    State s;
    s.settings["vekdrd_version"] = "Vekdrd Version 9.3.0";
    s.arrays.push_back({"Array 01", "AB", "1", "E100", "W", "V\"x", "wait", " recovery", "ready",
                        "primary", "site"});
    s.arrays.push_back(
        {"Array02", "CD", "2", "E100", "W2", "V", "running", "", "ready", "recovery", ""});
    s.links.push_back({"Array 01", "Array02"});
    s.lds.push_back({"Array 01", 0xab, "vol01", "LX", "1.5 GB", "SAS", ""});
    s.lds.push_back({"Array02", 0x10000, "vol11", "WN", "2 TB", "SSD", "JV"});
    veksim::Pair p;
    p.mv = "vol01";
    p.rv = "vol11";
    p.activity = veksim::Activity::Separate;
    p.sync = veksim::SyncState::SepFault;
    p.copyControl = veksim::CopyControl::Journal;
    p.rvAccess = veksim::RvAccess::ReadWrite;
    p.diff = 5000000;
    p.diffUnit = 1;
    // Read back as set, year 999 and month 13, so impossible dates survive unchecked.
    p.pointInTime = {true, 999, 13, 1, 2, 3, 4};
    p.slot = 2;
    p.rate = 12.5;
    p.since = 1700000000.25;
    p.atg = "G1";
    s.pairs.push_back(p);
    veksim::AtGroup g;
    g.name = "G1";
    g.array = "Array 01";
    g.linkArray = "Array02";
    g.copyMode = veksim::AtgCopyMode::Journal;
    g.state = veksim::AtgState::SepFaultRecovering;
    g.jbvMv = "-";
    s.atgs.push_back(g);
    veksim::LdSet l;
    l.array = "Array02";
    l.name = "set 1";
    l.iscsi = true;
    l.multiTarget = true;
    l.target = "iqn.2001-01.com.example:t";
    l.paths = {"iqn.a", "iqn.b"};
    l.luns = {{0x10, 0xab}, {0, 0x10000}};
    s.ldsets.push_back(l);
    s.directors.push_back({"Array02", "00", "Host Director", "ready"});
    s.ports.push_back({"Array02", "00", "01", "host", "2100000000000001", "p1"});
    veksim::ToolFault f;
    f.tool = "Vekview";
    f.args = {"-d", "Array 01"};
    f.mode = veksim::ToolFault::Mode::Output;
    f.exitStatus = 0;
    f.text = "a\nb\t\"c\"";
    f.count = 3;
    s.toolFaults.push_back(f);
    veksim::ToolFault hang;
    hang.tool = "*";
    hang.mode = veksim::ToolFault::Mode::Hang;
    hang.count = 1;
    hang.after = 4;
    s.toolFaults.push_back(hang);
    // The final 2 is the fault's after count, which the last check reads back.
    s.libFaults.push_back({"Vekrc_queryEx", "vol01", "rv", 2, 0x54, 0, 1, 2});
    s.generation = 9;

    const std::string text = veksim::serializeState(s);
    State back;
    std::string err;
    ASSERT_TRUE(veksim::parseState(text, back, err)) << err << "\n" << text;
    // Comparing serialised texts covers every field at once. The field checks below pin the values
    // that quoting, hex or ranges could most easily alter.
    EXPECT_EQ(veksim::serializeState(back), text);
    EXPECT_EQ(back.generation, 9u);
    EXPECT_EQ(back.arrays[0].monitoringCont, " recovery");
    EXPECT_EQ(back.arrays[0].vendor, "V\"x");
    EXPECT_EQ(back.lds[1].ldn, 0x10000u);
    EXPECT_EQ(back.pairs[0].pointInTime.year, 999);
    EXPECT_EQ(back.pairs[0].pointInTime.month, 13);
    EXPECT_EQ(back.pairs[0].diffUnit, 1);
    EXPECT_EQ(back.ldsets[0].luns[1].ldn, 0x10000u);
    EXPECT_EQ(back.toolFaults[0].text, "a\nb\t\"c\"");
    EXPECT_EQ(back.toolFaults[0].args, (std::vector<std::string>{"-d", "Array 01"}));
    ASSERT_EQ(back.toolFaults.size(), 2u);
    EXPECT_EQ(back.toolFaults[1].tool, "*");
    EXPECT_EQ(back.toolFaults[1].mode, veksim::ToolFault::Mode::Hang);
    EXPECT_EQ(back.toolFaults[1].after, 4);
    EXPECT_EQ(back.toolFaults[1].count, 1);
    EXPECT_EQ(back.libFaults[0].after, 2);
}

// "skip" is the library fault's older name for "after"; files that use it read the same.
TEST(StateFormat, LibraryFaultSkipReadsAsAfter) {
    State s;
    std::string err;
    // The record uses skip=1 and no after key, yet after reads as 1.
    ASSERT_TRUE(veksim::parseState(
        "veksim-state 1\nlibfault call=Vekrc_queryEx name=v role=rv ret=-1 code=0x54 skip=1\n", s,
        err))
        << err;
    ASSERT_EQ(s.libFaults.size(), 1u);
    EXPECT_EQ(s.libFaults[0].after, 1);
}

struct BadText {
    const char* text;
    const char* message;
};

const BadText kBadTexts[] = {
    {"", "empty state file"},
    {"something else\n", "not a simulator state"},
    {"veksim-state\n", "version (none) is not supported"},
    {"veksim-state 1\nbogus a=1\n", "line 2: unknown record kind"},
    {"veksim-state 1\narray name=A colour=red\n", "line 2: unknown key colour"},
    {"veksim-state 1\narray name=\"A\n", "line 2: unterminated"},
    {"veksim-state 1\narray name=A\nld array=A ldn=xyz name=v\n",
     "line 3: bad value \"xyz\" for ldn"},
    {"veksim-state 1\narray name=A\nld array=A ldn=1 name=v\npair mv=v rv=w\n", "unknown RV w"},
    {"veksim-state 1\narray name=A\nld array=A ldn=1 name=v\nld array=A ldn=2 name=v\n",
     "used twice"},
    {"veksim-state 1\narray name=A\nld array=B ldn=1 name=v\n", "unknown array B"},
    {"veksim-state 1\narray name=A\nld array=A ldn=1 name=v\nld array=A ldn=2 name=w\npair mv=v "
     "rv=w sync=dancing\n",
     "bad value \"dancing\" for sync"},
    {"veksim-state 1\narray name=A reach=sometimes\n", "reach must be"},
    {"veksim-state 1\narray name=A\narray name=B\nld array=A ldn=1 name=v\nld array=B ldn=2 "
     "name=w\n"
     "pair mv=v rv=w gone=mv rv_activity=separate\n",
     "line 6: rv_ keys need both sides' records"},
    {"veksim-state 1\narray name=A\narray name=B\nld array=A ldn=1 name=v\nld array=B ldn=2 "
     "name=w\n"
     "pair mv=v rv=w gone=both\n",
     "bad value \"both\" for gone"},
    {"veksim-state 1\narray name=A\nld array=A ldn=1 name=v\nld array=A ldn=2 name=w\npair mv=v "
     "rv=w gone=rv\n",
     "within one array keeps one record"},
    {"veksim-state 1\narray name=A\narray name=B\nld array=A ldn=1 name=v\nld array=B ldn=2 "
     "name=w\n"
     "pair mv=v rv=w rv_unit=300\n",
     "unit out of range"},
    {"veksim-state 1\nfault tool=Vekdrd mode=sleep\n", "bad value \"sleep\" for mode"},
    {"veksim-state 1\nfault tool=Vekdrd after=-1\n", "bad value \"-1\" for after"},
    {"veksim-state 1\nlibfault call=Vekrc_sense after=x\n", "bad value \"x\" for after"},
};

TEST(StateFormat, RefusesBadTextsNamingTheProblem) {
    for (const auto& c : kBadTexts) {
        State s;
        std::string err;
        // Each text gets a fresh State and a fresh error string, so no message carries over
        // between cases.
        EXPECT_FALSE(veksim::parseState(c.text, s, err)) << c.text;
        EXPECT_NE(err.find(c.message), std::string::npos)
            << "text: " << c.text << "\nerror: " << err;
    }
}

TEST(StateFormat, ValuesByNameOrNumberAndEachValueSetApart) {
    State s;
    std::string err;
    // Values can be given by name or by number, including hex: activity=64 reads as Separate,
    // sync=2 as SepCancel, cc=bg as 3, rvacc=4 as NoAccess, and state=0x10 as Separated.
    ASSERT_TRUE(veksim::parseState(
        "veksim-state 1\narray name=A\nld array=A ldn=1 name=v\nld array=A ldn=2 name=w\n"
        "pair mv=v rv=w activity=64 sync=2 cc=bg rvacc=4\n"
        "atg name=G array=A link=A mode=sync state=0x10\n",
        s, err))
        << err;
    EXPECT_EQ(s.pairs[0].activity, veksim::Activity::Separate);
    EXPECT_EQ(s.pairs[0].sync, veksim::SyncState::SepCancel);
    EXPECT_EQ(uint8_t(s.pairs[0].copyControl), 3);
    EXPECT_EQ(s.pairs[0].rvAccess, veksim::RvAccess::NoAccess);
    // "sync" is 0 as a pair's copy-control state and 4 as a group's copy mode.
    EXPECT_EQ(uint8_t(*veksim::parseCopyControl("sync")), 0);
    EXPECT_EQ(uint8_t(*veksim::parseAtgCopyMode("sync")), 4);
    EXPECT_EQ(s.atgs[0].state, veksim::AtgState::Separated);
}

// Optional keys carry a side that differs or is gone; without them both sides are alike.
TEST(StateFormat, SideRecordsRoundTripAndDefaultToAlike) {
    // The generation is carried on the header line, and ldn values keep their leading zeros in
    // this text.
    const std::string head =
        "veksim-state 1 generation=4\n"
        "array name=A saa=AA serial=1 product=P wwn=W vendor=V monitoring=running\n"
        "array name=B saa=BB serial=2 product=P wwn=W vendor=V monitoring=running\n"
        "ld array=A ldn=0001 name=v1 os=LX capacity=\"10.0 GB\" pd=SAS\n"
        "ld array=B ldn=0002 name=w1 os=LX capacity=\"10.0 GB\" pd=SAS\n"
        "ld array=A ldn=0003 name=v2 os=LX capacity=\"10.0 GB\" pd=SAS\n"
        "ld array=B ldn=0004 name=w2 os=LX capacity=\"10.0 GB\" pd=SAS\n";
    // The first pair's RV side differs in five rv_ keys. The second pair has gone=mv, so only its
    // RV side's record remains.
    const std::string text =
        head +
        "pair mv=v1 rv=w1 activity=replicate sync=sync cc=sync rvacc=ro diff=0 "
        "pit=2024-05-01T10:20:30 atg=G "
        "rv_activity=separate rv_sync=separated rv_rvacc=rw rv_diff=7 rv_pit=2024-06-01T00:00:00\n"
        "pair mv=v2 rv=w2 activity=separate sync=separated cc=sync rvacc=rw diff=3 pit=none "
        "gone=mv\n"
        "atg name=G array=A link=B mode=sync state=replicated dist_state=separated\n";
    State s;
    std::string err;
    ASSERT_TRUE(veksim::parseState(text, s, err)) << err;
    EXPECT_EQ(veksim::serializeState(s), text);
    const veksim::Pair& a = s.pairs[0];
    ASSERT_TRUE(a.rvSide.has_value());
    EXPECT_EQ(veksim::sideOf(a, veksim::Side::Mv).activity, veksim::Activity::Replicate);
    EXPECT_EQ(veksim::sideOf(a, veksim::Side::Rv).activity, veksim::Activity::Separate);
    // Keys without an rv_ counterpart fall back to the MV side's value.
    EXPECT_EQ(veksim::sideOf(a, veksim::Side::Rv).copyControl,
              veksim::CopyControl::Sync);  // not given: the MV's
    EXPECT_EQ(veksim::sideOf(a, veksim::Side::Rv).diff, 7u);
    EXPECT_EQ(veksim::sideOf(a, veksim::Side::Rv).pointInTime.month, 6);
    EXPECT_EQ(s.pairs[1].records, veksim::PairRecords::RvOnly);
    EXPECT_FALSE(veksim::hasSide(s.pairs[1], veksim::Side::Mv));
    EXPECT_EQ(s.atgs[0].sideState(veksim::Side::Mv), veksim::AtgState::Replicated);
    EXPECT_EQ(s.atgs[0].sideState(veksim::Side::Rv), veksim::AtgState::Separated);

    // rv_ keys equal to the MV side's values leave one shared record.
    State alike;
    // Neither side states activity or access, so the rv_ values equal the MV side's defaults and
    // no separate RV record is kept.
    ASSERT_TRUE(veksim::parseState(head + "pair mv=v1 rv=w1 rv_activity=replicate rv_rvacc=ro\n",
                                   alike, err))
        << err;
    EXPECT_FALSE(alike.pairs[0].rvSide.has_value());
    EXPECT_EQ(alike.pairs[0].records, veksim::PairRecords::Both);
    // A shared record writes no rv_ keys at all, so alike pairs round-trip to the short form.
    EXPECT_EQ(veksim::serializeState(alike).find("rv_"), std::string::npos);
}

TEST(StateFormat, ReadyMadeScenariosAreValid) {
    // Each ready-made scenario must exist and parse, since the fixture and the rule tests load
    // them.
    for (const char* name : {"basic", "inventory", "topologies"}) {
        const std::string text = simtest::scenarioText(name);
        ASSERT_FALSE(text.empty()) << name;
        State s;
        std::string err;
        EXPECT_TRUE(veksim::parseState(text, s, err)) << name << ": " << err;
    }
}

}  // namespace
