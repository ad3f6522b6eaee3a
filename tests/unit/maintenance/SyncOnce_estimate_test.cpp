// The second sample and its estimate: remaining seconds from the speed between
// the two samples, progress from the difference left against the capacity,
// and the first sample kept whenever the estimate cannot be made.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "synconce_fixture.h"

namespace {

using synctest::SyncTest;

class SyncEstimate : public SyncTest {};

// Each case sets a first sample (difference and time) and a second one from the fake library, then
// checks the estimate. Speed is the difference gained over the seconds between samples, never
// below 10 s, and the estimate is what is left divided by it: 1000 to 400 KB in 20 s is 30 KB/s,
// and 400/30 gives 13; at 3 s apart, 600/10 is 60 KB/s, giving 6. Progress is the share of the
// capacity already copied, rounded down: (1024 - 400) * 100 / 1024 gives 60.
TEST_F(SyncEstimate, SecondSampleAndEstimate) {
    struct Case {
        const char* name;
        uint64_t earlierDiff;    // first sample, KB
        long long secondsApart;  // 0: the record has no first sample
        uint32_t freshDiff;      // as the library reports it
        uint8_t unit;            // 1: the x1024 unit
        const char* capacity;    // nullptr: no capacity query expected
        int rc;
        int32_t endTime;
        int32_t progress;
        uint64_t diffAfter;
    } cases[] = {
        {"1000 to 400 KB over 20 s", 1000, 20, 400, 0, "1.0 MB", 0, 13, 60, 400},
        {"3 s apart counts as 10 s", 1000, 3, 400, 0, "1.0 MB", 0, 6, 60, 400},
        {"no progress between the samples", 500, 20, 500, 0, "1.0 MB", 0, 0, 51, 500},
        {"synchronised at the second sample", 700, 20, 0, 0, nullptr, 0, 0, 100, 0},
        {"the difference grew: first values kept", 400, 20, 500, 0, "1.0 MB", 1, 8, 7, 400},
        {"difference above the capacity is cut to it", 6000, 20, 5000, 0, "1.0 MB", 0, 100, 0,
         1024},
        {"a third left", 2048, 20, 1024, 0, "3.0 MB", 0, 20, 66, 1024},
        {"x1024 unit, 1 KB of progress: clamped, no overflow", 4398046510081ull, 20, 4294967295u, 1,
         "8192.0 TB", 0, INT32_MAX, 50, 4398046510080ull},
        {"no first sample", 0, 0, 400, 0, "1.0 MB", 1, 8, 7, 0},
        {"capacity 0", 1000, 20, 400, 0, "0.0 MB", 1, 8, 7, 1000},
    };
    // More traced cases: 2048 to 1024 KB in 20 s is 51.2 KB/s, so 20 s are left, and (3072 - 1024)
    // * 100 / 3072 gives 66. 5000 KB left at 50 KB/s gives 100 s from the uncut value, while the
    // stored difference is cut to the 1024 KB capacity and progress is 0. With unit 1 the reported
    // 4294967295 is multiplied by 1024; 1 KB over 20 s then leaves a time past the int32 range,
    // clamped to INT32_MAX.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lib.pairs.clear();
        storagefake::PairRow& p = lib.pair("vol01", "vol11");
        p.sync = c.freshDiff == 0 ? 4 : 1;
        p.diff = c.freshDiff;
        p.unit = c.unit;
        LDInfo ld = synctest::chain(1, {"vol01", "vol11"});
        ld.SeparateDiff = c.earlierDiff;
        // A QueryTime of 0 stands for no first sample; otherwise the first sample is dated
        // secondsApart before the fixture's now.
        ld.QueryTime = c.secondsApart == 0 ? 0 : now - c.secondsApart;
        // Preset so the failing cases can show that the first values are kept: Progress 7 and
        // End_Time 8 when the difference grew.
        ld.Progress = 7;
        ld.End_Time = 8;
        testsupport::FakeRunner fake;
        if (c.capacity != nullptr)
            fake.on(synctest::capacityQuery("Array01", "vol01"), 0,
                    synctest::capacityOutput("Array01", "vol01", c.capacity))
                .times(1);
        EXPECT_EQ(getSyncStatus(&ld), c.rc);
        EXPECT_EQ(ld.End_Time, c.endTime);
        EXPECT_EQ(ld.Progress, c.progress);
        EXPECT_EQ(ld.SeparateDiff, c.diffAfter);
        // QueryTime moves to now only when the estimate is made; on failure it keeps the first
        // sample's time.
        EXPECT_EQ(ld.QueryTime, c.rc == 0 ? now : (c.secondsApart == 0 ? 0 : now - c.secondsApart));
    }
}

// An unknown pair or a capacity listing with a nonzero status returns 1 and leaves difference,
// activity, progress and query time as they were; a null record and one without a partner return 1
// as well.
TEST_F(SyncEstimate, FailedQueriesKeepTheFirstSample) {
    struct Case {
        const char* name;
        bool pairKnown;
        int capacityStatus;
    } cases[] = {
        {"pair query fails", false, 0},
        {"capacity listing fails", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lib.pairs.clear();
        if (c.pairKnown) lib.pair("vol01", "vol11").diff = 300;
        LDInfo ld = synctest::chain(1, {"vol01", "vol11"});
        ld.SeparateDiff = 900;
        ld.Activity = ACTIVITY_SEPARATE;
        ld.QueryTime = now - 10;
        ld.Progress = 3;
        testsupport::FakeRunner fake;
        if (c.pairKnown)
            fake.on(synctest::capacityQuery("Array01", "vol01"), c.capacityStatus, "busy");
        EXPECT_EQ(getSyncStatus(&ld), 1);
        EXPECT_EQ(ld.SeparateDiff, 900u);
        EXPECT_EQ(ld.Activity, ACTIVITY_SEPARATE);
        EXPECT_EQ(ld.Progress, 3);
        EXPECT_EQ(ld.QueryTime, now - 10);
    }
    EXPECT_EQ(getSyncStatus(nullptr), 1);
    LDInfo alone;
    EXPECT_EQ(getSyncStatus(&alone), 1);
}

TEST_F(SyncEstimate, SecondsBetweenSamplesAndProgress) {
    LDInfo a, b;
    struct Time {
        int64_t first, second;
        int seconds;
    } times[] = {
        {100, 130, 30}, {100, 105, 10}, {100, 90, 10}, {0, int64_t(INT_MAX) + 100, INT_MAX}};
    // The seconds between samples are at least 10 and at most INT_MAX: 100 to 130 gives 30, 100 to
    // 105 gives 10, a second sample earlier than the first gives 10, and a gap past INT_MAX gives
    // INT_MAX. A null record on either side gives 0.
    for (const Time& t : times) {
        a.QueryTime = t.first;
        b.QueryTime = t.second;
        EXPECT_EQ(getLDSurplusTime(&a, &b), t.seconds) << t.first << " " << t.second;
    }
    EXPECT_EQ(getLDSurplusTime(nullptr, &b), 0);
    EXPECT_EQ(getLDSurplusTime(&a, nullptr), 0);

    struct Progress {
        uint64_t diff, size;
        int rc;
        int32_t progress;
    } progress[] = {{0, 10, 0, 100}, {1, 3, 0, 66}, {10, 10, 0, 0}, {11, 10, 0, 0}, {1, 0, 1, -1}};
    // Progress is (size - diff) * 100 / size rounded down, so 1 of 3 left gives 66; it is 0 once
    // the difference reaches or passes the size, and a size of 0 returns 1 and leaves Progress at
    // -1.
    for (const Progress& p : progress) {
        LDInfo ld;
        ld.SeparateDiff = p.diff;
        ld.LDSize = p.size;
        ld.Progress = -1;
        EXPECT_EQ(getSyncProgress(&ld), p.rc) << p.diff << "/" << p.size;
        EXPECT_EQ(ld.Progress, p.progress) << p.diff << "/" << p.size;
    }
    EXPECT_EQ(getSyncProgress(nullptr), 1);
}

}  // namespace
