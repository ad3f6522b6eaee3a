// The device list of one request: distinct keys to work, and the answers of
// every request position rebuilt from theirs.
#include "storage/RequestDevices.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "frame/xmlparser.h"
#include "storage/Commands.h"
#include "storage/Commands_internal.h"
#include "storage/Commands_replication.h"

std::size_t RequestDevices::repeated() const {
    std::size_t count = 0;
    std::vector<bool> seen(keys.size(), false);
    for (int k : answerOf) {
        if (k < 0) continue;
        if (seen[static_cast<std::size_t>(k)]) ++count;
        seen[static_cast<std::size_t>(k)] = true;
    }
    return count;
}

std::size_t RequestDevices::pastLimit() const {
    std::size_t count = 0;
    for (int k : answerOf)
        if (k == REQUEST_POSITION_PAST_LIMIT) ++count;
    return count;
}

std::string requestDeviceIdentity(const std::string& key, const std::string& extra) {
    std::string ldn;
    std::string name;
    // The NUL cannot occur in request text, so the parts never run together.
    if (getLDNLDName(key, ldn, name) == 0) return "(" + ldn + ")" + name + '\0' + extra;
    return key + '\0' + '\0' + extra;
}

RequestDevices groupRequestDevices(const std::vector<std::string>& keys,
                                   const std::vector<std::string>& extras, std::size_t limit) {
    RequestDevices devices;
    std::unordered_map<std::string, int> known;
    devices.requestKeys = keys;
    devices.answerOf.reserve(keys.size());
    for (std::size_t p = 0; p < keys.size(); ++p) {
        const std::string extra = p < extras.size() ? extras[p] : std::string();
        const std::string identity = requestDeviceIdentity(keys[p], extra);
        const auto found = known.find(identity);
        if (found != known.end()) {
            devices.answerOf.push_back(found->second);
            continue;
        }
        if (devices.keys.size() >= limit) {
            devices.answerOf.push_back(REQUEST_POSITION_PAST_LIMIT);
            continue;
        }
        const int index = static_cast<int>(devices.keys.size());
        known.emplace(identity, index);
        devices.keys.push_back(keys[p]);
        devices.extras.push_back(extra);
        devices.answerOf.push_back(index);
    }
    return devices;
}

int RequestDevices::splitKey(std::size_t k, std::string& ldn, std::string& name) const {
    if (k < refused.size() && refused[k]) {
        ldn.clear();
        name = keys[k];
        return 1;
    }
    return getLDNLDName(keys[k], ldn, name);
}

std::vector<KeyRefusal> refuseConflictingKeys(RequestDevices& devices,
                                              const std::vector<KeyNumber>& found) {
    std::vector<KeyRefusal> refusals;
    devices.refused.assign(devices.keys.size(), false);
    // The keys of each LD number (with one extra text), in request order.
    std::map<std::pair<unsigned long, std::string>, std::vector<std::size_t>> byNumber;
    std::vector<std::pair<unsigned long, std::string>> order;
    for (std::size_t k = 0; k < devices.keys.size(); ++k) {
        std::string ldn;
        std::string name;
        if (splitDeviceKey(devices.keys[k], ldn, name) != KeySplit::Ok) continue;
        const unsigned long number = std::strtoul(ldn.c_str(), nullptr, 16);
        const KeyNumber finds = k < found.size() ? found[k] : KeyNumber{};
        if (finds.known && finds.ldn != number) {
            devices.refused[k] = true;
            refusals.push_back(KeyRefusal{k, true, finds.ldn, 0});
            continue;
        }
        const std::string extra = k < devices.extras.size() ? devices.extras[k] : std::string();
        auto& members = byNumber[{number, extra}];
        if (members.empty()) order.emplace_back(number, extra);
        members.push_back(k);
    }
    for (const auto& number : order) {
        const std::vector<std::size_t>& members = byNumber[number];
        std::size_t kept = members.front();
        for (std::size_t k : members) {
            if (k < found.size() && found[k].known) {
                kept = k;
                break;
            }
        }
        for (std::size_t k : members) {
            if (k == kept) continue;
            devices.refused[k] = true;
            refusals.push_back(KeyRefusal{k, false, 0, kept});
        }
    }
    std::sort(refusals.begin(), refusals.end(),
              [](const KeyRefusal& a, const KeyRefusal& b) { return a.key < b.key; });
    return refusals;
}

std::vector<KeyNumber> senseKeyNumbers(const std::vector<std::string>& keys) {
    std::vector<KeyNumber> found(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        std::string ldn;
        std::string name;
        if (splitDeviceKey(keys[k], ldn, name) != KeySplit::Ok) continue;
        cmdlib::SenseAnswer answer;
        if (cmdlib::senseVolume(name, answer) != 0 || answer.ldn > 0xFFFF) continue;
        found[k] = KeyNumber{true, answer.ldn};
    }
    return found;
}

RequestDevices readRequestDevices(const std::string& keyPath, const std::string& extraPath) {
    std::vector<std::string> keys;
    std::vector<std::string> extras;
    for (int p = 0;; ++p) {
        const std::string path = getXMLPath(keyPath, p);
        std::string key = getXmlValue(path);
        if (key.empty()) {
            if (!hasRequestElement(path)) break;  // the list ends here
            // A device that stands in the list without its key: the request
            // is refused whole, as one whose first key is empty.
            SRA_TRACE(
                "Error: the request device at position %d has an empty key; no device of the "
                "request is worked",
                p);
            return RequestDevices();
        }
        keys.push_back(std::move(key));
        if (!extraPath.empty()) extras.push_back(getXmlValue(getXMLPath(extraPath, p)));
    }
    RequestDevices devices =
        groupRequestDevices(keys, extras, static_cast<std::size_t>(MAX_REQUEST_DEVICES));
    if (const std::size_t repeated = devices.repeated(); repeated > 0)
        SRA_TRACE("Info: %d request devices repeat an earlier key; each takes that key's answer",
                  static_cast<int>(repeated));
    if (const std::size_t past = devices.pastLimit(); past > 0)
        SRA_TRACE(
            "Error: the request names %d devices past the limit of %d; they are answered %d "
            "and not worked",
            static_cast<int>(past), MAX_REQUEST_DEVICES, REQUEST_DEVICE_PAST_LIMIT_CODE);
    for (const KeyRefusal& r : refuseConflictingKeys(devices, senseKeyNumbers(devices.keys))) {
        const std::string& key = devices.keys[r.key];
        if (r.otherNumber)
            SRA_TRACE(
                "Error: the name of key %s finds the LD number %04lx, not the key's; the key is "
                "answered %d and not worked",
                key.c_str(), r.ldn, REQUEST_KEY_REFUSED_CODE);
        else
            SRA_TRACE(
                "Error: key %s names the LD number of key %s under another name; the key is "
                "answered %d and not worked",
                key.c_str(), devices.keys[r.keptKey].c_str(), REQUEST_KEY_REFUSED_CODE);
    }
    return devices;
}

int answerRequestPositions(const std::string& listPath, const std::string& child,
                           const std::string& idAttribute, const RequestDevices& devices) {
    if (devices.positions() == devices.keys.size()) return 0;  // every position a distinct key
    if (g_outputDoc == nullptr || !g_outputDoc->IsValid()) return 1;
    CXmlNodeWrapper list = g_outputDoc->GetDocumentElement().FindNode(listPath);
    if (!list.IsValid()) {
        if (setXmlValue(listPath, std::string()) != 0) return 1;
        list = g_outputDoc->GetDocumentElement().FindNode(listPath);
        if (!list.IsValid()) return 1;
    }
    // The writer's elements, all found before the list changes.
    std::vector<CXmlNodeWrapper> answers;
    for (std::size_t k = 0; k < devices.keys.size(); ++k) {
        CXmlNodeWrapper answer = list.FindNode(child + "[" + std::to_string(k) + "]");
        if (!answer.IsValid()) break;  // the writer stopped early
        answers.push_back(answer);
    }
    std::vector<bool> placed(answers.size(), false);
    CXmlNodeWrapper last;  // the element of the position before
    for (std::size_t p = 0; p < devices.positions(); ++p) {
        const int k = devices.answerOf[p];
        CXmlNodeWrapper made;
        if (k >= 0) {
            const std::size_t at = static_cast<std::size_t>(k);
            if (at >= answers.size()) continue;  // no answer was written for it
            if (!placed[at]) {
                placed[at] = true;
                last = answers[at];
                continue;
            }
            made = last.InsertCopyAfter(answers[at]);
        } else {
            made =
                last.IsValid() ? last.InsertElementAfter(child) : list.InsertNamedChild(child, -1);
            if (made.IsValid()) {
                made.SetAttribute(idAttribute, devices.requestKeys[p]);
                CXmlNodeWrapper error = made.InsertNamedChild("Error", -1);
                if (error.IsValid())
                    error.SetAttribute("code", std::to_string(REQUEST_DEVICE_PAST_LIMIT_CODE));
                else
                    made = CXmlNodeWrapper();
            }
        }
        if (!made.IsValid()) {
            SRA_TRACE("Error: the answer of request position %d could not be made",
                      static_cast<int>(p));
            return 1;
        }
        last = made;
    }
    return 0;
}
