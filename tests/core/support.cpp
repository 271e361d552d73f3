/*
 * TempRoot points OSTREL_ROOT at a fresh directory for as long as it lives, so every child started
 * meanwhile inherits it. Config renders the child's configuration around a chosen metrics port,
 * and WaitGone polls until a process has ended.
 */
#include "support.h"

#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>

namespace ostrel::coretest {

TempRoot::TempRoot() { ::setenv("OSTREL_ROOT", dir_.path().c_str(), 1); }

TempRoot::~TempRoot() { ::unsetenv("OSTREL_ROOT"); }

std::string Config(int metricsPort) {
  // Braces are doubled for fmt, so the single {} is the only placeholder and takes metricsPort.
  return fmt::format(
      R"({{"log":{{"loglevel":"warning"}},"stats":{{}},"metrics":{{"tag":"metrics_out"}},)"
      R"("inbounds":[{{"protocol":"tun","tag":"tun-in","settings":{{"name":"Ostrel","mtu":1280,)"
      R"("gateway":["172.19.0.1/30"],"dns":["1.1.1.1"]}}}},)"
      R"({{"protocol":"dokodemo-door","tag":"metrics_in","listen":"127.0.0.1","port":{},)"
      R"("settings":{{"address":"127.0.0.1"}}}}],)"
      R"("outbounds":[{{"protocol":"vless","tag":"proxy"}},{{"protocol":"freedom","tag":"direct"}},)"
      R"({{"protocol":"blackhole","tag":"block"}}],)"
      R"("routing":{{"rules":[{{"type":"field","inboundTag":["metrics_in"],"outboundTag":"metrics_out"}}]}}}})",
      metricsPort);
}

bool WaitGone(pid_t pid, std::chrono::milliseconds limit) {
  const auto gone = [pid] {
    // Signal 0 only probes: kill fails once no process has this pid.
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(stat)), {});
    // The state letter sits two characters after the last ')', past the space that follows the
    // parenthesised command name; rfind is used because that name may itself contain ')'. 'Z'
    // marks a zombie, which has exited but is not yet reaped, so it counts as gone.
    const auto close = s.rfind(')');
    return close != std::string::npos && close + 2 < s.size() && s[close + 2] == 'Z';
  };
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (gone()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last check after the deadline, so a process that ended during the final sleep still
  // counts.
  return gone();
}

}  // namespace ostrel::coretest
