// Replication tool's LD listing: "-cr" refreshes the configuration data,
// "-de <array> [<ld>]" lists the array's LDs or one LD.
#include "tool.h"

namespace veksim {

namespace {

// Column widths for the LD table; cell pads each field to its width, and text as long as the width
// or longer gets a single trailing space instead.
constexpr std::size_t kLdnWidth = 6;
constexpr std::size_t kOsWidth = 9;
constexpr std::size_t kNameWidth = 26;
constexpr std::size_t kAttrWidth = 11;
constexpr std::size_t kCapWidth = 12;

std::string row(const std::string& ldn, const std::string& os, const std::string& name,
                const std::string& attr, const std::string& cap, const std::string& pd) {
    return cell(ldn, kLdnWidth) + cell(os, kOsWidth) + cell(name, kNameWidth) +
           cell(attr, kAttrWidth) + cell(cap, kCapWidth) + pd;
}

// The attribute is asked of the state through attributeOf, while every other column comes from the
// LD's own fields.
std::string ldRow(const State& s, const LogicalDisk& ld) {
    return row(ldnText(ld.ldn), ld.osType, ld.name, s.attributeOf(ld), ld.capacity, ld.pdType);
}

// The column titles and the dashes go through the same row as the data, so all three line up; the
// array name follows in brackets.
void header(ToolContext& ctx, const std::string& array) {
    ctx.line("[Disk Array Name]");
    ctx.line(row("LDN", "OS Type", "LD Name", "Attribute", "Capacity", "PD Type"));
    ctx.line(
        row("----", "-------", "------------------------", "---------", "----------", "-------"));
    ctx.line("[" + array + "]");
}

}  // namespace

int toolVekrcLdlist(ToolContext& ctx) {
    if (!ctx.takeIopath()) return 2;
    const auto& a = ctx.args;
    // -cr leaves the state untouched and only prints the success line.
    if (a.size() == 1 && a[0] == "-cr") {
        ctx.line("The configuration information was refreshed successfully.");
        return 0;
    }
    if ((a.size() != 2 && a.size() != 3) || a[0] != "-de")
        return ctx.usage("usage: Vekrc_ldlist -cr | -de <array> [<ld name>] -iopath manager");
    // localArray has already written the message for an array that is not monitored here, so only
    // the status is returned.
    const Array* array = ctx.localArray(a[1]);
    if (!array) return 1;
    if (a.size() == 3) {
        const LogicalDisk* ld = ctx.state.findLd(a[2]);
        // An LD with this name on another array is reported exactly like one that does not exist.
        if (!ld || ld->array != array->name)
            return ctx.fail("LD " + a[2] + " is not on disk array " + a[1]);
        header(ctx, array->name);
        ctx.line(ldRow(ctx.state, *ld));
        return 0;
    }
    header(ctx, array->name);
    for (const LogicalDisk* ld : ctx.state.ldsOfArray(array->name)) ctx.line(ldRow(ctx.state, *ld));
    // The closing blank line is printed only by the full listing, not by the single-LD form.
    ctx.line("");
    return 0;
}

}  // namespace veksim
