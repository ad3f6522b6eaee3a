// Vekview's options, one handler per group. The dispatcher is Vekview.cpp;
// the host-access, LD-set and port listings live in Vekview_hosts.cpp.
#pragma once

#include "tool.h"

namespace veksim {

// "-d" and "-d <array>": the array list and one array's details.
int vekviewArrays(ToolContext& ctx);
// "-a <array>" (LD-set list) and "-ac <array> <platform:set>" (one set's details).
int vekviewLdsets(ToolContext& ctx);
// "-an <array> <os>:<ld>": the LD sets that present one LD.
int vekviewHostAccess(ToolContext& ctx);
// "-c <array>" (controllers) and "-cn <array> HD <no>h" (ports of a host director).
int vekviewPorts(ToolContext& ctx);

}  // namespace veksim
