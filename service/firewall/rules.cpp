/*
 * Builds the kill switch's filter groups in the filter engine. registerBaseObjects creates a
 * provider and a sublayer under fresh GUIDs, and every other function adds filters that name both,
 * so its result must be passed to each of them within the same session. Most groups put one filter
 * on each of the four ALE connect and accept layers, IPv4 and IPv6, at the weight the caller
 * gives; within the sublayer the highest-weight matching filter decides. Each function returns at
 * its first failure, and the filters it already added stay in the session.
 */
#include "service/firewall/rules.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel::firewall {
namespace {

using wfp::Field;
using wfp::Layer;
using Conditions = std::vector<wtFwpmFilterCondition0>;

constexpr Layer kOutV4 = Layer::AleAuthConnectV4;
constexpr Layer kInV4 = Layer::AleAuthRecvAcceptV4;
constexpr Layer kOutV6 = Layer::AleAuthConnectV6;
constexpr Layer kInV6 = Layer::AleAuthRecvAcceptV6;
// AddOnAllLayers pairs names[i] with kAllLayers[i], so every four-name array below must follow
// this order or its filters get the wrong labels.
constexpr Layer kAllLayers[] = {kOutV4, kInV4, kOutV6, kInV6};

constexpr uint8_t kUdp = 17;
constexpr uint8_t kTcp = 6;
constexpr uint8_t kIcmpV6 = 58;

// Every condition built here matches by equality; permitLoopback writes its flag condition out by
// hand, since that one needs FlagsAllSet.
wtFwpmFilterCondition0 Cond(Field field, wtFwpConditionValue0::Storage value) {
  return {field, wfp::MatchType::Equal, wtFwpConditionValue0(std::move(value))};
}

// The result is dereferenced unchecked; it is only called on the literal ranges in this file.
netaddr::Prefix MustPrefix(std::string_view text) { return *netaddr::ParsePrefix(text); }

// The 16-byte form used for single IPv6 remote addresses, as in the DHCPv6 and NDP conditions.
wtFwpByteArray16 Bytes16(std::string_view text) { return {netaddr::ParseAddr(text)->As16()}; }

// Local-network ranges, in the order their conditions are listed.
const std::vector<netaddr::Prefix>& LanV4() {
  // Built once, on the first call, and shared by every later permitLAN.
  static const std::vector<netaddr::Prefix> ranges = {
      MustPrefix("10.0.0.0/8"),     MustPrefix("172.16.0.0/12"), MustPrefix("192.168.0.0/16"),
      MustPrefix("169.254.0.0/16"), MustPrefix("224.0.0.0/4"),   MustPrefix("255.255.255.255/32"),
  };
  return ranges;
}

const std::vector<netaddr::Prefix>& LanV6() {
  static const std::vector<netaddr::Prefix> ranges = {
      MustPrefix("fc00::/7"), MustPrefix("fe80::/10"), MustPrefix("ff00::/8")};
  return ranges;
}

// An address-and-mask condition value matching any fe80::/10 address.
wtFwpV6AddrAndMask LinkLocal() { return v6Mask(MustPrefix("fe80::/10")); }

// Adds one filter of the rule set; the engine assigns its key and id.
Status AddFilter(wfp::Engine& e, uintptr_t session, const BaseObjects& base, std::string_view name, Layer layer,
                 uint8_t weight, wfp::Action action, const Conditions& conditions, uint32_t flags = 0) {
  // A display-data failure returns before the engine is touched, so no filter is added.
  auto dd = createWtFwpmDisplayData0(name, "");
  if (!dd) return Fail(dd.error());
  wfp::Filter f;
  f.displayData = std::move(*dd);
  f.flags = flags;
  f.providerKey = base.provider;
  f.layerKey = layer;
  f.subLayerKey = base.filters;
  // The weight is handed over as a one-byte condition value; its ordering against the other
  // groups' weights is the caller's choice.
  f.weight = wtFwpConditionValue0(weight);
  f.filterCondition = conditions;
  f.action = action;
  uint64_t id = 0;
  if (auto st = fwpmFilterAdd0(e, session, f, &id); !st) return Fail(wrapErr(st.error()));
  return {};
}

// One filter per layer, in the order outbound IPv4, inbound IPv4, outbound
// IPv6, inbound IPv6.
Status AddOnAllLayers(wfp::Engine& e, uintptr_t session, const BaseObjects& base,
                      const std::string_view (&names)[4], uint8_t weight, wfp::Action action,
                      const Conditions& conditions, uint32_t flags = 0) {
  // A failure on a later layer leaves the filters for the earlier layers in the session; nothing
  // is removed here.
  for (int i = 0; i < 4; ++i) {
    if (auto st = AddFilter(e, session, base, names[i], kAllLayers[i], weight, action, conditions, flags); !st) {
      return st;
    }
  }
  return {};
}

}  // namespace

// Both GUIDs are fresh on every call, so a new rule set never collides with one still installed.
// The provider is added before the sublayer, which names it as its provider.
Result<BaseObjects> registerBaseObjects(wfp::Engine& e, uintptr_t session) {
  auto provider = wfp::NewGuid();
  if (!provider) return Fail(provider.error());
  auto filters = wfp::NewGuid();
  if (!filters) return Fail(filters.error());
  BaseObjects base{*provider, *filters};

  auto providerData = createWtFwpmDisplayData0("Ostrel", "Ostrel provider");
  if (!providerData) return Fail(providerData.error());
  wfp::Provider p;
  p.providerKey = base.provider;
  p.displayData = std::move(*providerData);
  if (auto st = fwpmProviderAdd0(e, session, p); !st) return Fail(wrapErr(st.error()));

  auto sublayerData = createWtFwpmDisplayData0("Ostrel filters", "Permissive and blocking filters");
  if (!sublayerData) return Fail(sublayerData.error());
  wfp::Sublayer s;
  s.subLayerKey = base.filters;
  s.displayData = std::move(*sublayerData);
  s.providerKey = base.provider;
  s.weight = 0xFFFF;  // above every other sublayer
  if (auto st = fwpmSubLayerAdd0(e, session, s); !st) return Fail(wrapErr(st.error()));
  return base;
}

Status permitServiceTraffic(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight) {
  // The blob comes from the engine and is handed back with fwpmFreeMemory0; release runs on the
  // security-descriptor failure and after the filters, whether they succeeded or not.
  auto appId = getCurrentProcessAppID(e);
  if (!appId) return Fail(appId.error());
  wfp::ByteBlob* blob = *appId;
  auto release = [&] { fwpmFreeMemory0(e, &blob); };

  auto sd = getCurrentProcessSecurityDescriptor();
  if (!sd) {
    release();
    return Fail(sd.error());
  }
  // Conditions on different fields must all match, so only this executable running under this
  // process's identity is permitted; the same program under another user is not.
  const Conditions conditions = {
      Cond(Field::AleAppId, *blob),
      Cond(Field::AleUserId, std::move(*sd)),
  };
  static constexpr std::string_view kNames[4] = {
      "Permit unrestricted outbound traffic for Ostrel service (IPv4)",
      "Permit unrestricted inbound traffic for Ostrel service (IPv4)",
      "Permit unrestricted outbound traffic for Ostrel service (IPv6)",
      "Permit unrestricted inbound traffic for Ostrel service (IPv6)",
  };
  // A cleared action right makes the permit final: no lower sublayer may block it.
  auto st = AddOnAllLayers(e, session, base, kNames, weight, wfp::Action::Permit, conditions,
                           wfp::kFilterFlagClearActionRight);
  release();
  return st;
}

Status blockDNS(wfp::Engine& e, uintptr_t session, std::span<const netaddr::Addr> dns, uint64_t tunLuid,
                const BaseObjects& base, uint8_t allowWeight, uint8_t denyWeight) {
  // Deny must be strictly lower so the allow filters for the configured servers are evaluated
  // first; with allow 10 and deny 10 the call fails before adding anything.
  if (denyWeight >= allowWeight) return Fail(Err("The allow weight must be greater than the deny weight"));

  // The two protocol conditions share a field, so either matches: port 53 over UDP or TCP, on any
  // interface.
  const Conditions blockConditions = {
      Cond(Field::IpRemotePort, uint16_t{53}),
      Cond(Field::IpProtocol, kUdp),
      Cond(Field::IpProtocol, kTcp),
  };
  static constexpr std::string_view kBlockNames[4] = {
      "Block DNS outbound (IPv4)", "Block DNS inbound (IPv4)",
      "Block DNS outbound (IPv6)", "Block DNS inbound (IPv6)"};
  if (auto st = AddOnAllLayers(e, session, base, kBlockNames, denyWeight, wfp::Action::Block, blockConditions);
      !st) {
    return st;
  }

  // The allow filters are the block's conditions plus the tunnel LUID and the server addresses, so
  // DNS passes only to a configured server through the tunnel.
  Conditions v4 = blockConditions;
  Conditions v6 = blockConditions;
  v4.push_back(Cond(Field::IpLocalInterface, tunLuid));
  v6.push_back(Cond(Field::IpLocalInterface, tunLuid));
  // The sizes before any server is appended tell, at the check below, whether a family received
  // any address at all.
  const size_t base4 = v4.size(), base6 = v6.size();
  for (const auto& server : dns) {
    if (server.Is4()) {
      const auto b = server.As4();
      v4.push_back(Cond(Field::IpRemoteAddress,
                        (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]));
    } else if (server.Is6()) {
      // An IPv4-mapped address stays in its 16-byte form.
      v6.push_back(Cond(Field::IpRemoteAddress, wtFwpByteArray16{server.As16()}));
    }
  }
  // The DNS servers of a family are allowed both ways, outbound first.
  const struct {
    // References to v4 and v6 above, which outlive this array.
    const Conditions& conds;
    size_t base;
    Layer out, in;
    std::string_view outName, inName;
  } families[] = {
      {v4, base4, kOutV4, kInV4, "Allow DNS outbound (IPv4)", "Allow DNS inbound (IPv4)"},
      {v6, base6, kOutV6, kInV6, "Allow DNS outbound (IPv6)", "Allow DNS inbound (IPv6)"},
  };
  for (const auto& f : families) {
    // A family without servers gets no allow filter; one with only the tunnel condition would
    // permit port 53 to any address on the tunnel.
    if (f.conds.size() <= f.base) continue;
    // Outbound is added before inbound, both at allowWeight.
    for (const auto& [name, layer] : {std::pair{f.outName, f.out}, std::pair{f.inName, f.in}}) {
      if (auto st = AddFilter(e, session, base, name, layer, allowWeight, wfp::Action::Permit, f.conds); !st) {
        return st;
      }
    }
  }
  return {};
}

Status permitLoopback(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight) {
  // The flag test passes when the loopback bit is set, whatever other flags the packet carries.
  const Conditions conditions = {
      {Field::Flags, wfp::MatchType::FlagsAllSet, wtFwpConditionValue0(wfp::kConditionFlagIsLoopback)}};
  static constexpr std::string_view kNames[4] = {
      "Permit outbound on loopback (IPv4)", "Permit inbound on loopback (IPv4)",
      "Permit outbound on loopback (IPv6)", "Permit inbound on loopback (IPv6)"};
  return AddOnAllLayers(e, session, base, kNames, weight, wfp::Action::Permit, conditions);
}

Status permitTunInterface(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight,
                          uint64_t tunLuid) {
  // No address or port condition: every packet on the tunnel interface passes, on all four layers.
  const Conditions conditions = {Cond(Field::IpLocalInterface, tunLuid)};
  static constexpr std::string_view kNames[4] = {
      "Permit outbound IPv4 traffic on TUN", "Permit inbound IPv4 traffic on TUN",
      "Permit outbound IPv6 traffic on TUN", "Permit inbound IPv6 traffic on TUN"};
  return AddOnAllLayers(e, session, base, kNames, weight, wfp::Action::Permit, conditions);
}

Status permitDHCPIPv4(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight) {
  // Client port 68 to server port 67, only to the limited broadcast address 0xFFFFFFFF.
  const Conditions request = {
      Cond(Field::IpProtocol, kUdp),
      Cond(Field::IpLocalPort, uint16_t{68}),
      Cond(Field::IpRemotePort, uint16_t{67}),
      Cond(Field::IpRemoteAddress, uint32_t{0xFFFFFFFF}),
  };
  if (auto st = AddFilter(e, session, base, "Permit outbound DHCP request (IPv4)", kOutV4, weight,
                          wfp::Action::Permit, request);
      !st) {
    return st;
  }
  // The response has no address condition, so any sender from port 67 to local port 68 is
  // admitted.
  const Conditions response = {
      Cond(Field::IpProtocol, kUdp),
      Cond(Field::IpLocalPort, uint16_t{68}),
      Cond(Field::IpRemotePort, uint16_t{67}),
  };
  return AddFilter(e, session, base, "Permit inbound DHCP response (IPv4)", kInV4, weight, wfp::Action::Permit,
                   response);
}

Status permitDHCPIPv6(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight) {
  // The two remote-address conditions share a field and either matches; the request must also come
  // from a link-local address on port 546.
  const Conditions request = {
      Cond(Field::IpProtocol, kUdp),
      Cond(Field::IpRemoteAddress, Bytes16("ff02::1:2")),  // DHCP servers and relay agents
      Cond(Field::IpRemoteAddress, Bytes16("ff05::1:3")),  // DHCP servers
      Cond(Field::IpRemotePort, uint16_t{547}),
      Cond(Field::IpLocalAddress, LinkLocal()),
      Cond(Field::IpLocalPort, uint16_t{546}),
  };
  if (auto st = AddFilter(e, session, base, "Permit outbound DHCP request (IPv6)", kOutV6, weight,
                          wfp::Action::Permit, request);
      !st) {
    return st;
  }
  // Both ends must be link-local, server port 547 to client port 546.
  const Conditions response = {
      Cond(Field::IpProtocol, kUdp),
      Cond(Field::IpRemoteAddress, LinkLocal()),
      Cond(Field::IpRemotePort, uint16_t{547}),
      Cond(Field::IpLocalAddress, LinkLocal()),
      Cond(Field::IpLocalPort, uint16_t{546}),
  };
  return AddFilter(e, session, base, "Permit inbound DHCP response (IPv6)", kInV6, weight, wfp::Action::Permit,
                   response);
}

Status permitNdp(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight) {
  struct FilterDefinition {
    wtFwpmDisplayData0 displayData;
    Conditions conditions;
    Layer layer;
  };
  struct Row {
    std::string_view name;
    Layer layer;
    uint16_t type;
    std::optional<wtFwpConditionValue0::Storage> remote;
  };
  // Types 135 and 136 pass both ways from any address; 133 goes out only to ff02::2, and 134 and
  // 137 come in only from link-local senders.
  const Row rows[] = {
      {"Permit NDP type 133", kOutV6, 133, wtFwpByteArray16(Bytes16("ff02::2"))},  // router solicitation
      {"Permit NDP type 134", kInV6, 134, LinkLocal()},                             // router advertisement
      {"Permit NDP type 135", kOutV6, 135, std::nullopt},                           // neighbour solicitation
      {"Permit NDP type 135", kInV6, 135, std::nullopt},
      {"Permit NDP type 136", kOutV6, 136, std::nullopt},  // neighbour advertisement
      {"Permit NDP type 136", kInV6, 136, std::nullopt},
      {"Permit NDP type 137", kInV6, 137, LinkLocal()},  // redirect
  };
  // All display data is created before the first filter is added, so a failure there returns with
  // no NDP filter in the session.
  std::vector<FilterDefinition> definitions;
  for (const Row& row : rows) {
    auto dd = createWtFwpmDisplayData0(row.name, "");
    if (!dd) return Fail(dd.error());
    Conditions c = {
        Cond(Field::IpProtocol, kIcmpV6),
        Cond(wfp::kFieldIcmpType, row.type),
        Cond(wfp::kFieldIcmpCode, uint16_t{0}),
    };
    // Rows without a remote address add no address condition and match any peer.
    if (row.remote) c.push_back(Cond(Field::IpRemoteAddress, *row.remote));
    definitions.push_back({std::move(*dd), std::move(c), row.layer});
  }
  for (const auto& d : definitions) {
    wfp::Filter f;
    f.displayData = d.displayData;
    f.providerKey = base.provider;
    f.layerKey = d.layer;
    f.subLayerKey = base.filters;
    f.weight = wtFwpConditionValue0(weight);
    f.filterCondition = d.conditions;
    f.action = wfp::Action::Permit;
    uint64_t id = 0;
    // A failure stops the loop; the rows before it remain added.
    if (auto st = fwpmFilterAdd0(e, session, f, &id); !st) return Fail(wrapErr(st.error()));
  }
  return {};
}

Status permitLAN(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight) {
  Conditions v4, v6;
  // Each family's ranges sit on one field of one filter, so a remote address in any of them
  // matches; there is no interface condition, so the permit holds on every interface.
  for (const auto& range : LanV4()) v4.push_back(Cond(Field::IpRemoteAddress, v4Mask(range)));
  for (const auto& range : LanV6()) v6.push_back(Cond(Field::IpRemoteAddress, v6Mask(range)));
  const struct {
    std::string_view name;
    Layer layer;
    const Conditions& conditions;
  } filters[] = {
      {"Permit outbound LAN (IPv4)", kOutV4, v4},
      {"Permit inbound LAN (IPv4)", kInV4, v4},
      {"Permit outbound LAN (IPv6)", kOutV6, v6},
      {"Permit inbound LAN (IPv6)", kInV6, v6},
  };
  // Outbound before inbound for each family; the first failure returns and the earlier filters
  // remain.
  for (const auto& f : filters) {
    if (auto st = AddFilter(e, session, base, f.name, f.layer, weight, wfp::Action::Permit, f.conditions); !st) {
      return st;
    }
  }
  return {};
}

Status blockAll(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight) {
  static constexpr std::string_view kNames[4] = {
      "Block all outbound (IPv4)", "Block all inbound (IPv4)",
      "Block all outbound (IPv6)", "Block all inbound (IPv6)"};
  // With no conditions these match every connection and accept on their layer, so traffic passes
  // only where a permit outweighs them within the sublayer.
  return AddOnAllLayers(e, session, base, kNames, weight, wfp::Action::Block, {});
}

}  // namespace ostrel::firewall
