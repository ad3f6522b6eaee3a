// The request reader and the path walk of every command: a request file is
// loaded as the adapter loads it, then each command's request paths are read
// and its device keys split.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/SRA.h"
#include "frame/utils.h"
#include "frame/xmlparser.h"
#include "fuzz_support.h"
#include "storage/Commands.h"

#include <libxml/tree.h>

namespace {

struct CommandPaths {
    const char* arrayId;
    const char* peerArrayId;         // null when the command has none
    const char* deviceTemplates[2];  // "%d" paths of the device list; null when unused
};

const CommandPaths kCommands[] = {
    {"/Command/DiscoverDevicesParameters/ArrayId",
     "/Command/DiscoverDevicesParameters/PeerArrayId",
     {nullptr, nullptr}},
    {"/Command/FailoverParameters/ArrayId",
     nullptr,
     {"/Command/FailoverParameters/TargetDevices/TargetDevice[%d]/@key", nullptr}},
    {"/Command/TestFailoverStartParameters/ArrayId",
     nullptr,
     {"/Command/TestFailoverStartParameters/TargetDevices/TargetDevice[%d]/@key", nullptr}},
    {"/Command/TestFailoverStopParameters/ArrayId",
     nullptr,
     {"/Command/TestFailoverStopParameters/TargetDevices/TargetDevice[%d]/@key", nullptr}},
    {"/Command/PrepareFailoverParameters/ArrayId",
     nullptr,
     {"/Command/PrepareFailoverParameters/SourceDevices/SourceDevice[%d]/@id", nullptr}},
    {"/Command/SyncOnceParameters/ArrayId",
     "/Command/SyncOnceParameters/PeerArrayId",
     {"/Command/SyncOnceParameters/SourceDevices/SourceDevice[%d]/@id", nullptr}},
    {"/Command/QuerySyncStatusParameters/ArrayId",
     "/Command/QuerySyncStatusParameters/PeerArrayId",
     {"/Command/QuerySyncStatusParameters/SourceDevices/SourceDevice[%d]/@id",
      "/Command/QuerySyncStatusParameters/SourceDevices/SourceDevice[%d]/@syncId"}},
    {"/Command/RestoreReplicationParameters/ArrayId",
     "/Command/RestoreReplicationParameters/PeerArrayId",
     {"/Command/RestoreReplicationParameters/Devices/Device[%d]/@id", nullptr}},
    {"/Command/ReverseReplicationParameters/ArrayId",
     "/Command/ReverseReplicationParameters/PeerArrayId",
     {"/Command/ReverseReplicationParameters/Devices/Device[%d]/@id", nullptr}},
    {"/Command/PrepareReverseReplicationParameters/ArrayId",
     "/Command/PrepareReverseReplicationParameters/PeerArrayId",
     {"/Command/PrepareReverseReplicationParameters/Devices/Device[%d]/@id", nullptr}},
};

// Enough devices to pass the few that a seed holds; the readers stop at the
// first empty key as this walk does.
constexpr int kMaxDevices = 64;

std::size_t sink = 0;

void consume(const std::string& value) { sink += value.size(); }

}  // namespace

VEKSRA_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static CXmlDocumentWrapper input;
    g_inputDoc = &input;
    const std::string path =
        fuzzsupport::writeScratchFile("request.xml", fuzzsupport::text(data, size));
    if (loadStdInInputToXml(path) != 0) return 0;
    // A request is read without a document type: nothing was declared,
    // fetched or expanded.
    FUZZ_CHECK(input.raw() != nullptr && input.raw()->intSubset == nullptr &&
               input.raw()->extSubset == nullptr);
    consume(getXmlValue("/Command/Name"));
    consume(getXmlValue("/Command/OutputFile"));
    consume(getXmlValue("/Command/QueryStringsParameters/Locale"));
    for (const CommandPaths& command : kCommands) {
        consume(getXmlValue(command.arrayId));
        if (command.peerArrayId != nullptr) consume(getXmlValue(command.peerArrayId));
        for (const char* tmpl : command.deviceTemplates) {
            if (tmpl == nullptr) continue;
            for (int i = 0; i < kMaxDevices; ++i) {
                const std::string key = getXmlValue(getXMLPath(tmpl, i));
                if (key.empty()) break;
                std::string ldn;
                std::string name;
                if (getLDNLDName(key, ldn, name) == 0) consume(ldn);
                consume(name);
            }
        }
    }
    return 0;
}
