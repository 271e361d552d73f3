// The service's only door for the user interface: one task per connection,
// one request line, the client check, dispatch under the method's time limit
// (or the update route), one response line.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/context.h"
#include "common/json.h"
#include "platform/pipe/pipe.h"
#include "service/logging/logger.h"
#include "service/protocol/handlers.h"
#include "service/protocol/protocol.h"

namespace ostrel::host {

struct PipeServerOptions {
  std::string path;     // the socket
  std::string exeDir;   // the installation folder; clients must run from inside it
  std::string registryPath;  // the machine key holding AllowAnyClient
  std::chrono::milliseconds readLimit{10'000};
  std::chrono::milliseconds writeLimit{10'000};
  std::chrono::milliseconds closeLimit{5'000};
  // Connections served at once. A UI makes one or two; a client that opens
  // more is turned away rather than queued, so it cannot pin memory.
  int maxConnections = 64;
};

class PipeServer {
 public:
  // Listens on the pipe; the error is the listener's.
  static Result<std::unique_ptr<PipeServer>> newPipeServer(protocol::Dispatcher& eng, protocol::UpdateRoute* upd, logging::Logger* log,
                                                           PipeServerOptions options);
  ~PipeServer();

  // Accepts until the listener is closed or `run` ends.
  void serve(const Context& run);
  // Stops listening and waits for open connections, at most closeLimit.
  void close();

  std::pair<bool, std::string> clientAllowed(platform::pipe::Conn& conn);
  bool allowAnyClient();

 private:
  PipeServer(protocol::Dispatcher& eng, protocol::UpdateRoute* upd, logging::Logger* log, PipeServerOptions options,
             std::unique_ptr<platform::pipe::Listener> ln);
  void handle(const Context& run, platform::pipe::Conn& conn);
  protocol::Response installUpdate(platform::pipe::Conn& conn, const std::optional<json::Value>& params);

  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    int active = 0;
  };

  protocol::Dispatcher& eng_;
  protocol::UpdateRoute* upd_;
  logging::Logger* log_;
  PipeServerOptions opt_;
  std::unique_ptr<platform::pipe::Listener> ln_;
  std::shared_ptr<Shared> wg_ = std::make_shared<Shared>();
  std::mutex allow_mu_;
  bool allow_any_ = false;
  std::optional<SteadyTime> allow_check_at_;
};

// Whether `path` lies inside `folder`, both normalised lexically.
bool pathInside(const std::string& path, const std::string& folder);

}  // namespace ostrel::host
