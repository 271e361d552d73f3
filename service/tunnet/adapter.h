// The tunnel adapter: how every part of the system finds it (by the GUID
// derived from its name, else by the name), and how the core child gives it the plan's
// addresses, routes, MTU, metric and DNS servers once the proxy core has
// created it. IPv4 is required; IPv6 is set up only as far as the adapter
// allows.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/err.h"
#include "common/netaddr.h"
#include "platform/iphelper/iphelper.h"
#include "service/tunnet/plan.h"

namespace ostrel::tunnet {

// Prints one progress line (already formatted).
using Logf = std::function<void(std::string_view)>;

// The adapter's LUID: by the GUID derived from its name, else by an interface
// of that name.
Result<uint64_t> AdapterLUID(const platform::iphelper::IpHelper& ip, std::string_view name);
Result<uint64_t> AdapterLUID(std::string_view name);  // on the shared tables

// How long the adapter and its address families are waited for. Only the
// pauses count against a budget, not the time the operations take.
struct RetryTiming {
  std::chrono::nanoseconds Total = std::chrono::seconds(10);
  std::chrono::nanoseconds IPv6 = std::chrono::seconds(2);
  std::chrono::nanoseconds Step = std::chrono::milliseconds(200);
  std::function<void(std::chrono::nanoseconds)> Pause;  // a plain sleep when empty
};
// The package's timing; tests replace it as a whole.
extern RetryTiming timing;

// Runs `op` until it succeeds, fails with something other than "element not
// found", or the pauses have used up `budget`; returns the last error.
Status retry(const RetryTiming& t, std::chrono::nanoseconds budget, const std::function<Status()>& op);

// The per-family operations on the adapter (replaceable for tests).
class AdapterOps {
 public:
  virtual ~AdapterOps() = default;
  virtual Status ipInterface(bool ipv6) = 0;
  virtual Status setAddresses(bool ipv6, const std::vector<netaddr::Prefix>& addresses) = 0;
  virtual Status setDNS(bool ipv6, const std::vector<netaddr::Addr>& servers) = 0;
  virtual Status setInterface(bool ipv6, int64_t mtu) = 0;
  virtual Status setRoutes(bool ipv6, const std::vector<netaddr::Prefix>& routes) = 0;
};

// The operations on the platform's tables for the adapter `luid`.
class WinOps final : public AdapterOps {
 public:
  WinOps(platform::iphelper::IpHelper& ip, uint64_t luid, Logf logf)
      : ip_(ip), luid(luid), logf(std::move(logf)) {}

  Status ipInterface(bool ipv6) override;
  Status setAddresses(bool ipv6, const std::vector<netaddr::Prefix>& addresses) override;
  Status setDNS(bool ipv6, const std::vector<netaddr::Addr>& servers) override;
  Status setInterface(bool ipv6, int64_t mtu) override;
  Status setRoutes(bool ipv6, const std::vector<netaddr::Prefix>& routes) override;

 private:
  // Takes `address` from other adapters that are not up (left behind by an
  // earlier tunnel), so it can be added here.
  void cleanupStaleAddress(bool ipv6, const netaddr::Addr& address);

  platform::iphelper::IpHelper& ip_;

 public:
  uint64_t luid;
  Logf logf;
};

// Waits for the plan's adapter and configures it; nothing to do without a plan.
Status Apply(const std::optional<Plan>& plan, const Logf& logf);
Status Apply(platform::iphelper::IpHelper& ip, const std::optional<Plan>& plan, const Logf& logf);

// IPv4 (required) and then IPv6 (best effort) with the retry budgets of `t`.
Status configure(AdapterOps& o, const Plan& plan, const RetryTiming& t, const Logf& logf);
// One family from its interface check to its DNS servers.
Status configureFamily(AdapterOps& o, const Plan& plan, bool ipv6);

}  // namespace ostrel::tunnet
