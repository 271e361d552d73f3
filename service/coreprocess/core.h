// The engine's two seams of the core process: a running core child (Core)
// and what starts one (Launcher), with the errors a launch ends in.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/err.h"
#include "common/signal.h"

namespace ostrel::coreprocess {

// A running core child, owned by the engine once launched.
class Core {
 public:
  virtual ~Core() = default;
  // Raised once the child has exited; LastError is final by then.
  virtual const Signal& Done() const = 0;
  // The tunnel adapter the child brought up.
  virtual uint64_t LUID() const = 0;
  // The child's last error line, or its exit status once it has exited.
  virtual std::string LastError() const = 0;
  // Asks the child to stop, terminating it after `limit` (at once when the
  // limit is not positive). Does not wait for Done after terminating.
  virtual void Stop(std::chrono::nanoseconds limit) = 0;
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts a core child for one configuration line (no line feed) and waits
  // for it to be ready within `ctx`. Failures: ErrCoreNotReady when the
  // deadline passes, the context's error when cancelled, a CoreError when
  // the child refused or died, anything else as it came.
  virtual Result<std::shared_ptr<Core>> Launch(const Context& ctx, std::string_view config_line,
                                               std::string_view node_host) = 0;
};

// A launch that the core child refused or that the launcher diagnosed. It
// travels as the detail of an Err (Err::As<CoreError>()), through any wraps.
struct CoreError : ErrDetail {
  std::string Stage;  // "config" or "start"
  std::string Message;
  std::string Text() const { return Stage + ": " + Message; }
};

// An Err whose text is "<stage>: <message>" carrying a CoreError.
Err NewCoreError(std::string stage, std::string message);

// "core did not become ready in time"; compare with Err::Is.
const Err& ErrCoreNotReady();

}  // namespace ostrel::coreprocess
