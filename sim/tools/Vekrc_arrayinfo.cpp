// Replication tool's array information: its version, and the link arrays
// of one array ("-arrayname A -linfo -iopath manager").
#include "tool.h"

namespace veksim {

int toolVekrcArrayinfo(ToolContext& ctx) {
    // -ver is checked before takeIopath, so the version query needs no iopath option.
    if (ctx.args.size() == 1 && ctx.args[0] == "-ver") {
        ctx.line(ctx.state.arrayinfoVersion());
        return 0;
    }
    if (!ctx.takeIopath()) return 2;
    if (ctx.args.size() != 3 || ctx.args[0] != "-arrayname" || ctx.args[2] != "-linfo")
        return ctx.usage("usage: Vekrc_arrayinfo -ver | -arrayname <array> -linfo -iopath manager");
    const Array* a = ctx.localArray(ctx.args[1]);
    if (!a) return 1;
    std::vector<std::string> links = ctx.state.linkedArrays(a->name);
    ctx.line(labelLine("Disk Array Name", a->name));
    ctx.line(labelLine("SAA", a->saa));
    ctx.line(labelLine("Link Count", std::to_string(links.size())));
    for (const auto& name : links) {
        const Array* l = ctx.state.findArray(name);
        ctx.line("");
        ctx.line("  " + labelLine("Link Disk Array Name", name, 21));
        // A linked array that is missing from the state still gets its name printed, with an empty
        // SAA.
        ctx.line("  " + labelLine("Link SAA", l ? l->saa : std::string(), 21));
        // The link state is printed as normal for every link.
        ctx.line("  " + labelLine("Link State", "normal", 21));
    }
    return 0;
}

}  // namespace veksim
