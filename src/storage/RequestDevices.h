// The device list of one request, shared by every device command: each
// distinct device key is worked once, however often the request repeats it,
// and at most MAX_REQUEST_DEVICES of them; afterwards the response gets one
// element per request position again, in request order, a repeated key
// taking the answer of its first appearance and a key past the limit the
// code REQUEST_DEVICE_PAST_LIMIT_CODE.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What a request position past the limit is answered with (request not
// correct): the adapter never looked at that device.
inline constexpr int REQUEST_DEVICE_PAST_LIMIT_CODE = 2005;
// answerOf value of a position whose key is past the limit.
inline constexpr int REQUEST_POSITION_PAST_LIMIT = -1;

struct RequestDevices {
    std::vector<std::string> keys;         // distinct keys to work, by first appearance
    std::vector<std::string> extras;       // per distinct key, the text read beside it
    std::vector<int> answerOf;             // per request position: index into keys, or past
    std::vector<std::string> requestKeys;  // per request position, the key as given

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

// Reads the keys at keyPath (one %d placeholder) from position 0 up to the
// first empty one, each with the text at extraPath of the same position
// when extraPath is given, and groups them (MAX_REQUEST_DEVICES). Traces the
// repeats and the cut once each.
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
