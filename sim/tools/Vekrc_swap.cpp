// Exchange of the MV and RV roles of a synchronised pair: "-mv M -rv R".
#include "options.h"

namespace veksim {

int toolVekrcSwap(ToolContext& ctx) {
    if (!ctx.takeIopath()) return 2;
    Options o;
    if (!parseOptions(ctx,
                      {{"-mv", OptKind::Value},
                       {"-mvflg", OptKind::Value},
                       {"-rv", OptKind::Value},
                       {"-rvflg", OptKind::Value}},
                      o) ||
        !allowOnly(ctx, o, {"-mv", "-mvflg", "-rv", "-rvflg"},
                   {"-mv", "-mvflg", "-rv", "-rvflg"}) ||
        !checkLdFlags(ctx, o))
        return 2;
    const std::string mv = o.value("-mv"), rv = o.value("-rv");
    if (!volumesHere(ctx, {mv, rv})) return 1;
    return finish(ctx, swapPair(ctx.state, mv, rv, ctx.now), "swap of " + mv + " and " + rv);
}

}  // namespace veksim
