// Replication control tool Vekrc_rvmode.
#include "tool.h"

namespace veksim {

int toolVekrcRvmode(ToolContext& ctx) { return notSimulated(ctx); }

}  // namespace veksim
