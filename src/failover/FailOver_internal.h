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

}  // namespace failover_internal
