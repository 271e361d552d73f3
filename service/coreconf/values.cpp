// The refusal form, the value helpers and the three patterns.
#include <algorithm>
#include <memory>

#include <re2/re2.h>

#include "service/coreconf/check.h"
#include "service/coreconf/coreconf.h"

namespace ostrel::coreconf::detail {
namespace {

// The shared null that member returns for a missing key. Type checks on it then fail with their
// usual message.
const Value kNull;

struct Patterns {
  // Dot-separated labels of 1 to 63 letters, digits or hyphens, with no hyphen at either end of a
  // label. Anchoring makes PartialMatch behave as a full match.
  RE2 hostName{R"(^[A-Za-z0-9]([A-Za-z0-9-]{0,62}[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]{0,62}[A-Za-z0-9])?)*$)"};
  RE2 geoName{R"(^[a-z0-9!@_-]+$)"};
  // Case-insensitive. Matches a drive-letter path, a leading double backslash, a //?/ or //./
  // prefix, or a file: URL.
  RE2 fileReference{R"re((?i)^([a-z]:[\\/]|\\\\|//[?.]/|file:))re"};
};

// Compiled once, read-only afterwards.
const Patterns& patterns() {
  // Built on the first call; concurrent first calls wait for that one initialisation under the
  // language rules.
  static const Patterns p;
  return p;
}

}  // namespace

Err invalidText(std::string detail) {
  // Every refusal shares this one marker instance and the same message prefix.
  static const auto marker = std::make_shared<const InvalidConfig>();
  return Err::WithDetail("invalid core config: " + detail, marker);
}

const Value& member(const Value& obj, std::string_view key) {
  const Value* v = obj.Find(key);
  return v ? *v : kNull;
}

bool has(const Value& obj, std::string_view key) { return obj.Find(key) != nullptr; }

// A non-object yields an empty list, so onlyKeys passes on it. The views point into obj and live
// only as long as it does.
std::vector<std::string_view> sortedKeys(const Value& obj) {
  std::vector<std::string_view> keys;
  if (!obj.IsObject()) return keys;
  keys.reserve(obj.AsObject().size());
  for (const auto& [k, _] : obj.AsObject()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Reports the alphabetically first key not in allowed.
Status onlyKeys(std::string_view section, const Value& obj, Keys allowed) {
  for (std::string_view key : sortedKeys(obj)) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      return invalid("{}: {} is not allowed", section, Quote(key));
    }
  }
  return {};
}

Result<const Value*> asObject(std::string_view path, const Value& v) {
  if (!v.IsObject()) return invalid("{} must be an object", path);
  return &v;
}

Result<const Value*> optObject(std::string_view path, const Value& parent, std::string_view key) {
  const Value* v = parent.Find(key);
  if (!v) return nullptr;
  return asObject(fmt::format("{}.{}", path, key), *v);
}

Result<const std::string*> asString(std::string_view path, const Value& v) {
  if (!v.IsString()) return invalid("{} must be a string", path);
  return &v.AsString();
}

// Fails on the first non-string element and names its index, e.g. "dns.servers[2] must be a
// string". The returned views point into v.
Result<std::vector<std::string_view>> asStringList(std::string_view path, const Value& v) {
  if (!v.IsArray()) return invalid("{} must be a list", path);
  std::vector<std::string_view> out;
  out.reserve(v.AsArray().size());
  for (size_t i = 0; i < v.AsArray().size(); i++) {
    auto s = asString(fmt::format("{}[{}]", path, i), v.AsArray()[i]);
    if (!s) return std::unexpected(s.error());
    out.push_back(**s);
  }
  return out;
}

std::optional<int64_t> number(const Value& v) {
  int64_t n = 0;
  // Yields a value only when IntegerLiteral accepts the literal text, and nothing for non-numbers.
  if (v.IsNumber() && json::IntegerLiteral(v.NumberLiteral(), n)) return n;
  return std::nullopt;
}

Status asPort(std::string_view path, const Value& v) {
  const auto n = number(v);
  // The allowed range is 1 to 65535 inclusive, so both 0 and 65536 are refused.
  if (!n || *n < 1 || *n > 65535) return invalid("{} must be a port number", path);
  return {};
}

Result<const std::string*> optString(std::string_view path, const Value& obj, std::string_view key) {
  const Value* v = obj.Find(key);
  if (!v) return nullptr;
  return asString(fmt::format("{}.{}", path, key), *v);
}

Status optBool(std::string_view path, const Value& obj, std::string_view key) {
  const Value* v = obj.Find(key);
  // An absent key passes; only a present non-boolean is refused.
  if (v && !v->IsBool()) return invalid("{}.{} must be a boolean", path, key);
  return {};
}

Status oneOf(std::string_view path, std::string_view value, Keys allowed) {
  if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
    return invalid("{} {} is not allowed", path, Quote(value));
  }
  return {};
}

bool isHostName(std::string_view s) { return RE2::PartialMatch(s, patterns().hostName); }
bool isGeoName(std::string_view s) { return RE2::PartialMatch(s, patterns().geoName); }
bool isFileReference(std::string_view s) { return RE2::PartialMatch(s, patterns().fileReference); }

}  // namespace ostrel::coreconf::detail
