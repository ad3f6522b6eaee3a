// Common frame of the simulated tools: each tool is a function over a
// context holding its arguments and the locked state; it writes its output
// into the context and returns the exit status.
#pragma once

#include "model/state.h"

#include <string>
#include <vector>

namespace veksim {

struct ToolContext {
    std::string tool;               // name the program was started under
    std::vector<std::string> args;  // arguments after the name
    State& state;
    std::string site;      // site of this run (empty: every array is local)
    double now = 0;        // sim clock
    std::string out;       // standard output
    std::string err;       // standard error
    bool changed = false;  // the state must be written back

    ToolContext(std::string t, std::vector<std::string> a, State& s)
        : tool(std::move(t)), args(std::move(a)), state(s) {}

    void line(const std::string& text) {
        out += text;
        out += '\n';
    }
    // Usage error: message on standard error, exit status 2.
    int usage(const std::string& message);
    // Refusal by the array: message on standard error, exit status 1.
    int fail(const std::string& message);
    // Drops the trailing "-iopath manager" that every replication tool
    // command carries; false (with a usage message) when it is missing.
    bool takeIopath();
    // The array of this site with that name, or null (with a failure message).
    const Array* localArray(const std::string& name);
};

using ToolMain = int (*)(ToolContext&);

// Tool entry points, one per source file.
int toolVekdrd(ToolContext& ctx);
int toolVekrcArrayinfo(ToolContext& ctx);
int toolVekview(ToolContext& ctx);
int toolVekrcLdlist(ToolContext& ctx);
int toolVekrcQuery(ToolContext& ctx);
int toolVekpairinfo(ToolContext& ctx);
int toolVekrcReplicate(ToolContext& ctx);
int toolVekrcSeparate(ToolContext& ctx);
int toolVekrcChange(ToolContext& ctx);
int toolVekrcSwap(ToolContext& ctx);
int toolVekrcPair(ToolContext& ctx);
int toolVekrcAtg(ToolContext& ctx);
int toolVekrcRvmode(ToolContext& ctx);

// Answer of a tool that the simulator does not model yet: exit status 2.
int notSimulated(ToolContext& ctx);

// Left-aligned cell of a fixed width (at least one blank after the text).
std::string cell(const std::string& text, std::size_t width);
// "Label<pad>: value" with the colon at a fixed column.
std::string labelLine(const std::string& label, const std::string& value,
                      std::size_t labelWidth = 23);

}  // namespace veksim
