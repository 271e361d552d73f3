// Outbounds: VLESS over TLS or REALITY only (certificate checks always on),
// plus the freedom and blackhole outbounds.
#include "service/coreconf/check.h"

namespace ostrel::coreconf::detail {

// Walks the outbounds in order and stops at the first failure. It returns the tags it saw so
// routing rules can be checked against them. AsArray is called without a type test, so the caller
// must pass an array.
Result<TagSet> checkOutbounds(const Value& outbounds) {
  TagSet tags;
  const auto& list = outbounds.AsArray();
  for (size_t i = 0; i < list.size(); i++) {
    const Value& ob = list[i];
    if (!ob.IsObject()) return invalid("outbound is not an object");
    const Value& p = member(ob, "protocol");
    // A missing or non-string protocol becomes the empty string, which ends in the not-allowed
    // branch.
    const std::string protocol = p.IsString() ? p.AsString() : "";
    const std::string section = fmt::format("outbound[{}] ({})", i, protocol);
    if (protocol == "vless") {
      TRY(checkVless(section, ob));
    } else if (protocol == "freedom") {
      TRY(checkFreedom(section, ob));
    } else if (protocol == "blackhole") {
      TRY(checkBlackhole(section, ob));
    } else {
      return invalid("outbound[{}]: protocol {} is not allowed", i, Quote(protocol));
    }
    // The protocol checkers allow a tag key but do not check its type. A non-string tag is refused
    // here, and an absent tag adds nothing.
    auto tag = optString(section, ob, "tag");
    if (!tag) return Fail(tag.error());
    if (*tag) tags.insert(**tag);
  }
  return tags;
}

// freedom settings may hold only domainStrategy, limited to four values. Missing settings pass.
Status checkFreedom(std::string_view section, const Value& outbound) {
  TRY(onlyKeys(section, outbound, {"protocol", "tag", "settings"}));
  auto settings = optObject(section, outbound, "settings");
  if (!settings) return Fail(settings.error());
  if (!*settings) return {};
  const std::string path = fmt::format("{}.settings", section);
  TRY(onlyKeys(path, **settings, {"domainStrategy"}));
  auto ds = optString(path, **settings, "domainStrategy");
  if (!ds) return Fail(ds.error());
  if (*ds) TRY(oneOf(path + ".domainStrategy", **ds, {"AsIs", "UseIP", "UseIPv4", "UseIPv6"}));
  return {};
}

// blackhole settings.response.type may be none or http. Each level is optional, and an absent
// level ends the check with success.
Status checkBlackhole(std::string_view section, const Value& outbound) {
  TRY(onlyKeys(section, outbound, {"protocol", "tag", "settings"}));
  auto settings = optObject(section, outbound, "settings");
  if (!settings) return Fail(settings.error());
  if (!*settings) return {};
  const std::string path = fmt::format("{}.settings", section);
  TRY(onlyKeys(path, **settings, {"response"}));
  auto response = optObject(path, **settings, "response");
  if (!response) return Fail(response.error());
  if (!*response) return {};
  const std::string rpath = path + ".response";
  TRY(onlyKeys(rpath, **response, {"type"}));
  auto type = optString(rpath, **response, "type");
  if (!type) return Fail(type.error());
  if (*type) TRY(oneOf(rpath + ".type", **type, {"none", "http"}));
  return {};
}

Status checkServerAddress(std::string_view path, const Value& v) {
  auto s = asString(path, v);
  if (!s) return Fail(s.error());
  if (netaddr::ParseAddr(**s) || isHostName(**s)) return {};
  return invalid("{} {} is not a host name or IP", path, Quote(**s));
}

// id must be present and a string, but its content is not checked. flow may be empty or
// xtls-rprx-vision, and encryption only "none". level is allowed but its type is not checked.
Status checkVlessUser(std::string_view path, const Value& user) {
  TRY(onlyKeys(path, user, {"id", "flow", "encryption", "level"}));
  TRY(asString(fmt::format("{}.id", path), member(user, "id")));
  auto flow = optString(path, user, "flow");
  if (!flow) return Fail(flow.error());
  if (*flow) TRY(oneOf(fmt::format("{}.flow", path), **flow, {"", "xtls-rprx-vision"}));
  auto enc = optString(path, user, "encryption");
  if (!enc) return Fail(enc.error());
  if (*enc) TRY(oneOf(fmt::format("{}.encryption", path), **enc, {"none"}));
  return {};
}

namespace {

// vnext form: a non-empty array of servers. Each server is an object with an address, a port and a
// non-empty users array, and each user is checked as a VLESS user.
Status checkServerList(std::string_view section, const Value& settings) {
  const std::string path = fmt::format("{}.settings", section);
  TRY(onlyKeys(path, settings, {"vnext"}));
  const Value& vnext = member(settings, "vnext");
  if (!vnext.IsArray() || vnext.AsArray().empty()) {
    return invalid("{}.settings.vnext must be a non-empty list", section);
  }
  for (size_t j = 0; j < vnext.AsArray().size(); j++) {
    const std::string sp = fmt::format("{}.vnext[{}]", path, j);
    const Value& server = vnext.AsArray()[j];
    TRY(asObject(sp, server));
    TRY(onlyKeys(sp, server, {"address", "port", "users"}));
    TRY(checkServerAddress(sp + ".address", member(server, "address")));
    TRY(asPort(sp + ".port", member(server, "port")));
    const Value& users = member(server, "users");
    if (!users.IsArray() || users.AsArray().empty()) return invalid("{}.users must be a non-empty list", sp);
    for (size_t k = 0; k < users.AsArray().size(); k++) {
      const std::string up = fmt::format("{}.users[{}]", sp, k);
      TRY(asObject(up, users.AsArray()[k]));
      TRY(checkVlessUser(up, users.AsArray()[k]));
    }
  }
  return {};
}

// Flat form keeps server and user fields directly in settings. Without an id, no user check runs.
// Otherwise the user keys are copied into a fresh object, so the same user rules apply and errors
// name the settings path.
Status checkFlatServer(std::string_view section, const Value& settings) {
  const std::string path = fmt::format("{}.settings", section);
  TRY(onlyKeys(path, settings, {"address", "port", "id", "flow", "encryption", "level"}));
  TRY(checkServerAddress(path + ".address", member(settings, "address")));
  TRY(asPort(path + ".port", member(settings, "port")));
  if (!has(settings, "id")) return {};
  Value user = Value::MakeObject();
  for (std::string_view key : {"id", "flow", "encryption", "level"}) {
    if (const Value* v = settings.Find(key)) user.Set(key, *v);
  }
  return checkVlessUser(path, user);
}

Status checkTLS(const std::string& s, const Value& stream) {
  // TLS and REALITY settings are exclusive: realitySettings must be absent, and tlsSettings must
  // be an object.
  if (has(stream, "realitySettings")) return invalid("{}: realitySettings with tls", s);
  const std::string path = s + ".tlsSettings";
  TRY(asObject(path, member(stream, "tlsSettings")));
  const Value& tls = member(stream, "tlsSettings");
  TRY(onlyKeys(path, tls, {"serverName", "fingerprint", "allowInsecure", "alpn"}));
  TRY(optString(path, tls, "serverName"));
  TRY(optString(path, tls, "fingerprint"));
  // allowInsecure passes only as a literal false. true, the string "false" or null are all
  // refused.
  if (const Value* ai = tls.Find("allowInsecure"); ai && !(ai->IsBool() && !ai->AsBool())) {
    return invalid("{}.tlsSettings.allowInsecure must be false", s);
  }
  if (const Value* alpn = tls.Find("alpn")) {
    auto list = asStringList(path + ".alpn", *alpn);
    if (!list) return Fail(list.error());
    // Each alpn entry must be h2 or http/1.1, and an empty list passes.
    for (std::string_view a : *list) TRY(oneOf(path + ".alpn", a, {"h2", "http/1.1"}));
  }
  return {};
}

Status checkReality(const std::string& s, const Value& stream) {
  // Mirror of the TLS rule: tlsSettings must be absent. Every present REALITY key is optional but
  // must be a string.
  if (has(stream, "tlsSettings")) return invalid("{}: tlsSettings with reality", s);
  const std::string path = s + ".realitySettings";
  TRY(asObject(path, member(stream, "realitySettings")));
  const Value& reality = member(stream, "realitySettings");
  TRY(onlyKeys(path, reality, {"serverName", "fingerprint", "publicKey", "password", "shortId", "spiderX"}));
  for (std::string_view key : sortedKeys(reality)) TRY(optString(path, reality, key));
  return {};
}

}  // namespace

// settings must be an object, and the presence of vnext chooses between the list and flat forms.
// streamSettings is required, so an outbound without tls or reality is refused.
Status checkVless(std::string_view section, const Value& outbound) {
  TRY(onlyKeys(section, outbound, {"protocol", "tag", "settings", "streamSettings"}));
  const Value& settings = member(outbound, "settings");
  TRY(asObject(fmt::format("{}.settings", section), settings));
  TRY(has(settings, "vnext") ? checkServerList(section, settings) : checkFlatServer(section, settings));
  const Value* stream = outbound.Find("streamSettings");
  if (!stream) return invalid("{}: streamSettings are required", section);
  const std::string path = fmt::format("{}.streamSettings", section);
  TRY(asObject(path, *stream));
  return checkStream(path, *stream);
}

// network defaults to tcp when absent and must be tcp, raw or xhttp. security is mandatory and
// chooses the TLS or REALITY branch.
Status checkStream(std::string_view path, const Value& stream) {
  const std::string s(path);
  TRY(onlyKeys(s, stream, {"network", "security", "realitySettings", "tlsSettings", "xhttpSettings"}));
  std::string network = "tcp";
  auto given = optString(s, stream, "network");
  if (!given) return Fail(given.error());
  if (*given) network = **given;
  TRY(oneOf(s + ".network", network, {"tcp", "raw", "xhttp"}));
  // member gives null for a missing security, so this fails with "must be a string".
  auto security = asString(s + ".security", member(stream, "security"));
  if (!security) return Fail(security.error());
  if (**security == "tls") {
    TRY(checkTLS(s, stream));
  } else if (**security == "reality") {
    TRY(checkReality(s, stream));
  } else {
    return invalid("{}.security {} is not allowed", s, Quote(**security));
  }
  if (const Value* x = stream.Find("xhttpSettings")) {
    // xhttpSettings are accepted only with network xhttp. With the default tcp, their presence is
    // refused.
    if (network != "xhttp") return invalid("{}: xhttpSettings without network xhttp", s);
    TRY(checkXHTTP(s + ".xhttpSettings", *x));
  }
  return {};
}

// path, mode and host must be strings. extra and extra.xmux may carry only their listed keys,
// whose values are not checked.
Status checkXHTTP(std::string_view path, const Value& v) {
  const std::string x(path);
  TRY(asObject(x, v));
  TRY(onlyKeys(x, v, {"path", "mode", "host", "extra"}));
  for (std::string_view key : {"path", "mode", "host"}) TRY(optString(x, v, key));
  auto extra = optObject(x, v, "extra");
  if (!extra) return Fail(extra.error());
  if (!*extra) return {};
  TRY(onlyKeys(x + ".extra", **extra, {"xPaddingBytes", "scMinPostsIntervalMs", "xmux"}));
  auto xmux = optObject(x + ".extra", **extra, "xmux");
  if (!xmux) return Fail(xmux.error());
  if (*xmux) {
    TRY(onlyKeys(x + ".extra.xmux", **xmux,
                 {"maxConnections", "cMaxReuseTimes", "hMaxRequestTimes", "hMaxReusableSecs", "hKeepAlivePeriod"}));
  }
  return {};
}

}  // namespace ostrel::coreconf::detail
