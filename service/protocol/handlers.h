// What the pipe server hands a decoded request to: the engine for every
// method but one (Dispatcher), and the update installer for installUpdate,
// which needs the connection itself to read the download with the client's
// rights (UpdateRoute).
#pragma once

#include <optional>
#include <string_view>

#include "common/context.h"
#include "common/json.h"
#include "platform/pipe/pipe.h"
#include "service/protocol/protocol.h"

namespace ostrel::protocol {

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // Records a client call (the engine's lease).
  virtual void Touch() = 0;
  virtual Response Dispatch(const Context& ctx, std::string_view method, const std::optional<json::Value>& params) = 0;
};

// Decodes the parameters, finds the client's session and installs with the
// client's rights (taken from `conn`).
class UpdateRoute {
 public:
  virtual ~UpdateRoute() = default;
  virtual Response Install(platform::pipe::Conn& conn, const std::optional<json::Value>& params) = 0;
};

}  // namespace ostrel::protocol
