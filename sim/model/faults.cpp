/*
 * Picks the configured fault that applies to a tool run or a library call from the fault lists in
 * State, using up counts as it goes. Both take functions scan their list in order. Matching
 * entries with after above zero are counted down and passed over. The first matching entry with no
 * after left is returned as it was, and a positive count is decremented, dropping the entry at 0.
 * changed is only ever set, never cleared, so callers must initialise it.
 */
#include "model/faults.h"

namespace veksim {

namespace {

bool toolMatches(const ToolFault& f, const std::string& tool,
                 const std::vector<std::string>& args) {
    // A count of 0 never matches. A negative count never reaches 0, so such a fault applies on
    // every match without being used up.
    if ((f.tool != "*" && f.tool != tool) || f.count == 0) return false;
    // The fault's arguments must be a prefix of the run's: {"-a"} matches {"-a", "x"} but not {}.
    if (f.args.size() > args.size()) return false;
    for (std::size_t i = 0; i < f.args.size(); ++i)
        if (f.args[i] != args[i]) return false;
    return true;
}

bool libMatches(const LibFault& f, const std::string& call, const std::string& name,
                const std::string& role) {
    if (f.call != call || f.count == 0) return false;
    // An empty name or role in the fault matches any value.
    if (!f.name.empty() && f.name != name) return false;
    if (!f.role.empty() && f.role != role) return false;
    return true;
}

}  // namespace

std::optional<ToolFault> takeToolFault(State& s, const std::string& tool,
                                       const std::vector<std::string>& args, bool& changed) {
    for (std::size_t i = 0; i < s.toolFaults.size(); ++i) {
        ToolFault& f = s.toolFaults[i];
        if (!toolMatches(f, tool, args)) continue;
        if (f.after > 0) {  // this run passes this line and goes on to the next ones
            --f.after;
            changed = true;
            continue;
        }
        // The fault is copied before its count changes, so the caller sees the count it had. The
        // erase needs no index fix because the loop returns right after.
        ToolFault applied = f;
        if (f.count > 0) {
            changed = true;
            if (--f.count == 0) s.toolFaults.erase(s.toolFaults.begin() + long(i));
        }
        return applied;
    }
    return std::nullopt;
}

std::optional<LibFault> takeLibFault(State& s, const std::string& call, const std::string& name,
                                     const std::string& role, bool& changed) {
    for (std::size_t i = 0; i < s.libFaults.size(); ++i) {
        LibFault& f = s.libFaults[i];
        if (!libMatches(f, call, name, role)) continue;
        if (f.after > 0) {  // this call passes this line and goes on to the next ones
            --f.after;
            changed = true;
            continue;
        }
        LibFault applied = f;
        if (f.count > 0) {
            changed = true;
            if (--f.count == 0) s.libFaults.erase(s.libFaults.begin() + long(i));
        }
        return applied;
    }
    return std::nullopt;
}

bool hasLibFault(const State& s, const std::string& call, const std::string& name,
                 const std::string& role) {
    for (const auto& f : s.libFaults)
        if (libMatches(f, call, name, role)) return true;
    return false;
}

// Drops whole lines, newline included; a final line without a newline is kept or dropped the same
// way.
std::string withoutSuccessWord(const std::string& output) {
    std::string out;
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t end = output.find('\n', pos);
        std::size_t next = end == std::string::npos ? output.size() : end + 1;
        std::string line = output.substr(pos, next - pos);
        if (line.find("successfully") == std::string::npos) out += line;
        pos = next;
    }
    return out;
}

}  // namespace veksim
