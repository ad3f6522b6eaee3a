// Replication control tool Vekrc_replicate.
#include "tool.h"

namespace veksim {

int toolVekrcReplicate(ToolContext& ctx) { return notSimulated(ctx); }

}  // namespace veksim
