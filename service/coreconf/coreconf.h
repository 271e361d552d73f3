// The gate between the user interface's proxy configuration and the proxy
// core: a fixed allow-list check of the whole document, the rewrite of the
// parts the service owns (the TUN inbound's settings and the log section), and
// the document as one line for the core child.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/err.h"
#include "common/netaddr.h"

namespace ostrel::coreconf {

// What the engine needs to know about a configuration that passed Transform.
struct Info {
  std::vector<netaddr::Addr> DNS;  // TUN DNS servers after the rewrite (no zone)
  int64_t MTU = 0;                 // TUN MTU after the rewrite
  std::string NodeHost;            // host of the outbound tagged "proxy", or ""
  std::string OutboundInterface;   // physical interface the core binds to, or "auto"
};

struct Transformed {
  std::string line;  // the rewritten document, one line, no line break
  Info info;
};

// Every refusal of Transform reads "invalid core config: <detail>" and carries
// this detail, which survives wrapping (found with Err::As<InvalidConfig>()).
struct InvalidConfig : ErrDetail {};

// The most values a configuration may decode into: a real one holds a few
// thousand, while a text of small values ("[0,0,...]") decodes to many times
// its size.
inline constexpr size_t kMaxConfigValues = 64 * 1024;

// Checks `config` (one JSON object as the user interface wrote it) and
// rewrites it for the core; `physicalInterface` blank means "auto". The first
// fault found is the error.
Result<Transformed> Transform(std::string_view config, std::string_view physicalInterface);

}  // namespace ostrel::coreconf
