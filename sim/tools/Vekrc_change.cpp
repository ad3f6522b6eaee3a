// Replication control tool Vekrc_change.
#include "tool.h"

namespace veksim {

int toolVekrcChange(ToolContext& ctx) { return notSimulated(ctx); }

}  // namespace veksim
