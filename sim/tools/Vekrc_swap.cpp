// Replication control tool Vekrc_swap.
#include "tool.h"

namespace veksim {

int toolVekrcSwap(ToolContext& ctx) { return notSimulated(ctx); }

}  // namespace veksim
