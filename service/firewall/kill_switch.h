// The kill switch as the engine sees it (Firewall), and its adapter over the
// filter engine (WfpFirewall): holds the installed rule set and replaces it whole,
// putting the new set in force before the old one is closed, so traffic is
// never unfiltered during a replacement.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "common/err.h"
#include "common/netaddr.h"
#include "service/firewall/firewall.h"

namespace ostrel::platform::wfp {
class Engine;
}

namespace ostrel::firewall {

struct FirewallOptions {
  uint64_t TunLUID = 0;
  std::vector<netaddr::Addr> DNS;  // the tunnel's DNS servers
  bool AllowLAN = false;
};

// The kill switch. Every Apply installs a complete new rule set in place of
// the current one.
class Firewall {
 public:
  virtual ~Firewall() = default;
  virtual bool Active() = 0;
  virtual Status Apply(const FirewallOptions& options) = 0;
  virtual void Disable() = 0;
};

// Builds one complete rule set (firewall::Enable or the same on another engine).
using EnableFunc =
    std::function<Result<firewall::Session>(uint64_t tunLuid, std::span<const netaddr::Addr> dns, bool allowLan)>;

class WfpFirewall final : public Firewall {
 public:
  explicit WfpFirewall(EnableFunc enable) : enable_(std::move(enable)) {}

  // Whether a rule set is installed; waits for a replacement in progress.
  bool Active() override;
  // Installs a new rule set for `options`; on failure the installed set stays.
  Status Apply(const FirewallOptions& options) override;
  // Removes the installed rule set, if any.
  void Disable() override;

 private:
  std::mutex mu_;  // held across the building of a whole rule set
  EnableFunc enable_;
  std::optional<firewall::Session> current_;
};

// An empty adapter over the process-wide filter engine.
std::unique_ptr<WfpFirewall> newWFP();
// The same over a given filter engine (tests use a fresh one).
std::unique_ptr<WfpFirewall> newWFP(platform::wfp::Engine& engine);

}  // namespace ostrel::firewall
