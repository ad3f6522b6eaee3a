// Copy-mode change of a pair ("-bg", "-semi", "-sync") or the forced state
// change of an AT group ("-atg G -force separated").
#include "options.h"

namespace veksim {

int toolVekrcChange(ToolContext& ctx) {
    // Strips the trailing "-iopath manager" pair from the arguments; when it is missing, usage has
    // already been written and the status is 2, as for every argument error here.
    if (!ctx.takeIopath()) return 2;
    Options o;
    if (!parseOptions(ctx,
                      {{"-mv", OptKind::Value},
                       {"-mvflg", OptKind::Value},
                       {"-rv", OptKind::Value},
                       {"-rvflg", OptKind::Value},
                       {"-bg", OptKind::Flag},
                       {"-semi", OptKind::Flag},
                       {"-sync", OptKind::Flag},
                       {"-atg", OptKind::Value},
                       {"-force", OptKind::Value},
                       {"-arrayname", OptKind::Value}},
                      o))
        return 2;
    // -atg chooses the AT-group path, which accepts only -atg, -force and -arrayname, so any pair
    // option given with it is refused.
    if (o.has("-atg")) {
        if (!allowOnly(ctx, o, {"-atg", "-force", "-arrayname"}, {"-atg", "-force"})) return 2;
        if (o.value("-force") != "separated")
            return ctx.usage("-force must be followed by separated");
        const std::string g = o.value("-atg");
        // Status 1 rather than 2: the arguments were well formed, but atgHere refused the group.
        if (!atgHere(ctx, g, o)) return 1;
        return finish(ctx, atgForceSeparated(ctx.state, g, ctx.now),
                      "state change of AT group " + g);
    }
    if (!allowOnly(ctx, o, {"-mv", "-mvflg", "-rv", "-rvflg", "-bg", "-semi", "-sync"},
                   {"-mv", "-mvflg", "-rv", "-rvflg"}) ||
        !checkLdFlags(ctx, o))
        return 2;
    // Counting the flags catches both cases with one check; e.g. "-bg -sync" gives 2 and no flag
    // gives 0, and either is a usage error with status 2.
    int modes = int(o.has("-bg")) + int(o.has("-semi")) + int(o.has("-sync"));
    if (modes != 1) return ctx.usage("give exactly one of -bg, -semi and -sync");
    // This chain runs only when exactly one flag is set, so reaching the final branch means -sync
    // was given.
    CopyControl cc = o.has("-bg")     ? CopyControl::Background
                     : o.has("-semi") ? CopyControl::Semi
                                      : CopyControl::Sync;
    const std::string mv = o.value("-mv"), rv = o.value("-rv");
    if (!volumesHere(ctx, {mv, rv})) return 1;
    return finish(ctx, changeCopyControl(ctx.state, mv, rv, cc, ctx.now),
                  "copy mode change of " + mv + " and " + rv);
}

}  // namespace veksim
