/*
 * Checks a replication tool's command line before any state changes. parseOptions turns ctx.args
 * into an Options record against a fixed table of specs. allowOnly and checkLdFlags then check
 * which options a command accepts and how they combine. volumesHere and atgHere check that the
 * named volumes or AT group sit on an array managed at ctx.site, and finish turns a rule result
 * into the exit status and success line. Every check stops at its first problem, writes one
 * message through ctx.usage or ctx.fail, and returns false.
 */
#include "options.h"

namespace veksim {

bool parseOptions(ToolContext& ctx, const std::vector<OptSpec>& specs, Options& out) {
    const auto& a = ctx.args;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const OptSpec* spec = nullptr;
        // No break, so with duplicate names in specs the last match is used; with no match spec
        // stays null.
        for (const auto& s : specs)
            if (a[i] == s.name) spec = &s;
        if (!spec) {
            ctx.usage("unknown option " + a[i]);
            return false;
        }
        // given is a set, so insert reports a repeat; "-mv a -mv b" fails at the second "-mv"
        // before its value is looked at.
        if (!out.given.insert(a[i]).second) {
            ctx.usage("option " + a[i] + " given twice");
            return false;
        }
        if (spec->kind == OptKind::Value) {
            // A value option as the last word has nothing left to take.
            if (i + 1 >= a.size()) {
                ctx.usage("option " + a[i] + " needs a value");
                return false;
            }
            // The next word is taken even when it starts with '-', so "-mv -rv" gives "-mv" the
            // value "-rv".
            out.values[a[i]] = a[i + 1];
            ++i;
        } else if (spec->kind == OptKind::OptionalValue && i + 1 < a.size() && !a[i + 1].empty() &&
                   a[i + 1][0] != '-') {
            // An optional value is taken only from a non-empty next word without a leading '-';
            // otherwise the option is only given, and value() on it returns an empty string.
            out.values[a[i]] = a[i + 1];
            ++i;
        }
    }
    return true;
}

bool allowOnly(ToolContext& ctx, const Options& o, const std::set<std::string>& allowed,
               const std::set<std::string>& required) {
    // Foreign options are reported before missing required ones.
    for (const auto& g : o.given)
        if (!allowed.count(g)) {
            ctx.usage("option " + g + " does not belong to this command");
            return false;
        }
    for (const auto& r : required)
        if (!o.has(r)) {
            ctx.usage("option " + r + " is required");
            return false;
        }
    return true;
}

bool checkLdFlags(ToolContext& ctx, const Options& o) {
    for (const char* side : {"mv", "rv"}) {
        std::string vol = std::string("-") + side, flg = vol + "flg";
        // The volume and its flag must both be present or both absent, and the flag must be
        // exactly "ld"; "-mv X" alone or "-mv X -mvflg rv" fails.
        if (o.has(vol) != o.has(flg) || (o.has(flg) && o.value(flg) != "ld")) {
            ctx.usage(vol + " needs " + flg + " ld");
            return false;
        }
    }
    return true;
}

bool volumesHere(ToolContext& ctx, const std::vector<std::string>& lds) {
    for (const auto& ld : lds) {
        const LogicalDisk* l = ctx.state.findLd(ld);
        // An unknown LD is skipped here; the first known LD on a managed array passes.
        if (!l) continue;
        const Array* a = ctx.state.findArray(l->array);
        if (a && ctx.state.managedHere(*a, ctx.site)) return true;
    }
    bool anyKnown = false;
    // Reached only when no LD passed: if none is known, the first name is reported (an empty name
    // for an empty list).
    for (const auto& ld : lds) anyKnown = anyKnown || ctx.state.findLd(ld);
    if (!anyKnown) {
        ctx.fail("LD " + (lds.empty() ? std::string() : lds[0]) + " does not exist");
        return false;
    }
    ctx.fail("the volumes are on disk arrays not monitored by this server");
    return false;
}

bool atgHere(ToolContext& ctx, const std::string& atg, const Options& o) {
    if (o.has("-arrayname")) {
        // localArray writes its own failure message.
        if (!ctx.localArray(o.value("-arrayname"))) return false;
        const AtGroup* g = ctx.state.findAtg(atg);
        if (g && g->array != o.value("-arrayname") && g->linkArray != o.value("-arrayname")) {
            ctx.fail("AT group " + atg + " does not exist on disk array " + o.value("-arrayname"));
            return false;
        }
        return true;
    }
    const AtGroup* g = ctx.state.findAtg(atg);
    // Without "-arrayname" the group passes when either its array or its link array is managed
    // here.
    if (!g) return true;  // the rule reports the missing group
    for (const auto* name : {&g->array, &g->linkArray}) {
        const Array* a = ctx.state.findArray(*name);
        if (a && ctx.state.managedHere(*a, ctx.site)) return true;
    }
    ctx.fail("AT group " + atg + " is on disk arrays not monitored by this server");
    return false;
}

std::optional<RvAccess> rvAccessOfWord(const std::string& w) {
    if (w == "rw") return RvAccess::ReadWrite;
    if (w == "ro") return RvAccess::ReadOnly;
    if (w == "nr") return RvAccess::NotReady;
    if (w == "na") return RvAccess::NoAccess;
    return std::nullopt;
}

int finish(ToolContext& ctx, const RuleResult& r, const std::string& what) {
    // The state is not marked changed on a refusal, so nothing is written back.
    if (!r.ok) return ctx.fail(r.message);
    ctx.changed = true;
    ctx.line(ctx.tool + ": " + what + " completed successfully.");
    return 0;
}

}  // namespace veksim
