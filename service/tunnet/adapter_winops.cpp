// The adapter operations over the platform's interface, address, route and
// DNS tables.
#include <fmt/format.h>

#include "common/text.h"
#include "service/tunnet/adapter.h"

namespace ostrel::tunnet {

namespace ip = platform::iphelper;

namespace {

// Maps the bool flag used by every operation here onto the platform's family value: true is IPv6,
// false is IPv4.
ip::Family FamilyOf(bool ipv6) { return ipv6 ? ip::Family::kIPv6 : ip::Family::kIPv4; }

// An IPv4 address fills only the first four bytes of the platform buffer; an IPv6 address fills
// the whole buffer.
ip::IpAddr ToPlatform(const netaddr::Addr& a) {
  ip::IpAddr out;
  if (a.Is4()) {
    out.family = ip::Family::kIPv4;
    const auto b = a.As4();
    std::copy(b.begin(), b.end(), out.bytes.begin());
  } else {
    out.family = ip::Family::kIPv6;
    out.bytes = a.As16();
  }
  return out;
}

// Does the reverse of ToPlatform: only bytes 0 to 3 are read for IPv4, and any family other than
// IPv4 is read as IPv6.
netaddr::Addr FromPlatform(const ip::IpAddr& a) {
  if (a.family == ip::Family::kIPv4) return netaddr::Addr::V4({a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3]});
  return netaddr::Addr::V6(a.bytes);
}

}  // namespace

// Succeeds only when the adapter has an interface row in that family; the row itself is discarded.
Status WinOps::ipInterface(bool ipv6) {
  auto row = ip_.GetIpInterface(luid, FamilyOf(ipv6));
  if (!row) return Fail(row.error());
  return {};
}

Status WinOps::setRoutes(bool ipv6, const std::vector<netaddr::Prefix>& routes) {
  const ip::Family fam = FamilyOf(ipv6);
  // #1 Drop whatever routes the adapter has in this family.
  auto table = ip_.Routes(fam);
  if (!table) return Fail(table.error());
  // Routes that belong to other adapters, with a different luid, are left in place.
  for (const auto& row : *table) {
    if (row.luid != luid) continue;
    auto st = ip_.DeleteRoute(row);
    // A route that is already gone counts as deleted. Any other failure stops at that route, and
    // the routes deleted before it stay deleted.
    if (!st && !ip::IsSystemErr(st.error(), ip::kErrorNotFound)) {
      const netaddr::Prefix dst(FromPlatform(row.destination), row.prefixLength);
      return Fail(Wrap(st.error(), "delete " + dst.String()));
    }
  }
  // #2 Add the plan's routes on-link.
  for (const auto& r : routes) {
    // The destination address and bit count are used exactly as the prefix gives them; routes that
    // come from a Plan are already masked.
    ip::Route row{luid, ToPlatform(r.Address()), uint8_t(r.Bits()), ip::IpAddr::Unspecified(fam), 0};
    auto st = ip_.AddRoute(row);
    // An identical route that already exists counts as added, so applying the same list twice
    // succeeds.
    if (!st && !ip::IsSystemErr(st.error(), ip::kErrorObjectAlreadyExists)) {
      return Fail(Wrap(st.error(), "add " + r.String()));
    }
  }
  return {};
}

Status WinOps::setAddresses(bool ipv6, const std::vector<netaddr::Prefix>& addresses) {
  // Flushing the family's addresses first means a second call replaces the list instead of adding
  // to it.
  if (auto st = ip_.FlushAddresses(luid, FamilyOf(ipv6)); !st) return st;
  for (const auto& a : addresses) {
    const ip::UnicastAddress row{luid, ToPlatform(a.Address()), uint8_t(a.Bits())};
    auto st = ip_.AddUnicastAddress(row);
    // When another adapter already holds the address, it is removed from down adapters and the add
    // is tried once more. A second failure of any kind is returned.
    if (!st && ip::IsSystemErr(st.error(), ip::kErrorObjectAlreadyExists)) {
      cleanupStaleAddress(ipv6, a.Address());
      st = ip_.AddUnicastAddress(row);
    }
    if (!st) return Fail(Wrap(st.error(), "add " + a.String()));
  }
  return {};
}

// Best effort: if listing or deleting fails, the failure is ignored, and the retry in setAddresses
// reports whatever is left.
void WinOps::cleanupStaleAddress(bool ipv6, const netaddr::Addr& address) {
  auto adapters = ip_.Adapters(FamilyOf(ipv6));
  if (!adapters) return;
  const netaddr::Addr want = address.Unmap();
  for (const auto& a : *adapters) {
    // An adapter that is up keeps its address; the add then fails.
    if (a.luid == luid || a.up) continue;
    for (const auto& u : a.unicast) {
      // Both sides go through Unmap before they are compared, so each address is compared in the
      // same form.
      if (FromPlatform(u.address).Unmap() != want) continue;
      if (logf) logf(fmt::format("tun: removing stale address from interface {}", Quote(a.friendlyName)));
      (void)ip_.DeleteUnicastAddress({a.luid, u.address, u.prefixLength});
    }
  }
}

// Reads the current row, changes only the fields below and writes the row back, so every other
// setting keeps its present value.
Status WinOps::setInterface(bool ipv6, int64_t mtu) {
  auto row = ip_.GetIpInterface(luid, FamilyOf(ipv6));
  if (!row) return Fail(row.error());
  // The platform's MTU field is 32 bits wide: a larger value is refused
  // rather than cut down to something else.
  if (mtu > int64_t(UINT32_MAX)) return Fail(ip::SystemErr(ip::kErrorInvalidParameter));
  row->routerDiscovery = false;
  row->dadTransmits = 0;
  row->managedAddressConfigurationSupported = false;
  row->otherStatefulConfigurationSupported = false;
  // An mtu of zero or less keeps the adapter's present MTU.
  if (mtu > 0) row->mtu = uint32_t(mtu);
  // The automatic metric is switched off and replaced by a fixed metric of 0.
  row->useAutomaticMetric = false;
  row->metric = 0;
  return ip_.SetIpInterface(*row);
}

Status WinOps::setDNS(bool ipv6, const std::vector<netaddr::Addr>& servers) {
  ip::DnsSettings dns;
  // The servers are passed in the order given; an empty list sets an empty server list.
  for (const auto& s : servers) dns.servers.push_back(ToPlatform(s));
  return ip_.SetDns(luid, FamilyOf(ipv6), dns);
}

}  // namespace ostrel::tunnet
