/*
 * Keeps at most one installed rule set in current_, with mu_ held across a whole build so Apply,
 * Disable and Active never interleave. Apply builds through the injected enable_ first and closes
 * the previous session only after that succeeds, so a failed Apply leaves the old set in force.
 */
#include "service/firewall/kill_switch.h"

namespace ostrel::firewall {

bool WfpFirewall::Active() {
  std::lock_guard lock(mu_);
  return current_.has_value();
}

Status WfpFirewall::Apply(const FirewallOptions& options) {
  std::lock_guard lock(mu_);
  auto next = enable_(options.TunLUID, options.DNS, options.AllowLAN);
  if (!next) return Fail(next.error());
  // The new set is committed; only now does the old one go.
  if (current_) current_->Close();
  current_ = std::move(*next);
  return {};
}

void WfpFirewall::Disable() {
  std::lock_guard lock(mu_);
  if (current_) current_->Close();
  current_.reset();
}

std::unique_ptr<WfpFirewall> newWFP() {
  return std::make_unique<WfpFirewall>([](uint64_t luid, std::span<const netaddr::Addr> dns, bool allow_lan) {
    return firewall::Enable(luid, dns, allow_lan);
  });
}

std::unique_ptr<WfpFirewall> newWFP(platform::wfp::Engine& engine) {
  // The engine is captured by reference and must outlive the adapter.
  return std::make_unique<WfpFirewall>([&engine](uint64_t luid, std::span<const netaddr::Addr> dns, bool allow_lan) {
    return firewall::Enable(engine, luid, dns, allow_lan);
  });
}

}  // namespace ostrel::firewall
