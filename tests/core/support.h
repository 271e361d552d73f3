// Helpers of the cross-process core tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>

#include "common/testing/free_port.h"
#include "common/testing/temp_dir.h"

namespace ostrel::coretest {

using ostrel::testing::FreeLoopbackPort;

// A fresh $OSTREL_ROOT for the IP Helper model, set in our environment (and
// so in every child's) while the object lives.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  std::filesystem::path path() const { return dir_.path(); }

 private:
  ostrel::testing::TempDir dir_{"ostrel-core"};
};

// A configuration as the service hands it to the child: a TUN inbound with
// its plan and a metrics listener on `metricsPort`.
std::string Config(int metricsPort);

// True when the process is gone or a zombie, polled until `limit`.
bool WaitGone(pid_t pid, std::chrono::milliseconds limit);

}  // namespace ostrel::coretest
