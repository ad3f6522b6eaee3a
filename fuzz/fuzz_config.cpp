// The configuration reader: oem.xml is loaded as a run loads it at start-up,
// then every configuration path is read and the three adapter-description
// answers, built from it, are written.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "frame/Commons.h"
#include "frame/SRA.h"
#include "frame/utils.h"
#include "frame/xmlparser.h"
#include "fuzz_support.h"
#include "storage/Commands.h"

namespace {

const char* const kPaths[] = {
    "/Config/AdapterCapabilities/Features/CopyMode/Pattern1",
    "/Config/AdapterCapabilities/Features/CopyMode/Pattern3",
    "/Config/AdapterCapabilities/Features/CopyMode/Pattern3-2",
    "/Config/AdapterCapabilities/Features/DPS",
    "/Config/AdapterCapabilities/Features/ExtendPattern/Pattern4",
    "/Config/AdapterCapabilities/Features/JnlExpansionMode",
    "/Config/AdapterCapabilities/Features/ReversionReplication/Pattern3-2",
    "/Config/AdapterCapabilities/ReplicationSoftwares/Vekrc",
    "/Config/AdapterCapabilities/ReplicationSoftwares/Veksvr",
    "/Config/AdapterConnectionParameters/Connection/@id",
    "/Config/AdapterConnectionParameters/Connection/Addresses/Address/@id",
    "/Config/AdapterConnectionParameters/Connection/Addresses/Address/Hint",
    "/Config/AdapterConnectionParameters/Connection/Addresses/Address/Title",
    "/Config/AdapterConnectionParameters/Connection/Hint",
    "/Config/AdapterConnectionParameters/Connection/Title",
    "/Config/AdapterInfo/HelpUrl",
    "/Config/AdapterInfo/Name",
    "/Config/AdapterInfo/Uuid",
    "/Config/AdapterInfo/Vendor",
    "/Config/AdapterInfo/VendorLocal",
};

const char* const kListTemplates[] = {
    "/Config/AdapterCapabilities/ArrayModels/ArrayModel[%d]/Name",
    "/Config/AdapterCapabilities/ArrayModels/ArrayModel[%d]/Vendor",
    "/Config/AdapterCapabilities/Features/Protocols/Protocol[%d]",
};

std::size_t sink = 0;

}  // namespace

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    (void)fuzzsupport::writeScratchFile("oem.xml", fuzzsupport::text(data, size));
    g_errorCode = 0;
    // A run reads oem.xml from its current folder; libFuzzer's own paths stay
    // relative to the folder it was started in.
    const std::filesystem::path started = std::filesystem::current_path();
    std::filesystem::current_path(fuzzsupport::scratchDir());
    const int loaded = initGlobalVar();
    std::filesystem::current_path(started);
    if (loaded != 0) return 0;
    for (const char* path : kPaths) sink += getConfigValue(path).size();
    for (const char* tmpl : kListTemplates) {
        for (int i = 0; i < 16; ++i) {
            const std::string value = getConfigValue(getXMLPath(tmpl, i));
            if (value.empty()) break;
            sink += value.size();
        }
    }
    sink += isDpsSwitchOn() ? 1 : 0;
    sink += static_cast<std::size_t>(isConfigFlagTrue(PATTERN4_CONFIG_PATH));
    // Each answer starts from the empty response, as each run does.
    const auto answer = [](int (*query)()) {
        if (!g_outputDoc->LoadXML(emptyResponseTemplate())) return;
        if (query() == 0) sink += g_outputDoc->GetXML().size();
    };
    answer(queryInfoMain);
    answer(queryConnectionParametersMain);
    answer(queryCapabilitiesMain);
    return 0;
}
