/*
 * Splits a proxy configuration into the text for the core and a Plan. Split decodes the document
 * and finds the single inbound whose protocol is exactly "tun". It hands that inbound's settings
 * to planFrom, which validates the gateway, route and DNS lists through stringList and the netaddr
 * parsers. Split then erases those three keys and re-encodes the document with sorted keys. Any
 * document it does not recognise is returned as the original text, untouched.
 */
#include "service/tunnet/plan.h"

#include <algorithm>

#include "common/json.h"
#include "common/text.h"

namespace ostrel::tunnet {
namespace {

using json::Value;

// A missing key or null is an empty list; entries are trimmed strings.
Result<std::vector<std::string>> stringList(const Value* v, std::string_view key) {
  std::vector<std::string> out;
  if (!v || v->IsNull()) return out;
  // The error message names the key, for example "tun: dns is not a list".
  if (!v->IsArray()) return Fail(Errf("tun: {} is not a list", key));
  for (const Value& e : v->AsArray()) {
    if (!e.IsString()) return Fail(Errf("tun: {} has a non-string entry", key));
    out.emplace_back(TrimSpace(e.AsString()));
  }
  return out;
}

Result<Plan> planFrom(const Value& settings) {
  Plan plan;
  // A name that is not a string is ignored, not treated as an error.
  if (const Value* name = settings.Find("name"); name && name->IsString()) plan.Name = name->AsString();
  if (const Value* mtu = settings.Find("mtu"); mtu && mtu->IsNumber()) {
    int64_t n = 0;
    // If the number is not an integer literal, MTU stays 0. For example, 1280.0, 1.28e3 and a
    // value too large for int64 all give 0, while -5 gives -5.
    if (json::IntegerLiteral(mtu->NumberLiteral(), n)) plan.MTU = n;
  }

  auto gateway = stringList(settings.Find("gateway"), "gateway");
  if (!gateway) return Fail(gateway.error());
  for (const auto& entry : *gateway) {
    auto p = netaddr::ParsePrefix(entry);
    if (!p) return Fail(Wrap(p.error(), fmt::format("tun: bad gateway {}", Quote(entry))));
    plan.Addresses.push_back(*p);
  }

  auto routes = stringList(settings.Find("autoSystemRoutingTable"), "autoSystemRoutingTable");
  if (!routes) return Fail(routes.error());
  for (const auto& entry : *routes) {
    auto p = netaddr::ParsePrefix(entry);
    if (!p) return Fail(Wrap(p.error(), fmt::format("tun: bad route {}", Quote(entry))));
    const netaddr::Prefix masked = p->Masked();
    if (std::find(plan.Routes.begin(), plan.Routes.end(), masked) == plan.Routes.end()) {
      plan.Routes.push_back(masked);
    }
  }

  auto dns = stringList(settings.Find("dns"), "dns");
  if (!dns) return Fail(dns.error());
  for (const auto& entry : *dns) {
    auto a = netaddr::ParseAddr(entry);
    if (!a) return Fail(Wrap(a.error(), fmt::format("tun: bad dns {}", Quote(entry))));
    plan.DNS.push_back(*a);
  }
  return plan;
}

}  // namespace

bool Plan::has(bool ipv6) const {
  // An IPv4-mapped IPv6 prefix reports Is6, so it counts as IPv6. DNS servers are not looked at.
  const auto family = [ipv6](const netaddr::Prefix& p) { return p.Address().Is6() == ipv6; };
  return std::any_of(Addresses.begin(), Addresses.end(), family) ||
         std::any_of(Routes.begin(), Routes.end(), family);
}

Result<SplitResult> Split(std::string_view config) {
  SplitResult unchanged{std::string(config), std::nullopt};
  auto doc = json::Parse(config);
  // Returning `unchanged` gives back the caller's original bytes, including spacing and key order.
  if (!doc || !doc->IsObject()) return unchanged;  // the core rejects it on load
  Value* inbounds = doc->Find("inbounds");
  if (!inbounds || !inbounds->IsArray()) return unchanged;

  std::optional<Plan> plan;
  for (Value& inbound : inbounds->AsArray()) {
    if (!inbound.IsObject()) continue;
    const Value* protocol = inbound.Find("protocol");
    if (!protocol || !protocol->IsString() || protocol->AsString() != "tun") continue;
    // This check comes before the settings check, so a second tun inbound fails whatever its
    // settings hold.
    if (plan) return Fail(Err("tun: more than one tun inbound"));
    Value* settings = inbound.Find("settings");
    // A tun inbound without a settings object ends the search, so any inbounds after it are not
    // examined.
    if (!settings || !settings->IsObject()) return unchanged;
    auto p = planFrom(*settings);
    if (!p) return Fail(p.error());
    plan = std::move(*p);
    // The edits go into `doc` through the reference. The name and mtu keys stay, so the core still
    // sees them.
    for (std::string_view key : {"gateway", "dns", "autoSystemRoutingTable"}) settings->Erase(key);
  }
  if (!plan) return unchanged;

  // Keys come out sorted, so even untouched parts of the document can change order.
  auto encoded = json::Encode(*doc, json::KeyOrder::Sorted);
  if (!encoded) return Fail(Wrap(encoded.error(), "tun: cannot encode config"));
  std::string& text = *encoded;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return SplitResult{std::move(text), std::move(plan)};
}

}  // namespace ostrel::tunnet
