// Helpers private to the split failover's files.
#pragma once

#include "frame/stdafx.h"

namespace failover_internal {

// The results element of the mode's response.
inline const char* rootOf(int mode) {
    switch (mode) {
        case MODE_TEST_FAILOVER_START: return "/Response/TestFailoverStartResults";
        case MODE_TEST_FAILOVER_STOP: return "/Response/TestFailoverStopResults";
        default: return "/Response/FailoverResults";
    }
}

// Traced when testFailoverStart fails after its separations ran: the error
// response alone would hide that the replicas are open.
inline const char* const kTestLeftOpen =
    "Error: the replicas that this test opened stay read-write, their saved states stay in "
    "tmp.ini: testFailoverStop puts them back";

}  // namespace failover_internal
