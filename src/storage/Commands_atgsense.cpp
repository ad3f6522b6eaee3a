// AT-group sense through the replication-control library: the copy mode and
// the state of one group, asked by the failover commands.
#include "frame/log.h"
#include "storage/Commands_replication.h"

namespace cmdlib {

int senseAtg(const std::string& atgName, AtgSenseAnswer& answer) {
    answer = AtgSenseAnswer{};
    mirror::ATGSenseInfo block{};
    // The name field ends where the copy mode begins.
    if (!mirror::putText(block.bytes + mirror::ATGSenseInfo::OFF_NAME, mirror::MAX_NAME + 1,
                         atgName)) {
        SRA_TRACE("the group name(%s) does not fit the library's name field", atgName.c_str());
        return answer.callResult;
    }
    const MirrorApi& api = mirrorApi();
    if (api.atgsense == nullptr) {
        SRA_TRACE("the replication-control library is not loaded");
        return answer.callResult;
    }
    answer.callResult = api.atgsense(&block, nullptr, nullptr);
    answer.rc = block.bytes[mirror::ATGSenseInfo::OFF_RC];
    answer.subcode =
        static_cast<int32_t>(mirror::getU32(block.bytes + mirror::ATGSenseInfo::OFF_SUBCODE));
    if (answer.callResult != 0) return answer.callResult;
    answer.copyMode = block.bytes[mirror::ATGSenseInfo::OFF_COPY_MODE];
    answer.state = block.bytes[mirror::ATGSenseInfo::OFF_STATE];
    return 0;
}

}  // namespace cmdlib
