// The proxy core as the core child uses it: load a JSON configuration, create
// an instance from it, start the instance, close it. While it runs, the core
// owns the tunnel adapter that the configuration's TUN inbound names and
// serves its traffic counters on the configuration's metrics listener; its
// log goes to standard error.
//
// The real core is not part of this build. StandIn plays its part for the
// core child: it checks the document's shape, creates the model adapter in
// the IP Helper model, serves the metrics document, and can be told through
// the environment variable OSTREL_FAKE_CORE to misbehave (see Behaviour).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/err.h"
#include "common/json.h"

namespace ostrel::platform::iphelper {
class IpHelper;
}

namespace ostrel::platform::proxycore {

// The version the core declares.
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 4;
inline constexpr int kVersionPatch = 2;

// The core's own environment variable for the folder of its geo data.
inline constexpr const char* kAssetEnv = "PROXYCORE_LOCATION_ASSET";

// A configuration the core accepted.
struct Config {
  json::Value document;
};

class Instance {
 public:
  virtual ~Instance() = default;
  virtual Status Start() = 0;
  virtual Status Close() = 0;
};

class Core {
 public:
  virtual ~Core() = default;
  virtual Result<Config> LoadJSON(std::string_view document) = 0;
  virtual Result<std::unique_ptr<Instance>> New(const Config& config) = 0;
};

// How the stand-in misbehaves, for tests: OSTREL_FAKE_CORE holds a comma-
// separated list of
//   fail-config       loading fails
//   fail-start        starting fails
//   panic-start       starting throws
//   hang-start        starting never returns
//   hang-close        closing never returns
//   exit-after=N      N seconds after the start the process exits with code 1
//   no-adapter        the TUN adapter is not created
//   no-ipv6           the TUN adapter has no IPv6 interface
//   flood=N           N error lines on standard error after the start
//   huge-line=N       one log line of N bytes, then an error line
//   stdout-noise      a line printed on standard output at the start
//   traffic=U:D:BU:BD counters of the "proxy" and "block" outbounds
struct Behaviour {
  bool failConfig = false;
  bool failStart = false;
  bool panicStart = false;
  bool hangStart = false;
  bool hangClose = false;
  int exitAfterSeconds = -1;
  bool noAdapter = false;
  bool noIPv6 = false;
  int64_t flood = 0;
  int64_t hugeLine = 0;
  bool stdoutNoise = false;
  int64_t proxyUp = 0, proxyDown = 0, blockUp = 0, blockDown = 0;

  static Result<Behaviour> Parse(std::string_view spec);
  // From OSTREL_FAKE_CORE; an unreadable value is an error at load time.
  static Result<Behaviour> FromEnvironment();
};

// Writes one line of the core's log; standard error unless replaced.
using LogSink = std::function<void(std::string_view line)>;

class StandIn final : public Core {
 public:
  // The IP Helper model at its shared place, the log on standard error and
  // the behaviour from the environment.
  StandIn();
  StandIn(std::shared_ptr<iphelper::IpHelper> ip, Result<Behaviour> behaviour, LogSink log);

  Result<Config> LoadJSON(std::string_view document) override;
  Result<std::unique_ptr<Instance>> New(const Config& config) override;

 private:
  std::shared_ptr<iphelper::IpHelper> ip_;
  Result<Behaviour> behaviour_;
  LogSink log_;
};

// The log line prefix the core writes: "2006/01/02 15:04:05.000000 ".
std::string LogStamp();

}  // namespace ostrel::platform::proxycore
