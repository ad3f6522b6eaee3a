// AT-group administration: "-create", "-delete", "-add", "-remove",
// "-addjnl", "-removejnl".
#include "options.h"

#include <cstdlib>

namespace veksim {

namespace {

// Only ASCII digits are accepted, so signs, blanks and empty text are refused; a value too large
// for 64 bits comes back from strtoull as ULLONG_MAX.
bool number(const std::string& text, uint64_t& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

}  // namespace

int toolVekrcAtg(ToolContext& ctx) {
    if (!ctx.takeIopath()) return 2;
    Options o;
    const char* actions[] = {"-create", "-delete", "-add", "-remove", "-addjnl", "-removejnl"};
    std::vector<OptSpec> specs = {{"-atg", OptKind::Value},
                                  {"-arrayname", OptKind::Value},
                                  {"-linkarrayname", OptKind::Value},
                                  {"-mv", OptKind::Value},
                                  {"-mvflg", OptKind::Value},
                                  {"-rv", OptKind::Value},
                                  {"-rvflg", OptKind::Value},
                                  {"-mvjbv", OptKind::Value},
                                  {"-rvjbv", OptKind::Value},
                                  {"-mvjbufcap", OptKind::Value},
                                  {"-rvjbufcap", OptKind::Value},
                                  {"-jbv", OptKind::Flag},
                                  {"-jbuf", OptKind::Flag}};
    // The actions are flags like any other option, so parseOptions accepts them anywhere in the
    // arguments; the loop below finds out which of them were given.
    for (const char* a : actions) specs.push_back({a, OptKind::Flag});
    if (!parseOptions(ctx, specs, o)) return 2;
    std::string action;
    for (const char* a : actions)
        if (o.has(a)) {
            // Two actions given together, such as -add and -remove, are refused as a usage error.
            if (!action.empty()) return ctx.usage("give exactly one action");
            action = a;
        }
    if (action.empty())
        return ctx.usage("give one of -create, -delete, -add, -remove, -addjnl, -removejnl");
    // -atg is read before the action is known; every allowOnly call below lists it as required.
    const std::string g = o.value("-atg");
    State& s = ctx.state;
    if (action == "-create") {
        if (!allowOnly(ctx, o, {"-create", "-atg", "-arrayname", "-linkarrayname"},
                       {"-atg", "-arrayname", "-linkarrayname"}))
            return 2;
        // Creation checks only that the named array is local; the link array goes to atgCreate
        // without a check here.
        if (!ctx.localArray(o.value("-arrayname"))) return 1;
        return finish(ctx, atgCreate(s, g, o.value("-arrayname"), o.value("-linkarrayname")),
                      "creation of AT group " + g);
    }
    if (action == "-delete") {
        if (!allowOnly(ctx, o, {"-delete", "-atg", "-arrayname"}, {"-atg", "-arrayname"})) return 2;
        if (!atgHere(ctx, g, o)) return 1;
        return finish(ctx, atgDelete(s, g), "deletion of AT group " + g);
    }
    if (action == "-add") {
        // allowOnly requires both volumes with their flag options; because of ||, checkLdFlags
        // runs only once allowOnly has passed.
        if (!allowOnly(ctx, o, {"-add", "-atg", "-mv", "-mvflg", "-rv", "-rvflg"},
                       {"-atg", "-mv", "-mvflg", "-rv", "-rvflg"}) ||
            !checkLdFlags(ctx, o))
            return 2;
        if (!atgHere(ctx, g, o)) return 1;
        return finish(ctx, atgAdd(s, g, o.value("-mv"), o.value("-rv"), ctx.now),
                      "addition to AT group " + g);
    }
    if (action == "-remove") {
        if (!allowOnly(ctx, o, {"-remove", "-atg", "-mv", "-mvflg"}, {"-atg", "-mv", "-mvflg"}) ||
            !checkLdFlags(ctx, o))
            return 2;
        if (!atgHere(ctx, g, o)) return 1;
        return finish(ctx, atgRemove(s, g, o.value("-mv"), ctx.now), "removal from AT group " + g);
    }
    if (action == "-addjnl") {
        // All five inputs are required; -addjnl goes only into the allowed set, since it is the
        // action flag itself.
        const std::set<std::string> req = {"-atg", "-mvjbv", "-rvjbv", "-mvjbufcap", "-rvjbufcap"};
        std::set<std::string> allowed = req;
        allowed.insert("-addjnl");
        if (!allowOnly(ctx, o, allowed, req)) return 2;
        uint64_t mvCap = 0, rvCap = 0;
        // The capacities are checked as numbers before the group is looked up, so a bad capacity
        // is reported as a usage error even for a group that atgHere would reject.
        if (!number(o.value("-mvjbufcap"), mvCap) || !number(o.value("-rvjbufcap"), rvCap))
            return ctx.usage("journal buffer capacities are decimal numbers of MB");
        if (!atgHere(ctx, g, o)) return 1;
        return finish(ctx, atgAddJournal(s, g, o.value("-mvjbv"), o.value("-rvjbv"), mvCap, rvCap),
                      "journal addition to AT group " + g);
    }
    // Only -removejnl is left at this point; -jbv and -jbuf are flags that must be given, although
    // atgRemoveJournal receives only the group name.
    if (!allowOnly(ctx, o, {"-removejnl", "-atg", "-jbv", "-jbuf"}, {"-atg", "-jbv", "-jbuf"}))
        return 2;
    if (!atgHere(ctx, g, o)) return 1;
    return finish(ctx, atgRemoveJournal(s, g), "journal removal from AT group " + g);
}

}  // namespace veksim
