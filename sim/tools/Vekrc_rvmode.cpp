// Access restriction of a replica: "-rv R -rvflg ld -rvacc rw|ro|nr|na".
#include "options.h"

namespace veksim {

int toolVekrcRvmode(ToolContext& ctx) {
    if (!ctx.takeIopath()) return 2;
    Options o;
    // All three options make up both the accepted set and the second set given to allowOnly.
    if (!parseOptions(
            ctx, {{"-rv", OptKind::Value}, {"-rvflg", OptKind::Value}, {"-rvacc", OptKind::Value}},
            o) ||
        !allowOnly(ctx, o, {"-rv", "-rvflg", "-rvacc"}, {"-rv", "-rvflg", "-rvacc"}) ||
        !checkLdFlags(ctx, o))
        return 2;
    // A word that rvAccessOfWord does not know gives an empty optional, which is a usage error
    // with status 2.
    auto access = rvAccessOfWord(o.value("-rvacc"));
    if (!access) return ctx.usage("-rvacc must be rw, ro, nr or na");
    const std::string rv = o.value("-rv");
    if (!volumesHere(ctx, {rv})) return 1;
    return finish(ctx, setRvAccess(ctx.state, rv, *access, ctx.now), "access change of " + rv);
}

}  // namespace veksim
