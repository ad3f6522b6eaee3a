// In-process stand-in for the replication-control library: volumes on
// arrays, pairs between them and volumes managed outside this server, answered
// through the library seam (setMirrorApi) by the functions below.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frame/mirror.h"
#include "frame/stdafx.h"
#include "storage/Commands.h"

namespace storagefake {

// A volume as fakeSense reports it: the first byte of saaByte fills the whole SAA field of the
// sense result, and ldn goes into the LDN field.
struct Volume {
    std::string saaByte;  // one byte of the array identifier, repeated 28 times
    uint32_t ldn = 0;
};

// One pair row, copied field by field into an RV entry by fillEntries; a test changes the defaults
// through the reference that pair() returns.
struct PairRow {
    std::string mv;
    std::string rv;
    uint8_t activity = ACTIVITY_REPLICATE;
    uint8_t sync = 4;
    uint8_t copy = 0;
    uint32_t diff = 0;
    uint8_t unit = 0;
    uint8_t access = RV_ACCESS_RO;
    uint8_t time[7] = {0x07, 0xE8, 3, 14, 9, 26, 53};  // 2024-03-14T09:26:53
};

// The library's world. One instance is installed at a time.
struct FakeLibrary {
    // Keyed by volume name, so calling volume() again with the same name replaces the earlier
    // volume.
    std::map<std::string, Volume> volumes;
    std::vector<PairRow> pairs;
    std::vector<std::string> outside;            // answered with 'T'
    std::map<std::string, uint8_t> groupStates;  // AT-group sense; none: every sense fails
    // Bumped once on each call of fakeQueryEx, fakeSense and fakeAtgsense, whatever the outcome,
    // so a test can check how often the library was asked.
    int queries = 0;
    int senses = 0;
    int groupSenses = 0;

    void volume(const std::string& name, char array, uint32_t ldn) {
        volumes[name] = Volume{std::string(1, array), ldn};
    }
    // Always appends, so the same pair added twice gives two rows; the returned reference points
    // into the vector and is invalidated by the next pair() call, so set its fields before adding
    // another pair.
    PairRow& pair(const std::string& mv, const std::string& rv) {
        pairs.push_back(PairRow{});
        pairs.back().mv = mv;
        pairs.back().rv = rv;
        return pairs.back();
    }
    bool isOutside(const std::string& name) const {
        for (const auto& n : outside)
            if (n == name) return true;
        return false;
    }
    // The entries of mv's pairs, in pair order, at most four.
    void fillEntries(const std::string& mv, mirror::PairQueryResult* result) const {
        int i = 0;
        for (const PairRow& p : pairs) {
            // Matches after the fourth are skipped rather than ending the loop, and i counts only
            // written entries, so a fifth pair of mv is never written.
            if (p.mv != mv || i >= 4) continue;
            uint8_t* e = result->entry(i++);
            e[mirror::RVEntry::OFF_ACTIVITY] = p.activity;
            e[mirror::RVEntry::OFF_SYNC_STATE] = p.sync;
            e[mirror::RVEntry::OFF_COPY_CONTROL] = p.copy;
            mirror::putText(e + mirror::RVEntry::OFF_RV_NAME, mirror::NAME_FIELD, p.rv);
            mirror::putU32(e + mirror::RVEntry::OFF_SEPARATE_DIFF, p.diff);
            e[mirror::RVEntry::OFF_DIFF_UNIT] = p.unit;
            e[mirror::RVEntry::OFF_RV_ACCESS] = p.access;
            std::memcpy(e + mirror::RVEntry::OFF_POINT_IN_TIME, p.time, 7);
        }
    }
};

// The installed library, null until a test assigns it; every fake dereferences it without a check,
// so it must be set before the seam calls any of them.
inline FakeLibrary*& current() {
    static FakeLibrary* lib = nullptr;
    return lib;
}

inline int fakeQueryEx(mirror::Vekrc_dev* dev, mirror::PairQueryResult* result, int) {
    FakeLibrary& lib = *current();
    ++lib.queries;
    // The selector byte decides which name field is read: the MV name when it is SEL_GIVEN, the RV
    // name otherwise.
    const bool byMV = dev->bytes[mirror::Vekrc_dev::OFF_MV_SEL] == mirror::Vekrc_dev::SEL_GIVEN;
    const std::string name = mirror::getText(
        dev->bytes + (byMV ? mirror::Vekrc_dev::OFF_MV_NAME : mirror::Vekrc_dev::OFF_RV_NAME),
        mirror::NAME_FIELD);
    // Outside names are checked before the pairs, so they win even when they also appear in a
    // pair.
    if (lib.isOutside(name)) {
        dev->bytes[mirror::Vekrc_dev::OFF_RC] = mirror::Vekrc_dev::RC_MANAGED_OUTSIDE;
        return 1;
    }
    if (byMV) {
        bool any = false;
        // For pairs A to B and A to C, a query by MV A passes this check and fills two entries, B
        // then C.
        for (const PairRow& p : lib.pairs) any = any || p.mv == name;
        if (!any) {
            dev->bytes[mirror::Vekrc_dev::OFF_RC] = mirror::Vekrc_dev::RC_NO_PAIR;
            return 1;
        }
        mirror::putText(result->bytes + mirror::PairQueryResult::OFF_MV_NAME, mirror::NAME_FIELD,
                        name);
        lib.fillEntries(name, result);
        return 0;
    }
    // By RV, the first row whose rv matches decides the MV, and the result then lists every RV of
    // that MV, the queried one among them.
    for (const PairRow& p : lib.pairs) {
        if (p.rv != name) continue;
        // The answer of a query by RV: the MV and all of its RV entries.
        mirror::putText(result->bytes + mirror::PairQueryResult::OFF_MV_NAME, mirror::NAME_FIELD,
                        p.mv);
        lib.fillEntries(p.mv, result);
        return 0;
    }
    dev->bytes[mirror::Vekrc_dev::OFF_RC] = mirror::Vekrc_dev::RC_NO_PAIR;
    return 1;
}

inline int fakeSense(mirror::SenseVolInfo* vol, mirror::SenseResultInfo* result) {
    FakeLibrary& lib = *current();
    ++lib.senses;
    const std::string name =
        mirror::getText(vol->bytes + mirror::SenseVolInfo::OFF_NAME, mirror::NAME_FIELD);
    // Outside names and unknown names both return 1 with distinct codes in the request's
    // return-code byte, leaving the result untouched.
    if (lib.isOutside(name)) {
        vol->bytes[mirror::SenseVolInfo::OFF_RC] = 0x54;
        return 1;
    }
    auto it = lib.volumes.find(name);
    if (it == lib.volumes.end()) {
        vol->bytes[mirror::SenseVolInfo::OFF_RC] = 0x01;
        return 1;
    }
    std::memset(result->bytes + mirror::SenseResultInfo::OFF_SAA, it->second.saaByte[0],
                mirror::SenseResultInfo::SAA_BYTES);
    mirror::putU32(result->bytes + mirror::SenseResultInfo::OFF_LDN, it->second.ldn);
    return 0;
}

inline int fakeSetOptions(mirror::RcOptionsInfo*) { return 0; }
// A group without an entry in groupStates fails with 1 and leaves the block's state byte
// unchanged.
inline int fakeAtgsense(mirror::ATGSenseInfo* block, void*, void*) {
    FakeLibrary& lib = *current();
    ++lib.groupSenses;
    const std::string name =
        mirror::getText(block->bytes + mirror::ATGSenseInfo::OFF_NAME, mirror::MAX_NAME + 1);
    const auto it = lib.groupStates.find(name);
    if (it == lib.groupStates.end()) return 1;
    block->bytes[mirror::ATGSenseInfo::OFF_STATE] = it->second;
    return 0;
}

// The SAA that fakeSense reports for an array letter.
inline std::string saaOf(char array) {
    // Two hex digits plus the terminating null that snprintf writes.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", unsigned(static_cast<unsigned char>(array)));
    std::string s;
    // The letter 'A' gives "41" repeated 28 times, 56 characters, the hex form of 28 copies of the
    // byte fakeSense writes for that letter.
    for (int i = 0; i < 28; ++i) s += hex;
    return s;
}

}  // namespace storagefake
