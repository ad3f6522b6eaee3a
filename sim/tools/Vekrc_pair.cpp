// Replication control tool Vekrc_pair.
#include "tool.h"

namespace veksim {

int toolVekrcPair(ToolContext& ctx) { return notSimulated(ctx); }

}  // namespace veksim
