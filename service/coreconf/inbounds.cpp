// Inbounds: the TUN inbound (its settings are rewritten afterwards) and the
// local listeners, which must stay on the loopback address.
#include "service/coreconf/check.h"

namespace ostrel::coreconf::detail {

// Checks a sniffing block. The two flags must be booleans when present. Each destOverride entry
// must be http, tls or quic. An empty destOverride list passes.
Status checkSniffing(std::string_view path, const Value& v) {
  TRY(asObject(path, v));
  TRY(onlyKeys(path, v, {"enabled", "destOverride", "routeOnly"}));
  TRY(optBool(path, v, "enabled"));
  TRY(optBool(path, v, "routeOnly"));
  if (const Value* d = v.Find("destOverride")) {
    const std::string p = fmt::format("{}.destOverride", path);
    auto list = asStringList(p, *d);
    if (!list) return Fail(list.error());
    for (std::string_view s : *list) TRY(oneOf(p, s, {"http", "tls", "quic"}));
  }
  return {};
}

// Checks only the shape of the TUN inbound. listen and port are not allowed keys here, and
// settings are limited to their key names without their values being looked at.
Status checkTunInbound(size_t index, const Value& inbound) {
  const std::string section = fmt::format("inbound[{}] (tun)", index);
  TRY(onlyKeys(section, inbound, {"protocol", "tag", "settings", "sniffing"}));
  TRY(optString(section, inbound, "tag"));
  if (const Value* s = inbound.Find("sniffing")) TRY(checkSniffing(section + ".sniffing", *s));
  // optObject has three outcomes: an error when settings exists but is not an object, a null
  // pointer when it is absent, and the object otherwise. That is why the result is tested twice.
  auto settings = optObject(section, inbound, "settings");
  if (!settings) return Fail(settings.error());
  if (*settings) {
    TRY(onlyKeys(section + ".settings", **settings, {"name", "mtu", "gateway", "dns", "userLevel"}));
  }
  return {};
}

Status loopbackListen(std::string_view section, const Value& inbound) {
  const Value* listen = inbound.Find("listen");
  if (!listen) return invalid("{}: listen is required (127.0.0.1 or ::1)", section);
  auto s = asString(fmt::format("{}.listen", section), *listen);
  if (!s) return Fail(s.error());
  if (**s != "127.0.0.1" && **s != "::1") return invalid("{}: listen {} is not loopback", section, Quote(**s));
  return {};
}

namespace {

// socks settings: udp must be a boolean, and auth, when given, may only be "noauth".
Status checkSocksSettings(const std::string& path, const Value& s) {
  TRY(onlyKeys(path, s, {"udp", "auth"}));
  TRY(optBool(path, s, "udp"));
  auto auth = optString(path, s, "auth");
  if (!auth) return Fail(auth.error());
  if (*auth) TRY(oneOf(path + ".auth", **auth, {"noauth"}));
  return {};
}

Status checkDokodemoSettings(std::string_view section, const std::string& path, const Value& s) {
  TRY(onlyKeys(path, s, {"address", "port", "network"}));
  auto address = optString(path, s, "address");
  if (!address) return Fail(address.error());
  // The forward target, when given, must be one of three loopback spellings. Unlike listen,
  // "localhost" is accepted here.
  if (*address && **address != "127.0.0.1" && **address != "::1" && **address != "localhost") {
    return invalid("{}: settings.address {} is not loopback", section, Quote(**address));
  }
  if (const Value* port = s.Find("port")) TRY(asPort(path + ".port", *port));
  auto network = optString(path, s, "network");
  if (!network) return Fail(network.error());
  // network is compared as a whole string, so "tcp,udp" passes while "udp,tcp" is refused.
  if (*network) TRY(oneOf(path + ".network", **network, {"tcp", "udp", "tcp,udp"}));
  return {};
}

Status checkHTTPSettings(std::string_view section, const std::string& path, const Value& s) {
  TRY(onlyKeys(path, s, {"timeout"}));
  if (const Value* t = s.Find("timeout")) {
    // number() yields only integer literals, so a fractional timeout such as 1.5 is refused, as is
    // a negative one.
    const auto n = number(*t);
    if (!n || *n < 0) return invalid("{}: settings.timeout must be a number", section);
  }
  return {};
}

}  // namespace

// Shared check for local listeners. socks and dokodemo-door get their own settings checks, and any
// other protocol name falls through to the http settings check.
Status checkLocalInbound(size_t index, const Value& inbound, std::string_view protocol) {
  const std::string section = fmt::format("inbound[{}] ({})", index, protocol);
  TRY(onlyKeys(section, inbound, {"protocol", "tag", "listen", "port", "settings", "sniffing"}));
  TRY(loopbackListen(section, inbound));
  // member gives a null value for a missing port, which asPort refuses, so port is required.
  TRY(asPort(section + ".port", member(inbound, "port")));
  TRY(optString(section, inbound, "tag"));
  if (const Value* s = inbound.Find("sniffing")) TRY(checkSniffing(section + ".sniffing", *s));
  auto settings = optObject(section, inbound, "settings");
  if (!settings) return Fail(settings.error());
  // No settings object means nothing more to check.
  if (!*settings) return {};
  const std::string path = section + ".settings";
  if (protocol == "socks") return checkSocksSettings(path, **settings);
  if (protocol == "dokodemo-door") return checkDokodemoSettings(section, path, **settings);
  return checkHTTPSettings(section, path, **settings);
}

}  // namespace ostrel::coreconf::detail
