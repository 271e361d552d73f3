// Transform: the frame of the check, the rewrite of what the service owns (the
// TUN inbound's settings and the log section) and the one-line output.
#include "service/coreconf/coreconf.h"

#include <algorithm>
#include <functional>
#include <map>

#include "platform/tun/tun.h"
#include "service/coreconf/check.h"

namespace ostrel::coreconf {
namespace detail {
namespace {

constexpr std::string_view kGateway[] = {"172.19.0.1/30", "fd00::1/64"};
constexpr std::string_view kRoutes[] = {"0.0.0.0/1", "128.0.0.0/1", "::/1", "8000::/1"};
constexpr std::string_view kDefaultDNS = "1.1.1.1";
// An MTU outside [kMinMTU, kMaxMTU] is not clamped but replaced by kMinMTU, so 9001 becomes 1280,
// not 9000.
constexpr int64_t kMinMTU = 1280;
constexpr int64_t kMaxMTU = 9000;
constexpr std::string_view kAutoInterface = "auto";
constexpr std::string_view kDefaultMetricsTag = "metrics_out";

using Checker = std::function<Status(const Value&)>;

// Top-level keys; an empty checker means Transform handles the key itself.
const std::map<std::string, Checker, std::less<>>& topLevel() {
  // Built once on first call; the transparent std::less<> lets lookups take a string_view without
  // building a string.
  static const std::map<std::string, Checker, std::less<>> table{
      {"inbounds", nullptr},
      {"outbounds", nullptr},
      {"routing", nullptr},
      {"log", [](const Value&) { return Status{}; }},  // replaced later
      {"dns", checkDNS},
      {"stats", checkStats},
      {"policy", checkPolicy},
      {"metrics", checkMetrics},
  };
  return table;
}

Status checkTopLevel(const Value& doc) {
  const auto keys = sortedKeys(doc);
  for (std::string_view key : keys) {
    // Every key is checked against the table before any checker runs, so an unknown key wins over
    // a wrong type: dns 5 with api 1 fails on api.
    if (!topLevel().contains(key)) return invalid("top-level {} is not allowed", Quote(key));
  }
  // Checkers then run in ascending byte order of the keys, which fixes the fault reported first:
  // with stats and dns both 5, the dns error wins.
  for (std::string_view key : keys) {
    const Checker& check = topLevel().find(key)->second;
    if (check) TRY(check(member(doc, key)));
  }
  return {};
}

Value stringArray(std::initializer_list<std::string_view> items) {
  json::Array a;
  for (std::string_view s : items) a.emplace_back(s);
  return Value(std::move(a));
}

Value logSection() {
  Value log = Value::MakeObject();
  log.Set("loglevel", "warning");
  log.Set("access", "none");
  log.Set("dnsLog", false);
  log.Set("maskAddress", "full");
  return log;
}

// Replaces the TUN inbound's settings with the service's own, keeping the
// client's MTU, DNS servers and user level where they are usable. The outbound
// interface is added only after the file-reference scan (see Transform).
void rewriteTun(Value& inbound, Info& info) {
  // member yields null when settings is missing or not an object, so each lookup below then finds
  // nothing and falls back to a default.
  const Value& old = member(inbound, "settings");
  const auto mtu = number(member(old, "mtu"));
  // number accepts only base-10 integers, so 1280.0, 1e3 and the string "1400" also fall back to
  // kMinMTU.
  info.MTU = mtu && *mtu >= kMinMTU && *mtu <= kMaxMTU ? *mtu : kMinMTU;
  info.DNS = parseDNS(member(old, "dns"));
  if (info.DNS.empty()) info.DNS.push_back(*netaddr::ParseAddr(kDefaultDNS));
  const auto userLevel = number(member(old, "userLevel"));

  Value s = Value::MakeObject();
  s.Set("name", platform::tun::kAdapterName);
  s.Set("mtu", Value::Int(info.MTU));
  s.Set("gateway", stringArray({kGateway[0], kGateway[1]}));
  json::Array dns;
  for (const auto& a : info.DNS) dns.emplace_back(a.String());
  s.Set("dns", Value(std::move(dns)));
  s.Set("autoSystemRoutingTable", stringArray({kRoutes[0], kRoutes[1], kRoutes[2], kRoutes[3]}));
  // A negative or non-integer user level is dropped rather than replaced, so the key is then
  // absent from the new settings.
  if (userLevel && *userLevel >= 0) s.Set("userLevel", Value::Int(*userLevel));
  // The whole settings object is replaced, so the client's name, gateway and any other key in it
  // are discarded.
  inbound.Set("settings", std::move(s));
}

}  // namespace

std::vector<netaddr::Addr> parseDNS(const Value& v) {
  std::vector<netaddr::Addr> out;
  if (!v.IsArray()) return out;
  for (const Value& e : v.AsArray()) {
    if (!e.IsString()) continue;
    auto addr = netaddr::ParseAddr(TrimSpace(e.AsString()));
    // Unparsable text and scoped addresses such as fe80::1%eth0 are skipped.
    if (!addr || !addr->Zone().empty()) continue;
    // A mapped 0.0.0.0 is as unusable as the plain one.
    const netaddr::Addr plain = addr->Unmap();
    if (plain.IsUnspecified()) continue;
    out.push_back(plain);
  }
  return out;
}

std::string outboundHost(const Value& outbound) {
  const Value& settings = member(outbound, "settings");
  if (!settings.IsObject()) return "";
  const Value& address = member(settings, "address");
  if (address.IsString() && !address.AsString().empty()) return address.AsString();
  for (std::string_view list : {"vnext", "servers"}) {
    const Value& servers = member(settings, list);
    if (!servers.IsArray()) continue;
    for (const Value& server : servers.AsArray()) {
      const Value& a = member(server, "address");
      if (a.IsString() && !a.AsString().empty()) return a.AsString();
    }
  }
  return "";
}

}  // namespace detail

using namespace detail;

Result<Transformed> Transform(std::string_view config, std::string_view physicalInterface) {
  Transformed out;
  Info& info = out.info;
  // Only the blank test trims: a non-blank name is kept exactly as passed, while " \t" gives
  // "auto".
  info.OutboundInterface = TrimSpace(physicalInterface).empty() ? std::string(kAutoInterface)
                                                                : std::string(physicalInterface);

  auto parsed = json::ParseFirst(config, kMaxConfigValues);
  if (!parsed && parsed.error().Is(json::ErrTooManyValues())) return invalid("too many values");
  // null passes here so that "null {}" reports trailing data; a lone null is refused just below
  // with the same text as other non-objects.
  if (!parsed || !(parsed->value.IsObject() || parsed->value.IsNull())) return invalid("not a JSON object");
  if (parsed->trailing) return invalid("trailing data after JSON object");
  Value& doc = parsed->value;
  if (doc.IsNull()) return invalid("not a JSON object");

  TRY(checkTopLevel(doc));
  Value* inbounds = doc.Find("inbounds");
  if (!inbounds || !inbounds->IsArray() || inbounds->AsArray().empty()) return invalid("no inbounds");
  const Value& outbounds = member(doc, "outbounds");
  if (!outbounds.IsArray() || outbounds.AsArray().empty()) return invalid("no outbounds");

  TagSet inboundTags;
  int tunCount = 0;
  size_t tunIndex = 0;
  auto& inList = inbounds->AsArray();
  for (size_t i = 0; i < inList.size(); i++) {
    Value& inbound = inList[i];
    if (!inbound.IsObject()) return invalid("inbound is not an object");
    // Tags are gathered from every inbound before its protocol is checked; tags that are not
    // strings are ignored.
    if (const Value& tag = member(inbound, "tag"); tag.IsString()) inboundTags.insert(tag.AsString());
    const Value& p = member(inbound, "protocol");
    // A missing or non-string protocol becomes "", which then fails as a not-allowed protocol with
    // an empty name.
    const std::string protocol = p.IsString() ? p.AsString() : "";
    if (protocol == "tun") {
      // The walk stops at a second TUN inbound without checking it or anything after it, and the
      // count of 2 is reported below.
      if (++tunCount > 1) break;
      TRY(checkTunInbound(i, inbound));
      rewriteTun(inbound, info);
      tunIndex = i;
    } else if (protocol == "http" || protocol == "socks" || protocol == "dokodemo-door") {
      TRY(checkLocalInbound(i, inbound, protocol));
    } else {
      return invalid("inbound[{}]: protocol {} is not allowed", i, Quote(protocol));
    }
  }
  if (tunCount != 1) return invalid("expected exactly one tun inbound, got {}", tunCount);

  auto outboundTags = checkOutbounds(outbounds);
  if (!outboundTags) return Fail(outboundTags.error());

  if (const Value* routing = doc.Find("routing")) {
    const Value& mtag = member(member(doc, "metrics"), "tag");
    const std::string_view metricsTag =
        mtag.IsString() && !mtag.AsString().empty() ? std::string_view(mtag.AsString()) : kDefaultMetricsTag;
    TRY(checkRouting(*routing, *outboundTags, inboundTags, metricsTag));
  }

  for (const Value& ob : outbounds.AsArray()) {
    const Value& tag = member(ob, "tag");
    // The first outbound tagged "proxy" that yields a non-empty host wins: a "proxy" without an
    // address leaves NodeHost empty for a later one.
    if (info.NodeHost.empty() && tag.IsString() && tag.AsString() == "proxy") info.NodeHost = outboundHost(ob);
  }

  doc.Set("log", logSection());  // may move the other members: no references into doc are kept past here

  // Runs after the log section is replaced, so values from the client's log, such as file paths,
  // are never scanned.
  TRY(checkNoPaths("config", doc));
  // The interface name is the service's own value, not the client's: an
  // adapter called "ext-lan" must not fail the file-reference scan.
  doc.Find("inbounds")->AsArray()[tunIndex].Find("settings")->Set("autoOutboundsInterface", info.OutboundInterface);

  auto encoded = json::Encode(doc, json::KeyOrder::Sorted);
  if (!encoded) return invalid("cannot encode config");
  std::string& line = *encoded;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  // A raw CR or LF left inside would split the line; the trailing ones were already stripped
  // above.
  if (line.find_first_of("\r\n") != std::string::npos) return invalid("config contains raw newlines");
  out.line = std::move(line);
  return out;
}

}  // namespace ostrel::coreconf
