// Generated scenarios for the synchronisation commands at scale: source
// devices on one array replicated to a linked array, either as plain remote
// pairs or in AT groups (half of them journal groups), all separated with a
// difference left to copy at a given rate.
#pragma once

#include "model/state.h"

#include <string>

namespace veksim {

struct SyncScenarioOptions {
    int devices = 64;         // source devices on the first array
    int groupSize = 0;        // 0: pattern-1 pairs; n: AT groups of n pairs
    uint64_t diff = 1048576;  // KB left to copy on each pair
    double rate = 65536;      // KB copied per second once replicating
    std::string capacity = "10.0 GB";
};

inline constexpr const char* SYNC_GEN_ARRAY_A = "SyncArrayA";  // site primary
inline constexpr const char* SYNC_GEN_ARRAY_B = "SyncArrayB";  // site recovery
std::string genSyncMv(int k);                                  // "sm00000"
std::string genSyncRv(int k);                                  // "sr00000"
std::string genSyncGroup(int g);  // "SG0000", journal groups "SJ0000" (odd g)
// LDN of source device k on the first array (the request key is "(<ldn>)<mv>").
uint32_t genSyncLdn(int k);

State generateSyncScenario(const SyncScenarioOptions& options);

}  // namespace veksim
