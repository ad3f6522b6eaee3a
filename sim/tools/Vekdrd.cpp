// Storage-server tool: only its version query is simulated.
#include "tool.h"

namespace veksim {

int toolVekdrd(ToolContext& ctx) {
    if (ctx.args.size() == 1 && ctx.args[0] == "-ver") {
        ctx.line(ctx.state.vekdrdVersion());
        return 0;
    }
    return ctx.usage("usage: Vekdrd -ver");
}

}  // namespace veksim
