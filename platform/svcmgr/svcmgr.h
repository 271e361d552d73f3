// The service manager: a systemd unit stands for the service registration.
// Installing writes <root>/etc/systemd/system/<name>.service; the unit's
// control goes through systemctl in production and through a simulated
// systemctl (state kept in a file under the root) when a test root is set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/err.h"
#include "platform/process/process.h"

namespace ostrel::platform::svcmgr {

enum class State : uint32_t { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };

struct ServiceConfig {
  std::string name;         // unit name without ".service"
  std::string displayName;
  std::string description;
  std::string exePath;      // started without arguments
  std::string account = "root";
  bool autoStart = true;
  // Recovery: every failure restarts the service after `restartDelaySec`;
  // with `failureActionsOnNonCrash` also an exit with an error status. No
  // start limit: a start by hand or by an update is never refused.
  int restartDelaySec = 5;
  bool failureActionsOnNonCrash = true;
};

// The variable our own unit file sets, by which the program knows that the
// service manager started it.
inline constexpr const char* kServiceMarker = "OSTREL_RUN_AS_SERVICE";

// Reports the service's state to the manager ("READY=1" once it serves,
// "STOPPING=1" when it begins to stop), as the unit's Type=notify expects;
// does nothing when the manager gave no notification socket.
Status Notify(std::string_view state);

// Whether systemd runs this process as our service: the unit's marker is set
// and systemd is the running service manager.
bool ManagedBySystemd();

// A program started for the service that must outlive the service's stop.
struct ScopeStart {
  std::string description;  // shown by systemctl for the scope
  // Run as this user (name or number) and group; empty: as the caller.
  std::string user;
  std::string group;
};

// `spec` wrapped in systemd-run, which puts the program into a transient
// scope of its own, out of the service's control group, and then runs it
// (as ScopeStart::user when given) in the same process, with the same
// environment, folder and standard streams. systemd-run switches only the
// uid and gid: the caller must give the child the user's groups itself.
process::Spec InOwnScope(const process::Spec& spec, const ScopeStart& scope);

// Runs systemctl with fixed arguments (no shell); returns its standard output.
class Systemctl {
 public:
  virtual ~Systemctl() = default;
  virtual Result<std::string> Run(const std::vector<std::string>& args) = 0;
};

class Service {
 public:
  virtual ~Service() = default;
  virtual Result<State> Query() = 0;
  virtual Status Stop() = 0;   // asks for the stop; does not wait
  virtual Status Start() = 0;  // asks for the start; already running is fine
  virtual Result<ServiceConfig> Config() = 0;
  virtual Status Update(const ServiceConfig& config) = 0;
  virtual Status Delete() = 0;
};

const Err& ErrServiceNotFound();

class Manager {
 public:
  Manager(std::string root, std::unique_ptr<Systemctl> ctl);
  Result<std::unique_ptr<Service>> Open(const std::string& name);
  Result<std::unique_ptr<Service>> Create(const ServiceConfig& config);

  std::string UnitPath(const std::string& name) const;

 private:
  friend class UnitService;
  std::string root_;
  std::unique_ptr<Systemctl> ctl_;
};

// The real systemctl when `root` is empty, else the simulated one.
Result<std::unique_ptr<Manager>> Connect(const std::string& root);

// The unit file's text for a configuration.
std::string UnitText(const ServiceConfig& config);
// Reads back the fields UnitText writes.
Result<ServiceConfig> ParseUnit(const std::string& name, const std::string& text);

// A systemctl stand-in keeping each unit's state in <dir>/<unit>.state; "start"
// makes a unit active at once, "stop" inactive.
std::unique_ptr<Systemctl> SimulatedSystemctl(std::string dir);

}  // namespace ostrel::platform::svcmgr
