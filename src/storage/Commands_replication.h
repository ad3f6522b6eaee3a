// The pair query, AT-group sense and volume sense of the storage access
// library through the replication library, with their answers: used by the
// library's own files and by the failover sequences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/mirror.h"

namespace cmdlib {

// One named RV entry of a pair answer.
struct RVEntryView {
    int index = 0;
    uint8_t activity = 0;
    uint8_t syncState = 0;
    uint8_t copyControl = 0;
    std::string rvName;
    uint32_t separateDiff = 0;
    uint8_t diffUnit = 0;
    uint8_t rvAccess = 0;
    uint8_t time[7] = {0, 0, 0, 0, 0, 0, 0};
};

// A pair query by MV name or by RV name.
struct PairAnswer {
    int callResult = -1;               // the library's result, 0 success
    uint8_t devRc = 0;                 // device return code after the call
    std::string mvName;                // the answer's MV partner name
    std::vector<RVEntryView> entries;  // the entries whose RV name is set, in order
    const RVEntryView* find(const std::string& rvName) const;
};
enum class QueryBy { MV, RV };
// Runs the query; returns callResult. A name that does not fit the block or
// a missing library gives a failure with devRc 0.
int queryPair(const std::string& ldName, QueryBy by, PairAnswer& answer);

// An AT-group sense (Vekrc_atgsense): the group's copy mode and state.
struct AtgSenseAnswer {
    int callResult = -1;   // the library's result, 0 success
    uint8_t rc = 0;        // the block's return code after the call
    int32_t subcode = 0;   // the block's subcode (16: no such group)
    uint8_t copyMode = 0;  // 4 sync, 5 semi-sync, 3 background, 7 journal
    uint8_t state = 0;     // 34 replicated; 16, 17, 20 separated
};
// Senses the group; returns callResult. A name that does not fit the block or
// a missing library gives a failure with rc 0. (Commands_atgsense.cpp)
int senseAtg(const std::string& atgName, AtgSenseAnswer& answer);

// A volume sense.
struct SenseAnswer {
    int callResult = -1;
    uint8_t volRc = 0;
    std::string saa;  // 56 upper-case hexadecimal digits
    uint32_t ldn = 0;
};
int senseVolume(const std::string& ldName, SenseAnswer& answer);

// SeparateDiff of an entry: x1024 for unit byte 1.
uint64_t separateDiffOf(const RVEntryView& entry, bool& unitOk);

}  // namespace cmdlib
