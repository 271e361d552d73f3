// The core child: the service's own program started with the argument "core".
// It reads one configuration line on standard input, takes the tunnel plan out
// of it, runs the proxy core, applies the plan to the adapter the core
// created, answers one line on standard output ("READY <version>" or
// "FAILED <stage> <message>") and runs until "STOP" or the end of its input.
// Standard error carries the core's log and the child's own "[stdlog] " lines.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/err.h"
#include "common/stream.h"
#include "platform/proxycore/proxycore.h"
#include "service/tunnet/plan.h"

namespace ostrel::coreprocess {

inline constexpr int64_t kMaxConfigLine = 4 * 1024 * 1024;
inline constexpr int64_t kMaxCommandLine = 4096;

// Exit codes of the child.
inline constexpr int kExitStopped = 0;     // READY sent, then told to stop
inline constexpr int kExitFailed = 1;      // FAILED for a failure of start
inline constexpr int kExitNoConfig = 2;    // FAILED: the configuration line was unreadable

// One log line of the child, unformatted.
using Logf = std::function<void(std::string_view)>;

// The child's standard logger: "[stdlog] " and the message, no date or time,
// one write per line to `fd`.
Logf StdLogger(int fd);

// What the child runs on; Run(in, out) uses the proxy core stand-in, the
// shared adapter tables and the standard logger on standard error.
struct Deps {
  platform::proxycore::Core* core = nullptr;
  std::function<Status(const tunnet::Plan&, const Logf&)> apply;  // tunnet::Apply
  Logf log;
};

int Run(Reader& in, Writer& out);
int Run(Reader& in, Writer& out, const Deps& deps);

struct Started {
  std::unique_ptr<platform::proxycore::Instance> instance;  // none on failure
  std::string stage;                                        // "config" or "start"
  Status outcome;                                           // why it did not start, on failure
};

// Runs one configuration up to a started core with its plan applied.
Started start(std::string_view config, const Deps& deps);

// Writes the fields joined by blanks as one line in one write; line breaks
// inside become blanks. Write errors are not looked at.
void writeLine(Writer& w, std::initializer_list<std::string_view> fields);

struct Reply {
  bool ready = false;
  std::string version;  // READY
  std::string stage;    // FAILED
  std::string message;  // FAILED
};

// The service's reading of the child's answer line.
Result<Reply> ParseReply(std::string_view line);

// The proxy core's version: its three numbers joined by dots.
std::string CoreVersion();

}  // namespace ostrel::coreprocess
