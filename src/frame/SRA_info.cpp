// The five adapter-information commands: identity, capabilities and the
// connection form from oem.xml, the error definitions and the localized
// strings.
#include <string>

#include "frame/Commons.h"
#include "frame/SRA.h"
#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"

namespace {

// Writes one response value; a failed write ends the command (the error
// response then carries 2000).
bool putValue(const std::string& path, const std::string& value) {
    // A nonzero result from setXmlValue counts as failure, and the trace names both the path and
    // the value that could not be written.
    if (setXmlValue(path, value) != 0) {
        SRA_TRACE("set xml path(%s) value(%s) error", path.c_str(), value.c_str());
        return false;
    }
    return true;
}

// Reads a required oem.xml text; an empty one records 2001.
bool readRequired(const std::string& path, std::string& value) {
    // An element that is absent and one that is present but empty both come back as an empty
    // string, and both are treated as missing.
    value = getConfigValue(path);
    if (value.empty()) {
        SRA_TRACE("Error: oem.xml's path(%s) is NULL", path.c_str());
        // The error code is recorded here, so callers only need to return 1.
        setErrorCode(ERR_CONFIG);
        return false;
    }
    return true;
}

// One item of a fixed response layout: a value copied from a required
// oem.xml text, or a literal.
struct LayoutItem {
    // XPath of the response node or attribute that receives the value.
    const char* responsePath;
    const char* configPath;  // nullptr: write the literal
    // Used only when configPath is null; otherwise readRequired overwrites the value. An item with
    // both fields null writes an empty string.
    const char* literal;
};

// Writes the items in array order and stops at the first failure, returning 1. Values already
// written stay in the response. Returns 0 when every item has been written.
int writeLayout(const LayoutItem* items, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::string value = items[i].literal != nullptr ? items[i].literal : "";
        if (items[i].configPath != nullptr && !readRequired(items[i].configPath, value)) return 1;
        if (!putValue(items[i].responsePath, value)) return 1;
    }
    return 0;
}

// Each stringId literal names a string that queryStringsMain publishes: "AdapterName" and
// "AdapterVendor" among its configuration texts.
const LayoutItem INFO_LAYOUT[] = {
    {"/Response/AdapterInfo/Name", "/Config/AdapterInfo/Name", nullptr},
    {"/Response/AdapterInfo/Name/@stringId", nullptr, "AdapterName"},
    {"/Response/AdapterInfo/Version", nullptr, SRA_VERSION},
    {"/Response/AdapterInfo/Vendor", "/Config/AdapterInfo/Vendor", nullptr},
    {"/Response/AdapterInfo/Vendor/@stringId", nullptr, "AdapterVendor"},
    {"/Response/AdapterInfo/Uuid", "/Config/AdapterInfo/Uuid", nullptr},
    {"/Response/AdapterInfo/HelpUrl", "/Config/AdapterInfo/HelpUrl", nullptr},
};

// The stringIds "PrimaryTitle", "PrimaryHint", "AddressTitle" and "AddressHint" match ids that
// queryStringsMain writes. It re-reads the same Title and Hint configuration paths for their text.
const LayoutItem CONNECTION_LAYOUT[] = {
    {"/Response/AdapterConnectionParameters/Connection/@id",
     "/Config/AdapterConnectionParameters/Connection/@id", nullptr},
    {"/Response/AdapterConnectionParameters/Connection/Title",
     "/Config/AdapterConnectionParameters/Connection/Title", nullptr},
    {"/Response/AdapterConnectionParameters/Connection/Title/@stringId", nullptr, "PrimaryTitle"},
    {"/Response/AdapterConnectionParameters/Connection/Hint",
     "/Config/AdapterConnectionParameters/Connection/Hint", nullptr},
    {"/Response/AdapterConnectionParameters/Connection/Hint/@stringId", nullptr, "PrimaryHint"},
    {"/Response/AdapterConnectionParameters/Connection/Addresses/Address/@id",
     "/Config/AdapterConnectionParameters/Connection/Addresses/Address/@id", nullptr},
    {"/Response/AdapterConnectionParameters/Connection/Addresses/Address/Title",
     "/Config/AdapterConnectionParameters/Connection/Addresses/Address/Title", nullptr},
    {"/Response/AdapterConnectionParameters/Connection/Addresses/Address/Title/@stringId", nullptr,
     "AddressTitle"},
    {"/Response/AdapterConnectionParameters/Connection/Addresses/Address/Hint",
     "/Config/AdapterConnectionParameters/Connection/Addresses/Address/Hint", nullptr},
    {"/Response/AdapterConnectionParameters/Connection/Addresses/Address/Hint/@stringId", nullptr,
     "AddressHint"},
};

// Command indexes run from 0 to 14 without gaps. queryCapabilitiesMain adds Command[15] when the
// switch is on, so a new entry here must also move that index. The locales "ja" and "en" are the
// only two that queryStringsMain accepts.
const LayoutItem COMMANDS_LAYOUT[] = {
    {"/Response/AdapterCapabilities/Commands/Command[0]/@name", nullptr, "queryInfo"},
    {"/Response/AdapterCapabilities/Commands/Command[1]/@name", nullptr, "queryStrings"},
    {"/Response/AdapterCapabilities/Commands/Command[1]/Locales/Locale[0]/@id", nullptr, "ja"},
    {"/Response/AdapterCapabilities/Commands/Command[1]/Locales/Locale[1]/@id", nullptr, "en"},
    {"/Response/AdapterCapabilities/Commands/Command[2]/@name", nullptr, "queryErrorDefinitions"},
    {"/Response/AdapterCapabilities/Commands/Command[3]/@name", nullptr, "queryCapabilities"},
    {"/Response/AdapterCapabilities/Commands/Command[4]/@name", nullptr,
     "queryConnectionParameters"},
    {"/Response/AdapterCapabilities/Commands/Command[5]/@name", nullptr, "discoverArrays"},
    {"/Response/AdapterCapabilities/Commands/Command[6]/@name", nullptr, "discoverDevices"},
    {"/Response/AdapterCapabilities/Commands/Command[7]/@name", nullptr, "syncOnce"},
    {"/Response/AdapterCapabilities/Commands/Command[8]/@name", nullptr, "querySyncStatus"},
    {"/Response/AdapterCapabilities/Commands/Command[9]/@name", nullptr, "testFailoverStart"},
    {"/Response/AdapterCapabilities/Commands/Command[10]/@name", nullptr, "testFailoverStop"},
    {"/Response/AdapterCapabilities/Commands/Command[11]/@name", nullptr, "failover"},
    {"/Response/AdapterCapabilities/Commands/Command[12]/@name", nullptr,
     "prepareReverseReplication"},
    {"/Response/AdapterCapabilities/Commands/Command[13]/@name", nullptr, "reverseReplication"},
    {"/Response/AdapterCapabilities/Commands/Command[13]/ExecutionLocation", nullptr, "source"},
    {"/Response/AdapterCapabilities/Commands/Command[14]/@name", nullptr, "restoreReplication"},
    {"/Response/AdapterCapabilities/Commands/Command[14]/ExecutionLocation", nullptr, "source"},
};

// N is deduced from the array, so the count passed on always matches the array's length.
template <std::size_t N>
int writeLayout(const LayoutItem (&items)[N]) {
    return writeLayout(items, N);
}

// The rows of the error table that this configuration publishes: the swap
// rows only with the switch on (read for every row).
bool isPublished(const ErrorDefinition& row) {
    // Example: with the switch off, row 2013 gives false and row 2000 gives true. With the switch
    // on, every row gives true.
    const bool dpsOn = isDpsSwitchOn();
    return dpsOn || !isSwapOnlyCode(row.code);
}

// Reads ArrayModel[0], [1] and so on until the first empty Name, so a gap ends the list. Every
// model found must also have a Vendor, or the command fails with ERR_CONFIG. Example: two
// configured models write indexes 0 and 1, and the loop stops when i reaches 2.
int writeArrayModels() {
    const char* const nameTemplate = "/Config/AdapterCapabilities/ArrayModels/ArrayModel[%d]/Name";
    int i = 0;
    for (;; ++i) {
        const std::string name = getConfigValue(getXMLPath(nameTemplate, i));
        if (name.empty()) break;
        if (!putValue(
                getXMLPath("/Response/AdapterCapabilities/ArrayModels/ArrayModel[%d]/Name", i),
                name)) {
            return 1;
        }
        std::string vendor;
        if (!readRequired(
                getXMLPath("/Config/AdapterCapabilities/ArrayModels/ArrayModel[%d]/Vendor", i),
                vendor)) {
            return 1;
        }
        if (!putValue(
                getXMLPath("/Response/AdapterCapabilities/ArrayModels/ArrayModel[%d]/Vendor", i),
                vendor)) {
            return 1;
        }
        if (!putValue(
                getXMLPath(
                    "/Response/AdapterCapabilities/ArrayModels/ArrayModel[%d]/Vendor/@stringId", i),
                "AdapterVendor")) {
            return 1;
        }
    }
    // i is the number of models written. With zero models the configuration counts as incomplete.
    if (i == 0) {
        SRA_TRACE("Error: oem.xml's path(%s) is NULL", getXMLPath(nameTemplate, 0).c_str());
        setErrorCode(ERR_CONFIG);
        return 1;
    }
    return 0;
}

// Same walk as writeArrayModels: each protocol text is copied as it is to the same index, until
// the first empty one. Having none is a configuration error.
int writeProtocols() {
    const char* const protocolTemplate =
        "/Config/AdapterCapabilities/Features/Protocols/Protocol[%d]";
    int i = 0;
    for (;; ++i) {
        const std::string protocol = getConfigValue(getXMLPath(protocolTemplate, i));
        if (protocol.empty()) break;
        if (!putValue(
                getXMLPath("/Response/AdapterCapabilities/Features/Protocols/Protocol[%d]", i),
                protocol)) {
            return 1;
        }
    }
    if (i == 0) {
        SRA_TRACE("Error: oem.xml's path(%s) is NULL", getXMLPath(protocolTemplate, 0).c_str());
        setErrorCode(ERR_CONFIG);
        return 1;
    }
    return 0;
}

}  // namespace

int queryInfoMain() {
    SRA_TRACE("queryInfoMain() start");
    return writeLayout(INFO_LAYOUT);
}

int queryConnectionParametersMain() {
    SRA_TRACE("queryConnectionParametersMain() start");
    return writeLayout(CONNECTION_LAYOUT);
}

// The sections are written in this order, and each stops the command on failure. The software
// layout is a local array because its Version literals come from g_svrVersion and g_ccVersion at
// call time. The c_str pointers are used only while those strings stay unchanged during this call.
int queryCapabilitiesMain() {
    SRA_TRACE("queryCapabilitiesMain() start");
    const LayoutItem software[] = {
        {"/Response/AdapterCapabilities/ReplicationSoftwares/ReplicationSoftware[0]/Name",
         "/Config/AdapterCapabilities/ReplicationSoftwares/Veksvr", nullptr},
        {"/Response/AdapterCapabilities/ReplicationSoftwares/ReplicationSoftware[0]/Version",
         nullptr, g_svrVersion.c_str()},
        {"/Response/AdapterCapabilities/ReplicationSoftwares/ReplicationSoftware[1]/Name",
         "/Config/AdapterCapabilities/ReplicationSoftwares/Vekrc", nullptr},
        {"/Response/AdapterCapabilities/ReplicationSoftwares/ReplicationSoftware[1]/Version",
         nullptr, g_ccVersion.c_str()},
    };
    if (writeLayout(software) != 0) return 1;
    if (writeArrayModels() != 0) return 1;
    if (!putValue("/Response/AdapterCapabilities/Features/DeviceIdentification",
                  "initiator+number")) {
        return 1;
    }
    if (writeProtocols() != 0) return 1;
    if (writeLayout(COMMANDS_LAYOUT) != 0) return 1;
    // prepareFailover is listed only when the switch is on, right after the fixed Command[14].
    if (isDpsSwitchOn() &&
        !putValue("/Response/AdapterCapabilities/Commands/Command[15]/@name", "prepareFailover")) {
        return 1;
    }
    return 0;
}

// Warnings and errors keep separate counters, so each list is numbered from 0. Example with the
// switch off: 1001 becomes WarningDefinition[0] and 2000 to 2012 become ErrorDefinition[0] to
// [12]. 2013 and 2014 are skipped, so 2015 becomes [13] and 101 becomes [14].
int queryErrorDefinitionsMain() {
    SRA_TRACE("queryErrorDefinitionsMain() start");
    int warnings = 0;
    int errors = 0;
    for (const ErrorDefinition& row : englishErrorTable()) {
        if (!isPublished(row)) continue;
        const bool warning = isWarningCode(row.code);
        const std::string base = warning ? "/Response/WarningDefinitions/WarningDefinition[%d]"
                                         : "/Response/ErrorDefinitions/ErrorDefinition[%d]";
        const int index = warning ? warnings : errors;
        const std::string code = std::to_string(row.code);
        // These stringIds must equal the ids that queryStringsMain writes for the same code.
        const std::string items[][2] = {
            {base + "/@code", code},
            {base + "/Description", row.description},
            {base + "/Description/@stringId", "Description" + code},
            {base + "/FixHint", row.fixHint},
            {base + "/FixHint/@stringId", "FixHint" + code},
        };
        for (const auto& item : items) {
            if (!putValue(getXMLPath(item[0], index), item[1])) return 1;
        }
        // Only the counter of the list that received the row moves on.
        ++(warning ? warnings : errors);
    }
    return 0;
}

int queryStringsMain() {
    SRA_TRACE("queryStringsMain() start");
    const char* const localePath = "/Command/QueryStringsParameters/Locale";
    const std::string locale = getXmlValue(localePath);
    const auto fail = [] {
        SRA_TRACE("queryStringsMain() error return");
        return 1;
    };
    // A missing or empty locale records ERR_REQUEST, and any locale other than "ja" or "en"
    // records ERR_LOCALE. Nothing is written to the response in either case.
    if (locale.empty()) {
        SRA_TRACE("designate the language is empty,the path is :%s", localePath);
        setErrorCode(ERR_REQUEST);
        return fail();
    }
    if (locale != "ja" && locale != "en") {
        SRA_TRACE("designate the language is not Japanese,the input language is :%s",
                  locale.c_str());
        setErrorCode(ERR_LOCALE);
        return fail();
    }
    if (!putValue("/Response/Strings/@locale", locale)) return fail();

    const char* const idTemplate = "/Response/Strings/String[%d]/@id";
    const char* const textTemplate = "/Response/Strings/String[%d]";
    const auto putString = [&](int position, const std::string& id, const std::string& text) {
        return putValue(getXMLPath(idTemplate, position), id) &&
               putValue(getXMLPath(textTemplate, position), text);
    };

    // k counts published rows. Row k fills String[2k] with its description and String[2k+1] with
    // its fix hint. Example: 1001 fills String[0] with Description1001 and String[1] with
    // FixHint1001.
    int k = 0;
    const auto& table = locale == "ja" ? japaneseErrorTable() : englishErrorTable();
    for (const ErrorDefinition& row : table) {
        if (!isPublished(row)) continue;
        const std::string code = std::to_string(row.code);
        if (!putString(2 * k, "Description" + code, row.description)) return fail();
        if (!putString(2 * k + 1, "FixHint" + code, row.fixHint)) return fail();
        ++k;
    }

    // The AdapterVendor text comes from VendorLocal, while queryInfoMain writes the Vendor value
    // under the same stringId.
    const char* const configTexts[][2] = {
        {"AdapterVendor", "/Config/AdapterInfo/VendorLocal"},
        {"AddressHint", "/Config/AdapterConnectionParameters/Connection/Addresses/Address/Hint"},
        {"AddressTitle", "/Config/AdapterConnectionParameters/Connection/Addresses/Address/Title"},
        {"PrimaryTitle", "/Config/AdapterConnectionParameters/Connection/Title"},
        {"PrimaryHint", "/Config/AdapterConnectionParameters/Connection/Hint"},
        {"AdapterName", "/Config/AdapterInfo/Name"},
    };
    // The configuration texts follow the error strings. With the switch off, 16 rows are
    // published, so k is 16 and these texts fill String[32] to [37]. With the switch on they fill
    // [36] to [41].
    int position = 2 * k;
    for (const auto& item : configTexts) {
        std::string text;
        // A missing text fails the whole command with ERR_CONFIG, even though the error strings
        // have already been written.
        if (!readRequired(item[1], text)) return fail();
        if (!putString(position, item[0], text)) return fail();
        ++position;
    }
    SRA_TRACE("queryStringsMain() normal return");
    return 0;
}
