/*
 * A simulated IP helper: interface, IP-interface, address, route and DNS tables kept by a Store (a
 * file or memory), read whole through Read and changed through Update callbacks that edit a Tables
 * value. Each mutating method validates inside its callback and raises routeVersion,
 * interfaceVersion or addressVersion for the kind of table it changed. NotifyChange registers a
 * callback and starts, once, a watcher thread that waits for the store's version to move, compares
 * the three per-kind counters with the last tables seen, and runs matching callbacks while holding
 * dispatchMu. CancelNotify takes that mutex to wait out a running dispatch, unless it is called
 * from inside a callback.
 */
#include "platform/iphelper/iphelper.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "common/ostrel_root.h"
#include "platform/iphelper/store.h"

namespace ostrel::platform::iphelper {
namespace {

bool Same(const IpAddr& a, const IpAddr& b) { return a == b; }

// A route's identity: interface, prefix length, destination and next hop. The metric is not
// compared, so re-adding a route with another metric counts as a duplicate.
bool SameRoute(const Route& a, const Route& b) {
  return a.luid == b.luid && a.prefixLength == b.prefixLength && Same(a.destination, b.destination) &&
         Same(a.nextHop, b.nextHop);
}

const Interface* FindInterface(const Tables& t, uint64_t luid) {
  for (const auto& i : t.interfaces) {
    if (i.luid == luid) return &i;
  }
  return nullptr;
}

IpInterface* FindIpInterface(Tables& t, uint64_t luid, Family f) {
  for (auto& i : t.ipInterfaces) {
    if (i.luid == luid && i.family == f) return &i;
  }
  return nullptr;
}

// A LUID as the platform builds it: the interface type in the top 16 bits,
// a per-machine index in the 24 bits below.
uint64_t MakeLuid(uint32_t type, uint32_t index) { return uint64_t(type & 0xFFFF) << 48 | uint64_t(index) << 24; }

Result<std::pair<IpAddr, uint8_t>> ParsePrefix(std::string_view s) {
  const auto slash = s.find('/');
  if (slash == std::string_view::npos) return Fail(SystemErr(kErrorInvalidParameter));
  auto a = IpAddr::Parse(s.substr(0, slash));
  if (!a) return Fail(a.error());
  const std::string bits(s.substr(slash + 1));
  const int max = a->family == Family::kIPv6 ? 128 : 32;
  char* end = nullptr;
  const long n = std::strtol(bits.c_str(), &end, 10);
  if (bits.empty() || *end || n < 0 || n > max) return Fail(SystemErr(kErrorInvalidParameter));
  return std::pair{*a, uint8_t(n)};
}

}  // namespace

struct IpHelper::Impl {
  std::shared_ptr<Store> store;

  // Guards regs, nextId and refuse.
  std::mutex regMu;
  std::map<RegistrationId, std::pair<ChangeKind, ChangeCallback>> regs;
  RegistrationId nextId = 1;
  bool refuse = false;
  std::jthread watcher;
  std::mutex dispatchMu;  // held while callbacks run
  // The id of the thread running callbacks, or a default id when none are running; CancelNotify
  // compares it to spot a call made from inside a callback.
  std::atomic<std::thread::id> dispatchThread;

  // Called with regMu held and starts the thread only once. The snapshot taken here means changes
  // made before the first registration are never reported; a failed read starts from empty Tables.
  void StartWatcher() {
    if (watcher.joinable()) return;
    auto first = store->Read();
    Tables seen = first ? *first : Tables{};
    watcher = std::jthread([this, seen](std::stop_token stop) mutable { Watch(stop, seen); });
  }

  void Watch(std::stop_token stop, Tables seen) {
    while (!stop.stop_requested()) {
      // Woken by a change or a stop; the long timeout only re-reads the
      // tables now and then, so an idle watcher costs no wake-ups.
      store->WaitChange(seen.version, std::chrono::minutes(1), stop);
      if (stop.stop_requested()) return;
      auto now = store->Read();
      // A failed read or an unchanged version goes back to waiting.
      if (!now || now->version == seen.version) continue;
      std::vector<ChangeKind> kinds;
      // One update can raise several kinds: removing an interface that had addresses and routes
      // raises all three.
      if (now->routeVersion != seen.routeVersion) kinds.push_back(ChangeKind::kRoute);
      if (now->interfaceVersion != seen.interfaceVersion) kinds.push_back(ChangeKind::kInterface);
      if (now->addressVersion != seen.addressVersion) kinds.push_back(ChangeKind::kAddress);
      seen = std::move(*now);
      // Held for the whole dispatch, so CancelNotify can wait on it.
      std::lock_guard dispatch(dispatchMu);
      dispatchThread = std::this_thread::get_id();
      std::vector<ChangeCallback> calls;
      {
        std::lock_guard lock(regMu);
        for (const auto& [id, reg] : regs) {
          if (std::find(kinds.begin(), kinds.end(), reg.first) != kinds.end()) calls.push_back(reg.second);
        }
      }
      for (const auto& cb : calls) cb();
      dispatchThread = std::thread::id();
    }
  }

  Status Update(const std::function<Status(Tables&)>& fn) { return store->Update(fn); }

  Result<Tables> Read() const { return store->Read(); }
};

IpHelper::IpHelper(std::shared_ptr<Store> store) : impl_(std::make_unique<Impl>()) {
  impl_->store = std::move(store);
}

// The watcher is stopped and joined before impl_ is destroyed, because its thread uses impl_.
IpHelper::~IpHelper() {
  if (impl_->watcher.joinable()) {
    impl_->watcher.request_stop();
    impl_->watcher.join();
  }
}

// An OstrelRoot of "/opt/r" gives "/opt/r/run/ostrel/sim/iphelper.json".
std::filesystem::path IpHelper::DefaultPath() {
  return std::filesystem::path(OstrelRoot() + "/run/ostrel/sim/iphelper.json");
}

std::shared_ptr<IpHelper> IpHelper::Open() { return OpenFile(DefaultPath()); }

std::shared_ptr<IpHelper> IpHelper::OpenFile(const std::filesystem::path& path) {
  return std::make_shared<IpHelper>(NewFileStore(path));
}

std::shared_ptr<IpHelper> IpHelper::InMemory() { return std::make_shared<IpHelper>(NewMemoryStore()); }

// --- interface table -------------------------------------------------------

Result<std::vector<Interface>> IpHelper::Interfaces() const {
  auto t = impl_->Read();
  if (!t) return Fail(t.error());
  return t->interfaces;
}

Result<Interface> IpHelper::GetInterface(uint64_t luid) const {
  auto t = impl_->Read();
  if (!t) return Fail(t.error());
  // The found row is copied out before the Tables it points into goes away.
  if (const auto* i = FindInterface(*t, luid)) return *i;
  return Fail(SystemErr(kErrorNotFound));
}

Result<Interface> IpHelper::InterfaceByAlias(std::string_view alias) const {
  auto t = impl_->Read();
  if (!t) return Fail(t.error());
  for (const auto& i : t->interfaces) {
    if (i.alias == alias) return i;
  }
  return Fail(SystemErr(kErrorNotFound));
}

// Returns the first interface whose guid matches.
Result<uint64_t> IpHelper::GuidToLuid(const Guid& guid) const {
  auto t = impl_->Read();
  if (!t) return Fail(t.error());
  for (const auto& i : t->interfaces) {
    if (i.guid == guid) return i.luid;
  }
  return Fail(SystemErr(kErrorNotFound));
}

Result<uint64_t> IpHelper::IndexToLuid(uint32_t index) const {
  auto t = impl_->Read();
  if (!t) return Fail(t.error());
  for (const auto& i : t->interfaces) {
    if (i.index == index) return i.luid;
  }
  return Fail(SystemErr(kErrorNotFound));
}

// --- IP interfaces ---------------------------------------------------------

Result<IpInterface> IpHelper::GetIpInterface(uint64_t luid, Family f) const {
  auto t = impl_->Read();
  if (!t) return Fail(t.error());
  if (auto* i = FindIpInterface(*t, luid, f)) return *i;
  return Fail(SystemErr(kErrorNotFound));
}

// The whole row is replaced. An mtu of 0 is refused, and only interfaceVersion is raised.
Status IpHelper::SetIpInterface(const IpInterface& row) {
  return impl_->Update([&](Tables& t) -> Status {
    auto* i = FindIpInterface(t, row.luid, row.family);
    if (!i) return Fail(SystemErr(kErrorNotFound));
    if (row.mtu == 0) return Fail(SystemErr(kErrorInvalidParameter));
    *i = row;
    t.interfaceVersion++;
    return {};
  });
}

// --- unicast addresses -----------------------------------------------------

Result<std::vector<UnicastAddress>> IpHelper::UnicastAddresses(Family f) const {
  auto t = impl_->Read();
  if (!t) return Fail(t.error());
  std::vector<UnicastAddress> out;
  for (const auto& a : t->addresses) {
    if (a.address.family == f) out.push_back(a);
  }
  return out;
}

Status IpHelper::AddUnicastAddress(const UnicastAddress& row) {
  return impl_->Update([&](Tables& t) -> Status {
    if (!FindIpInterface(t, row.luid, row.address.family)) return Fail(SystemErr(kErrorNotFound));
    const int max = row.address.family == Family::kIPv6 ? 128 : 32;
    if (row.prefixLength > max) return Fail(SystemErr(kErrorInvalidParameter));
    for (const auto& a : t.addresses) {
      if (Same(a.address, row.address)) return Fail(SystemErr(kErrorObjectAlreadyExists));
    }
    t.addresses.push_back(row);
    t.addressVersion++;
    return {};
  });
}

// Matched by luid and address, ignoring the prefix length; only the first match is erased.
Status IpHelper::DeleteUnicastAddress(const UnicastAddress& row) {
  return impl_->Update([&](Tables& t) -> Status {
    auto it = std::find_if(t.addresses.begin(), t.addresses.end(),
                           [&](const UnicastAddress& a) { return a.luid == row.luid && Same(a.address, row.address); });
    if (it == t.addresses.end()) return Fail(SystemErr(kErrorNotFound));
    t.addresses.erase(it);
    t.addressVersion++;
    return {};
  });
}

// Needs only the interface, not an IP interface of that family. Removing nothing still succeeds,
// and the version is raised only when something was erased.
Status IpHelper::FlushAddresses(uint64_t luid, Family f) {
  return impl_->Update([&](Tables& t) -> Status {
    if (!FindInterface(t, luid)) return Fail(SystemErr(kErrorNotFound));
    const auto n = std::erase_if(
        t.addresses, [&](const UnicastAddress& a) { return a.luid == luid && a.address.family == f; });
    if (n) t.addressVersion++;
    return {};
  });
}

// One entry per interface, even one with no IP interface or addresses of family f.
Result<std::vector<AdapterAddresses>> IpHelper::Adapters(Family f) const {
  auto t = impl_->Read();
  if (!t) return Fail(t.error());
  std::vector<AdapterAddresses> out;
  for (const auto& i : t->interfaces) {
    AdapterAddresses a{i.luid, i.index, i.alias, i.up, {}};
    for (const auto& u : t->addresses) {
      if (u.luid == i.luid && u.address.family == f) a.unicast.push_back(u);
    }
    out.push_back(std::move(a));
  }
  return out;
}

// --- forward table ---------------------------------------------------------

Result<std::vector<Route>> IpHelper::Routes(Family f) const {
  auto t = impl_->Read();
  if (!t) return Fail(t.error());
  std::vector<Route> out;
  for (const auto& r : t->routes) {
    if (r.destination.family == f) out.push_back(r);
  }
  return out;
}

// Needs an IP interface of the destination's family and a next hop of that same family.
Status IpHelper::AddRoute(const Route& row) {
  return impl_->Update([&](Tables& t) -> Status {
    if (!FindIpInterface(t, row.luid, row.destination.family)) return Fail(SystemErr(kErrorNotFound));
    if (row.nextHop.family != row.destination.family) return Fail(SystemErr(kErrorInvalidParameter));
    for (const auto& r : t.routes) {
      if (SameRoute(r, row)) return Fail(SystemErr(kErrorObjectAlreadyExists));
    }
    t.routes.push_back(row);
    t.routeVersion++;
    return {};
  });
}

Status IpHelper::DeleteRoute(const Route& row) {
  return impl_->Update([&](Tables& t) -> Status {
    auto it = std::find_if(t.routes.begin(), t.routes.end(), [&](const Route& r) { return SameRoute(r, row); });
    if (it == t.routes.end()) return Fail(SystemErr(kErrorNotFound));
    t.routes.erase(it);
    t.routeVersion++;
    return {};
  });
}

// --- DNS -------------------------------------------------------------------

Status IpHelper::SetDns(uint64_t luid, Family f, const DnsSettings& dns) {
  // Every server must be of family f. An existing row for (luid, f) is replaced, otherwise one is
  // appended; no per-kind counter is raised, so no ChangeKind registration runs for a DNS change.
  return impl_->Update([&](Tables& t) -> Status {
    if (!FindIpInterface(t, luid, f)) return Fail(SystemErr(kErrorNotFound));
    for (const auto& s : dns.servers) {
      if (s.family != f) return Fail(SystemErr(kErrorInvalidParameter));
    }
    for (auto& d : t.dns) {
      if (d.luid == luid && d.family == f) {
        d.dns = dns;
        return {};
      }
    }
    t.dns.push_back(DnsRow{luid, f, dns});
    return {};
  });
}

// An unknown IP interface is kErrorNotFound; a known one that was never given DNS settings yields
// default DnsSettings.
Result<DnsSettings> IpHelper::GetDns(uint64_t luid, Family f) const {
  auto t = impl_->Read();
  if (!t) return Fail(t.error());
  if (!FindIpInterface(*t, luid, f)) return Fail(SystemErr(kErrorNotFound));
  for (const auto& d : t->dns) {
    if (d.luid == luid && d.family == f) return d.dns;
  }
  return DnsSettings{};
}

// --- notifications ---------------------------------------------------------

Result<RegistrationId> IpHelper::NotifyChange(ChangeKind kind, ChangeCallback cb) {
  std::lock_guard lock(impl_->regMu);
  if (impl_->refuse) return Fail(SystemErr(kErrorNotSupported));
  const RegistrationId id = impl_->nextId++;
  impl_->regs.emplace(id, std::pair{kind, std::move(cb)});
  impl_->StartWatcher();
  return id;
}

// Erasing an unknown id does nothing.
void IpHelper::CancelNotify(RegistrationId id) {
  {
    std::lock_guard lock(impl_->regMu);
    impl_->regs.erase(id);
  }
  // Like the platform's cancel: no callback of it runs once this returns.
  if (impl_->dispatchThread.load() != std::this_thread::get_id()) {
    std::lock_guard wait(impl_->dispatchMu);
  }
}

// Affects only later NotifyChange calls; existing registrations keep being called.
void IpHelper::RefuseNotifications(bool refuse) {
  std::lock_guard lock(impl_->regMu);
  impl_->refuse = refuse;
}

// --- interfaces coming and going -------------------------------------------

Result<Interface> IpHelper::CreateInterface(const InterfaceSpec& spec) {
  Interface made;
  auto st = impl_->Update([&](Tables& t) -> Status {
    // A non-zero guid must be unused; a zero guid is replaced by one generated from the new index.
    if (!spec.guid.IsZero()) {
      for (const auto& i : t.interfaces) {
        if (i.guid == spec.guid) return Fail(SystemErr(kErrorObjectAlreadyExists));
      }
    }
    Interface i;
    // The index comes from the tables' counter, and the LUID is built from the type and that
    // index.
    i.index = t.nextIndex++;
    i.luid = MakeLuid(spec.type, i.index);
    i.guid = spec.guid;
    if (i.guid.IsZero()) {
      i.guid.data1 = 0x5E1F0000u | i.index;
      i.guid.data4 = {0x80, 0, 0, 0, 0, 0, 0, uint8_t(i.index)};
    }
    i.alias = spec.alias;
    i.type = spec.type;
    i.up = spec.up;
    t.interfaces.push_back(i);
    // IP-interface rows are added only for the families the spec enables, each with the spec's mtu
    // and metrics.
    for (Family f : {Family::kIPv4, Family::kIPv6}) {
      if (f == Family::kIPv4 ? !spec.ipv4 : !spec.ipv6) continue;
      IpInterface ip;
      ip.luid = i.luid;
      ip.family = f;
      ip.mtu = spec.mtu;
      ip.metric = spec.metric;
      ip.useAutomaticMetric = spec.automaticMetric;
      t.ipInterfaces.push_back(ip);
    }
    t.interfaceVersion++;
    // Copied out of the callback; it is returned only when the update succeeded.
    made = i;
    return {};
  });
  if (!st) return Fail(st.error());
  return made;
}

// Also removes the interface's IP interfaces, addresses, routes and DNS rows. The address and
// route counters are raised only when something was erased; interfaceVersion always is.
Status IpHelper::RemoveInterface(uint64_t luid) {
  return impl_->Update([&](Tables& t) -> Status {
    if (!FindInterface(t, luid)) return Fail(SystemErr(kErrorNotFound));
    std::erase_if(t.interfaces, [&](const Interface& i) { return i.luid == luid; });
    std::erase_if(t.ipInterfaces, [&](const IpInterface& i) { return i.luid == luid; });
    if (std::erase_if(t.addresses, [&](const UnicastAddress& a) { return a.luid == luid; })) t.addressVersion++;
    if (std::erase_if(t.routes, [&](const Route& r) { return r.luid == luid; })) t.routeVersion++;
    std::erase_if(t.dns, [&](const DnsRow& d) { return d.luid == luid; });
    t.interfaceVersion++;
    return {};
  });
}

// The counter is raised only when the state actually changes; setting the same state still
// succeeds.
Status IpHelper::SetInterfaceUp(uint64_t luid, bool up) {
  return impl_->Update([&](Tables& t) -> Status {
    for (auto& i : t.interfaces) {
      if (i.luid == luid) {
        if (i.up != up) t.interfaceVersion++;
        i.up = up;
        return {};
      }
    }
    return Fail(SystemErr(kErrorNotFound));
  });
}

// A virtual interface with MTU 1500 and metric 5 and IPv6 as asked; the other spec fields keep
// InterfaceSpec's defaults.
Result<Interface> IpHelper::CreateAdapter(std::string_view name, const Guid& guid, bool ipv6) {
  InterfaceSpec spec;
  spec.alias = std::string(name);
  spec.guid = guid;
  spec.type = kIfTypePropVirtual;
  spec.ipv6 = ipv6;
  spec.mtu = 1500;
  spec.metric = 5;
  return CreateInterface(spec);
}

Status IpHelper::RemoveAdapter(uint64_t luid) { return RemoveInterface(luid); }

Result<Interface> IpHelper::AddPhysicalInterface(const PhysicalSpec& spec) {
  InterfaceSpec is;
  is.alias = spec.alias;
  is.type = spec.type;
  is.up = spec.up;
  is.metric = spec.interfaceMetric;
  auto made = CreateInterface(is);
  if (!made) return made;
  struct FamilySeed {
    const std::string& address;
    const std::string& gateway;
    Family family;
  };
  for (const FamilySeed& s : {FamilySeed{spec.address, spec.gateway, Family::kIPv4},
                              FamilySeed{spec.address6, spec.gateway6, Family::kIPv6}}) {
    if (!s.address.empty()) {
      auto p = ParsePrefix(s.address);
      if (!p) return Fail(p.error());
      if (auto st = AddUnicastAddress({made->luid, p->first, p->second}); !st) return Fail(st.error());
    }
    if (!s.gateway.empty()) {
      auto hop = IpAddr::Parse(s.gateway);
      if (!hop) return Fail(hop.error());
      Route r{made->luid, IpAddr::Unspecified(s.family), 0, *hop, spec.routeMetric};
      if (auto st = AddRoute(r); !st) return Fail(st.error());
    }
  }
  return made;
}

}  // namespace ostrel::platform::iphelper
