/*
 * Generates a two-array failover scenario as a State: array A on site primary and array B on site
 * recovery, with one MV/RV pair per target. It also returns the request keys of the RVs in the
 * same order. The first half of the pairs stand alone; the second half are grouped into AT groups,
 * some with journal volumes on both arrays. Array B then gets LD sets presenting the RVs in turn,
 * one director and two host ports. Everything is derived from loop indexes, so the same options
 * give the same state.
 */
#include "model/failover_generate.h"

#include <cstdarg>
#include <cstdio>

namespace veksim {

namespace {

// Formats into a 96-byte buffer; longer results are cut to 95 characters.
__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
    char buf[96];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// Day cycles through 1-28, hour through 0-23 and minute through 0-59, while second advances once
// every 60 values of k. Example: k = 61 gives day 6, hour 13, minute 1, second 1.
PointInTime timeOf(int k) {
    PointInTime t;
    t.set = true;
    t.year = 2024;
    t.month = 6;
    t.day = 1 + k % 28;
    t.hour = k % 24;
    t.minute = k % 60;
    t.second = (k / 60) % 60;
    return t;
}

}  // namespace

std::string foArraySaa(int index) {
    // The index is offset by 0xF0 before formatting, unlike genArraySaa, which uses index + 1.
    return format("02000000000000000000005E00532C3D4E5F60000000000000%06X", 0xF0 + index);
}

State generateFailoverScenario(const FailoverScenarioOptions& o, std::vector<std::string>& keys) {
    State s;
    keys.clear();
    s.settings["default_site"] = "primary";
    for (int i = 0; i < 2; ++i) {
        Array a;
        a.name = i == 0 ? FO_ARRAY_A : FO_ARRAY_B;
        a.saa = foArraySaa(i);
        a.serial = format("00000009876543%02d", i + 1);
        a.product = "E100";
        a.wwn = format("2000005E00532D%02d", i + 1);
        a.vendor = "VEKSTOR";
        a.site = i == 0 ? "primary" : "recovery";
        s.arrays.push_back(a);
    }
    s.links.push_back(Link{FO_ARRAY_A, FO_ARRAY_B});

    // Rounds down to a multiple of 16: 70 becomes 64, giving 32 single and 32 grouped pairs. Below
    // 16, no pairs are generated.
    const int targets = o.targets - o.targets % 16;
    const int singles = targets / 2;
    for (int k = 0; k < targets; ++k) {
        LogicalDisk mv;
        mv.array = FO_ARRAY_A;
        mv.ldn = uint32_t(k);
        mv.name = format("fom%05d", k);
        s.lds.push_back(mv);
        LogicalDisk rv;
        rv.array = FO_ARRAY_B;
        rv.ldn = uint32_t(k);
        rv.name = format("for%05d", k);
        s.lds.push_back(rv);
        // Each key puts the RV's LDN, as four lower-case hex digits in parentheses, before its
        // name: k = 10 gives (000a)for00010.
        keys.push_back(format("(%04x)%s", unsigned(k), rv.name.c_str()));

        Pair p;
        p.mv = mv.name;
        p.rv = rv.name;
        p.pointInTime = timeOf(k);
        if (k >= singles) {
            // Grouped pairs fill groups of groupSize in order. With the defaults, k = 32..39 go to
            // FOG000 and 40..47 to FOG001.
            const int group = (k - singles) / o.groupSize;
            p.atg = format("FOG%03d", group);
            // Groups 0, journalEvery, 2*journalEvery and so on are journal groups, and each of
            // their pairs gets Journal copy control.
            if (group % o.journalEvery == 0) p.copyControl = CopyControl::Journal;
            // The group record and its journal volumes are created once, at the group's first
            // member.
            if ((k - singles) % o.groupSize == 0) {
                AtGroup g;
                g.name = p.atg;
                g.array = FO_ARRAY_A;
                g.linkArray = FO_ARRAY_B;
                if (group % o.journalEvery == 0) {
                    g.copyMode = AtgCopyMode::Journal;
                    g.jbvMv = format("fojm%03d", group);
                    g.jbufMv = "1048576";
                    g.jbvRv = format("fojr%03d", group);
                    g.jbufRv = "1048576";
                    LogicalDisk jm;
                    jm.array = FO_ARRAY_A;
                    // Journal volumes take LDN 0x8000 plus the group number on both arrays, apart
                    // from the replica LDNs 0..targets-1 while targets stays below 0x8000.
                    jm.ldn = uint32_t(0x8000 + group);
                    jm.name = g.jbvMv;
                    jm.attribute = "JV";
                    s.lds.push_back(jm);
                    LogicalDisk jr = jm;
                    jr.array = FO_ARRAY_B;
                    jr.name = g.jbvRv;
                    s.lds.push_back(jr);
                }
                s.atgs.push_back(g);
            }
        }
        s.pairs.push_back(p);
    }

    for (int k = 0; k < o.ldsetsPerArray; ++k) {
        LdSet set;
        set.array = FO_ARRAY_B;
        // Odd-numbered sets are iSCSI with a target name and an IQN path; even-numbered ones get
        // one FC-style path.
        set.iscsi = k % 2 == 1;
        set.platform = set.iscsi ? "WN" : "LX";
        set.name = format("foset%02d", k);
        if (set.iscsi) {
            set.target = format("iqn.2001-03.jp.vek:fob.set%02d", k);
            set.paths.push_back(format("iqn.1998-01.com.host:fo%02d", k));
        } else {
            set.paths.push_back(format("1000-00FB-%04X-0001", k));
        }
        uint32_t lun = 0;
        // Set k presents LDNs k, k+ldsetsPerArray and so on, with LUNs counted from 0. With the
        // defaults, set 1 gets LDNs 1, 9, 17… at LUNs 0, 1, 2…
        for (int t = k; t < targets; t += o.ldsetsPerArray)
            set.luns.push_back(LunEntry{lun++, uint32_t(t)});
        s.ldsets.push_back(set);
    }
    Director dir;
    dir.array = FO_ARRAY_B;
    dir.no = "00";
    s.directors.push_back(dir);
    for (int p = 0; p < 2; ++p) {
        Port port;
        port.array = FO_ARRAY_B;
        port.director = dir.no;
        port.no = format("%02x", p);
        port.type = "host";
        port.wwpn = format("21FB00%010X", p);
        s.ports.push_back(port);
    }
    return s;
}

}  // namespace veksim
