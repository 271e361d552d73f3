// A model of the host's IP configuration tables: interfaces, per-family IP
// interface settings, unicast addresses, the forward (route) table and DNS
// servers per interface, with change notifications.
//
// The core child creates and configures the tunnel adapter here while the
// service reads the same tables, so the file-backed model keeps one state file
// ($OSTREL_ROOT/run/ostrel/sim/iphelper.json) guarded by a lock file, and
// change notifications reach every process that watches it. The in-memory
// model serves unit tests.
//
// Calls fail with system errors (SystemErr) whose codes callers tell apart:
// kErrorNotFound for a missing row, kErrorObjectAlreadyExists for a duplicate.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/err.h"

namespace ostrel::platform::iphelper {

// Address family codes as the platform numbers them.
enum class Family : uint16_t { kIPv4 = 2, kIPv6 = 23 };
std::string_view FamilyName(Family f);  // "IPv4" / "IPv6"

// System error codes callers tell apart.
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorNotFound = 1168;
inline constexpr uint32_t kErrorObjectAlreadyExists = 5010;

// The detail every platform error carries; it survives Wrap().
struct SystemError : ErrDetail {
  explicit SystemError(uint32_t c) : code(c) {}
  uint32_t code;
};
// An error with the system's text for `code` ("Element not found." for 1168).
Err SystemErr(uint32_t code);
// An error whose text is `text` but which counts as system error `code`.
Err SystemErrWithText(uint32_t code, std::string text);
// True when `err` is, or wraps, system error `code`.
bool IsSystemErr(const Err& err, uint32_t code);

// Interface types (IANA ifType numbers).
inline constexpr uint32_t kIfTypeOther = 1;
inline constexpr uint32_t kIfTypeEthernet = 6;
inline constexpr uint32_t kIfTypePpp = 23;
inline constexpr uint32_t kIfTypeLoopback = 24;
inline constexpr uint32_t kIfTypePropVirtual = 53;
inline constexpr uint32_t kIfTypeWifi = 71;
inline constexpr uint32_t kIfTypeWwanPp = 243;
inline constexpr uint32_t kIfTypeWwanPp2 = 244;

// An interface GUID with the platform's field layout.
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  // The 16 bytes read as the GUID's memory image (first three fields
  // little-endian, the last eight bytes as they are).
  static Guid FromBytes(const std::array<uint8_t, 16>& b);
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
  std::string String() const;
  static Result<Guid> Parse(std::string_view s);
  bool IsZero() const { return *this == Guid{}; }
  bool operator==(const Guid&) const = default;
};

// An IP address as the tables hold it (IPv4 uses the first four bytes).
struct IpAddr {
  Family family = Family::kIPv4;
  std::array<uint8_t, 16> bytes{};

  static Result<IpAddr> Parse(std::string_view s);
  static IpAddr Unspecified(Family f) { return IpAddr{f, {}}; }
  std::string String() const;
  bool IsUnspecified() const;
  bool operator==(const IpAddr&) const = default;
};

// A row of the interface table.
struct Interface {
  uint64_t luid = 0;
  uint32_t index = 0;
  Guid guid;
  std::string alias;  // friendly name
  uint32_t type = kIfTypeOther;
  bool up = false;  // operational status Up
};

// An interface's settings for one address family.
struct IpInterface {
  uint64_t luid = 0;
  Family family = Family::kIPv4;
  bool useAutomaticMetric = true;
  uint32_t metric = 0;
  uint32_t mtu = 1500;  // NlMtu
  bool routerDiscovery = true;
  uint32_t dadTransmits = 1;
  bool managedAddressConfigurationSupported = false;
  bool otherStatefulConfigurationSupported = false;
};

struct UnicastAddress {
  uint64_t luid = 0;
  IpAddr address;
  uint8_t prefixLength = 0;
};

// A row of the forward table. A route is identified by its interface,
// destination prefix and next hop.
struct Route {
  uint64_t luid = 0;
  IpAddr destination;
  uint8_t prefixLength = 0;
  IpAddr nextHop;
  uint32_t metric = 0;
};

struct DnsSettings {
  std::vector<IpAddr> servers;
  std::vector<std::string> searchDomains;
};

// One adapter as the adapter-addresses listing reports it.
struct AdapterAddresses {
  uint64_t luid = 0;
  uint32_t index = 0;
  std::string friendlyName;
  bool up = false;
  std::vector<UnicastAddress> unicast;  // with on-link prefix lengths
};

// What a new interface starts with.
struct InterfaceSpec {
  std::string alias;
  Guid guid = {};  // zero: one is made up
  uint32_t type = kIfTypeOther;
  bool up = true;
  bool ipv4 = true;  // has an IPv4 interface entry
  bool ipv6 = true;  // has an IPv6 interface entry
  uint32_t mtu = 1500;
  uint32_t metric = 0;
  bool automaticMetric = true;
};

// A physical interface for tests and demos: an address and a default route
// per family that is given.
struct PhysicalSpec {
  std::string alias;
  uint32_t type = kIfTypeEthernet;
  bool up = true;
  uint32_t interfaceMetric = 25;
  uint32_t routeMetric = 0;
  std::string address = "192.168.1.10/24";  // empty: no IPv4 address
  std::string gateway = "192.168.1.1";      // empty: no IPv4 default route; "0.0.0.0": on-link
  std::string address6 = {};                // e.g. "2001:db8::10/64"
  std::string gateway6 = {};                // e.g. "fe80::1"; "::" on-link
};

enum class ChangeKind { kRoute, kInterface, kAddress };
using ChangeCallback = std::function<void()>;
using RegistrationId = uint64_t;

class Store;  // where the tables live (file or memory)

class IpHelper {
 public:
  explicit IpHelper(std::shared_ptr<Store> store);
  ~IpHelper();
  IpHelper(const IpHelper&) = delete;
  IpHelper& operator=(const IpHelper&) = delete;

  // The shared model at $OSTREL_ROOT/run/ostrel/sim/iphelper.json.
  static std::shared_ptr<IpHelper> Open();
  // The file-backed model at `path` (its lock file lies beside it).
  static std::shared_ptr<IpHelper> OpenFile(const std::filesystem::path& path);
  // A private in-memory model.
  static std::shared_ptr<IpHelper> InMemory();
  static std::filesystem::path DefaultPath();

  // Interface table.
  Result<std::vector<Interface>> Interfaces() const;
  Result<Interface> GetInterface(uint64_t luid) const;
  Result<Interface> InterfaceByAlias(std::string_view alias) const;
  Result<uint64_t> GuidToLuid(const Guid& guid) const;
  Result<uint64_t> IndexToLuid(uint32_t index) const;

  // Per-family interface settings.
  Result<IpInterface> GetIpInterface(uint64_t luid, Family f) const;
  Status SetIpInterface(const IpInterface& row);

  // Unicast addresses. Adding an address that any interface already holds
  // fails with kErrorObjectAlreadyExists.
  Result<std::vector<UnicastAddress>> UnicastAddresses(Family f) const;
  Status AddUnicastAddress(const UnicastAddress& row);
  Status DeleteUnicastAddress(const UnicastAddress& row);
  Status FlushAddresses(uint64_t luid, Family f);
  Result<std::vector<AdapterAddresses>> Adapters(Family f) const;

  // Forward table.
  Result<std::vector<Route>> Routes(Family f) const;
  Status AddRoute(const Route& row);
  Status DeleteRoute(const Route& row);

  // DNS servers per interface and family.
  Status SetDns(uint64_t luid, Family f, const DnsSettings& dns);
  Result<DnsSettings> GetDns(uint64_t luid, Family f) const;

  // Change notifications, delivered on a watcher thread of this object.
  // Cancelling waits for a running callback unless called from one.
  Result<RegistrationId> NotifyChange(ChangeKind kind, ChangeCallback cb);
  void CancelNotify(RegistrationId id);
  // Makes later NotifyChange calls fail (tests of a platform refusing them).
  void RefuseNotifications(bool refuse);

  // Interfaces come and go (the TUN driver, tests).
  Result<Interface> CreateInterface(const InterfaceSpec& spec);
  Status RemoveInterface(uint64_t luid);
  Status SetInterfaceUp(uint64_t luid, bool up);
  // The tunnel adapter as the TUN driver makes it: a virtual interface,
  // up, with an IPv4 and (when `ipv6`) an IPv6 entry.
  Result<Interface> CreateAdapter(std::string_view name, const Guid& guid, bool ipv6 = true);
  Status RemoveAdapter(uint64_t luid);
  // A physical interface with its addresses and default routes.
  Result<Interface> AddPhysicalInterface(const PhysicalSpec& spec);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel::platform::iphelper
