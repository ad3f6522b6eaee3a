// The device list of one request, shared by every device command: each
// distinct device key is worked once, however often the request repeats it,
// and at most MAX_REQUEST_DEVICES of them; afterwards the response gets one
// element per request position again, in request order, a repeated key
// taking the answer of its first appearance and a key past the limit the
// code REQUEST_DEVICE_PAST_LIMIT_CODE. Two keys that name one LD number are
// one device: only one of them is worked, so that no record of that device
// depends on the other key; the other key is refused (REQUEST_KEY_REFUSED_CODE).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What a request position past the limit is answered with (request not
// correct): the adapter never looked at that device.
inline constexpr int REQUEST_DEVICE_PAST_LIMIT_CODE = 2005;
// What a refused key is answered with (request not correct): a key whose LD
// number is not that of the LD its name finds, or a key that names the LD
// number of another key of the request under another name.
inline constexpr int REQUEST_KEY_REFUSED_CODE = 2005;
// answerOf value of a position whose key is past the limit.
inline constexpr int REQUEST_POSITION_PAST_LIMIT = -1;

struct RequestDevices {
    std::vector<std::string> keys;         // distinct keys to work, by first appearance
    std::vector<std::string> extras;       // per distinct key, the text read beside it
    std::vector<int> answerOf;             // per request position: index into keys, or past
    std::vector<std::string> requestKeys;  // per request position, the key as given
    std::vector<bool> refused;             // per distinct key: answered, never worked

    // Splits distinct key k as getLDNLDName does; a refused key fails as a
    // key that does not split (empty LDN, the whole key as name). 0/1.
    [[nodiscard]] int splitKey(std::size_t k, std::string& ldn, std::string& name) const;
    std::size_t positions() const { return answerOf.size(); }
    std::size_t repeated() const;   // positions that repeat an earlier key
    std::size_t pastLimit() const;  // positions past the limit
};

// The identity under which two positions are one device: the key's "(LDN)"
// and name when it splits, else the key itself, with the extra text.
std::string requestDeviceIdentity(const std::string& key, const std::string& extra);

// Pure: groups the request's keys (extras, when not empty, one per key) into
// distinct devices, at most limit of them; a distinct key after that is past.
RequestDevices groupRequestDevices(const std::vector<std::string>& keys,
                                   const std::vector<std::string>& extras, std::size_t limit);

// What the array says of a key's LD name: the LD number it finds, when it
// finds one (known false: no such LD, not reachable, or no library).
struct KeyNumber {
    bool known = false;
    unsigned long ldn = 0;
};

// Why a distinct key was refused.
struct KeyRefusal {
    std::size_t key = 0;       // index into keys
    bool otherNumber = false;  // its name finds the LD number ldn, not its own
    unsigned long ldn = 0;     // that number
    std::size_t keptKey = 0;   // else: the key worked for its LD number
};

// Pure: refuses (devices.refused) each distinct key whose name finds another
// LD number than its own, and of the keys left that name one LD number (with
// one extra text) keeps one: the first whose name finds that number, else the
// first. found holds what the array said of each key's name.
std::vector<KeyRefusal> refuseConflictingKeys(RequestDevices& devices,
                                              const std::vector<KeyNumber>& found);

// Asks the replication library which LD number each key's name finds
// (keys that do not split are not asked).
std::vector<KeyNumber> senseKeyNumbers(const std::vector<std::string>& keys);

// Reads the keys at keyPath (one %d placeholder) from position 0 up to the
// first position where no device element stands, each with the text at
// extraPath of the same position when extraPath is given, groups them
// (MAX_REQUEST_DEVICES) and refuses the conflicting keys (senseKeyNumbers).
// Traces the repeats and the cut once each, and every refused key. A device
// element with an empty key gives no device at all (traced, nothing sensed),
// so that the reader fails the request as one that names no device.
RequestDevices readRequestDevices(const std::string& keyPath, const std::string& extraPath = "");

// Rearranges the response's child elements named child under listPath, which
// hold one answer per distinct key in the order of keys, into one per
// request position: a repeated key gets a copy of its answer, a key past the
// limit an element with idAttribute = its key and Error/@code. Nothing
// changes when every position was a distinct key within the limit. 0, or 1
// when an element could not be made (traced).
[[nodiscard]] int answerRequestPositions(const std::string& listPath, const std::string& child,
                                         const std::string& idAttribute,
                                         const RequestDevices& devices);
