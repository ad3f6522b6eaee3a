// Option parsing shared by the replication control tools: every option is
// known in advance as a flag, an option with a value, or one whose value is
// optional (taken when the next word does not start with '-').
#pragma once

#include "model/rules.h"
#include "tool.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace veksim {

enum class OptKind { Flag, Value, OptionalValue };

struct OptSpec {
    const char* name;
    OptKind kind;
};

struct Options {
    std::map<std::string, std::string> values;
    std::set<std::string> given;
    bool has(const std::string& o) const { return given.count(o) != 0; }
    std::string value(const std::string& o) const {
        auto it = values.find(o);
        return it == values.end() ? std::string() : it->second;
    }
};

// Parses ctx.args (after "-iopath manager" was taken off); a usage message and
// false for an unknown or repeated option or a missing value.
bool parseOptions(ToolContext& ctx, const std::vector<OptSpec>& specs, Options& out);

// Every given option must be in allowed and every required one given.
bool allowOnly(ToolContext& ctx, const Options& o, const std::set<std::string>& allowed,
               const std::set<std::string>& required);
// "-mv X -mvflg ld" / "-rv X -rvflg ld": the flag must be given as "ld".
bool checkLdFlags(ToolContext& ctx, const Options& o);
// The server must manage the array of at least one of the named volumes.
bool volumesHere(ToolContext& ctx, const std::vector<std::string>& lds);
// The AT group must have an array managed here; with "-arrayname" that array
// must be managed here and belong to the group.
bool atgHere(ToolContext& ctx, const std::string& atg, const Options& o);
std::optional<RvAccess> rvAccessOfWord(const std::string& w);
// Reports a refusal of the array rules (exit status 1) or the success line.
int finish(ToolContext& ctx, const RuleResult& r, const std::string& what);

}  // namespace veksim
