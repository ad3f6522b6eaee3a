// Vekview's LD-set, host-access and port listings.
//
//   -a  <array>                 LD-set list: FC sets, then iSCSI sets
//   -ac <array> <platform:set>  one set: paths or target and initiators, LUN/LD table
//   -an <array> <os>:<ld>       the LD sets that present one LD
//   -c  <array>                 controllers (directors)
//   -cn <array> HD <no>h        ports of one host director
//
// The setting "ldset_title=old" prints the FC titles of older servers
// ("--- LD Set List ---", "--- LD Set Information ---").
#include <algorithm>
#include <cstdio>

#include "vekview.h"

namespace veksim {

namespace {

// The label width shared by every labelled line in these listings; continuation lines are indented
// by kLabel+2, so they sit under the values that follow ": ".
constexpr std::size_t kLabel = 23;

// Any other value of the setting, including none, selects the titles that contain (FC).
bool oldTitles(const State& s) { return s.setting("ldset_title") == "old"; }

// Lowercase hex padded with zeros to four digits; e.g. 26 gives "001a", and a value above 0xffff
// prints all of its digits.
std::string hex4(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

// One set-list section of the given sets (all of one type); nothing when
// there is none, except with always (then the title and header alone).
void setList(ToolContext& ctx, const std::vector<const LdSet*>& sets, bool iscsi, bool always) {
    if (sets.empty() && !always) return;
    const char* title =
        iscsi ? "--- LD Set(iSCSI) List ---"
              : (oldTitles(ctx.state) ? "--- LD Set List ---" : "--- LD Set(FC) List ---");
    // Each column is as wide as its longest entry plus two, but never narrower than its header
    // plus two; e.g. a 14-character set name widens the name column from 13 to 16.
    std::size_t platformWidth = std::string("Platform").size() + 2;
    std::size_t nameWidth = std::string("LD Set Name").size() + 2;
    for (const LdSet* s : sets) {
        platformWidth = std::max(platformWidth, s->platform.size() + 2);
        nameWidth = std::max(nameWidth, s->name.size() + 2);
    }
    ctx.line(title);
    ctx.line(cell("Platform", platformWidth) + cell("LD Set Name", nameWidth) +
             (iscsi ? "Initiator Count" : "Path Count"));
    for (const LdSet* s : sets) {
        // The count is the size of paths; for iSCSI sets this same vector holds the initiators,
        // which matches the header and setDetail.
        ctx.line(cell(s->platform, platformWidth) + cell(s->name, nameWidth) +
                 std::to_string(s->paths.size()));
    }
    ctx.line("");
}

// Returns pointers into s.ldsets in stored order; they stay valid only while that vector is not
// changed.
std::vector<const LdSet*> setsOf(const State& s, const std::string& array, bool iscsi) {
    std::vector<const LdSet*> out;
    for (const LdSet& set : s.ldsets) {
        if (set.array == array && set.iscsi == iscsi) out.push_back(&set);
    }
    return out;
}

// A label line and its continuation lines (one value per line).
void listLines(ToolContext& ctx, const std::string& label, const std::vector<std::string>& values) {
    // With no values the line holds only the padded label and a colon, with no trailing space.
    if (values.empty()) {
        ctx.line(cell(label, kLabel) + ":");
        return;
    }
    ctx.line(labelLine(label, values[0], kLabel));
    for (std::size_t i = 1; i < values.size(); ++i)
        ctx.line(std::string(kLabel + 2, ' ') + values[i]);
}

void setDetail(ToolContext& ctx, const LdSet& set) {
    if (set.iscsi) {
        ctx.line("--- LD Set(iSCSI) Information ---");
    } else {
        ctx.line(oldTitles(ctx.state) ? "--- LD Set Information ---"
                                      : "--- LD Set(FC) Information ---");
    }
    ctx.line(labelLine("Platform", set.platform, kLabel));
    ctx.line(labelLine("LD Set Name", set.name, kLabel));
    if (set.iscsi) {
        ctx.line(
            labelLine("Target Mode", set.multiTarget ? "Multi-Target" : "Single-Target", kLabel));
        ctx.line(labelLine("Target Name", set.target, kLabel));
        listLines(ctx, "Initiator List", set.paths);
    } else {
        listLines(ctx, "Path List", set.paths);
    }
    ctx.line(labelLine("LUN Count", std::to_string(set.luns.size()), kLabel));
    ctx.line("");
    ctx.line("--- LUN/LD List ---");
    ctx.line(cell("LUN(h)", 8) + cell("LDN(h)", 8) + "LD Name");
    for (const LunEntry& e : set.luns) {
        // A LUN entry carries only an LD number, so the name is looked up on the set's own array,
        // and "-" marks a number with no LD.
        const LogicalDisk* ld = ctx.state.findLdByNumber(set.array, e.ldn);
        ctx.line(cell(hex4(e.lun), 8) + cell(hex4(e.ldn), 8) + (ld ? ld->name : std::string("-")));
    }
    ctx.line("");
}

}  // namespace

int vekviewLdsets(ToolContext& ctx) {
    // This handler is reached only for -a and -ac, so every option other than -a is treated as
    // -ac.
    const std::string& opt = ctx.args[0];
    if (opt == "-a") {
        if (ctx.args.size() != 2) return ctx.usage("usage: Vekview -a <array>");
        const Array* a = ctx.localArray(ctx.args[1]);
        if (!a) return 1;
        ctx.line(labelLine("Disk Array Name", a->name, kLabel));
        ctx.line("");
        // FC sets come before iSCSI sets; because always is false, an array with no sets of a type
        // prints nothing at all for that type.
        setList(ctx, setsOf(ctx.state, a->name, false), false, false);
        setList(ctx, setsOf(ctx.state, a->name, true), true, false);
        return 0;
    }
    if (ctx.args.size() != 3) return ctx.usage("usage: Vekview -ac <array> <platform:ldset>");
    const Array* a = ctx.localArray(ctx.args[1]);
    if (!a) return 1;
    for (const LdSet& set : ctx.state.ldsets) {
        // The argument is compared whole with the set's fullName, which the usage text gives in
        // the form platform:ldset.
        if (set.array == a->name && set.fullName() == ctx.args[2]) {
            setDetail(ctx, set);
            return 0;
        }
    }
    return ctx.fail("LD set " + ctx.args[2] + " is not found in " + a->name);
}

int vekviewHostAccess(ToolContext& ctx) {
    if (ctx.args.size() != 3) return ctx.usage("usage: Vekview -an <array> <os>:<ld>");
    const Array* a = ctx.localArray(ctx.args[1]);
    if (!a) return 1;
    const std::string& qualified = ctx.args[2];
    // Splits at the first colon, so the OS part holds no colon and the LD name keeps any later
    // ones; e.g. "LX:a:b" gives OS "LX" and name "a:b".
    const std::size_t colon = qualified.find(':');
    if (colon == std::string::npos) return ctx.usage("usage: Vekview -an <array> <os>:<ld>");
    const std::string os = qualified.substr(0, colon);
    const std::string name = qualified.substr(colon + 1);
    const LogicalDisk* ld = ctx.state.findLd(name);
    // The LD is found by name alone; it must then also be on this array and have the given OS
    // type.
    if (!ld || ld->array != a->name || ld->osType != os) {
        return ctx.fail("logical disk " + qualified + " is not found in " + a->name);
    }
    ctx.line("--- LD Information ---");
    ctx.line(labelLine("LDN(h)", hex4(ld->ldn), kLabel));
    ctx.line(labelLine("LD Name", ld->name, kLabel));
    ctx.line(labelLine("OS Type", ld->osType, kLabel));
    ctx.line("");
    std::vector<const LdSet*> fc, iscsi;
    for (const LdSet& set : ctx.state.ldsets) {
        if (set.array != a->name) continue;
        // A set presents the LD when any of its LUN entries carries the LD's number; sets on other
        // arrays were skipped above.
        const bool presents = std::any_of(set.luns.begin(), set.luns.end(),
                                          [&](const LunEntry& e) { return e.ldn == ld->ldn; });
        if (presents) (set.iscsi ? iscsi : fc).push_back(&set);
    }
    // A device in no set still gets the FC title and header, with no row.
    setList(ctx, fc, false, iscsi.empty());
    // The iSCSI section prints only when it has rows, so an LD presented only by iSCSI sets shows
    // no FC section, and an LD in no set shows the FC header alone.
    setList(ctx, iscsi, true, false);
    return 0;
}

int vekviewPorts(ToolContext& ctx) {
    const std::string& opt = ctx.args[0];
    if (opt == "-c") {
        if (ctx.args.size() != 2) return ctx.usage("usage: Vekview -c <array>");
        const Array* a = ctx.localArray(ctx.args[1]);
        if (!a) return 1;
        ctx.line("--- Controller Information ---");
        ctx.line(labelLine("Disk Array Name", a->name, kLabel));
        ctx.line("");
        // Every director of the array is listed, host directors and others alike, with its number
        // as stored.
        ctx.line(cell("Type", 21) + cell("No.(h)", 8) + "State");
        for (const Director& d : ctx.state.directors) {
            if (d.array == a->name) ctx.line(cell(d.type, 21) + cell(d.no, 8) + d.state);
        }
        ctx.line("");
        return 0;
    }
    // The director argument is one word: its number immediately followed by 'h'.
    if (ctx.args.size() != 4 || ctx.args[2] != "HD" || ctx.args[3].size() < 2 ||
        ctx.args[3].back() != 'h') {
        return ctx.usage("usage: Vekview -cn <array> HD <no>h");
    }
    const Array* a = ctx.localArray(ctx.args[1]);
    if (!a) return 1;
    // Drops the trailing 'h', e.g. "1ah" gives "1a", which must equal a Host Director's stored
    // number; the size check above stops a lone "h" from giving an empty number.
    const std::string no = ctx.args[3].substr(0, ctx.args[3].size() - 1);
    const Director* director = nullptr;
    for (const Director& d : ctx.state.directors) {
        if (d.array == a->name && d.no == no && d.type == "Host Director") {
            director = &d;
            break;
        }
    }
    if (!director) return ctx.fail("host director " + no + "h is not found in " + a->name);
    ctx.line("--- Host Director Information ---");
    ctx.line(labelLine("Disk Array Name", a->name, kLabel));
    ctx.line(labelLine("Director No.(h)", director->no, kLabel));
    ctx.line(labelLine("State", director->state, kLabel));
    ctx.line("");
    ctx.line("--- Port Information ---");
    // Ports are matched by array and director number only; the WWPN and port name lines appear
    // only when those fields are set.
    for (const Port& p : ctx.state.ports) {
        if (p.array != a->name || p.director != no) continue;
        ctx.line(labelLine("Port No.(h)", p.no, kLabel));
        ctx.line(labelLine("Port Type", p.type, kLabel));
        if (!p.wwpn.empty()) ctx.line(labelLine("WWPN", p.wwpn, kLabel));
        if (!p.name.empty()) ctx.line(labelLine("Port Name", p.name, kLabel));
        ctx.line("");
    }
    return 0;
}

}  // namespace veksim
