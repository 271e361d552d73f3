// The core's metrics listener: plain HTTP on a loopback address, one path,
// /debug/vars, answering the counters document.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/err.h"

namespace httplib {
class Server;
}

namespace ostrel::platform::proxycore {

class MetricsServer {
 public:
  // Listens on host:port and answers /debug/vars with what `document` gives.
  static Result<std::unique_ptr<MetricsServer>> Listen(const std::string& host, int port,
                                                        std::function<std::string()> document);
  ~MetricsServer();
  void Stop();
  int Port() const { return port_; }

 private:
  MetricsServer() = default;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace ostrel::platform::proxycore
