/*
 * Builds the default-route list from the IP helper's tables and feeds a Tracker with the snapshot
 * Pick chooses from it. refresh reads the routes, from opts_.Routes when that is set, and logs
 * only when the tracker reports a change. Refreshes come from start (once, before the monitor is
 * returned), from every State call, from a ticker thread every opts_.Tick, and from a timer thread
 * once the debounce deadline set by kick passes. Change notifications only call kick; Close
 * cancels them and stops both threads.
 */
#include "service/netstate/monitor.h"

#include <map>

#include <fmt/format.h>

#include "common/netaddr.h"
#include "common/text.h"
#include "platform/tun/tun.h"

namespace ostrel::netstate {

namespace ip = platform::iphelper;

std::vector<DefaultRoute> defaultRoutes(const ip::IpHelper& helper) {
  // #1 The tunnel adapter, known by the GUID derived from its name.
  std::optional<uint64_t> tunLuid;
  // When the GUID lookup fails, tunLuid stays empty and only the alias test below can mark a route
  // as the tunnel's.
  if (auto luid = helper.GuidToLuid(platform::tun::AdapterGUID(platform::tun::kAdapterName))) tunLuid = *luid;

  // #2 Each interface's addresses, link-local ones left out.
  std::map<uint64_t, std::vector<std::string>> addrs;
  // A failed table read for one family is skipped, and the other family is still read.
  for (ip::Family f : {ip::Family::kIPv4, ip::Family::kIPv6}) {
    auto table = helper.UnicastAddresses(f);
    if (!table) continue;
    for (const auto& row : *table) {
      auto a = netaddr::ParseAddr(row.address.String());
      if (!a || a->IsLinkLocalUnicast()) continue;
      addrs[row.luid].push_back(a->String());
    }
  }

  // #3 The default routes, IPv4 first.
  std::vector<DefaultRoute> out;
  for (ip::Family f : {ip::Family::kIPv4, ip::Family::kIPv6}) {
    auto table = helper.Routes(f);
    if (!table) continue;
    for (const auto& row : *table) {
      if (row.prefixLength != 0) continue;
      auto iface = helper.GetInterface(row.luid);
      if (!iface) continue;
      DefaultRoute r;
      r.LUID = row.luid;
      r.Name = iface->alias;
      r.IPv6 = f == ip::Family::kIPv6;
      r.Metric = row.metric;
      // The effective metric is the route metric plus the IP interface metric, e.g. 10 + 25 = 35.
      // Without an IP interface row, the route metric alone is used.
      if (auto ipif = helper.GetIpInterface(row.luid, f)) r.Metric += ipif->metric;
      r.IfType = iface->type;
      r.Up = iface->up;
      r.HasGateway = !row.nextHop.IsUnspecified();
      // Either the LUID found by GUID or the alias marks the tunnel, so a same-named adapter with
      // another GUID also counts.
      r.Ours = (tunLuid && *tunLuid == row.luid) || iface->alias == platform::tun::kAdapterName;
      if (auto it = addrs.find(row.luid); it != addrs.end()) r.Addrs = it->second;
      out.push_back(std::move(r));
    }
  }
  return out;
}

// Construction starts nothing. start is private and newNetMonitor calls it, so every monitor
// handed out is already running.
NetMonitor::NetMonitor(Logf logf, std::shared_ptr<ip::IpHelper> ip, NetMonitorOptions opts)
    : logf(std::move(logf)), ip_(std::move(ip)), opts_(std::move(opts)) {}

NetMonitor::~NetMonitor() { Close(); }

std::unique_ptr<NetMonitor> newNetMonitor(NetMonitor::Logf logf, std::shared_ptr<ip::IpHelper> ip,
                                          NetMonitorOptions opts) {
  std::unique_ptr<NetMonitor> m(new NetMonitor(std::move(logf), std::move(ip), std::move(opts)));
  m->start();
  return m;
}

void NetMonitor::start() {
  // #1 The first snapshot exists before the engine asks.
  refresh();

  // #2 The periodic refresh, and the task that runs debounced refreshes.
  ticker_ = std::jthread([this](std::stop_token st) { tickLoop(st); });
  timerTask_ = std::jthread([this](std::stop_token st) { timerLoop(st); });

  // #3 Change notifications arm the debounce timer.
  auto reg = [&](ip::ChangeKind kind, std::optional<ip::RegistrationId>& slot, std::string_view what) {
    auto id = ip_->NotifyChange(kind, [this] { kick(); });
    if (!id) {
      if (logf) logf(fmt::format("netmon: {} callback: {}", what, id.error().Text()));
      return;
    }
    std::lock_guard lock(mu);
    slot = *id;
  };
  reg(ip::ChangeKind::kRoute, routeCB, "route");
  reg(ip::ChangeKind::kInterface, ifaceCB, "interface");
  reg(ip::ChangeKind::kAddress, addrCB, "address");
}

void NetMonitor::tickLoop(std::stop_token st) {
  std::unique_lock lock(mu);
  while (!closed && !st.stop_requested()) {
    if (cv_.wait_for(lock, st, opts_.Tick, [&] { return closed; })) return;
    if (st.stop_requested()) return;
    lock.unlock();
    refresh();
    lock.lock();
  }
}

// With no deadline pending, the task sleeps until kick sets one. A kick that moves the deadline
// makes the predicate true, and the loop restarts with the new time: with a 300 ms debounce, kicks
// at 0 and 100 ms give a single refresh at 400 ms.
void NetMonitor::timerLoop(std::stop_token st) {
  std::unique_lock lock(mu);
  while (!closed && !st.stop_requested()) {
    if (!timer) {
      cv_.wait(lock, st, [&] { return closed || timer.has_value(); });
      continue;
    }
    const auto due = *timer;
    // A later kick moves the deadline; Close clears it.
    if (cv_.wait_until(lock, st, due, [&] { return closed || !timer || *timer != due; })) continue;
    if (st.stop_requested()) return;
    // The deadline is cleared before the refresh runs, so a kick arriving during the refresh arms
    // another one.
    timer.reset();
    lock.unlock();
    refresh();
    lock.lock();
  }
}

// After Close, a late notification cannot arm the timer again.
void NetMonitor::kick() {
  {
    std::lock_guard lock(mu);
    if (closed) return;
    timer = std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(opts_.Debounce);
  }
  cv_.notify_all();
}

// refreshMu_ spans both the table read and the tracker update, so a read that started earlier
// cannot be stored after a later one.
void NetMonitor::refresh() {
  std::lock_guard serial(refreshMu_);
  const auto routes = opts_.Routes ? opts_.Routes() : defaultRoutes(*ip_);
  const Snapshot s = Pick(routes);
  if (tracker.Update(s) && logf) {
    logf(fmt::format("network: {} via {} (generation {})", s.Type, Quote(s.Interface), tracker.State().Generation));
  }
}

std::string NetMonitor::PhysicalInterface() { return tracker.Interface(); }

protocol::NetworkState NetMonitor::State() {
  refresh();
  const auto st = tracker.State();
  protocol::NetworkState out;
  out.Type = st.Type;
  out.Generation = st.Generation;
  return out;
}

// closed is set under mu before the notify, so both loops see it when they wake and leave. The
// registration slots are emptied, so a second Close cancels nothing.
void NetMonitor::Close() {
  std::optional<ip::RegistrationId> regs[3];
  {
    std::lock_guard lock(mu);
    closed = true;
    timer.reset();
    regs[0] = std::exchange(routeCB, std::nullopt);
    regs[1] = std::exchange(ifaceCB, std::nullopt);
    regs[2] = std::exchange(addrCB, std::nullopt);
  }
  cv_.notify_all();
  for (const auto& id : regs) {
    if (id) ip_->CancelNotify(*id);
  }
  if (ticker_.joinable()) {
    ticker_.request_stop();
    ticker_.join();
  }
  if (timerTask_.joinable()) {
    timerTask_.request_stop();
    timerTask_.join();
  }
}

}  // namespace ostrel::netstate
