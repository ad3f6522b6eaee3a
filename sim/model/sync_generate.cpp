/*
 * Builds a State with two linked arrays. Each of o.devices gets a source volume on the first array
 * and a replica on the second with the same LDN, paired and separated with o.diff KB left to copy
 * at o.rate. With a positive groupSize, pair k goes into group k / groupSize. Odd groups are
 * journal groups with their own journal volumes at LDN 0x8000 + g.
 */
#include "model/sync_generate.h"

#include <string>

#include "model/builder.h"

namespace veksim {

namespace {

// prefix followed by n in width decimal digits.
std::string numbered(const std::string& prefix, int width, int n) {
    std::string digits = std::to_string(n);
    // Pads with zeros only: numbered("sm", 5, 42) gives "sm00042", while a number longer than
    // width is kept whole.
    if (int(digits.size()) < width) digits.insert(0, std::size_t(width) - digits.size(), '0');
    return prefix + digits;
}

}  // namespace

std::string genSyncMv(int k) { return numbered("sm", 5, k); }
std::string genSyncRv(int k) { return numbered("sr", 5, k); }
std::string genSyncGroup(int g) { return numbered(g % 2 == 1 ? "SJ" : "SG", 4, g); }
// Device k = 5 gets LDN 0x105.
uint32_t genSyncLdn(int k) { return uint32_t(0x100 + k); }

State generateSyncScenario(const SyncScenarioOptions& o) {
    ScenarioBuilder b;
    b.setting("default_site", "primary");
    b.array(SYNC_GEN_ARRAY_A, "primary");
    b.array(SYNC_GEN_ARRAY_B, "recovery");
    b.link(SYNC_GEN_ARRAY_A, SYNC_GEN_ARRAY_B);
    // Ceiling division: 10 devices in groups of 4 give 3 groups holding 4, 4 and 2 pairs;
    // groupSize 0 gives no groups, and the pairs get an empty group name.
    const int groups = o.groupSize > 0 ? (o.devices + o.groupSize - 1) / o.groupSize : 0;
    for (int g = 0; g < groups; ++g) {
        AtGroup& atg = b.atg(genSyncGroup(g), SYNC_GEN_ARRAY_A, SYNC_GEN_ARRAY_B);
        atg.state = AtgState::Separated;
        if (g % 2 == 1) {
            atg.copyMode = AtgCopyMode::Journal;
            atg.jbvMv = numbered("jm", 4, g);
            atg.jbvRv = numbered("jr", 4, g);
            atg.jbufMv = atg.jbufRv = "1048576";
            b.ld(SYNC_GEN_ARRAY_A, uint32_t(0x8000 + g), atg.jbvMv);
            b.ld(SYNC_GEN_ARRAY_B, uint32_t(0x8000 + g), atg.jbvRv);
        }
    }
    for (int k = 0; k < o.devices; ++k) {
        b.ld(SYNC_GEN_ARRAY_A, genSyncLdn(k), genSyncMv(k), o.capacity);
        b.ld(SYNC_GEN_ARRAY_B, genSyncLdn(k), genSyncRv(k), o.capacity);
        Pair& p =
            b.pair(genSyncMv(k), genSyncRv(k), groups > 0 ? genSyncGroup(k / o.groupSize) : "");
        p.activity = Activity::Separate;
        p.sync = SyncState::Separated;
        p.rvAccess = RvAccess::ReadWrite;
        p.diff = o.diff;
        p.rate = o.rate;
        if (groups > 0 && (k / o.groupSize) % 2 == 1) p.copyControl = CopyControl::Journal;
    }
    return b.state();
}

}  // namespace veksim
