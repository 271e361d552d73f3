#include "service/logscrub/logscrub.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <re2/re2.h>

#include "common/text.h"

namespace ostrel::logscrub {
namespace {

// Scrubbed text longer than this is cut (at a character boundary).
constexpr size_t kMaxScrubbed = 400;

// File names that the host-name rule would otherwise take for hosts.
constexpr std::array<std::string_view, 6> kFileEndings = {".go", ".dll", ".exe", ".sys", ".json", ".dat"};
// Source hosts that begin the core's package paths; its crash reports stay readable.
constexpr std::array<std::string_view, 5> kSourceHosts = {"github.com", "golang.org", "google.golang.org",
                                                          "gvisor.dev", "gopkg.in"};

struct Patterns {
  static RE2::Options Options() {
    RE2::Options o;
    o.set_log_errors(false);
    o.set_max_mem(32 << 20);  // room for the DFA on megabyte lines
    return o;
  }
  RE2 url{R"((?i)\b[a-z][a-z0-9+.-]*://[^\s"'<>]+)", Options()};
  RE2 uuid{R"((?i)\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b)", Options()};
  // Compressed forms ("2001:db8::1", "fe80::1%eth0", "[::1]") are tried
  // first, so that leftmost-first matching takes the whole address rather
  // than stopping at its "::"; then full forms, which also catch times of
  // day (sorted out by LooksLikeTime).
  RE2 ipv6{R"re((?i)(?:\[?\b(?:(?:[0-9a-f]{1,4}:){1,7}:(?:[0-9a-f]{1,4}(?::[0-9a-f]{1,4}){0,5})?)re"
           R"re(|(?:[0-9a-f]{1,4}:){2,7}[0-9a-f]{1,4})|\[::(?:[0-9a-f]{1,4}(?::[0-9a-f]{1,4}){0,6})?))re"
           R"re((?:%[0-9a-z]+)?\]?(?::\d{1,5})?)re",
           Options()};
  RE2 ipv4{R"(\b(?:\d{1,3}\.){3}\d{1,3}(?::\d{1,5})?\b)", Options()};
  RE2 host{R"((?i)\b(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z][a-z0-9-]{1,62}\b(?::\d{1,5})?)", Options()};
  RE2 level{R"(\[(Debug|Info|Warning|Error)\])", Options()};
};

// A broken pattern would let everything through unscrubbed.
bool CheckCompiled(const Patterns& p) {
  for (const RE2* re : {&p.url, &p.uuid, &p.ipv6, &p.ipv4, &p.host, &p.level}) {
    if (!re->ok()) {
      std::fprintf(stderr, "logscrub: bad pattern %s: %s\n", re->pattern().c_str(), re->error().c_str());
      std::abort();
    }
  }
  return true;
}

const Patterns& P() {
  static const Patterns p;
  [[maybe_unused]] static const bool checked = CheckCompiled(p);
  return p;
}

// Every non-overlapping match, left to right, replaced by fn(match).
template <class Fn>
std::string ReplaceAll(const std::string& s, const RE2& re, Fn fn) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  re2::StringPiece m;
  while (pos <= s.size() && re.Match(s, pos, s.size(), RE2::UNANCHORED, &m, 1)) {
    const size_t begin = static_cast<size_t>(m.data() - s.data());
    const size_t end = begin + m.size();
    out.append(s, pos, begin - pos);
    out += fn(std::string_view(m.data(), m.size()));
    if (end == begin) {  // never for these patterns; guards the loop anyway
      if (begin < s.size()) out += s[begin];
      pos = end + 1;
    } else {
      pos = end;
    }
  }
  if (pos < s.size()) out.append(s, pos);
  return out;
}

// Unicode white space as the log's readers understand it.
size_t SpaceLenAt(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c < 0x80) return 0;
  const size_t n = Utf8SeqLen(s, i);
  if (n < 2) return 0;
  uint32_t r = c & (0xff >> (n + 1));
  for (size_t k = 1; k < n; k++) r = (r << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  const bool space = r == 0x85 || r == 0xA0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 ||
                     r == 0x2029 || r == 0x202F || r == 0x205F || r == 0x3000;
  return space ? n : 0;
}

std::string_view TrimUnicodeSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const size_t n = SpaceLenAt(s, i);
    if (n == 0) break;
    i += n;
  }
  s.remove_prefix(i);
  // From the end: step back over continuation bytes to each character's start.
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) start--;
    const size_t n = SpaceLenAt(s, start);
    if (n == 0 || start + n != s.size()) break;
    s.remove_suffix(n);
  }
  return s;
}

// Invalid UTF-8 runs as one "?", control characters other than tab as blanks.
std::string Sanitize(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  bool in_invalid = false;
  for (size_t i = 0; i < in.size();) {
    const size_t n = Utf8SeqLen(in, i);
    if (n == 0) {
      if (!in_invalid) out += '?';
      in_invalid = true;
      i++;
      continue;
    }
    in_invalid = false;
    const auto c = static_cast<unsigned char>(in[i]);
    if (n == 1 && c < 32 && c != '\t') {
      out += ' ';
    } else {
      out.append(in, i, n);
    }
    i += n;
  }
  return out;
}

// An IP literal in binary form, for comparing differently written addresses.
struct IpBytes {
  int family = 0;
  unsigned char bytes[16] = {};
  bool operator==(const IpBytes& o) const {
    return family == o.family && std::memcmp(bytes, o.bytes, sizeof bytes) == 0;
  }
};

IpBytes ParseIp(std::string_view text) {
  IpBytes ip;
  if (text.size() > 64) return ip;
  const std::string s(text);
  if (inet_pton(AF_INET, s.c_str(), ip.bytes) == 1) {
    ip.family = AF_INET;
  } else if (inet_pton(AF_INET6, s.c_str(), ip.bytes) == 1) {
    ip.family = AF_INET6;
  }
  return ip;
}

std::string_view StripBrackets(std::string_view s) {
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') return s.substr(1, s.size() - 2);
  return s;
}

// The proxy server's host, which a match may name and still stay.
class Keep {
 public:
  explicit Keep(std::string_view keep) : host_(StripBrackets(TrimSpace(keep))), ip_(ParseIp(host_)) {}

  bool Empty() const { return host_.empty(); }

  // True when `host` is the kept host, the same address written otherwise,
  // or a name under the kept name.
  bool Holds(std::string_view host) const {
    host = StripBrackets(host);
    if (host_.empty() || host.empty()) return false;
    if (EqualFoldAscii(host, host_)) return true;
    if (const size_t zone = host.find('%'); zone != std::string_view::npos) host = host.substr(0, zone);
    const IpBytes ip = ParseIp(host);
    if (ip_.family != 0 || ip.family != 0) return ip.family != 0 && ip == ip_;
    // A name under the kept name: "cdn.example.net" under "example.net".
    return host.size() > host_.size() && host[host.size() - host_.size() - 1] == '.' &&
           EqualFoldAscii(host.substr(host.size() - host_.size()), host_);
  }

 private:
  std::string_view host_;
  IpBytes ip_;
};

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "host:port" -> "host"; a bracketed address loses its brackets and port.
std::string_view HostOfHostPort(std::string_view hp) {
  if (!hp.empty() && hp.front() == '[') {
    const size_t close = hp.find(']');
    return close == std::string_view::npos ? hp.substr(1) : hp.substr(1, close - 1);
  }
  const size_t colon = hp.rfind(':');
  if (colon != std::string_view::npos && hp.find(':') == colon && AllDigits(hp.substr(colon + 1))) {
    return hp.substr(0, colon);
  }
  return hp;
}

// The host part of a URL match: between "://" (and any user part) and the path.
std::string_view UrlHost(std::string_view url) {
  const size_t sep = url.find("://");
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#\\"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return HostOfHostPort(rest);
}

std::string_view Ipv6Host(std::string_view m) {
  if (!m.empty() && m.front() == '[') return HostOfHostPort(m);
  return m;
}

bool KeptFileOrSource(std::string_view match) {
  std::string name = ToLowerAscii(match);
  if (const size_t colon = name.rfind(':'); colon != std::string::npos && colon > 0) name.resize(colon);
  for (std::string_view e : kFileEndings) {
    if (HasSuffix(name, e)) return true;
  }
  for (std::string_view p : kSourceHosts) {
    if (HasPrefix(name, p)) return true;
  }
  return false;
}

// A match that the IPv6 pattern finds but that is no address: a time of day.
bool LooksLikeTime(std::string_view m) {
  while (!m.empty() && (m.front() == '[' || m.front() == ']')) m.remove_prefix(1);
  while (!m.empty() && (m.back() == '[' || m.back() == ']')) m.remove_suffix(1);
  if (m.find("::") != std::string_view::npos) return false;
  int colons = 0;
  for (char c : m) {
    if (c == ':') colons++;
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) return false;
  }
  return colons < 3;
}

// Cut to at most `max` bytes without splitting a character.
size_t CutPoint(std::string_view s, size_t max) {
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) cut--;
  return cut;
}

}  // namespace

bool IsErrorLine(std::string_view line) {
  std::string word;
  if (RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), P().level, &word)) return word == "Error";
  return !TrimUnicodeSpace(line).empty();
}

std::string Scrub(std::string_view text, std::string_view keep_host) {
  const Patterns& p = P();
  const Keep keep(keep_host);
  std::string s = Sanitize(text);
  s = ReplaceAll(s, p.url, [&](std::string_view m) -> std::string {
    return keep.Holds(UrlHost(m)) ? std::string(m) : "<url>";
  });
  s = ReplaceAll(s, p.uuid, [](std::string_view) -> std::string { return "<id>"; });
  s = ReplaceAll(s, p.ipv6, [&](std::string_view m) -> std::string {
    if (keep.Holds(Ipv6Host(m)) || LooksLikeTime(m)) return std::string(m);
    return "<ip>";
  });
  s = ReplaceAll(s, p.ipv4, [&](std::string_view m) -> std::string {
    return keep.Holds(HostOfHostPort(m)) ? std::string(m) : "<ip>";
  });
  s = ReplaceAll(s, p.host, [&](std::string_view m) -> std::string {
    if (keep.Holds(HostOfHostPort(m)) || KeptFileOrSource(m)) return std::string(m);
    return "<host>";
  });
  if (s.size() > kMaxScrubbed) {
    s.resize(CutPoint(s, kMaxScrubbed));
    s += "\u2026";
  }
  return std::string(TrimUnicodeSpace(s));
}

}  // namespace ostrel::logscrub
