// syncOnce and querySyncStatus: one synchronisation pass per source device
// (once per AT group), then two samples of each device's measured pair ten
// seconds apart, from which a progress percentage and a remaining-time
// estimate are reported per device.
//
// Chain of one request device (LD1 the request record, linked by RVInfo):
// patterns 1, 3, 5 LD1 -> LD2, the pair LD1-LD2 is worked on and measured;
// patterns 2, 4 LD1 -> LD2 -> LD3 -> LD4, the pair LD2-LD3 is measured and
// LD1-LD2 is refreshed as well.
#pragma once

#include <string>

#include "failover/prepareFailover.h"
#include "storage/Commands.h"

// The one wait between the two samples of a request.
inline constexpr int SYNC_SAMPLE_WAIT_MS = 10000;
// The shortest time counted between two samples, in seconds.
inline constexpr int SYNC_MIN_SAMPLE_SECONDS = 10;
// Copy modes of the pass, with the value taken when the setting is empty.
inline constexpr const char* SYNC_COPYMODE_PATTERN1 =
    "/Config/AdapterCapabilities/Features/CopyMode/Pattern1";
inline constexpr const char* SYNC_COPYMODE_PATTERN3 =
    "/Config/AdapterCapabilities/Features/CopyMode/Pattern3";
inline constexpr const char* SYNC_COPYMODE_PATTERN5 =
    "/Config/AdapterCapabilities/Features/CopyMode/Pattern3-2";

// The handler: mode MODE_SYNC_ONCE (a pass, then the samples) or
// MODE_QUERY_SYNC_STATUS (the samples only). 0 success; 1 failure (the frame
// answers with the error response); 2 no usable array (from the array reader).
// Single devices that fail are answered per device and do not fail it.
[[nodiscard]] int syncOnceMain(int mode);

// Device reader: the request's SourceDevice keys into info->LdInfo with their
// AT groups (export, devices as MVs), their patterns and chains. In mode 9 a
// device whose syncId is missing or is not "<LDN>-sync" is named by its whole
// key with an empty LDN and left unclassified (answered 2005). groupRows
// (optional) receives the export's AT-group rows. 0, or 1 on no device, a
// failed export, or a tree failure once the run's code is set.
[[nodiscard]] int getSyncOnceLDInfo(SyncOnceArrayInfo* info, int mode,
                                    std::vector<PairInfo>* groupRows = nullptr);

// Second sample of a measured record (LD1 of patterns 1, 3, 5; LD2 of 2, 4)
// and its estimate: Progress 0..100 and End_Time 0..2147483647 seconds. The
// partner record (RVInfo) is refreshed in place. On failure the record keeps
// the values of its first sample. 0/1.
[[nodiscard]] int getSyncStatus(LDInfo* ld);
// Progress from SeparateDiff and LDSize (a difference above the size is cut
// to it). 0, or 1 for a size of 0.
[[nodiscard]] int getSyncProgress(LDInfo* ld);
// Seconds between the two samples' QueryTime, never below
// SYNC_MIN_SAMPLE_SECONDS; 0 when either is null.
int getLDSurplusTime(const LDInfo* earlier, const LDInfo* later);

// The pass of one device: the tool commands that bring the remote copy up to
// date, chosen by pattern and pair states. Sets ld1->Status 0 or 1 (not for a
// null ld1). 0 done or nothing to do, 1 failed. Sets no run error code.
[[nodiscard]] int syncOnce(LDInfo* ld1);

// Writes SyncOnceResults (mode 8) or QuerySyncStatusResults (mode 9): one
// SourceDevice per device with DeviceSync or Error. 0, or 1 on a missing
// container or list, a chain that lacks its measured partner, or a failed write.
[[nodiscard]] int outputXMLSyncOnce(SyncOnceArrayInfo* info, int mode);

// Former copy mode of a cascade's remote pair (MV LD2, RV LD3 on the request's
// array), kept in the trace folder's syncmode.ini from before the pass
// switches the pair to background mode until it is switched back: section
// "[<array> <MV>]" with Array=<array>, MV=<MV>, RV=<RV>, CopyMode=sync|semi.
// The file is read strictly (a link, FIFO, folder, oversized or damaged file
// is refused and kept).
inline constexpr int FORMER_MODE_FOUND = 0;
// The file is refused, the record is damaged, or it is the previous
// version's [<MV>] RV=<RV> record that names no array.
inline constexpr int FORMER_MODE_DAMAGED = 1;
// No record of this array's MV, or one of another RV (not this pair's).
inline constexpr int FORMER_MODE_NONE = 2;
// mode is Sync or SemiSync. false when the record cannot be written.
[[nodiscard]] bool saveFormerCopyMode(const std::string& array, const std::string& mv,
                                      const std::string& rv, PairCopyControl mode);
[[nodiscard]] int loadFormerCopyMode(const std::string& array, const std::string& mv,
                                     const std::string& rv, PairCopyControl& mode);
// false when the file is refused (the record, if any, stays).
bool clearFormerCopyMode(const std::string& array, const std::string& mv);
