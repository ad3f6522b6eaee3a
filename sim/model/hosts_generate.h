// Generated scenarios for discovery at scale: two linked arrays with
// pattern-1 pairs in both directions, pattern-2 and pattern-4 cascades from
// the first array, LD sets presenting the LDs, and host directors with ports.
#pragma once

#include "model/state.h"

#include <string>

namespace veksim {

struct DiscoveryScenarioOptions {
    int pairsAtoB = 4096;      // pattern 1, MV on array A, RV on array B
    int pairsBtoA = 4096;      // pattern 1, MV on array B, RV on array A
    int pattern2Chains = 16;   // LD1 -> LD2 on A, LD2 -> LD3 to B, LD3 -> LD4 on B
    int pattern4Chains = 16;   // as pattern 2, LD1 with a second local RV
    int ldsetsPerArray = 100;  // even sets FC, odd sets iSCSI
    int lunsPerSet = 100;      // set k presents the LDs k*luns .. k*luns+luns-1 of its array
    int hostDirectors = 2;     // each with two host ports and one replication port
    std::string site;          // site of both arrays; empty: managed everywhere
};

// Names used by the generator.
inline constexpr const char* GEN_ARRAY_A = "GenArrayA";
inline constexpr const char* GEN_ARRAY_B = "GenArrayB";
std::string genArraySaa(int index);       // 56 upper-case hexadecimal digits
std::string genPairMv(bool aToB, int k);  // "ab00000" / "ba00000"
std::string genPairRv(bool aToB, int k);  // "ab00000r" / "ba00000r"
// Volume n (1 to 4, 5 the extra local RV of pattern 4) of chain k.
std::string genChainLd(int pattern, int k, int n);

State generateDiscoveryScenario(const DiscoveryScenarioOptions& options);

// Options for a scenario whose array A lists about ldCount replicated LDs
// (pattern-1 pairs in both directions plus 1/64 of it in cascades).
DiscoveryScenarioOptions discoveryScenarioForSize(int ldCount);

}  // namespace veksim
