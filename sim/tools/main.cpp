// One program for every simulated tool: the name it is started under picks
// the tool (or the first argument when started as "simtool").
#include "model/faults.h"
#include "model/store.h"
#include "tool.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace veksim {

// usage and fail both add a line headed with the tool name to err; they differ only in status, 2
// for argument errors and 1 for well-formed commands that fail.
int ToolContext::usage(const std::string& message) {
    err += tool + ": " + message + "\n";
    return 2;
}

int ToolContext::fail(const std::string& message) {
    err += tool + ": " + message + "\n";
    return 1;
}

// The last two arguments must be exactly "-iopath manager"; they are then removed, so each tool
// sees only its own options, e.g. "-cr -iopath manager" leaves "-cr".
bool ToolContext::takeIopath() {
    std::size_t n = args.size();
    if (n < 2 || args[n - 2] != "-iopath" || args[n - 1] != "manager") {
        usage("the command must end with \"-iopath manager\"");
        return false;
    }
    args.resize(n - 2);
    return true;
}

// An array that exists but is managed by another site gets the same message as an unknown one.
const Array* ToolContext::localArray(const std::string& name) {
    const Array* a = state.findArray(name);
    if (!a || !state.managedHere(*a, site)) {
        fail("disk array " + name + " is not monitored by this server");
        return nullptr;
    }
    return a;
}

int notSimulated(ToolContext& ctx) {
    ctx.err += ctx.tool + ": not simulated\n";
    return 2;
}

// E.g. cell("abc",5) is "abc  " and cell("abcdef",5) is "abcdef ", so adjacent cells never run
// together.
std::string cell(const std::string& text, std::size_t width) {
    if (text.size() >= width) return text + " ";
    return text + std::string(width - text.size(), ' ');
}

std::string labelLine(const std::string& label, const std::string& value, std::size_t labelWidth) {
    return cell(label, labelWidth) + ": " + value;
}

namespace {

struct ToolEntry {
    const char* name;
    ToolMain main;
};

// The table run searches; names are compared exactly, so the case must match.
const ToolEntry kTools[] = {
    {"Vekdrd", toolVekdrd},
    {"Vekrc_arrayinfo", toolVekrcArrayinfo},
    {"Vekview", toolVekview},
    {"Vekrc_ldlist", toolVekrcLdlist},
    {"Vekrc_query", toolVekrcQuery},
    {"Vekpairinfo", toolVekpairinfo},
    {"Vekrc_replicate", toolVekrcReplicate},
    {"Vekrc_separate", toolVekrcSeparate},
    {"Vekrc_change", toolVekrcChange},
    {"Vekrc_swap", toolVekrcSwap},
    {"Vekrc_pair", toolVekrcPair},
    {"Vekrc_atg", toolVekrcAtg},
    {"Vekrc_rvmode", toolVekrcRvmode},
};

// Flushes even when there is nothing to write.
void writeAll(FILE* f, const std::string& text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
}

int run(std::string name, std::vector<std::string> args) {
    ToolMain toolMain = nullptr;
    // The scan does not stop at a match; the names in kTools are distinct, so there is at most
    // one.
    for (const auto& t : kTools)
        if (name == t.name) toolMain = t.main;
    if (!toolMain) {
        writeAll(stderr, "simtool: unknown tool name \"" + name + "\"\n");
        return 2;
    }
    const std::string path = statePathFromEnv();
    // The state stays locked for the whole run; journalRun is called before the lock result is
    // checked, so it runs even when the lock failed.
    LockedState locked(path, true);
    journalRun(path, name, args);
    if (!locked.ok()) {
        writeAll(stderr, name + ": " + locked.error() + "\n");
        return 2;
    }
    State& state = locked.state();
    bool faultChanged = false;
    // takeToolFault reports changes to the fault data through faultChanged, so that change is
    // saved even when the tool itself changes nothing.
    auto fault = takeToolFault(state, name, args, faultChanged);
    if (faultChanged) locked.markChanged();
    if (fault && fault->mode == ToolFault::Mode::Hang) {
        // Only the fault's own count is written; the array stays as it was and
        // other runs go on while this one waits to be killed.
        if (!locked.commit()) {
            writeAll(stderr, name + ": " + locked.error() + "\n");
            return 2;
        }
        // Releasing the lock after the commit lets other runs take it while this process blocks.
        locked.release();
        journalHang(path, name, sys::processId(), args);
        sys::blockUntilKilled();
    }

    std::string out, err;
    int status = 0;
    if (fault && fault->mode == ToolFault::Mode::Fail) {
        // A Fail fault replaces the tool completely: toolMain is never called, so the state
        // changes only through the fault data.
        out = fault->text.empty() ? name + ": simulated failure\n" : fault->text;
        status = fault->exitStatus;
    } else {
        ToolContext ctx(name, std::move(args), state);
        ctx.site = State::currentSite(state);
        ctx.now = simNow(state);
        status = toolMain(ctx);
        if (ctx.changed) locked.markChanged();
        out = std::move(ctx.out);
        err = std::move(ctx.err);
        // NoSuccess keeps the tool's effect but removes the success word from both streams; Output
        // also keeps the effect, but replaces stdout, empties stderr and uses the fault's status.
        if (fault && fault->mode == ToolFault::Mode::NoSuccess) {
            out = withoutSuccessWord(out);
            err = withoutSuccessWord(err);
        } else if (fault && fault->mode == ToolFault::Mode::Output) {
            out = fault->text;
            err.clear();
            status = fault->exitStatus;
        }
    }
    // A newline is added to unterminated output only while a fault other than NoSuccess is active;
    // with no fault, or with NoSuccess, the text is left as it is.
    if (!out.empty() && out.back() != '\n' && fault && fault->mode != ToolFault::Mode::NoSuccess)
        out += '\n';
    // The commit happens before any output is written, so when saving fails only its error and
    // status 2 appear.
    if (!locked.commit()) {
        writeAll(stderr, name + ": " + locked.error() + "\n");
        return 2;
    }
    writeAll(stdout, out);
    writeAll(stderr, err);
    return status;
}

}  // namespace
}  // namespace veksim

int main(int argc, char** argv) {
    // The tool name is argv[0] without its directory, so a link named after a tool runs that tool;
    // under simtool the name is argv[1] and the tool's arguments follow it.
    std::string name = argc > 0 ? argv[0] : "";
    auto slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    int first = 1;
    if (name == "simtool") {
        if (argc < 2) {
            std::fputs("usage: simtool <tool name> [arguments...]\n", stderr);
            return 2;
        }
        name = argv[1];
        first = 2;
    }
    std::vector<std::string> args(argv + first, argv + argc);
    return veksim::run(name, std::move(args));
}
