#include "ui/diagnostics/report_redaction.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace ostrel::ui {
namespace {

struct Patterns {
  static RE2::Options options() {
    RE2::Options o;
    o.set_log_errors(false);
    o.set_max_mem(32 << 20);
    return o;
  }
  RE2 url{R"((?i)\b[a-z][a-z0-9+.-]*://[^\s"'<>]+)", options()};
  RE2 email{R"((?i)[a-z0-9._%+-]+@(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z][a-z0-9-]{1,62}\b)", options()};
  RE2 uuid{R"((?i)\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b)", options()};
  // Compressed IPv6 forms first, so that the whole address is taken rather
  // than the part before its "::"; full forms also catch times of day, which
  // looksLikeTime sorts out.
  RE2 ipv6{R"re((?i)(?:\[?\b(?:(?:[0-9a-f]{1,4}:){1,7}:(?:[0-9a-f]{1,4}(?::[0-9a-f]{1,4}){0,5})?)re"
           R"re(|(?:[0-9a-f]{1,4}:){2,7}[0-9a-f]{1,4})|\[::(?:[0-9a-f]{1,4}(?::[0-9a-f]{1,4}){0,6})?))re"
           R"re((?:%[0-9a-z]+)?\]?(?::\d{1,5})?)re",
           options()};
  RE2 ipv4{R"(\b(?:\d{1,3}\.){3}\d{1,3}(?::\d{1,5})?\b)", options()};
  RE2 host{R"((?i)\b(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z][a-z0-9-]{1,62}\b(?::\d{1,5})?)", options()};
};

const Patterns& patterns() {
  static const Patterns p;
  static const bool checked = [] {
    // A broken pattern would let everything through unredacted.
    for (const RE2* re : {&p.url, &p.email, &p.uuid, &p.ipv6, &p.ipv4, &p.host}) {
      if (!re->ok()) {
        std::fprintf(stderr, "report redaction: bad pattern %s\n", re->pattern().c_str());
        std::abort();
      }
    }
    return true;
  }();
  (void)checked;
  return p;
}

// A match of the IPv6 pattern that is a time of day ("10:20:30"), not an address.
bool looksLikeTime(std::string_view m) {
  while (!m.empty() && (m.front() == '[' || m.front() == ']')) m.remove_prefix(1);
  while (!m.empty() && (m.back() == '[' || m.back() == ']')) m.remove_suffix(1);
  if (m.find("::") != std::string_view::npos) return false;
  int colons = 0;
  for (char c : m) {
    if (c == ':') ++colons;
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) return false;
  }
  return colons < 3;
}

// Every non-overlapping match, left to right, replaced by fn(match).
template <class Fn>
std::string replaceAll(const std::string& s, const RE2& re, Fn fn) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  re2::StringPiece m;
  while (pos < s.size() && re.Match(s, pos, s.size(), RE2::UNANCHORED, &m, 1)) {
    const size_t begin = static_cast<size_t>(m.data() - s.data());
    const size_t end = begin + m.size();
    out.append(s, pos, begin - pos);
    out += fn(std::string_view(m.data(), m.size()));
    if (end == begin) {  // none of these patterns matches empty; the loop ends anyway
      out += s[begin];
      pos = end + 1;
    } else {
      pos = end;
    }
  }
  if (pos < s.size()) out.append(s, pos);
  return out;
}

std::string replaceAllWith(const std::string& s, const RE2& re, const char* token) {
  return replaceAll(s, re, [token](std::string_view) { return std::string(token); });
}

}  // namespace

QString redactReportText(const QString& text) {
  const Patterns& p = patterns();
  std::string s = text.toStdString();
  s = replaceAllWith(s, p.url, "<url>");
  s = replaceAllWith(s, p.email, "<email>");
  s = replaceAllWith(s, p.uuid, "<id>");
  s = replaceAll(s, p.ipv6, [](std::string_view m) { return looksLikeTime(m) ? std::string(m) : "<ip>"; });
  s = replaceAllWith(s, p.ipv4, "<ip>");
  s = replaceAllWith(s, p.host, "<host>");
  return QString::fromStdString(s);
}

QString redactReportUrls(const QString& text) {
  return QString::fromStdString(replaceAllWith(text.toStdString(), patterns().url, "<url>"));
}

}  // namespace ostrel::ui
