/*
 * Generates discovery scenarios of a chosen size: two linked arrays on one site, pairs in both
 * directions, and chains of pairs in two patterns. It then adds LD sets and host directors on each
 * array. The private Builder hands out LDNs per array in order of creation, so each LD's number
 * depends on how many LDs were added to that array before it. discoveryScenarioForSize turns an LD
 * count into options for the generator.
 */
#include "model/hosts_generate.h"

#include <cstdarg>
#include <cstdio>

namespace veksim {

namespace {

__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
    char buf[96];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// Example: k = 30 gives day 3, hour 6, minute 30, second 0; second advances once every 60 values
// of k.
PointInTime timeOf(int k) {
    PointInTime t;
    t.set = true;
    t.year = 2024;
    t.month = 5;
    t.day = 1 + k % 28;
    t.hour = k % 24;
    t.minute = k % 60;
    t.second = (k / 60) % 60;
    return t;
}

// Keeps the next free LDN per array (index 0 is array A, 1 is B) and a running pair count that
// sets each pair's point in time.
struct Builder {
    State s;
    uint32_t next[2] = {0, 0};
    int pairs = 0;

    void ld(int array, const std::string& name) {
        LogicalDisk d;
        d.array = array == 0 ? GEN_ARRAY_A : GEN_ARRAY_B;
        d.ldn = next[array]++;
        d.name = name;
        s.lds.push_back(d);
    }
    void pair(const std::string& mv, const std::string& rv) {
        Pair p;
        p.mv = mv;
        p.rv = rv;
        p.pointInTime = timeOf(pairs++);
        s.pairs.push_back(p);
    }
};

}  // namespace

std::string genArraySaa(int index) {
    return format("02000000000000000000005E00532C3D4E5F60000000000000%06X", index + 1);
}

// A-to-B names start with ab and B-to-A names with ba, and the RV adds an r: genPairRv(true, 7) is
// ab00007r.
std::string genPairMv(bool aToB, int k) { return format(aToB ? "ab%05d" : "ba%05d", k); }
std::string genPairRv(bool aToB, int k) { return format(aToB ? "ab%05dr" : "ba%05dr", k); }

// Any pattern other than 4 uses the c2 prefix; genChainLd(4, 3, 5) is c4_0003_5.
std::string genChainLd(int pattern, int k, int n) {
    return format(pattern == 4 ? "c4_%04d_%d" : "c2_%04d_%d", k, n);
}

State generateDiscoveryScenario(const DiscoveryScenarioOptions& o) {
    Builder b;
    // The setting falls back to primary when o.site is empty, while the arrays take o.site
    // unchanged.
    b.s.settings["default_site"] = o.site.empty() ? "primary" : o.site;
    for (int i = 0; i < 2; ++i) {
        Array a;
        a.name = i == 0 ? GEN_ARRAY_A : GEN_ARRAY_B;
        a.saa = genArraySaa(i);
        a.serial = format("00000001234567%02d", i + 1);
        a.product = "E100";
        a.wwn = format("2000005E00532C%02d", i + 1);
        a.vendor = "VEKSTOR";
        a.site = o.site;
        b.s.arrays.push_back(a);
    }
    b.s.links.push_back(Link{GEN_ARRAY_A, GEN_ARRAY_B});

    for (int k = 0; k < o.pairsAtoB; ++k) {
        b.ld(0, genPairMv(true, k));
        b.ld(1, genPairRv(true, k));
        b.pair(genPairMv(true, k), genPairRv(true, k));
    }
    for (int k = 0; k < o.pairsBtoA; ++k) {
        b.ld(1, genPairMv(false, k));
        b.ld(0, genPairRv(false, k));
        b.pair(genPairMv(false, k), genPairRv(false, k));
    }
    // Each chain pairs LD 1 with LD 2 on array A, LD 2 with LD 3 across on B, and LD 3 with LD 4
    // on B. Pattern 4 adds a second pair from LD 1 to an LD 5 on A.
    for (int pattern : {2, 4}) {
        const int chains = pattern == 2 ? o.pattern2Chains : o.pattern4Chains;
        for (int k = 0; k < chains; ++k) {
            b.ld(0, genChainLd(pattern, k, 1));
            b.ld(0, genChainLd(pattern, k, 2));
            if (pattern == 4) b.ld(0, genChainLd(pattern, k, 5));
            b.ld(1, genChainLd(pattern, k, 3));
            b.ld(1, genChainLd(pattern, k, 4));
            b.pair(genChainLd(pattern, k, 1), genChainLd(pattern, k, 2));
            if (pattern == 4) b.pair(genChainLd(pattern, k, 1), genChainLd(pattern, k, 5));
            b.pair(genChainLd(pattern, k, 2), genChainLd(pattern, k, 3));
            b.pair(genChainLd(pattern, k, 3), genChainLd(pattern, k, 4));
        }
    }

    for (int i = 0; i < 2; ++i) {
        const std::string array = i == 0 ? GEN_ARRAY_A : GEN_ARRAY_B;
        // An array with no LDs gets no LD sets, which also keeps the modulo below from dividing by
        // zero.
        const uint32_t lds = b.next[i];
        for (int k = 0; k < o.ldsetsPerArray && lds > 0; ++k) {
            LdSet set;
            set.array = array;
            set.iscsi = k % 2 == 1;
            set.platform = set.iscsi ? "WN" : "LX";
            set.name = format("set%03d", k);
            if (set.iscsi) {
                set.target = format("iqn.2001-03.jp.vek:array%02d.set%03d", i + 1, k);
                set.paths.push_back(format("iqn.1998-01.com.host:node%03d-a", k));
                set.paths.push_back(format("iqn.1998-01.com.host:node%03d-b", k));
            } else {
                set.paths.push_back(format("1000-00%02X-%04X-0001", i + 1, k));
                set.paths.push_back(format("1000-00%02X-%04X-0002", i + 1, k));
            }
            for (int j = 0; j < o.lunsPerSet; ++j) {
                // LUN j of set k maps to LDN (k*lunsPerSet + j) modulo the array's LD count. With
                // 10 LDs and 4 LUNs per set, set 3 gets LDNs 2, 3, 4, 5.
                const uint32_t ldn = uint32_t(k * o.lunsPerSet + j) % lds;
                set.luns.push_back(LunEntry{uint32_t(j), ldn});
            }
            b.s.ldsets.push_back(set);
        }
        for (int d = 0; d < o.hostDirectors; ++d) {
            Director dir;
            dir.array = array;
            dir.no = format("%02x", d);
            b.s.directors.push_back(dir);
            // Each director gets three ports: 00 and 01 for hosts and 02 for replication.
            for (int p = 0; p < 3; ++p) {
                Port port;
                port.array = array;
                port.director = dir.no;
                port.no = format("%02x", p);
                port.type = p < 2 ? "host" : "replication";
                // The WWPN is 21, the array number in two digits, the director in two and the port
                // in ten, giving 16 hex digits in all.
                port.wwpn = format("21%02X", i + 1) + format("%02X%010X", d, p);
                b.s.ports.push_back(port);
            }
        }
    }
    return b.s;
}

DiscoveryScenarioOptions discoveryScenarioForSize(int ldCount) {
    DiscoveryScenarioOptions o;
    // Example: 1000 LDs give 7 chains of each pattern, using 35 LDs, so rest is 965, split into
    // 482 A-to-B and 483 B-to-A pairs; the odd one goes to B-to-A.
    const int chains = ldCount / 128;  // each pattern: 2 or 3 LDs on array A per chain
    const int rest = ldCount - 2 * chains - 3 * chains;
    o.pattern2Chains = chains;
    o.pattern4Chains = chains;
    o.pairsAtoB = rest / 2;
    o.pairsBtoA = rest - rest / 2;
    return o;
}

}  // namespace veksim
