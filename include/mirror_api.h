// Interface of the replication-control library, shared by the adapter and the
// simulated array's stand-in. Every argument block is a fixed-size byte array
// with the field offsets below; accessors read and write the fields
// (little-endian unless noted) without packed structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace mirror {

// Names are at most 32 bytes plus a terminator.
inline constexpr std::size_t NAME_FIELD = 33;
inline constexpr std::size_t MAX_NAME = 32;

inline uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void putU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint16_t getU16BE(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline void putU16BE(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
// A text field: up to size bytes, ending at the first zero byte.
inline std::string getText(const uint8_t* p, std::size_t size) {
    std::size_t n = 0;
    while (n < size && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}
// Writes the text zero-terminated when shorter than the field; false when it
// does not fit in size - 1 bytes (nothing written then).
inline bool putText(uint8_t* p, std::size_t size, const std::string& text) {
    if (text.size() >= size) return false;
    std::memset(p, 0, size);
    std::memcpy(p, text.data(), text.size());
    return true;
}

// Options block of Vekrc_set_options.
struct RcOptionsInfo {
    static constexpr std::size_t SIZE = 256;
    static constexpr std::size_t OFF_OPTION_WORD = 0;   // u32 0x03040200
    static constexpr std::size_t OFF_OPTION_BYTE = 16;  // u8 2
    static constexpr uint32_t OPTION_WORD = 0x03040200u;
    static constexpr uint8_t OPTION_BYTE = 2;
    uint8_t bytes[SIZE];
};
static_assert(sizeof(RcOptionsInfo) == 256, "RcOptionsInfo layout");

// Volume selection of Vekrc_queryEx.
struct Vekrc_dev {
    static constexpr std::size_t SIZE = 69;
    static constexpr std::size_t OFF_MV_SEL = 0;   // 0: MV name given; 0xFF: none
    static constexpr std::size_t OFF_MV_NAME = 1;  // 33 bytes
    static constexpr std::size_t OFF_RV_SEL = 34;
    static constexpr std::size_t OFF_RV_NAME = 35;  // 33 bytes
    static constexpr std::size_t OFF_RC = 68;       // out
    static constexpr uint8_t SEL_GIVEN = 0;
    static constexpr uint8_t SEL_NONE = 0xFF;
    static constexpr uint8_t RC_NO_PAIR = 11;            // no pair in the asked role
    static constexpr uint8_t RC_MANAGED_OUTSIDE = 0x54;  // 'T'
    uint8_t bytes[SIZE];
};
static_assert(sizeof(Vekrc_dev) == 69, "Vekrc_dev layout");

// One replica entry of a pair query.
struct RVEntry {
    static constexpr std::size_t SIZE = 424;
    static constexpr std::size_t OFF_ACTIVITY = 0;
    static constexpr std::size_t OFF_SYNC_STATE = 1;
    static constexpr std::size_t OFF_COPY_CONTROL = 2;
    static constexpr std::size_t OFF_RV_NAME = 321;        // text, 33 bytes
    static constexpr std::size_t OFF_SEPARATE_DIFF = 388;  // u32
    static constexpr std::size_t OFF_DIFF_UNIT = 397;      // u8, 1: x1024
    static constexpr std::size_t OFF_RV_ACCESS = 400;      // u8, 1..4
    static constexpr std::size_t OFF_POINT_IN_TIME = 416;  // 7 bytes: year BE16, mon, day, h, m, s
};

// Result block of Vekrc_queryEx.
struct PairQueryResult {
    static constexpr std::size_t SIZE = 2084;
    static constexpr std::size_t OFF_MV_NAME = 318;  // text, 33 bytes
    static constexpr std::size_t OFF_ENTRIES = 384;
    static constexpr int ENTRY_COUNT = 4;
    uint8_t bytes[SIZE];
    uint8_t* entry(int i) { return bytes + OFF_ENTRIES + std::size_t(i) * RVEntry::SIZE; }
    const uint8_t* entry(int i) const {
        return bytes + OFF_ENTRIES + std::size_t(i) * RVEntry::SIZE;
    }
};
static_assert(sizeof(PairQueryResult) == 2084, "PairQueryResult layout");
static_assert(PairQueryResult::OFF_ENTRIES + 4 * RVEntry::SIZE <= PairQueryResult::SIZE,
              "four entries fit the result block");

// Volume of Vekrc_sense.
struct SenseVolInfo {
    static constexpr std::size_t SIZE = 35;
    static constexpr std::size_t OFF_KIND = 0;  // u8 0
    static constexpr std::size_t OFF_NAME = 1;  // 33 bytes
    static constexpr std::size_t OFF_RC = 34;   // out, 0x54: managed outside
    uint8_t bytes[SIZE];
};
static_assert(sizeof(SenseVolInfo) == 35, "SenseVolInfo layout");

// Result of Vekrc_sense.
struct SenseResultInfo {
    static constexpr std::size_t SIZE = 98;
    static constexpr std::size_t OFF_SAA = 66;  // 28 bytes, shown as 56 hex digits
    static constexpr std::size_t SAA_BYTES = 28;
    static constexpr std::size_t OFF_LDN = 94;  // u32
    uint8_t bytes[SIZE];
};
static_assert(sizeof(SenseResultInfo) == 98, "SenseResultInfo layout");

// AT-group query of Vekrc_atgsense.
struct ATGSenseInfo {
    static constexpr std::size_t SIZE = 260;
    static constexpr std::size_t OFF_NAME = 0;        // at most 32 bytes
    static constexpr std::size_t OFF_COPY_MODE = 34;  // out u8
    static constexpr std::size_t OFF_STATE = 105;     // out u8
    static constexpr std::size_t OFF_RC = 123;        // out u8
    static constexpr std::size_t OFF_SUBCODE = 124;   // out s32: 16 no such group, 0 exists
    static constexpr int32_t SUBCODE_NO_GROUP = 16;
    uint8_t bytes[SIZE];
};
static_assert(sizeof(ATGSenseInfo) == 260, "ATGSenseInfo layout");

// Names the adapter looks up in the library.
inline constexpr const char* LIBRARY_NAME = "libmirror_api.so";
inline constexpr const char* SYM_SET_OPTIONS = "Vekrc_set_options";
inline constexpr const char* SYM_QUERY_EX = "Vekrc_queryEx";
inline constexpr const char* SYM_SENSE = "Vekrc_sense";
inline constexpr const char* SYM_ATGSENSE = "Vekrc_atgsense";

}  // namespace mirror

// The four C functions of the library; 0 is success.
extern "C" {
typedef int (*Vekrc_set_options_fn)(mirror::RcOptionsInfo* options);
typedef int (*Vekrc_queryEx_fn)(mirror::Vekrc_dev* dev, mirror::PairQueryResult* result, int flag);
typedef int (*Vekrc_sense_fn)(mirror::SenseVolInfo* vol, mirror::SenseResultInfo* result);
typedef int (*Vekrc_atgsense_fn)(mirror::ATGSenseInfo* atg, void* reserved1, void* reserved2);
}
