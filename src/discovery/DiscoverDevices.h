// Discovery of the replicated devices of one array pair (discoverDevices),
// and the host-access mapping that it and the failover responses report: the
// array's LD sets (host paths or iSCSI initiators with their LUN tables), the
// initiator groups built from them, and the array's host-port WWPNs.
//
// Lists are std::vector in the order the tools listed their entries; the LUN
// list of a reported device is the singly linked LdsetNameInfo chain that the
// device records (PatternLDInfo::LunList, FailoverLdInfo::pLunList) hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/Commands.h"

// LD-set types.
inline constexpr uint16_t LDSET_TYPE_FC = 0;
inline constexpr uint16_t LDSET_TYPE_ISCSI = 1;

// Recovery-point time reported when the replica's time cannot be read.
inline constexpr const char* DEFAULT_RECOVERY_TIME = "2012-01-01T00:00:00.0";

// One text entry: an FC path as WWPN ("10:00:...:01"), an iSCSI initiator
// name as printed, or a host-port WWPN of the array.
struct WwpnInfo {
    std::string Wwpn;
};

// One row of an LD set's LUN table.
struct LunLdInfo {
    std::string LUN;  // decimal text of the host LUN (0 to 65535)
    std::string LDN;  // the LD number as the tool printed it
};

// One LD set of the array.
struct LDsetInfo {
    uint16_t Valid = 1;                  // 0: rejected; every consumer skips it
    uint16_t LdsetType = LDSET_TYPE_FC;  // LDSET_TYPE_FC / LDSET_TYPE_ISCSI
    uint16_t Used = 0;                   // 1 once it presents a reported device
    // "platform:name" as listed; "platform_name" once the details are read.
    std::string LdsetName;
    std::string TargetName;             // iSCSI target name; empty for FC
    std::vector<WwpnInfo> pPathList;    // FC paths as WWPN, or iSCSI initiators
    std::vector<LunLdInfo> pLunLdList;  // the LUN table
};

// One LD set that presents one reported device, linked through pNext.
struct LdsetNameInfo {
    std::string LdsetName;  // the set's name in its '_' form
    std::string LUN;        // decimal text
    uint16_t LdsetType = LDSET_TYPE_FC;
    std::shared_ptr<LdsetNameInfo> pNext;
};

// One initiator group of a response; pPathList is borrowed from the LD-set
// list, which must outlive the table.
struct InitiatorGroupInfo {
    std::string GroupName;
    std::string TargetName;
    uint16_t GroupType = LDSET_TYPE_FC;
    const std::vector<WwpnInfo>* pPathList = nullptr;
};

// Rows of the LD sets by LD number: (set index, row index) pairs in set order
// and row order, built once from a finished LD-set list so that mapping many
// devices does not rescan every LUN table.
class LdsetIndex {
public:
    LdsetIndex() = default;
    explicit LdsetIndex(const std::vector<LDsetInfo>& sets);
    struct Row {
        std::size_t set;
        std::size_t row;
    };
    const std::vector<Row>* rowsOf(const std::string& ldn) const;

private:
    std::unordered_map<std::string, std::vector<Row>> m_rows;
};

// ---- LD sets (Vekview -a / -ac) --------------------------------------------------
// Appends every LD set of the array with its details. 0, or 1 (2008) when the
// listing fails or prints nothing.
[[nodiscard]] int getLDsetInfo(const std::string& diskArrayName,
                               std::vector<LDsetInfo>& outLDsetInfo);
// Set-listing parsers: FC sets (also under the older title), iSCSI sets. A
// missing section adds nothing and succeeds; a bad header fails with 2008.
[[nodiscard]] int getFCLDsetInfo(const std::string& output, std::vector<LDsetInfo>& outLDsetInfo);
[[nodiscard]] int getiSCSILDsetInfo(const std::string& output,
                                    std::vector<LDsetInfo>& outLDsetInfo);
// Detail parsers of one set; on failure the set is rejected (Valid 0) and
// 2008 recorded.
[[nodiscard]] int getFCLDsetDetailpath(const std::string& output, LDsetInfo& ldset);
[[nodiscard]] int getiSCSILDsetDetailpath(const std::string& output, LDsetInfo& ldset);
[[nodiscard]] int getLDsetDetailLD(const std::string& output, LDsetInfo& ldset);
// "1000-0000-0000-0001" -> "10:00:00:00:00:00:00:01".
std::string formatPathWwpn(const std::string& path);
// "platform:name ..." -> "platform_name": the first ':' becomes '_', the
// rest of the name is kept whole.
std::string ldsetUnderscoreName(const std::string& listedName);

// ---- Device to LD sets ---------------------------------------------------------------
// Appends to the device's LUN list one entry per LUN-table row of a valid set
// that presents the device's local LD (source LDN for Side 1, target LDN for
// Side 2); marks those sets Used. The index, when given, must have been built
// from the same list.
void getLdsetNameForLDInfo(PatternLDInfo* ldInfo, std::vector<LDsetInfo>* ldsets,
                           const LdsetIndex* index = nullptr);
void getLdsetNameForFailoverLdInfo(FailoverLdInfo* ldInfo, std::vector<LDsetInfo>* ldsets,
                                   const LdsetIndex* index = nullptr);
// The mapping behind both: appends to head the entries of the rows whose LDN is ldn.
void mapLdsetNames(const std::string& ldn, std::vector<LDsetInfo>& ldsets, const LdsetIndex* index,
                   std::shared_ptr<LdsetNameInfo>& head);
// The table of the valid sets that present a reported device, in list order.
[[nodiscard]] int buildInitiatorGroups(const std::vector<LDsetInfo>& ldsets,
                                       std::vector<InitiatorGroupInfo>& groups, int& count);
void freeLDsetInfoList(std::vector<LDsetInfo>& ldsets);
// Number of entries of a LUN list.
int countLdsetNames(const std::shared_ptr<LdsetNameInfo>& head);

// ---- Storage ports (Vekview -c / -cn) ---------------------------------------------------
// Appends the WWPNs of every host port of the array. 0, or 1 with 2008.
[[nodiscard]] int getArrayWwpnInfo(const std::string& diskArrayName,
                                   std::vector<WwpnInfo>& wwpnList);
// Appends the host-port WWPNs of one host director ("00" -> "HD 00h"). 0/1.
[[nodiscard]] int getCntWwpnInfo(const std::string& diskArrayName, const std::string& director,
                                 std::vector<WwpnInfo>& wwpnList);
// Controller-listing parser: the host directors' numbers in listing order.
[[nodiscard]] int parseHostDirectors(const std::string& output,
                                     std::vector<std::string>& directors);
// Port-listing parser: the WWPNs of the host ports, formatted.
[[nodiscard]] int parsePortWwpns(const std::string& output, std::vector<WwpnInfo>& wwpnList);
// "2000000000000001" -> "20:00:00:00:00:00:00:01".
std::string formatWwpn(const std::string& digits);

// Response blocks, one family per response root.
[[nodiscard]] int outputXmlInitiatorGroupsForDiscoverDevices(
    const std::vector<InitiatorGroupInfo>& groups, int count);
[[nodiscard]] int outputXmlStoragePortsForDiscoverDevices(
    const std::vector<InitiatorGroupInfo>& groups, int count,
    const std::vector<WwpnInfo>& wwpnList);
[[nodiscard]] int outputWwpnForDiscoverDevices(const std::vector<WwpnInfo>& wwpnList, int& port);
[[nodiscard]] int outputXmlInitiatorGroupsForFailover(const std::vector<InitiatorGroupInfo>& groups,
                                                      int count);
[[nodiscard]] int outputXmlStoragePortsForFailover(const std::vector<InitiatorGroupInfo>& groups,
                                                   int count,
                                                   const std::vector<WwpnInfo>& wwpnList);
[[nodiscard]] int outputWwpnForFailover(const std::vector<WwpnInfo>& wwpnList, int& port);
[[nodiscard]] int outputXmlInitiatorGroupsForTestFailoverStart(
    const std::vector<InitiatorGroupInfo>& groups, int count);
[[nodiscard]] int outputXmlStoragePortsForTestFailoverStart(
    const std::vector<InitiatorGroupInfo>& groups, int count,
    const std::vector<WwpnInfo>& wwpnList);
[[nodiscard]] int outputWwpnForTestFailoverStart(const std::vector<WwpnInfo>& wwpnList, int& port);

// ---- ReplicatedDevices writer ----------------------------------------------------------
// Writes /Response/ReplicatedDevices: initiator groups, storage ports, then
// the source and target devices. tmp.ini (the array's section) is read once.
[[nodiscard]] int outputXMLDevices(std::vector<PatternLDInfo>& devices,
                                   const std::string& arrayName,
                                   const std::vector<InitiatorGroupInfo>& groups, int groupCount,
                                   const std::vector<WwpnInfo>& wwpnList);

// ---- discoverDevices command -----------------------------------------------------------
[[nodiscard]] int discoverDevicesMain();
// Identifies the requested array: 0, 1, or 2 (no usable array listed).
[[nodiscard]] int getLocalDevicesInfo(LocalDevicesInfo* info);
void freeArrayLDList(LocalDevicesInfo& info);
