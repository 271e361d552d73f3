// The simulated physical network of a run on stand-ins and of the
// cross-process tests: one Ethernet-like interface "Ethernet" with
// 192.168.1.10/24, a default route through 192.168.1.1 and two DNS servers,
// written into the interface-table model under a root.
#pragma once

#include <string>

namespace ostrel::standins {

// The physical interface's name in the tables.
inline constexpr char kPhysicalAlias[] = "Ethernet";

// The model's tables under `root` (run/ostrel/sim/iphelper.json).
std::string IpTablesUnder(const std::string& root);

// Adds the interface; throws std::runtime_error with the model's message.
void SeedPhysicalNetwork(const std::string& root);

// One sentence for a console: what the service will see.
std::string DescribePhysicalNetwork();

}  // namespace ostrel::standins
