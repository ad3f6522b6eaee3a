// Second sample of a measured pair and the estimate drawn from the two
// samples: progress from the difference left against the capacity, and the
// remaining time from the speed between the samples.
#include <climits>
#include <cstdint>

#include "frame/log.h"
#include "maintenance/SyncOnce.h"
#include "storage/Commands.h"

namespace {

// The record's own values of one sample; the chain links are not copied.
struct Sample {
    int Activity = 0;
    PairSyncState SyncState{};
    PairCopyControl CopyControlState{};
    uint64_t SeparateDiff = 0;
    int RVRestriction = 0;
    int32_t Progress = 0;
    int32_t End_Time = 0;
    uint64_t LDSize = 0;
    int64_t QueryTime = 0;

    static Sample of(const LDInfo& ld) {
        return Sample{ld.Activity,     ld.SyncState,     ld.CopyControlState,
                      ld.SeparateDiff, ld.RVRestriction, ld.Progress,
                      ld.End_Time,     ld.LDSize,        ld.QueryTime};
    }
    void putBack(LDInfo& ld) const {
        ld.Activity = Activity;
        ld.SyncState = SyncState;
        ld.CopyControlState = CopyControlState;
        ld.SeparateDiff = SeparateDiff;
        ld.RVRestriction = RVRestriction;
        ld.Progress = Progress;
        ld.End_Time = End_Time;
        ld.LDSize = LDSize;
        ld.QueryTime = QueryTime;
    }
};

long long asSigned(uint64_t v) {
    return v > uint64_t(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(v);
}

int32_t clampSeconds(double seconds) {
    if (!(seconds > 0)) return 0;  // also NaN
    if (seconds >= double(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(seconds);
}

}  // namespace

int getLDSurplusTime(const LDInfo* earlier, const LDInfo* later) {
    if (earlier == nullptr || later == nullptr) return 0;
    const int64_t diff = later->QueryTime - earlier->QueryTime;
    if (diff < SYNC_MIN_SAMPLE_SECONDS) {
        SRA_TRACE("Error: SurplusTime(%lld) < SRM_SECONDES(10)", static_cast<long long>(diff));
        return SYNC_MIN_SAMPLE_SECONDS;
    }
    return diff > INT_MAX ? INT_MAX : static_cast<int>(diff);
}

int getSyncProgress(LDInfo* ld) {
    if (ld == nullptr) {
        SRA_TRACE("Error: input parameter null");
        return 1;
    }
    if (ld->LDSize == 0) {
        SRA_TRACE("Error: LD Name %s", ld->LDName.c_str());
        SRA_TRACE("Error: LD Size %lld", asSigned(ld->LDSize));
        return 1;
    }
    if (ld->SeparateDiff > ld->LDSize) {
        SRA_TRACE("separate diff(%lld) size more than LD size(%lld)", asSigned(ld->SeparateDiff),
                  asSigned(ld->LDSize));
        ld->SeparateDiff = ld->LDSize;
    }
    const double left = double(ld->SeparateDiff) / double(ld->LDSize);
    ld->Progress = static_cast<int32_t>((1.0 - left) * 100.0);
    if (ld->Progress < 0) {
        SRA_TRACE("Error: LD Name %s", ld->LDName.c_str());
        SRA_TRACE("Error: LD Progress %d", ld->Progress);
        return 1;
    }
    return 0;
}

int getSyncStatus(LDInfo* ld) {
    if (ld == nullptr) {
        SRA_TRACE("Error: input parameter NULL");
        return 1;
    }
    if (!ld->RVInfo) {
        SRA_TRACE("Error: LD Name %s", ld->LDName.c_str());
        SRA_TRACE("Error: input parameter NULL");
        return 1;
    }
    // The record itself takes the fresh sample (its partner is refreshed with
    // it); every failure below puts the first sample back.
    const Sample earlier = Sample::of(*ld);
    if (getPairStatus(*ld) != 0) {
        earlier.putBack(*ld);
        SRA_TRACE("Call getPairStatus Error(\"%s\")", ld->LDName.c_str());
        return 1;
    }
    if (ld->SeparateDiff == 0) {
        ld->End_Time = 0;
        ld->Progress = 100;
        SRA_TRACE("replicated LD_name(%s)LD_size:%lld End_Time:%d, Progress:%d", ld->LDName.c_str(),
                  asSigned(ld->LDSize), ld->End_Time, ld->Progress);
        return 0;
    }
    if (getLDSize(*ld) != 0) {
        earlier.putBack(*ld);
        SRA_TRACE("Call getLDSize Error(\"%s\")", ld->LDName.c_str());
        return 1;
    }

    const long long before = asSigned(earlier.SeparateDiff);
    const long long now = asSigned(ld->SeparateDiff);
    const long long delta = before - now;
    if (delta == 0) {
        ld->End_Time = 0;
        SRA_TRACE("LD_name(%s)LD_size:%lld current0_diff:%lld, current1_diff:%lld",
                  ld->LDName.c_str(), asSigned(ld->LDSize), before, now);
    } else {
        LDInfo firstTime;
        firstTime.QueryTime = earlier.QueryTime;
        const int elapsed = getLDSurplusTime(&firstTime, ld);
        // In double precision: a difference in the x1024 unit times the
        // elapsed seconds does not fit 32 bits, and may not fit 64.
        const double estimate = double(now) * double(elapsed) / double(delta);
        // Without a first sample the speed is unknown: handled as a
        // difference that grew rather than an estimate from time 0.
        if (estimate < 0 || earlier.QueryTime == 0) {
            SRA_TRACE("Error: LD_name(%s)LD_size:%lld current0_diff:%lld, current1_diff:%lld",
                      ld->LDName.c_str(), asSigned(ld->LDSize), before, now);
            SRA_TRACE("Error: LD Surplus Time %lld", static_cast<long long>(estimate));
            earlier.putBack(*ld);
            return 1;
        }
        ld->End_Time = clampSeconds(estimate);
    }
    if (getSyncProgress(ld) != 0) {
        earlier.putBack(*ld);
        SRA_TRACE("Call getSyncProgress Error(\"%s\")", ld->LDName.c_str());
        return 1;
    }
    SRA_TRACE("inProgress LD_name(%s)LD_size:%lld End_Time:%d, Progress:%d", ld->LDName.c_str(),
              asSigned(ld->LDSize), ld->End_Time, ld->Progress);
    return 0;
}
