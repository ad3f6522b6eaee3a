// Replication control tool Vekrc_separate.
#include "tool.h"

namespace veksim {

int toolVekrcSeparate(ToolContext& ctx) { return notSimulated(ctx); }

}  // namespace veksim
