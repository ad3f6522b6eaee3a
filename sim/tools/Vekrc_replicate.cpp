// Replication of a pair ("-mv M -rv R") or an AT group ("-atg G"), with
// "-cpmode", "-rvacc" and "-wait".
#include "options.h"

namespace veksim {

int toolVekrcReplicate(ToolContext& ctx) {
    if (!ctx.takeIopath()) return 2;
    Options o;
    if (!parseOptions(ctx,
                      {{"-mv", OptKind::Value},
                       {"-mvflg", OptKind::Value},
                       {"-rv", OptKind::Value},
                       {"-rvflg", OptKind::Value},
                       {"-cpmode", OptKind::Value},
                       {"-rvacc", OptKind::Value},
                       {"-wait", OptKind::Flag},
                       {"-atg", OptKind::Value},
                       {"-arrayname", OptKind::Value}},
                      o))
        return 2;
    // -rvacc is checked before a path is chosen, so a bad word is a usage error on either path,
    // and the parsed value serves both.
    std::optional<RvAccess> access;
    if (o.has("-rvacc")) {
        access = rvAccessOfWord(o.value("-rvacc"));
        if (!access) return ctx.usage("-rvacc must be rw, ro, nr or na");
    }
    if (o.has("-atg")) {
        // The AT-group path takes no -mv, -rv or flag options.
        if (!allowOnly(ctx, o, {"-atg", "-cpmode", "-rvacc", "-wait", "-arrayname"}, {"-atg"}))
            return 2;
        AtgReplicateOptions ro;
        ro.rvAccess = access;
        ro.wait = o.has("-wait");
        if (o.has("-cpmode")) {
            // The same -cpmode words become an AT-group copy mode here and a pair copy control
            // below; an unknown word leaves the optional empty.
            ro.copyMode = atgCopyModeOfWord(o.value("-cpmode"));
            if (!ro.copyMode) return ctx.usage("-cpmode must be sync, semi, bg or jnl");
        }
        const std::string g = o.value("-atg");
        if (!atgHere(ctx, g, o)) return 1;
        return finish(ctx, atgReplicate(ctx.state, g, ro, ctx.now), "replication of AT group " + g);
    }
    if (!allowOnly(ctx, o, {"-mv", "-mvflg", "-rv", "-rvflg", "-cpmode", "-rvacc", "-wait"},
                   {"-mv", "-mvflg", "-rv", "-rvflg"}) ||
        !checkLdFlags(ctx, o))
        return 2;
    // ro.copyControl and ro.rvAccess stay empty when their options are absent.
    ReplicateOptions ro;
    ro.rvAccess = access;
    ro.wait = o.has("-wait");
    if (o.has("-cpmode")) {
        ro.copyControl = copyControlOfWord(o.value("-cpmode"));
        if (!ro.copyControl) return ctx.usage("-cpmode must be sync, semi, bg or jnl");
    }
    const std::string mv = o.value("-mv"), rv = o.value("-rv");
    // Status 1 when volumesHere refuses either volume.
    if (!volumesHere(ctx, {mv, rv})) return 1;
    return finish(ctx, replicatePair(ctx.state, mv, rv, ro, ctx.now),
                  "replication of " + mv + " to " + rv);
}

}  // namespace veksim
