// ostrel-standins: sets up the stand-ins of a run under a root.
//
//   ostrel-standins network ROOT   the simulated physical network
#include <cstdio>
#include <exception>
#include <string>

#include "tools/standins/standin_network.h"

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "network" && argc == 3) {
    try {
      ostrel::standins::SeedPhysicalNetwork(argv[2]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "network: %s\n", e.what());
      return 1;
    }
    std::printf("network: %s\n", ostrel::standins::DescribePhysicalNetwork().c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: ostrel-standins network ROOT\n");
  return 2;
}
