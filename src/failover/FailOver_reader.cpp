// Split failover: the request reader and the array search over the detail
// listings (shared with the swap failover), and the release function.
#include <algorithm>

#include "failover/FailOver.h"
#include "frame/ToolText.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"

namespace {

// Fields are searched only on the lines after this title; lines before it, and any output without
// it, yield no match.
const char* const kDetailTitle = "--- Disk Array Detail Information ---";
// Upper length of the SAA text once its two lines are joined.
constexpr std::size_t kSaaTextMax = 127;

// The request paths of one mode: the ArrayId element and the TargetDevice key template, whose %d
// takes the device position.
struct ModePaths {
    const char* arrayId;
    const char* deviceKey;
};

// The instances are static, so the pointer stays valid; an unknown mode gives nullptr and
// ParseSAAInfo fails before reading anything.
const ModePaths* pathsOf(int mode) {
    static const ModePaths kStart{
        "/Command/TestFailoverStartParameters/ArrayId",
        "/Command/TestFailoverStartParameters/TargetDevices/TargetDevice[%d]/@key"};
    static const ModePaths kStop{
        "/Command/TestFailoverStopParameters/ArrayId",
        "/Command/TestFailoverStopParameters/TargetDevices/TargetDevice[%d]/@key"};
    static const ModePaths kRun{"/Command/FailoverParameters/ArrayId",
                                "/Command/FailoverParameters/TargetDevices/TargetDevice[%d]/@key"};
    switch (mode) {
        case MODE_TEST_FAILOVER_START: return &kStart;
        case MODE_TEST_FAILOVER_STOP: return &kStop;
        case MODE_FAILOVER: return &kRun;
        default: return nullptr;
    }
}

// Position of the first line after the detail title, or lines.size().
std::size_t afterDetailTitle(const std::vector<cmdtext::Line>& lines) {
    // Returns the index after the first line that starts with the title, so the title line itself
    // is never matched as a field.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (cmdtext::startsWith(lines[i].text, kDetailTitle)) return i + 1;
    return lines.size();
}

}  // namespace

// An empty LDN is what marks a key that did not split.
bool isKeyedDevice(const FailoverLdInfo& ld) { return !ld.LDN.empty(); }

// ---- Request and array identification ----------------------------------------------

int ParseSAAInfo(failoverArrayInfo& info, int mode) {
    FuncTrace t("ParseSAAInfo", commaEnds());
    // Reset first, so every failing return leaves LDCount at 0.
    info.LDCount = 0;
    const ModePaths* paths = pathsOf(mode);
    if (paths == nullptr) return t.fail();
    const std::string saa = getXmlValue(paths->arrayId);
    // An empty ArrayId records ERR_REQUEST; a request with no devices fails later without a code.
    if (saa.empty()) {
        SRA_TRACE("Error: InputXMLfile ArrayId is null");
        setErrorCode(ERR_REQUEST);
        return t.fail();
    }
    info.SAA = saa;
    SRA_TRACE("Array's saa is \"%s\" ", info.SAA.c_str());

    info.LDList.clear();
    // LDList is rebuilt with one record per entry of info.request.keys.
    info.request = readRequestDevices(paths->deviceKey);
    int count = 0;
    for (std::size_t k = 0; k < info.request.keys.size(); ++k) {
        const std::string& key = info.request.keys[k];
        FailoverLdInfo ld;
        // A failed split is only traced: the record is still pushed, so LDList index k stays
        // aligned with keys[k].
        if (info.request.splitKey(k, ld.LDN, ld.LDName) != 0)
            SRA_TRACE("Error: XML file LDInfo is null or format error\xEF\xBC\x8CLD is %s",
                      key.c_str());
        info.LDList.push_back(std::move(ld));
        ++count;
    }
    SRA_TRACE("finded out this LD count is %d", count);
    if (count == 0) {
        SRA_TRACE("Error, LD Info is null");
        return t.fail();
    }
    info.LDList.shrink_to_fit();
    info.LDCount = count;
    return t.ok();
}

// Takes the first Serial Number line after the title; the value starts two characters past the
// colon, so "Serial Number : AB12" gives "AB12", and it is cut to SERIALNUMBER_LEN before
// trimming.
int findSerialNo(const std::string& output, std::string& serial) {
    FuncTrace t("findSerialNo", commaEnds());
    const std::vector<cmdtext::Line> lines = cmdtext::splitLines(output);
    for (std::size_t i = afterDetailTitle(lines); i < lines.size(); ++i) {
        const cmdtext::Line& line = lines[i];
        if (!cmdtext::startsWith(line.text, "Serial Number")) continue;
        const std::size_t colon = line.text.find(':');
        // A line without its end, or without a colon, fails rather than be read as a serial
        // number.
        if (colon == std::string::npos || !line.ended) {
            SRA_TRACE("Error: posStart is %d, posEnd is %d",
                      colon == std::string::npos ? -1 : static_cast<int>(colon),
                      static_cast<int>(line.text.size()));
            return t.fail();
        }
        // When fewer than two characters follow the colon the value is empty, and the call fails
        // below.
        std::string value =
            colon + 2 <= line.text.size() ? line.text.substr(colon + 2) : std::string();
        value = cutText(value, SERIALNUMBER_LEN);
        cmdtext::trim(value);
        if (value.empty()) {
            SRA_TRACE("Error, argSerialout is NULL");
            return t.fail();
        }
        serial = value;
        SRA_TRACE("argSerialout is \"%s\"", serial.c_str());
        return t.ok();
    }
    SRA_TRACE("Error: not find Serial Number until the end of argbuf");
    return t.fail();
}

// Returns 0 both on a match and on a readable SAA that differs; only a match sets ArrayFound, so a
// mismatch is not an error for getDiskArrayInfo.
int chkSaaGetArrayInfo(failoverArrayInfo& info, const std::string& output,
                       const std::string& arrayName) {
    FuncTrace t("chkSaaGetArrayInfo",
                commaEnds("start, argDiskArrayName is \"" + arrayName + "\""));
    if (output.empty()) return t.fail();
    const std::vector<cmdtext::Line> lines = cmdtext::splitLines(output);
    for (std::size_t i = afterDetailTitle(lines); i < lines.size(); ++i) {
        const cmdtext::Line& line = lines[i];
        if (!cmdtext::startsWith(line.text, "SAA")) continue;
        const std::size_t colon = line.text.find(':');
        if (colon == std::string::npos || !line.ended) {
            SRA_TRACE("Error: posSAAStart is %d, posSAAEnd is %d",
                      colon == std::string::npos ? -1 : static_cast<int>(colon + 1),
                      static_cast<int>(line.text.size()));
            return t.fail();
        }
        // The SAA spans two lines: the text after the colon plus the next line from the same
        // column, each trimmed; "SAA : 1234" over "      5678", with the colon at 4, gives
        // "12345678".
        const std::size_t column = colon + 1;
        std::string saa = cmdtext::trimmed(line.text.substr(column));
        // The identifier goes on in the same column of the next line.
        if (i + 1 >= lines.size() || !lines[i + 1].ended || lines[i + 1].text.empty()) {
            SRA_TRACE("Error: chkSaaGetArrayInfo() end, posSAAEnd is %d",
                      static_cast<int>(line.text.size()));
            return t.ownEnd(1);
        }
        const std::string& next = lines[i + 1].text;
        if (next.size() > column) saa += cmdtext::trimmed(next.substr(column));
        saa = cutText(saa, kSaaTextMax);

        SRA_TRACE("Get arrayname(%s) saa is \"%s\"", arrayName.c_str(), saa.c_str());
        SRA_TRACE("xml array saa is \"%s\"", info.SAA.c_str());
        // The comparison is exact, with no case folding or padding.
        if (saa != info.SAA) {
            SRA_TRACE("Warning: does not find saa");
            return t.ok();
        }
        SRA_TRACE("has found saa, saa is \"%s\"), arrayname is \"%s\"", saa.c_str(),
                  arrayName.c_str());
        std::string serial;
        if (findSerialNo(output, serial) != 0) {
            // Name and serial number are taken together, so an earlier match
            // is never paired with this array's name.
            SRA_TRACE("Error, failed to findSerialNo(), arrayname is \"%s\"", arrayName.c_str());
            return t.fail();
        }
        info.ArrayName = cutText(arrayName, ARRAYNAME_LEN);
        info.SerialNumber = serial;
        info.ArrayFound = 1;
        return t.ok();
    }
    SRA_TRACE("chkSaaGetArrayInfo() end, Error, not find saa until the end of argbuf");
    return t.ownEnd(1);
}

// A failed command and an unreadable listing both record ERR_VEKVIEW; a listing whose SAA differs
// returns 0.
int getDiskArrayInfo(failoverArrayInfo& info, const std::string& arrayName) {
    FuncTrace t("getDiskArrayInfo", commaEnds("start, argDiskArrayName is \"" + arrayName + "\""));
    std::string output;
    // The array name is quoted in the command.
    const int rc = SYSTEM(makeCommand("Vekview -d \"%s\"", {arrayName}), output);
    if (rc != 0) {
        SRA_TRACE("Error, fail to System(), retCode is %d", rc);
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    const int checked = chkSaaGetArrayInfo(info, output, arrayName);
    if (checked != 0) {
        SRA_TRACE("Error, fail to chkSaaGetArrayInfo, retcode is %d", checked);
        setErrorCode(ERR_VEKVIEW);
        return t.fail();
    }
    return t.ok();
}

// A failed listing only traces: the result still depends on ArrayFound, which this function does
// not reset.
int getValidDiskArrayInfo(failoverArrayInfo& info) {
    FuncTrace t("getValidDiskArrayInfo", commaEnds());
    std::vector<DiskArrayInfo> arrays;
    int count = 0;
    const int listed = getDiskArrayList(arrays, count, 1);
    if (listed != 0) {
        SRA_TRACE("Error, fail to getDiskArrayList(), retCode is %d", listed);
    } else {
        // Bounded by both the reported count and the vector size; each array's failure is recorded
        // but ignored here, so the search goes on.
        const int n = std::min(count, static_cast<int>(arrays.size()));
        // Every array is read: the last one carrying the identifier wins.
        for (int i = 0; i < n; ++i)
            (void)getDiskArrayInfo(info, arrays[static_cast<std::size_t>(i)].ArrayName);
    }
    if (info.ArrayFound != 1) {
        SRA_TRACE("Error, not find arrayname until the end of argbuf");
        return t.fail();
    }
    return t.ok();
}

// Clears the records and frees their capacity; LDCount and the other fields are left as they were.
void freeSpaceFailOver(failoverArrayInfo* info) {
    FuncTrace t("freeSpaceFailOver");
    if (info == nullptr) {
        SRA_TRACE("Error: the FailOver arrayinfo Space has be empty");
        t.endError();
        return;
    }
    info->LDList.clear();
    info->LDList.shrink_to_fit();
    t.endOk();
}
