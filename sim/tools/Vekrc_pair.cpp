// Pair creation ("-pair -mv M -rv R") and deletion ("-unpair", optionally
// "-force mv|rv").
#include "options.h"

namespace veksim {

int toolVekrcPair(ToolContext& ctx) {
    if (!ctx.takeIopath()) return 2;
    Options o;
    if (!parseOptions(ctx,
                      {{"-pair", OptKind::Flag},
                       {"-unpair", OptKind::Flag},
                       {"-mv", OptKind::Value},
                       {"-mvflg", OptKind::Value},
                       {"-rv", OptKind::Value},
                       {"-rvflg", OptKind::Value},
                       {"-force", OptKind::Value}},
                      o))
        return 2;
    // The two values are equal when both flags or neither is given, so both mistakes are rejected
    // with one message.
    if (o.has("-pair") == o.has("-unpair"))
        return ctx.usage("give exactly one of -pair and -unpair");
    const std::set<std::string> base = {"-mv", "-mvflg", "-rv", "-rvflg"};
    std::set<std::string> allowed = base;
    // Only the chosen action flag is accepted, and -force only with -unpair, so "-pair ... -force
    // mv" fails in allowOnly.
    allowed.insert(o.has("-pair") ? "-pair" : "-unpair");
    if (o.has("-unpair")) allowed.insert("-force");
    if (!allowOnly(ctx, o, allowed, base) || !checkLdFlags(ctx, o)) return 2;
    const std::string mv = o.value("-mv"), rv = o.value("-rv");
    if (!volumesHere(ctx, {mv, rv})) return 1;
    // Pairing ends here; the code below handles only deletion.
    if (o.has("-pair"))
        return finish(ctx, createPair(ctx.state, mv, rv, ctx.now),
                      "pairing of " + mv + " and " + rv);
    // Without -force, deletion passes Force::None; a value other than mv or rv is a usage error
    // with status 2.
    Force force = Force::None;
    if (o.has("-force")) {
        if (o.value("-force") == "mv")
            force = Force::Mv;
        else if (o.value("-force") == "rv")
            force = Force::Rv;
        else
            return ctx.usage("-force must be followed by mv or rv");
    }
    return finish(ctx, deletePair(ctx.state, mv, rv, force, ctx.now),
                  "unpairing of " + mv + " and " + rv);
}

}  // namespace veksim
