// State and helpers shared by the swap failover's files: what one run reads
// once (atg.ini, the link listing), the configuration defaults, the device
// name of progress lines, the progress lines and the group-state reading.
#pragma once

#include <set>
#include <string>

#include "failover/DPSwapFailover.h"
#include "frame/utils.h"

namespace dpswap {

// ---- Run state: atg.ini and the link listing, each read once ------------------------------

inline SwapAtgIndex& atgIndex() {
    static SwapAtgIndex index;
    return index;
}

struct LinkListing {
    bool read = false;
    int result = 1;
    std::string arrayName;
    LocalArrayInfo info;
};

inline LinkListing& linkListing() {
    static LinkListing listing;
    return listing;
}

// The groups this run created with their journal: a later device of the
// group adds its pair without asking the array about the journal again.
inline std::set<std::string>& journalsMadeThisRun() {
    static std::set<std::string> groups;
    return groups;
}

// The link arrays of arrayName, from the run's one listing. 0/1.
int linkArraysOf(const std::string& arrayName, const LocalArrayInfo*& out);

inline std::string configOr(const char* path, const char* fallback) {
    const std::string value = getConfigValue(path);
    return value.empty() ? fallback : value;
}

// The device name of progress lines: the identifier, else "<LDName>.001".
inline std::string progressName(const FailoverLdInfo& ld) {
    std::string name;
    getFormOutPutLDName(&ld.LDName, &ld.LDN, name);
    name = cutText(name, DEVICE_ID_LEN);
    if (name.empty()) name = cutText(ld.LDName + ".001", DEVICE_ID_LEN);
    return name;
}

// A tool run: 0 for exit status 0 (and "successfully" in the output when
// asked). ran tells whether it exited 0.
int runTool(const ToolCommand& cmd, bool needsSuccessText, bool* ran = nullptr);

// Whether atg.ini records all four journal fields of the group; the first
// missing one is traced.
bool journalRecordComplete(const ATGInfo& group);

// ---- Progress lines ------------------------------------------------------------------------

void openingLines(const std::string& n, const std::string& array);
void closingLines(const std::string& n, const std::string& array, const HostInfo& host);
void failureLines(const std::string& n);

// ---- Group state -----------------------------------------------------------------------------

// The group's state from the library's sense, or -1 when it cannot be read.
int sensedGroupState(const std::string& g);
// Separated (16), separated by a fault (17), recovering from one (20).
inline bool isSeparatedGroupState(int state) { return state == 16 || state == 17 || state == 20; }

}  // namespace dpswap
