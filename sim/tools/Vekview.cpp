// Storage-server view tool: dispatch on the first option; the array list
// and details are here.
#include "vekview.h"

namespace veksim {

// Dispatches on args[0] only: each handler checks the remaining argument count itself, and -a/-ac
// and -c/-cn each share a handler that tells the two apart by args[0].
int toolVekview(ToolContext& ctx) {
    if (ctx.args.empty())
        return ctx.usage("usage: Vekview -d [<array>] | -a | -ac | -an | -c | -cn ...");
    const std::string& opt = ctx.args[0];
    if (opt == "-d") return vekviewArrays(ctx);
    if (opt == "-a" || opt == "-ac") return vekviewLdsets(ctx);
    if (opt == "-an") return vekviewHostAccess(ctx);
    if (opt == "-c" || opt == "-cn") return vekviewPorts(ctx);
    return ctx.usage("unknown option " + opt);
}

namespace {

// Column starts of the array list.
constexpr std::size_t kProductWidth = 18;
// These are widths, not offsets; when every field fits, the Monitoring column starts at column 69
// (18+34+17).
constexpr std::size_t kNameWidth = 34;
constexpr std::size_t kResourceWidth = 17;

// Lists only the arrays managed at this site, in the state's order.
void arrayList(ToolContext& ctx) {
    ctx.line("--- Disk Array List ---");
    ctx.line(cell("Product ID", kProductWidth) + cell("Disk Array Name", kNameWidth) +
             cell("Resource State", kResourceWidth) + "Monitoring");
    for (const auto& a : ctx.state.arrays) {
        if (!ctx.state.managedHere(a, ctx.site)) continue;
        ctx.line(cell(a.product, kProductWidth) + cell(a.name, kNameWidth) +
                 cell(a.resourceState, kResourceWidth) + a.monitoring);
        // The continuation is indented the same 69 columns, so it sits under the Monitoring value.
        if (!a.monitoringCont.empty())
            ctx.line(std::string(kProductWidth + kNameWidth + kResourceWidth, ' ') +
                     a.monitoringCont);
    }
    ctx.line("");
}

// The SAA is printed over two lines: 28 digits, then the rest under them.
void arrayDetail(ToolContext& ctx, const Array& a) {
    constexpr std::size_t kLabel = 23;
    ctx.line("--- Disk Array Detail Information ---");
    ctx.line(labelLine("Disk Array Name", a.name, kLabel));
    ctx.line(labelLine("Product ID", a.product, kLabel));
    // E.g. a 40-character SAA prints its first 28 characters on the SAA line and the last 12 on
    // the next line, indented by kLabel plus the width of ": "; a short SAA leaves that second
    // line as spaces only.
    const std::size_t half = 28;
    ctx.line(labelLine("SAA", a.saa.substr(0, std::min(half, a.saa.size())), kLabel));
    ctx.line(std::string(kLabel + 2, ' ') +
             (a.saa.size() > half ? a.saa.substr(half) : std::string()));
    ctx.line(labelLine("Serial Number", a.serial, kLabel));
    ctx.line(labelLine("World Wide Name", a.wwn, kLabel));
    ctx.line(labelLine("Vendor ID", a.vendor, kLabel));
    ctx.line(labelLine("Resource State", a.resourceState, kLabel));
    ctx.line(labelLine("Monitoring", a.monitoring, kLabel));
    ctx.line("");
}

}  // namespace

int vekviewArrays(ToolContext& ctx) {
    // "-d" alone lists every local array, and "-d <array>" shows one array; localArray reports an
    // array that is not managed here.
    if (ctx.args.size() == 1) {
        arrayList(ctx);
        return 0;
    }
    if (ctx.args.size() != 2) return ctx.usage("usage: Vekview -d [<array>]");
    const Array* a = ctx.localArray(ctx.args[1]);
    if (!a) return 1;
    arrayDetail(ctx, *a);
    return 0;
}

}  // namespace veksim
