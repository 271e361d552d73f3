// Shared pieces of the configuration check: the refusal form, the value
// helpers every section checker uses, the three patterns, and the checkers.
// Internal to coreconf.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/err.h"
#include "common/json.h"
#include "common/netaddr.h"
#include "common/text.h"

// Returns the error of a failed Status or Result from the enclosing function.
#define TRY(expr)                                            \
  do {                                                       \
    if (auto try_ = (expr); !try_) return Fail(try_.error()); \
  } while (0)

namespace ostrel::coreconf::detail {

using json::Value;
using TagSet = std::set<std::string, std::less<>>;
using Keys = std::initializer_list<std::string_view>;

// "invalid core config: <detail>", marked with the InvalidConfig detail.
Err invalidText(std::string detail);

template <class... Args>
std::unexpected<Err> invalid(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected<Err>(invalidText(fmt::format(format, std::forward<Args>(args)...)));
}

// The member `key` of `obj`, or null when absent (or `obj` is no object):
// a missing required key then fails its type check like a wrong type.
const Value& member(const Value& obj, std::string_view key);
bool has(const Value& obj, std::string_view key);
// The object's keys in ascending byte order.
std::vector<std::string_view> sortedKeys(const Value& obj);

Status onlyKeys(std::string_view section, const Value& obj, Keys allowed);
Result<const Value*> asObject(std::string_view path, const Value& v);
// nullptr when `key` is absent.
Result<const Value*> optObject(std::string_view path, const Value& parent, std::string_view key);
Result<const std::string*> asString(std::string_view path, const Value& v);
Result<std::vector<std::string_view>> asStringList(std::string_view path, const Value& v);
Status asPort(std::string_view path, const Value& v);
// A number written as a base-10 integer that fits 64 bits; else nothing.
std::optional<int64_t> number(const Value& v);

// Optional string member `key` of `obj`, checked at path + "." + key; nullptr
// when absent.
Result<const std::string*> optString(std::string_view path, const Value& obj, std::string_view key);
// Optional boolean member, "%s must be a boolean" at path + "." + key.
Status optBool(std::string_view path, const Value& obj, std::string_view key);
// `value` must be one of `allowed`, else "%s %q is not allowed" (path, value).
Status oneOf(std::string_view path, std::string_view value, Keys allowed);

bool isHostName(std::string_view s);
bool isGeoName(std::string_view s);
bool isFileReference(std::string_view s);

// Section checkers.
Status checkDNS(const Value& v);
Status checkStats(const Value& v);
Status checkPolicy(const Value& v);
Status checkMetrics(const Value& v);
Status checkTunInbound(size_t index, const Value& inbound);
Status checkLocalInbound(size_t index, const Value& inbound, std::string_view protocol);
Status loopbackListen(std::string_view section, const Value& inbound);
Status checkSniffing(std::string_view path, const Value& v);
Result<TagSet> checkOutbounds(const Value& outbounds);
Status checkVless(std::string_view section, const Value& outbound);
Status checkFreedom(std::string_view section, const Value& outbound);
Status checkBlackhole(std::string_view section, const Value& outbound);
Status checkServerAddress(std::string_view path, const Value& v);
Status checkVlessUser(std::string_view path, const Value& user);
Status checkStream(std::string_view path, const Value& stream);
Status checkXHTTP(std::string_view path, const Value& v);
Status checkRouting(const Value& routing, const TagSet& outboundTags, const TagSet& inboundTags,
                    std::string_view metricsTag);
Status checkDomainMatcher(std::string_view path, std::string_view entry);
Status checkIPMatcher(std::string_view path, std::string_view entry);
Status checkDNSServer(std::string_view entry);
Status checkNoPaths(const std::string& path, const Value& v);

// TUN DNS servers: the usable addresses of a list, in order.
std::vector<netaddr::Addr> parseDNS(const Value& v);
// Host of an outbound's settings: `address`, else the first of `vnext`, then
// of `servers`, with a non-empty string address.
std::string outboundHost(const Value& outbound);

}  // namespace ostrel::coreconf::detail
