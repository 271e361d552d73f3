// The service's watch on the physical network: reads the default routes and
// addresses from the IP tables, picks the physical default route, and keeps
// the snapshot and its generation current through change notifications
// (debounced) and a periodic refresh.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/iphelper/iphelper.h"
#include "service/netstate/netstate.h"

namespace ostrel::netstate {

// Every default route of both families (IPv4 first, table order), with the
// interface's alias, type, state, addresses and whether it is the tunnel.
std::vector<DefaultRoute> defaultRoutes(const platform::iphelper::IpHelper& ip);

struct NetMonitorOptions {
  std::chrono::nanoseconds Debounce = std::chrono::milliseconds(300);
  std::chrono::nanoseconds Tick = std::chrono::seconds(5);
  // Where the routes come from; defaultRoutes over the monitor's tables when empty.
  std::function<std::vector<DefaultRoute>()> Routes;
};

class NetMonitor final : public NetworkMonitor {
 public:
  using Logf = std::function<void(std::string_view)>;

  NetMonitor(Logf logf, std::shared_ptr<platform::iphelper::IpHelper> ip, NetMonitorOptions opts);
  ~NetMonitor() override;
  NetMonitor(const NetMonitor&) = delete;
  NetMonitor& operator=(const NetMonitor&) = delete;

  // The chosen interface of the last snapshot; does not refresh.
  std::string PhysicalInterface() override;
  // Refreshes, then reports the kind of network and its generation.
  protocol::NetworkState State() override;
  // Stops the ticker, the pending timer and the change notifications.
  void Close();

 private:
  friend std::unique_ptr<NetMonitor> newNetMonitor(Logf, std::shared_ptr<platform::iphelper::IpHelper>,
                                                   NetMonitorOptions);
  void start();
  void kick();
  void refresh();
  void tickLoop(std::stop_token st);
  void timerLoop(std::stop_token st);

  Tracker tracker;
  Logf logf;
  std::shared_ptr<platform::iphelper::IpHelper> ip_;
  NetMonitorOptions opts_;

  std::mutex mu;  // over timer and closed
  std::condition_variable_any cv_;
  std::optional<std::chrono::steady_clock::time_point> timer;  // when the pending refresh is due
  bool closed = false;
  std::optional<platform::iphelper::RegistrationId> routeCB, ifaceCB, addrCB;

  // Refreshes run one at a time, so an older read of the tables never
  // replaces a newer one in the tracker.
  std::mutex refreshMu_;
  std::jthread ticker_;
  std::jthread timerTask_;
};

// The running monitor; its first snapshot (generation 1) exists on return.
// Never fails: a refused change registration is logged and the periodic
// refresh still catches every change.
std::unique_ptr<NetMonitor> newNetMonitor(NetMonitor::Logf logf,
                                          std::shared_ptr<platform::iphelper::IpHelper> ip =
                                              platform::iphelper::IpHelper::Open(),
                                          NetMonitorOptions opts = {});

}  // namespace ostrel::netstate
