// Pair-information export tool.
#include "tool.h"

namespace veksim {

int toolVekpairinfo(ToolContext& ctx) { return notSimulated(ctx); }

}  // namespace veksim
