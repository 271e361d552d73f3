// Where the tables live: a state file shared by processes, or memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "common/err.h"
#include "platform/iphelper/iphelper.h"

namespace ostrel::platform::iphelper {

struct DnsRow {
  uint64_t luid = 0;
  Family family = Family::kIPv4;
  DnsSettings dns;
};

// The whole model. Each table kind has its own change counter, so watchers
// can tell which notifications to deliver.
struct Tables {
  uint64_t version = 0;
  uint64_t routeVersion = 0;
  uint64_t interfaceVersion = 0;
  uint64_t addressVersion = 0;
  uint32_t nextIndex = 1;
  std::vector<Interface> interfaces;
  std::vector<IpInterface> ipInterfaces;
  std::vector<UnicastAddress> addresses;
  std::vector<Route> routes;
  std::vector<DnsRow> dns;
};

class Store {
 public:
  virtual ~Store() = default;
  virtual Result<Tables> Read() const = 0;
  // Runs `fn` on the current tables under the exclusive lock and stores the
  // result when it succeeds (bumping `version`).
  virtual Status Update(const std::function<Status(Tables&)>& fn) = 0;
  // Returns when the tables may have changed since `seen`, after `timeout`,
  // or when `stop` is requested; the caller reads the tables again.
  virtual void WaitChange(uint64_t seen, std::chrono::milliseconds timeout, std::stop_token stop) const = 0;
};

std::shared_ptr<Store> NewMemoryStore();
std::shared_ptr<Store> NewFileStore(const std::filesystem::path& path);

// The JSON form of the tables (the state file).
std::string EncodeTables(const Tables& t);
Result<Tables> DecodeTables(std::string_view text);

}  // namespace ostrel::platform::iphelper
