// The swap failover's decisions that need no array: the classification of a
// device, the group-existence answer from the group sense, and the journal
// capacities of a re-created group.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "failover/DPSwapFailover.h"
#include "frame/mirror.h"
#include "frame/stdafx.h"

namespace {

// Checks three decisions of the swap failover against tables of cases. First, how
// classifySwapDevice sets a device's pattern, state and status from its group's pattern and from
// whether the device is top, recorded and in a journal group. Second, how checkATGNotExistDPS
// reads a scripted group sense through the installed mirror API. Third, how journalCapacityMB
// turns text into megabytes. Each row runs under a SCOPED_TRACE that names it.
TEST(SwapClassification, PatternTopAndRecordDecideTheDevice) {
    struct Case {
        const char* what;
        int tree;
        bool top, recorded, journal;
        int pattern;
        int state, status;
    } cases[] = {
        {"pattern 1 top, recorded", 1, true, true, false, 3, 0, 0},
        {"pattern 1 top, recorded in a journal group", 1, true, true, true, 5, 0, 0},
        {"pattern 1 top, not recorded: done", 1, true, false, false, 1, 0, LDSTATUS_ALREADY},
        {"pattern 1 not top, recorded", 1, false, true, false, 3, 0, 0},
        {"pattern 1 not top, recorded in a journal group", 1, false, true, true, 5, 0, 0},
        {"pattern 1 not top, not recorded", 1, false, false, false, 1, 0, 0},
        {"pattern 3 top: done", 3, true, false, false, 3, 0, LDSTATUS_ALREADY},
        {"pattern 5 top, recorded: done", 5, true, true, true, 5, 0, LDSTATUS_ALREADY},
        {"pattern 3 still in its group, not top", 3, false, true, false, 3, STATE_FAILED, ERR_SWAP},
        {"pattern 5 still in its group, not top", 5, false, false, true, 5, STATE_FAILED, ERR_SWAP},
        {"pattern 2 recorded", 2, false, true, false, 2, 0, 0},
        {"pattern 4 top", 4, true, false, false, 4, 0, 0},
    };
    // Pattern 1 moves to 3, or to 5 with a journal, once recorded, and stays 1 otherwise; a top 1
    // that is not recorded is already done. A top 3 or 5 is already done, and a 3 or 5 that is not
    // top fails with ERR_SWAP. Patterns 2 and 4 pass through unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FailoverLdInfo ld;
        classifySwapDevice(ld, c.tree, c.top, c.recorded, c.journal);
        EXPECT_EQ(ld.PatternType, c.pattern);
        EXPECT_EQ(ld.LDState, c.state);
        EXPECT_EQ(ld.LDStatus, c.status);
    }
}

// The group sense's answer for the next call.
struct SenseScript {
    int ret = 0;
    int32_t subcode = 0;
    std::string seenName;
};
// A function-local static lets scriptedSense, a plain function pointer with no capture, read the
// scripted answer and record the name it was asked about.
SenseScript& script() {
    static SenseScript s;
    return s;
}

// Stands in for the group sense call. It keeps the group name found in the block, writes the
// scripted subcode at its offset, then returns the scripted result.
int scriptedSense(mirror::ATGSenseInfo* block, void*, void*) {
    script().seenName =
        mirror::getText(block->bytes + mirror::ATGSenseInfo::OFF_NAME, mirror::MAX_NAME);
    mirror::putU32(block->bytes + mirror::ATGSenseInfo::OFF_SUBCODE,
                   static_cast<uint32_t>(script().subcode));
    return script().ret;
}

// The return code plays no part in the answer. Subcode 16 answers 0 (no such group), subcode 0
// answers 1 (exists), and any other subcode answers 2. Each row is checked both through the sense
// call and directly on the subcode.
TEST(SwapGroupSense, AnswerComesFromTheSubcodeAlone) {
    MirrorApi api;
    api.atgsense = scriptedSense;
    setMirrorApi(api);
    struct Case {
        const char* what;
        int ret;
        int32_t subcode;
        int answer;
    } cases[] = {
        {"no such group", -1, 16, 0},
        {"no such group, call reported success", 0, 16, 0},
        {"the group exists", 0, 0, 1},
        {"subcode 0 after a failed call: exists", -1, 0, 1},
        {"another subcode after a failed call", -1, 5, 2},
        {"another subcode after a successful call", 0, 17, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset per case, so a name left over from an earlier case cannot satisfy the seenName
        // check.
        script() = SenseScript{c.ret, c.subcode, ""};
        EXPECT_EQ(checkATGNotExistDPS("RG1"), c.answer);
        EXPECT_EQ(script().seenName, "RG1");
        EXPECT_EQ(atgExistenceFromSubcode(c.subcode), c.answer);
    }
    // Puts back an empty API, so the scripted sense does not reach later tests.
    setMirrorApi(MirrorApi{});
}

// The leading digits are read as kilobytes and divided by 1024 with truncation: 1023 gives 0 and
// 1048576 gives 1024. A leading blank is skipped, trailing text such as KB is ignored, text
// without digits gives 0, and a number too large for int gives 0x7fffffff.
TEST(SwapJournal, CapacityIsTheLeadingNumberInKilobytesAsMegabytes) {
    struct Case {
        std::string text;
        int mb;
    } cases[] = {
        {"2048", 2},   {"1024", 1},
        {"1023", 0},   {"1048576", 1024},
        {"2048KB", 2}, {" 4096", 4},
        {"", 0},       {"-", 0},
        {"abc", 0},    {"99999999999999999999999", 0x7fffffff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(journalCapacityMB(c.text), c.mb);
    }
}

}  // namespace
