// ostrel-standins: sets up the stand-ins of a run under a root.
//
//   ostrel-standins network ROOT   the simulated physical network
//   ostrel-standins backend ROOT   the provider's backend on 127.0.0.1 until
//                                  SIGINT or SIGTERM; writes ROOT/etc/ostrel/
//                                  deployment.json, which points the desktop
//                                  program at it, and removes it at the end
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>

#include "tools/standins/backend/standin_backend.h"
#include "tools/standins/standin_network.h"

namespace {

// One console line at a time, out at once (the console may be a pipe).
void Say(const std::string& line) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::printf("backend: %s\n", line.c_str());
  std::fflush(stdout);
}

int RunBackend(const std::string& root) {
  // The server's threads inherit the blocked signals; this thread waits for them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::string deployment;
  try {
    ostrel::standins::StandinBackend backend(root, Say);
    deployment = backend.WriteDeploymentFile();
    Say("up at " + backend.base().toStdString() + " (deployment file " + deployment + ")");
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "backend: %s\n", e.what());
    return 1;
  }
  std::error_code ignored;
  std::filesystem::remove(deployment, ignored);  // a kept root must not point at a gone backend
  return 0;
}

}  // namespace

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
  if (command == "backend" && argc == 3) return RunBackend(argv[2]);
  std::fprintf(stderr, "usage: ostrel-standins network ROOT\n       ostrel-standins backend ROOT\n");
  return 2;
}
