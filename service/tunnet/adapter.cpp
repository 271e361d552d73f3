/*
 * Finds the tunnel adapter's LUID and configures it from a Plan. Apply waits for the adapter
 * through retry, treating every lookup failure as "element not found". It then wraps the helper
 * and LUID in WinOps and hands them to configure. configure runs configureFamily for IPv4 under
 * the Total budget and for IPv6 under the IPv6 budget, where any IPv6 failure is only logged.
 * retry repeats an operation only on "not found", counting only its pauses against the budget.
 */
#include "service/tunnet/adapter.h"

#include <thread>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/tun/tun.h"

namespace ostrel::tunnet {

namespace ip = platform::iphelper;

// Tests swap this whole struct; Apply copies it once at the start.
RetryTiming timing;

Result<uint64_t> AdapterLUID(const ip::IpHelper& helper, std::string_view name) {
  // The GUID derived from the name is tried first. Only when that fails is the alias looked up and
  // its index turned into a LUID.
  if (auto luid = helper.GuidToLuid(platform::tun::AdapterGUID(name))) return *luid;
  auto iface = helper.InterfaceByAlias(name);
  if (!iface) return Fail(iface.error());
  return helper.IndexToLuid(iface->index);
}

Result<uint64_t> AdapterLUID(std::string_view name) { return AdapterLUID(*ip::IpHelper::Open(), name); }

Status retry(const RetryTiming& t, std::chrono::nanoseconds budget, const std::function<Status()>& op) {
  std::chrono::nanoseconds paused{0};
  for (;;) {
    auto st = op();
    if (st) return {};
    // Any other error is returned at once. The tests show that a "not found" wrapped in more text
    // still matches.
    if (!ip::IsSystemErr(st.error(), ip::kErrorNotFound)) return st;
    // The budget is checked before pausing. With 10 s and 200 ms steps, that is 50 pauses and 51
    // tries, and the last error is returned.
    if (paused >= budget) return st;
    if (t.Pause) {
      t.Pause(t.Step);
    } else {
      std::this_thread::sleep_for(t.Step);
    }
    paused += t.Step;
  }
}

Status Apply(const std::optional<Plan>& plan, const Logf& logf) {
  if (!plan) return {};
  return Apply(*ip::IpHelper::Open(), plan, logf);
}

Status Apply(ip::IpHelper& helper, const std::optional<Plan>& plan, const Logf& logf) {
  if (!plan) return {};
  // A copy, so a change to `timing` cannot reach this run halfway.
  const RetryTiming t = timing;

  // #1 Wait for the proxy core's adapter. Any lookup failure counts as "not
  // found yet", so it is retried for the whole budget.
  uint64_t luid = 0;
  auto found = retry(t, t.Total, [&]() -> Status {
    auto r = AdapterLUID(helper, plan->Name);
    if (r) {
      luid = *r;
      return {};
    }
    // Errors of any other kind are rewritten as "not found" with their own text in parentheses, so
    // a broken table keeps being retried instead of ending the wait.
    if (ip::IsSystemErr(r.error(), ip::kErrorNotFound)) return Fail(r.error());
    return Fail(ip::SystemErrWithText(
        ip::kErrorNotFound, fmt::format("{} ({})", ip::SystemErr(ip::kErrorNotFound).Text(), r.error().Text())));
  });
  if (!found) return Fail(Wrap(found.error(), fmt::format("proxy/tun: adapter {} not found", Quote(plan->Name))));

  // #2 Address it.
  WinOps o(helper, luid, logf);
  return configure(o, *plan, t, logf);
}

Status configure(AdapterOps& o, const Plan& plan, const RetryTiming& t, const Logf& logf) {
  auto log = [&](std::string line) {
    if (logf) logf(line);
  };
  if (plan.has(false)) {
    // Each run starts the whole family over.
    auto st = retry(t, t.Total, [&] { return configureFamily(o, plan, false); });
    if (!st) return Fail(Wrap(st.error(), "proxy/tun"));
  }
  if (plan.has(true)) {
    // Probes the IPv6 interface first, under its own shorter budget: 2 s in 200 ms steps is 11
    // tries. If the interface stays absent, IPv6 is skipped and the call still succeeds.
    if (auto st = retry(t, t.IPv6, [&] { return o.ipInterface(true); }); !st) {
      log(fmt::format("tun: IPv6 is not available on the adapter ({}), IPv6 routes skipped, IPv4 only",
                      st.error().Text()));
      return {};
    }
    if (auto st = retry(t, t.IPv6, [&] { return configureFamily(o, plan, true); }); !st) {
      log(fmt::format("tun: IPv6 setup failed ({}), continuing with IPv4 only", st.error().Text()));
      return {};
    }
  }
  return {};
}

Status configureFamily(AdapterOps& o, const Plan& plan, bool ipv6) {
  const std::string_view fam = ipv6 ? "IPv6" : "IPv4";
  // Is4() is true for IPv4 addresses, so comparing it with != against ipv6 keeps only entries of
  // the requested family.
  auto ofFamily = [&](const netaddr::Addr& a) { return a.Is4() != ipv6; };

  // #1 The adapter must have an interface of this family.
  if (auto st = o.ipInterface(ipv6); !st) {
    return Fail(Wrap(st.error(), fmt::format("no {} interface on the adapter", fam)));
  }

  // #2 On-link routes.
  std::vector<netaddr::Prefix> routes;
  for (const auto& r : plan.Routes) {
    if (ofFamily(r.Address())) routes.push_back(r);
  }
  // Routes are set before addresses, and an empty list makes no call.
  if (!routes.empty()) {
    if (auto st = o.setRoutes(ipv6, routes); !st) {
      return Fail(Wrap(st.error(), fmt::format("unable to set {} routes", fam)));
    }
  }

  // #3 Addresses.
  std::vector<netaddr::Prefix> addresses;
  for (const auto& a : plan.Addresses) {
    if (ofFamily(a.Address())) addresses.push_back(a);
  }
  if (!addresses.empty()) {
    if (auto st = o.setAddresses(ipv6, addresses); !st) {
      return Fail(Wrap(st.error(), fmt::format("unable to set {} addresses", fam)));
    }
  }

  // #4 MTU, metric and the interface flags, always.
  if (auto st = o.setInterface(ipv6, plan.MTU); !st) {
    return Fail(Wrap(st.error(), fmt::format("unable to set {} MTU and metric", fam)));
  }

  // #5 DNS: a plan with servers sets each family's list, even to empty.
  if (!plan.DNS.empty()) {
    std::vector<netaddr::Addr> servers;
    for (const auto& s : plan.DNS) {
      if (ofFamily(s)) servers.push_back(s);
    }
    if (auto st = o.setDNS(ipv6, servers); !st) {
      return Fail(Wrap(st.error(), fmt::format("unable to set {} DNS", fam)));
    }
  }
  return {};
}

}  // namespace ostrel::tunnet
