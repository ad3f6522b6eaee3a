// Generated scenarios for the split failover at scale: two linked arrays on
// two sites, the replicas on the recovery array B, half of them single
// pattern-1 pairs and half in AT groups of eight (one group in four with a
// journal), LD sets presenting them, and host ports.
#pragma once

#include <string>
#include <vector>

#include "model/state.h"

namespace veksim {

struct FailoverScenarioOptions {
    int targets = 64;        // replicas on array B; rounded down to a multiple of 16
    int groupSize = 8;       // members of each AT group
    int journalEvery = 4;    // every n-th group has a journal
    int ldsetsPerArray = 8;  // LD sets of array B, presenting the replicas in turn
};

inline constexpr const char* FO_ARRAY_A = "FoArrayA";  // site "primary"
inline constexpr const char* FO_ARRAY_B = "FoArrayB";  // site "recovery"
std::string foArraySaa(int index);                     // 56 upper-case hexadecimal digits

// The generated state, and the request keys of the replicas in array order.
State generateFailoverScenario(const FailoverScenarioOptions& options,
                               std::vector<std::string>& keys);

}  // namespace veksim
