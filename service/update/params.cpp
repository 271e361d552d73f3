// The installUpdate request: its parameters and the path rule.
#include "common/json_fields.h"
#include "common/text.h"
#include "service/protocol/protocol.h"
#include "service/update/update.h"

namespace ostrel::update {
namespace {

using protocol::codes::BadRequest;

// Accepts exactly 64 lowercase hex digits; DecodeParams trims and lowercases the digest first, so
// uppercase input still passes.
bool IsHexDigest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Three groups of 1 to 5 decimal digits joined by points.
bool IsVersion(std::string_view s) {
  int groups = 0, digits = 0;
  for (char c : s) {
    if (c == '.') {
      // A point closes a group, so a leading point, the second point of "1..3" and any third point
      // fail here.
      if (digits == 0 || ++groups > 2) return false;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 5) return false;
    } else {
      return false;
    }
  }
  // A trailing point leaves digits at zero and "1.2" ends with one point; leading zeros pass, so
  // "1.2.03" is a valid request.
  return groups == 2 && digits > 0;
}

// The part of the last component from its last point, components split at
// slashes and backslashes alike.
std::string_view Extension(std::string_view p) {
  const size_t sep = p.find_last_of("/\\");
  const std::string_view base = sep == std::string_view::npos ? p : p.substr(sep + 1);
  // Example: "/a.b/setup.EXE" gives ".EXE", while "/a.b/c" gives an empty view since only the last
  // component counts.
  const size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : base.substr(dot);
}

}  // namespace

// Keys are set in the order accepted, version, build, which insertion-ordered output keeps.
json::Value Result::ToJson() const {
  json::Value v = json::Value::MakeObject();
  v.Set("accepted", json::Value(Accepted));
  v.Set("version", json::Value(Version));
  v.Set("build", json::Value::Int(Build));
  return v;
}

// Rules: 4 to 1024 bytes, a leading slash, none of the forbidden characters, and no component
// equal to . or ..; empty components are allowed.
bool isAbsPath(std::string_view p) {
  if (p.size() < 4 || p.size() > 1024) return false;
  if (p[0] != '/') return false;
  // The explicit length 8 keeps the trailing NUL in the set, which a plain literal would drop.
  static constexpr std::string_view kForbidden(":*?\"<>|\0", 8);
  if (p.find_first_of(kForbidden) != std::string_view::npos) return false;
  size_t start = 1;
  // The loop runs once more after a trailing separator, yielding an empty part, which passes.
  while (start <= p.size()) {
    size_t end = p.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = p.size();
    const std::string_view part = p.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

::ostrel::Result<Params> DecodeParams(const std::optional<json::Value>& params) {
  Params p;
  if (!params || !json::DecodeFields(*params, {json::Bind("path", p.Path), json::Bind("sha256", p.SHA256),
                                                json::Bind("version", p.Version), json::Bind("build", p.Build)})) {
    return Fail(protocol::Errorf(BadRequest, "invalid params"));
  }
  // Only the digest is normalised; path and version are checked exactly as sent.
  p.SHA256 = ToLowerAscii(TrimSpace(p.SHA256));
  // Checks run in this order, so a request breaking several rules reports the first.
  if (!IsHexDigest(p.SHA256)) return Fail(protocol::Errorf(BadRequest, "sha256 must be 64 hex digits"));
  if (!IsVersion(p.Version)) return Fail(protocol::Errorf(BadRequest, "version must be X.Y.Z"));
  if (p.Build < 1 || p.Build > 65535) return Fail(protocol::Errorf(BadRequest, "build must be 1..65535"));
  // The extension test ignores ASCII case, so .EXE passes.
  if (!isAbsPath(p.Path) || !EqualFoldAscii(Extension(p.Path), ".exe")) {
    return Fail(protocol::Errorf(BadRequest, "path must be an absolute path to an .exe"));
  }
  return p;
}

}  // namespace ostrel::update
