// Replication control tool Vekrc_atg.
#include "tool.h"

namespace veksim {

int toolVekrcAtg(ToolContext& ctx) { return notSimulated(ctx); }

}  // namespace veksim
