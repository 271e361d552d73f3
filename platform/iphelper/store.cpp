/*
 * Keeps the IP helper tables either in one process's memory or in a JSON state file shared between
 * processes, and lets a caller wait until they change. EncodeTables and DecodeTables turn the
 * whole Tables value into JSON text and back. Every successful Update raises `version` by one.
 * WaitChange compares that counter with the version the caller last saw: the memory store waits on
 * a condition variable, while the file store sleeps on an inotify watch of the state file's folder
 * plus an eventfd that a stop request writes to. The file store reads under a shared flock and
 * updates under an exclusive one, writing a temporary file and renaming it over the state file.
 */
#include "platform/iphelper/store.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <optional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace ostrel::platform::iphelper {
namespace {

using nlohmann::json;

// Addresses are saved as text, so loading them goes back through IpAddr::Parse and checks them
// again.
json AddrJson(const IpAddr& a) { return a.String(); }

// A value that is not a string throws json::type_error, which DecodeTables turns into its
// bad-state-file error.
Result<IpAddr> AddrFrom(const json& j) { return IpAddr::Parse(j.get<std::string>()); }

// Only the code 23 decodes as IPv6; any other number, not just 2, decodes as IPv4.
Family FamilyFrom(const json& j) { return j.get<int>() == int(Family::kIPv6) ? Family::kIPv6 : Family::kIPv4; }

}  // namespace

// Writes every table plus the counters, so DecodeTables gets back an equal Tables value.
std::string EncodeTables(const Tables& t) {
  json j;
  j["version"] = t.version;
  j["routeVersion"] = t.routeVersion;
  j["interfaceVersion"] = t.interfaceVersion;
  j["addressVersion"] = t.addressVersion;
  j["nextIndex"] = t.nextIndex;
  j["interfaces"] = json::array();
  for (const auto& i : t.interfaces) {
    j["interfaces"].push_back({{"luid", i.luid},
                               {"index", i.index},
                               {"guid", i.guid.String()},
                               {"alias", i.alias},
                               {"type", i.type},
                               {"up", i.up}});
  }
  j["ipInterfaces"] = json::array();
  for (const auto& i : t.ipInterfaces) {
    j["ipInterfaces"].push_back({{"luid", i.luid},
                                 {"family", int(i.family)},
                                 {"useAutomaticMetric", i.useAutomaticMetric},
                                 {"metric", i.metric},
                                 {"mtu", i.mtu},
                                 {"routerDiscovery", i.routerDiscovery},
                                 {"dadTransmits", i.dadTransmits},
                                 {"managedAddressConfigurationSupported", i.managedAddressConfigurationSupported},
                                 {"otherStatefulConfigurationSupported", i.otherStatefulConfigurationSupported}});
  }
  j["addresses"] = json::array();
  for (const auto& a : t.addresses) {
    j["addresses"].push_back({{"luid", a.luid}, {"address", AddrJson(a.address)}, {"prefixLength", a.prefixLength}});
  }
  j["routes"] = json::array();
  for (const auto& r : t.routes) {
    j["routes"].push_back({{"luid", r.luid},
                           {"destination", AddrJson(r.destination)},
                           {"prefixLength", r.prefixLength},
                           {"nextHop", AddrJson(r.nextHop)},
                           {"metric", r.metric}});
  }
  j["dns"] = json::array();
  for (const auto& d : t.dns) {
    json servers = json::array();
    for (const auto& s : d.dns.servers) servers.push_back(AddrJson(s));
    j["dns"].push_back({{"luid", d.luid},
                        {"family", int(d.family)},
                        {"servers", servers},
                        {"searchDomains", d.dns.searchDomains}});
  }
  return j.dump(1);
}

// A missing key or a wrong type throws json::exception, which the catch below turns into one
// error. A bad GUID or address returns its own parse error. Either way the whole file is rejected
// and no partial tables are returned.
Result<Tables> DecodeTables(std::string_view text) {
  try {
    const json j = json::parse(text);
    Tables t;
    t.version = j.at("version").get<uint64_t>();
    t.routeVersion = j.at("routeVersion").get<uint64_t>();
    t.interfaceVersion = j.at("interfaceVersion").get<uint64_t>();
    t.addressVersion = j.at("addressVersion").get<uint64_t>();
    t.nextIndex = j.at("nextIndex").get<uint32_t>();
    for (const auto& e : j.at("interfaces")) {
      Interface i;
      i.luid = e.at("luid").get<uint64_t>();
      i.index = e.at("index").get<uint32_t>();
      auto g = Guid::Parse(e.at("guid").get<std::string>());
      if (!g) return Fail(g.error());
      i.guid = *g;
      i.alias = e.at("alias").get<std::string>();
      i.type = e.at("type").get<uint32_t>();
      i.up = e.at("up").get<bool>();
      t.interfaces.push_back(std::move(i));
    }
    for (const auto& e : j.at("ipInterfaces")) {
      IpInterface i;
      i.luid = e.at("luid").get<uint64_t>();
      i.family = FamilyFrom(e.at("family"));
      i.useAutomaticMetric = e.at("useAutomaticMetric").get<bool>();
      i.metric = e.at("metric").get<uint32_t>();
      i.mtu = e.at("mtu").get<uint32_t>();
      i.routerDiscovery = e.at("routerDiscovery").get<bool>();
      i.dadTransmits = e.at("dadTransmits").get<uint32_t>();
      i.managedAddressConfigurationSupported = e.at("managedAddressConfigurationSupported").get<bool>();
      i.otherStatefulConfigurationSupported = e.at("otherStatefulConfigurationSupported").get<bool>();
      t.ipInterfaces.push_back(i);
    }
    for (const auto& e : j.at("addresses")) {
      UnicastAddress a;
      a.luid = e.at("luid").get<uint64_t>();
      auto addr = AddrFrom(e.at("address"));
      if (!addr) return Fail(addr.error());
      a.address = *addr;
      a.prefixLength = e.at("prefixLength").get<uint8_t>();
      t.addresses.push_back(a);
    }
    for (const auto& e : j.at("routes")) {
      Route r;
      r.luid = e.at("luid").get<uint64_t>();
      auto dst = AddrFrom(e.at("destination"));
      // Both addresses are parsed before either is checked, so a bad destination is reported ahead
      // of a bad next hop.
      auto hop = AddrFrom(e.at("nextHop"));
      if (!dst) return Fail(dst.error());
      if (!hop) return Fail(hop.error());
      r.destination = *dst;
      r.nextHop = *hop;
      r.prefixLength = e.at("prefixLength").get<uint8_t>();
      r.metric = e.at("metric").get<uint32_t>();
      t.routes.push_back(r);
    }
    for (const auto& e : j.at("dns")) {
      DnsRow d;
      d.luid = e.at("luid").get<uint64_t>();
      d.family = FamilyFrom(e.at("family"));
      for (const auto& s : e.at("servers")) {
        auto a = AddrFrom(s);
        if (!a) return Fail(a.error());
        d.dns.servers.push_back(*a);
      }
      d.dns.searchDomains = e.at("searchDomains").get<std::vector<std::string>>();
      t.dns.push_back(std::move(d));
    }
    return t;
  } catch (const json::exception& e) {
    return Fail(Err(std::string("iphelper: bad state file: ") + e.what()));
  }
}

namespace {

class MemoryStore final : public Store {
 public:
  Result<Tables> Read() const override {
    std::lock_guard lock(mu_);
    return tables_;
  }

  // `fn` edits a copy, so a failing `fn` leaves the tables and version as they were. The version
  // is set from the old value plus one, whatever `fn` wrote into it. Waiters are woken only after
  // the mutex is released.
  Status Update(const std::function<Status(Tables&)>& fn) override {
    {
      std::lock_guard lock(mu_);
      Tables next = tables_;
      if (auto st = fn(next); !st) return st;
      next.version = tables_.version + 1;
      tables_ = std::move(next);
    }
    cv_.notify_all();
    return {};
  }

  // Returns when the version differs from `seen`, when `timeout` passes or when `stop` is
  // requested; it reports none of these, and the caller reads again.
  void WaitChange(uint64_t seen, std::chrono::milliseconds timeout, std::stop_token stop) const override {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, stop, timeout, [&] { return tables_.version != seen; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  Tables tables_;
};

// Holds an flock on the lock file for its lifetime.
class FileLock {
 public:
  // `op` is LOCK_SH or LOCK_EX. The call blocks until the lock is granted and retries when a
  // signal interrupts it. On failure error() holds the cause and the caller must not touch the
  // tables.
  FileLock(const std::filesystem::path& path, int op) {
    // Read-only: closing it then raises no close-after-write event in the
    // folder that the watchers listen to (flock needs no write access).
    fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      err_ = ErrnoErr("iphelper: open lock file", errno);
      return;
    }
    while (::flock(fd_, op) != 0) {
      if (errno != EINTR) {
        err_ = ErrnoErr("iphelper: lock", errno);
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  const std::optional<Err>& error() const { return err_; }

 private:
  int fd_ = -1;
  std::optional<Err> err_;
};

class FileStore final : public Store {
 public:
  // The lock file sits beside the state file, for example iphelper.json.lock.
  explicit FileStore(std::filesystem::path path) : path_(std::move(path)) {
    lock_path_ = path_;
    lock_path_ += ".lock";
  }

  // The shared lock lets readers run together but keeps them out while an Update holds the
  // exclusive lock.
  Result<Tables> Read() const override {
    if (auto st = EnsureDir(); !st) return Fail(st.error());
    FileLock lock(lock_path_, LOCK_SH);
    if (lock.error()) return Fail(*lock.error());
    return ReadUnlocked();
  }

  // The exclusive lock covers the whole read, change and write, so two processes updating at once
  // cannot lose each other's changes. If `fn` fails, nothing is written.
  Status Update(const std::function<Status(Tables&)>& fn) override {
    if (auto st = EnsureDir(); !st) return st;
    FileLock lock(lock_path_, LOCK_EX);
    if (lock.error()) return Fail(*lock.error());
    auto t = ReadUnlocked();
    if (!t) return Fail(t.error());
    if (auto st = fn(*t); !st) return st;
    t->version++;
    // Written beside and renamed, so a reader never sees half a file.
    std::filesystem::path tmp = path_;
    // Every writer uses this same fixed name; the exclusive lock keeps two of them from writing it
    // at once.
    tmp += ".tmp";
    {
      std::ofstream out(tmp, std::ios::trunc);
      out << EncodeTables(*t);
      out.close();
      if (!out) return Fail(Err("iphelper: cannot write " + tmp.string()));
    }
    std::error_code ec;
    // The rename raises IN_MOVED_TO with the state file's name in the folder, which is the event
    // that WaitForStateFile waits for.
    std::filesystem::rename(tmp, path_, ec);
    if (ec) return Fail(Err("iphelper: cannot replace " + path_.string() + ": " + ec.message()));
    return {};
  }

  ~FileStore() override {
    if (watch_fd_ >= 0) ::close(watch_fd_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }

  void WaitChange(uint64_t seen, std::chrono::milliseconds timeout, std::stop_token stop) const override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // One waiter at a time uses the store's lasting watch; another (there is
    // normally none) looks again every 100 ms.
    std::unique_lock waiting(wait_mu_, std::try_to_lock);
    // A second waiter running at the same time gets `watched` false and falls back to polling. So
    // does any waiter when the watch cannot be opened.
    const bool watched = waiting.owns_lock() && OpenWatch();
    std::optional<std::stop_callback<std::function<void()>>> woken;
    if (watched) {
      // Clears wake-ups left over from an earlier stop, which would otherwise end this wait at
      // once.
      DrainStop();
      // If stop was already requested, the callback runs right here; the loop condition then ends
      // the wait before any poll.
      woken.emplace(stop, std::function<void()>([this] {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
      }));
    }
    while (!stop.stop_requested()) {
      // The watch lasts between waits, so a replacement made since the
      // caller read `seen` is either seen here or still queued on it.
      if (auto t = Read(); t && t->version != seen) break;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      if (watched) {
        WaitForStateFile(deadline);
      } else {
        // Near the deadline the sleep shrinks; for example, with 30 ms left it sleeps 30 ms
        // instead of 100.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(100)));
      }
    }
  }

 private:
  // The inotify watch on the folder and the descriptor that a stop request
  // wakes; made once and kept for the store's life.
  bool OpenWatch() const {
    // The watch is on the folder, not the file, because each Update replaces the file by rename.
    // IN_CLOSE_WRITE catches a file written in place, and IN_MOVED_TO catches the rename. If
    // inotify fails, the eventfd is kept and the next call tries again.
    if (watch_fd_ >= 0) return true;
    if (!EnsureDir()) return false;
    if (stop_fd_ < 0) stop_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop_fd_ < 0) return false;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    if (::inotify_add_watch(fd, path_.parent_path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
      ::close(fd);
      return false;
    }
    watch_fd_ = fd;
    return true;
  }

  // A read empties the eventfd's counter. Because the descriptor is non-blocking, a read of an
  // empty counter fails, which ends the loop.
  void DrainStop() const {
    uint64_t n;
    while (::read(stop_fd_, &n, sizeof n) > 0) {
    }
  }

  // Sleeps until an event names the state file, the stop descriptor is
  // woken or `until` passes. Events about other files of the folder (the
  // lock file, temporary files) are drained and do not end the wait, so
  // they cannot turn it into a spin.
  void WaitForStateFile(std::chrono::steady_clock::time_point until) const {
    const std::string name = path_.filename().string();
    for (;;) {
      // Rounding up means a remainder under one millisecond still waits 1 ms instead of spinning
      // through zero-length polls.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd p[2] = {{watch_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      const int n = ::poll(p, 2, int(std::min<int64_t>(left.count(), INT32_MAX)));
      // On a timeout (n == 0) or EINTR the loop goes round again, and the check on `left` above
      // then returns once time is up.
      if (n < 0 && errno != EINTR) return;
      if (n <= 0) continue;
      // A stop takes priority over any queued events, and the eventfd is left set here. The next
      // wait clears it with DrainStop.
      if (p[1].revents) return;
      alignas(inotify_event) char buf[4096];
      bool ours = false;
      for (;;) {
        // Reads until the non-blocking descriptor is empty, so events that do not end the wait
        // cannot wake poll again.
        const ssize_t got = ::read(watch_fd_, buf, sizeof buf);
        if (got <= 0) break;
        // Each record is an inotify_event header followed by `len` bytes of padded name, so the
        // offset moves past both.
        for (ssize_t off = 0; off + ssize_t(sizeof(inotify_event)) <= got;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
          if (ev->len > 0 && name == ev->name) ours = true;
          // An overflowed queue means events were lost, so the state file may have changed and the
          // caller should look.
          if (ev->mask & IN_Q_OVERFLOW) ours = true;
          off += ssize_t(sizeof(inotify_event)) + ev->len;
        }
      }
      if (ours) return;
    }
  }

  Status EnsureDir() const {
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    if (ec) return Fail(Err("iphelper: cannot create " + path_.parent_path().string() + ": " + ec.message()));
    return {};
  }

  // The caller must hold the lock file. A missing or empty file reads as default-constructed
  // tables, so the first Update starts from those.
  Result<Tables> ReadUnlocked() const {
    std::ifstream in(path_);
    if (!in) return Tables{};  // no file yet: empty tables
    std::stringstream ss;
    ss << in.rdbuf();
    if (ss.str().empty()) return Tables{};
    return DecodeTables(ss.str());
  }

  std::filesystem::path path_;
  std::filesystem::path lock_path_;
  // Taken with try_to_lock in WaitChange; it is never waited on.
  mutable std::mutex wait_mu_;  // held by the one waiter using the watch
  mutable int watch_fd_ = -1;
  mutable int stop_fd_ = -1;
};

}  // namespace

// Each memory store has tables of its own, while file stores opened on the same path share them
// through the file.
std::shared_ptr<Store> NewMemoryStore() { return std::make_shared<MemoryStore>(); }
std::shared_ptr<Store> NewFileStore(const std::filesystem::path& path) { return std::make_shared<FileStore>(path); }

}  // namespace ostrel::platform::iphelper
