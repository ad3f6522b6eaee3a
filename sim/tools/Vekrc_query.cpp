// Replication tool's AT-group query: "-atg <group> [-arrayname <array>]":
// the group's settings, its pairs in order and its journal.
#include "tool.h"

namespace veksim {

namespace {

// Adds the KB unit to a capacity given in kilobytes and leaves an empty value or "-" as it is;
// e.g. "1024" becomes "1024KB".
std::string capacityText(const std::string& kb) {
    if (kb.empty() || kb == "-") return kb;
    return kb + "KB";
}

}  // namespace

int toolVekrcQuery(ToolContext& ctx) {
    if (!ctx.takeIopath()) return 2;
    const auto& a = ctx.args;
    // Only two shapes are accepted: "-atg G" with 2 arguments or "-atg G -arrayname A" with 4, and
    // in both the group name is a[1].
    bool withArray = a.size() == 4 && a[0] == "-atg" && a[2] == "-arrayname";
    if (!(a.size() == 2 && a[0] == "-atg") && !withArray)
        return ctx.usage("usage: Vekrc_query -atg <group> [-arrayname <array>] -iopath manager");
    const State& s = ctx.state;
    const AtGroup* g = s.findAtg(a[1]);
    if (withArray) {
        if (!ctx.localArray(a[3])) return 1;
        // A null group passes this test and is reported as missing below; a group that is found
        // must have the named array as either its own array or its link array.
        if (g && g->array != a[3] && g->linkArray != a[3])
            return ctx.fail("AT group " + a[1] + " does not exist on disk array " + a[3]);
    } else if (g) {
        // Without -arrayname the group is hidden unless its own array or its link array is managed
        // at this site, so it then reads as nonexistent.
        const Array* mv = s.findArray(g->array);
        const Array* rv = s.findArray(g->linkArray);
        if (!(mv && s.managedHere(*mv, ctx.site)) && !(rv && s.managedHere(*rv, ctx.site)))
            g = nullptr;
    }
    if (!g) return ctx.fail("AT group " + a[1] + " does not exist");
    // The state as the named array (else this site's array) records it.
    const Array* conc = s.findArray(g->array);
    // With -arrayname the side is Mv when the name is g->array and otherwise Rv, which must be the
    // link array because other arrays were refused above; without it, the side is Mv when g->array
    // is managed at this site.
    const Side side = withArray ? (g->array == a[3] ? Side::Mv : Side::Rv)
                                : (conc && s.managedHere(*conc, ctx.site) ? Side::Mv : Side::Rv);

    // Top-level labels pad to 20 columns and nested ones to 18; the nested lines are indented two
    // more spaces, so every colon falls in the same column.
    constexpr std::size_t kLabel = 20;
    std::vector<int> members = s.pairsOfAtg(g->name);
    ctx.line("ATG: " + g->name);
    ctx.line("  " + labelLine("Disk Array Name", g->array, kLabel));
    ctx.line("  " + labelLine("Link Disk Array", g->linkArray, kLabel));
    ctx.line("  " + labelLine("Copy Mode", atgCopyModeName(g->copyMode), kLabel));
    ctx.line("  " + labelLine("ATG State",
                              atgStateName(effectiveAtgSideState(s, *g, side, ctx.now)), kLabel));
    ctx.line("  " + labelLine("Pair Count", std::to_string(members.size()), kLabel));
    ctx.line("");
    for (int i : members) {
        // pairsOfAtg yields indexes into s.pairs; an LD that is missing from the state prints an
        // empty LDN instead of failing.
        const Pair& p = s.pairs[std::size_t(i)];
        const LogicalDisk* mv = s.findLd(p.mv);
        const LogicalDisk* rv = s.findLd(p.rv);
        ctx.line("  MV:");
        ctx.line("    " + labelLine("LD Name", p.mv, kLabel - 2));
        ctx.line("    " + labelLine("LDN", mv ? ldnText(mv->ldn) : "", kLabel - 2));
        ctx.line("  RV:");
        ctx.line("    " + labelLine("LD Name", p.rv, kLabel - 2));
        ctx.line("    " + labelLine("LDN", rv ? ldnText(rv->ldn) : "", kLabel - 2));
    }
    // The Concentrator and Distributor section appears only for a group with a journal.
    if (g->hasJournal()) {
        ctx.line("");
        ctx.line("  Concentrator:");
        ctx.line("    " + labelLine("JNL-BUF Capacity", capacityText(g->jbufMv), kLabel - 2));
        ctx.line("    " + labelLine("JBV Name", g->jbvMv, kLabel - 2));
        ctx.line("  Distributor:");
        ctx.line("    " + labelLine("JNL-BUF Capacity", capacityText(g->jbufRv), kLabel - 2));
        ctx.line("    " + labelLine("JBV Name", g->jbvRv, kLabel - 2));
    }
    ctx.line("");
    return 0;
}

}  // namespace veksim
