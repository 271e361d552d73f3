// ostrel-standins: sets up the stand-ins of a run under a root.
//
//   ostrel-standins network ROOT   the simulated physical network
//   ostrel-standins backend ROOT   the provider's backend on 127.0.0.1 until
//                                  SIGINT or SIGTERM; writes ROOT/etc/ostrel/
//                                  deployment.json, which points the desktop
//                                  program at it, and removes it at the end
//   ostrel-standins approve ROOT CODE
//                                  approves the waiting sign-in (phone,
//                                  Telegram) that shows the check code CODE,
//                                  as the other device would
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>

#include "tools/standins/backend/standin_backend.h"
#include "tools/standins/backend/standin_console.h"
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
    std::error_code noPath;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", noPath);
    if (!noPath) backend.SetApproveCommand(self.string());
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

int Approve(const std::string& root, const std::string& code) {
  if (!ostrel::standins::CheckCodeOf(code)) {
    std::fprintf(stderr, "approve: a check code is six digits, as the backend printed it\n");
    return 2;
  }
  try {
    ostrel::standins::RequestApproval(root, code);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "approve: %s\n", e.what());
    return 1;
  }
  if (!ostrel::standins::AwaitApprovalTaken(root, code, ostrel::standins::kApprovalWait)) {
    std::fprintf(stderr, "approve: no sign-in with code %s asked the backend under %s (is its screen still open?)\n",
                 code.c_str(), root.c_str());
    return 1;
  }
  std::printf("approve: approved\n");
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
  if (command == "approve" && argc == 4) return Approve(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: ostrel-standins network ROOT\n       ostrel-standins backend ROOT\n"
               "       ostrel-standins approve ROOT CODE\n");
  return 2;
}
