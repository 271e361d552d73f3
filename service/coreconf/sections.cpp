// Routing, DNS, the small sections, the matchers, and the scan that keeps any
// reference to a file on this machine out of the document.
#include <algorithm>
#include <iterator>

#include "service/coreconf/check.h"

namespace ostrel::coreconf::detail {

Status checkDomainMatcher(std::string_view path, std::string_view entry) {
  // Matching uses the lowercased entry, but the error quotes the original text.
  const std::string lower = ToLowerAscii(entry);
  if (HasPrefix(lower, "geosite:")) {
    // The name after the eight-character "geosite:" prefix must match the geo pattern, so
    // "geosite:cn" passes and "geosite:" alone fails.
    if (isGeoName(std::string_view(lower).substr(8))) return {};
  } else if (HasPrefix(lower, "domain:") || HasPrefix(lower, "full:") || HasPrefix(lower, "keyword:") ||
             HasPrefix(lower, "regexp:") || lower.find(':') == std::string::npos) {
    return {};
  }
  return invalid("{} {} is not allowed", path, Quote(entry));
}

Status checkIPMatcher(std::string_view path, std::string_view entry) {
  const std::string lower = ToLowerAscii(entry);
  if (HasPrefix(lower, "geoip:")) {
    std::string_view rest = std::string_view(lower).substr(6);
    // A single leading "!" is allowed before the geo name, e.g. "geoip:!cn".
    if (HasPrefix(rest, "!")) rest.remove_prefix(1);
    if (isGeoName(rest)) return {};
  } else if (netaddr::ParsePrefix(entry) || netaddr::ParseAddr(entry)) {
    return {};
  }
  return invalid("{} {} is not allowed", path, Quote(entry));
}

// Rules are optional. Each rule needs a string outboundTag naming a collected outbound tag or the
// metrics tag, and every inboundTag entry must be a collected inbound tag.
Status checkRouting(const Value& routing, const TagSet& outboundTags, const TagSet& inboundTags,
                    std::string_view metricsTag) {
  TRY(asObject("routing", routing));
  TRY(onlyKeys("routing", routing, {"domainStrategy", "rules"}));
  auto ds = optString("routing", routing, "domainStrategy");
  if (!ds) return Fail(ds.error());
  if (*ds) TRY(oneOf("routing.domainStrategy", **ds, {"AsIs", "IPIfNonMatch", "IPOnDemand"}));
  const Value* rules = routing.Find("rules");
  if (!rules) return {};
  if (!rules->IsArray()) return invalid("routing.rules must be a list");
  for (size_t i = 0; i < rules->AsArray().size(); i++) {
    const Value& rule = rules->AsArray()[i];
    const std::string r = fmt::format("routing.rules[{}]", i);
    TRY(asObject(r, rule));
    TRY(onlyKeys(r, rule, {"type", "inboundTag", "outboundTag", "ip", "domain"}));
    auto type = optString(r, rule, "type");
    if (!type) return Fail(type.error());
    if (*type) TRY(oneOf(r + ".type", **type, {"field"}));
    auto out = asString(r + ".outboundTag", member(rule, "outboundTag"));
    if (!out) return Fail(out.error());
    if (!outboundTags.contains(**out) && **out != metricsTag) {
      return invalid("{}: outboundTag {} is unknown", r, Quote(**out));
    }
    if (const Value* in = rule.Find("inboundTag")) {
      auto tags = asStringList(r + ".inboundTag", *in);
      if (!tags) return Fail(tags.error());
      for (std::string_view t : *tags) {
        if (!inboundTags.contains(t)) return invalid("{}: inboundTag {} is unknown", r, Quote(t));
      }
    }
    if (const Value* domain = rule.Find("domain")) {
      auto entries = asStringList(r + ".domain", *domain);
      if (!entries) return Fail(entries.error());
      for (std::string_view e : *entries) TRY(checkDomainMatcher(r + ".domain", e));
    }
    if (const Value* ip = rule.Find("ip")) {
      auto entries = asStringList(r + ".ip", *ip);
      if (!entries) return Fail(entries.error());
      for (std::string_view e : *entries) TRY(checkIPMatcher(r + ".ip", e));
    }
  }
  return {};
}

Status checkDNSServer(std::string_view entry) {
  if (auto addr = netaddr::ParseAddr(entry); addr && addr->Zone().empty() && !addr->Unmap().IsUnspecified()) {
    return {};
  }
  if (HasPrefix(entry, "https://")) {
    std::string_view host = entry.substr(8);
    host = host.substr(0, host.find('/'));
    // Only a single colon counts as a port separator: "h:853" gives "h". A host with several
    // colons is left whole for the address parser.
    if (const size_t colon = host.find(':');
        colon != std::string_view::npos && host.substr(colon + 1).find(':') == std::string_view::npos) {
      host = host.substr(0, colon);  // a port, not looked at
    }
    if (netaddr::ParseAddr(host) || isHostName(host)) return {};
    return invalid("dns server {} is not allowed", Quote(entry));
  }
  return invalid("dns server {} is not allowed (IP or https:// only)", Quote(entry));
}

Status checkDNS(const Value& v) {
  TRY(asObject("dns", v));
  TRY(onlyKeys("dns", v, {"servers", "queryStrategy"}));
  auto qs = optString("dns", v, "queryStrategy");
  if (!qs) return Fail(qs.error());
  if (*qs) TRY(oneOf("dns.queryStrategy", **qs, {"UseIP", "UseIPv4", "UseIPv6"}));
  if (const Value* servers = v.Find("servers")) {
    auto list = asStringList("dns.servers", *servers);
    if (!list) return Fail(list.error());
    for (std::string_view s : *list) TRY(checkDNSServer(s));
  }
  return {};
}

// stats must be an empty object, so any key is refused.
Status checkStats(const Value& v) {
  TRY(asObject("stats", v));
  return onlyKeys("stats", v, {});
}

Status checkPolicy(const Value& v) {
  TRY(asObject("policy", v));
  TRY(onlyKeys("policy", v, {"system"}));
  auto system = optObject("policy", v, "system");
  if (!system) return Fail(system.error());
  if (!*system) return {};
  TRY(onlyKeys("policy.system", **system,
               {"statsInboundUplink", "statsInboundDownlink", "statsOutboundUplink", "statsOutboundDownlink"}));
  // Every present policy.system flag must be a boolean, and the first failure is reported in key
  // order.
  for (std::string_view key : sortedKeys(**system)) TRY(optBool("policy.system", **system, key));
  return {};
}

Status checkMetrics(const Value& v) {
  TRY(asObject("metrics", v));
  TRY(onlyKeys("metrics", v, {"tag"}));
  TRY(optString("metrics", v, "tag"));
  return {};
}

namespace {

// Case-insensitive prefix test, false whenever s is shorter than the prefix.
bool startsFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualFoldAscii(s.substr(0, prefix.size()), prefix);
}

// Flags text that starts with "ext:" or "ext-", or that has ":ext:" starting at any colon. For
// example, "geosite:ext:x" is flagged. Anything else goes to the file-reference pattern.
bool isFileText(std::string_view s) {
  if (startsFold(s, "ext:") || startsFold(s, "ext-")) return true;
  for (size_t at = s.find(':'); at != std::string_view::npos; at = s.find(':', at + 1)) {
    if (startsFold(s.substr(at), ":ext:")) return true;
  }
  return isFileReference(s);
}

// `path` is extended and restored in place, so passing values cost no copies.
Status scan(std::string& path, const Value& v) {
  // mark is the path length on entry. Each child appends its own suffix and the resize restores
  // it, so siblings never see each other's segments.
  const size_t mark = path.size();
  switch (v.type()) {
    case json::Type::String:
      if (isFileText(v.AsString())) return invalid("{}: file references are not allowed", path);
      return {};
    case json::Type::Array:
      for (size_t i = 0; i < v.AsArray().size(); i++) {
        fmt::format_to(std::back_inserter(path), "[{}]", i);
        TRY(scan(path, v.AsArray()[i]));
        path.resize(mark);
      }
      return {};
    case json::Type::Object: {
      std::vector<const json::Member*> members;
      members.reserve(v.AsObject().size());
      for (const auto& m : v.AsObject()) members.push_back(&m);
      // Members are sorted by key so the first error reported does not depend on member order.
      // Numbers, booleans and null pass.
      std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
      for (const json::Member* m : members) {
        path += '.';
        path += m->first;
        TRY(scan(path, m->second));
        path.resize(mark);
      }
      return {};
    }
    default:
      return {};
  }
}

}  // namespace

Status checkNoPaths(const std::string& path, const Value& v) {
  // The copy lets the recursion grow and shrink one buffer while the caller's path stays
  // untouched.
  std::string p = path;
  return scan(p, v);
}

}  // namespace ostrel::coreconf::detail
