// Fault injection: which configured fault applies to a tool run or a library call.
#pragma once

#include "model/state.h"

#include <optional>
#include <string>
#include <vector>

namespace veksim {

// The first tool fault that matches the tool name ("*" matches any) and whose
// options are a prefix of the arguments; a counted fault loses one run (and is
// dropped at 0). A matching fault that still has runs to let pass (after > 0)
// counts this run down and the search goes on with the next faults.
// Returns the fault as it applied; the state is changed when a count was used.
std::optional<ToolFault> takeToolFault(State& s, const std::string& tool,
                                       const std::vector<std::string>& args, bool& changed);
// Same for the library: call name, and the volume or group name and role when the fault names them.
// A fault waiting out its after calls counts this call down the same way.
std::optional<LibFault> takeLibFault(State& s, const std::string& call, const std::string& name,
                                     const std::string& role, bool& changed);
// Whether any library fault could match (lets the library skip the exclusive lock).
bool hasLibFault(const State& s, const std::string& call, const std::string& name,
                 const std::string& role);

// Removes every line that contains "successfully" (the word the adapter looks for).
std::string withoutSuccessWord(const std::string& output);

}  // namespace veksim
