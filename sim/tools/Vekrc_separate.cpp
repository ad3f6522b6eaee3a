// Separation of a pair ("-mv M -rv R", optionally "-rvacc", "-force mv|rv")
// or of an AT group ("-atg G", optionally "-force", "-site", "-jnldata").
#include "options.h"

namespace veksim {

int toolVekrcSeparate(ToolContext& ctx) {
    if (!ctx.takeIopath()) return 2;
    Options o;
    // -force may stand alone or take a value: the AT-group path needs it bare, while the pair path
    // needs mv or rv.
    if (!parseOptions(ctx,
                      {{"-mv", OptKind::Value},
                       {"-mvflg", OptKind::Value},
                       {"-rv", OptKind::Value},
                       {"-rvflg", OptKind::Value},
                       {"-rvacc", OptKind::Value},
                       {"-force", OptKind::OptionalValue},
                       {"-wait", OptKind::Flag},
                       {"-atg", OptKind::Value},
                       {"-arrayname", OptKind::Value},
                       {"-site", OptKind::Value},
                       {"-jnldata", OptKind::Value}},
                      o))
        return 2;
    if (o.has("-atg")) {
        if (!allowOnly(ctx, o, {"-atg", "-force", "-wait", "-arrayname", "-site", "-jnldata"},
                       {"-atg"}))
            return 2;
        // On the AT-group path only the bare form counts; any text after -force is refused.
        if (!o.value("-force").empty()) return ctx.usage("-force takes no value with -atg");
        if (o.has("-site") && o.value("-site") != "conc" && o.value("-site") != "dist")
            return ctx.usage("-site must be conc or dist");
        // -jnldata is accepted only on a forced separation.
        if (o.has("-jnldata") && !o.has("-force")) return ctx.usage("-jnldata needs -force");
        const std::string g = o.value("-atg");
        if (!atgHere(ctx, g, o)) return 1;
        // -site narrows the separation to the concentrator or the distributor side, and both sides
        // are used when it is absent; any other value was refused above.
        const AtgSite site = o.value("-site") == "conc"   ? AtgSite::Conc
                             : o.value("-site") == "dist" ? AtgSite::Dist
                                                          : AtgSite::Both;
        return finish(ctx, atgSeparate(ctx.state, g, o.has("-force"), ctx.now, site),
                      "separation of AT group " + g);
    }
    // -rvacc is accepted only on the pair path, and -site, -jnldata and -arrayname only on the
    // AT-group path.
    if (!allowOnly(ctx, o, {"-mv", "-mvflg", "-rv", "-rvflg", "-rvacc", "-force", "-wait"},
                   {"-mv", "-mvflg", "-rv", "-rvflg"}) ||
        !checkLdFlags(ctx, o))
        return 2;
    SeparateOptions so;
    so.wait = o.has("-wait");
    if (o.has("-rvacc")) {
        so.rvAccess = rvAccessOfWord(o.value("-rvacc"));
        if (!so.rvAccess) return ctx.usage("-rvacc must be rw, ro, nr or na");
    }
    // A bare -force has an empty value here, so it fails the mv/rv check, unlike on the AT-group
    // path.
    if (o.has("-force")) {
        const std::string f = o.value("-force");
        if (f == "mv")
            so.force = Force::Mv;
        else if (f == "rv")
            so.force = Force::Rv;
        else
            return ctx.usage("-force must be followed by mv or rv");
    }
    const std::string mv = o.value("-mv"), rv = o.value("-rv");
    if (!volumesHere(ctx, {mv, rv})) return 1;
    return finish(ctx, separatePair(ctx.state, mv, rv, so, ctx.now),
                  "separation of " + mv + " and " + rv);
}

}  // namespace veksim
