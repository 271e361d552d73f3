#include <charconv>
#include <cstdlib>

#include "common/text.h"
#include "platform/proxycore/proxycore.h"

namespace ostrel::platform::proxycore {
namespace {

// The whole of s must be a decimal number, and it must not be negative. An empty s fails, so
// "flood=" is an error.
bool ParseInt(std::string_view s, int64_t& out) {
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && out >= 0;
}

}  // namespace

Result<Behaviour> Behaviour::Parse(std::string_view spec) {
  Behaviour b;
  size_t pos = 0;
  // The <= bound lets the item after the last comma be read. Empty items, from a trailing comma or
  // an empty spec, are skipped.
  while (pos <= spec.size()) {
    size_t comma = spec.find(',', pos);
    if (comma == std::string_view::npos) comma = spec.size();
    const std::string_view item = TrimSpace(spec.substr(pos, comma - pos));
    pos = comma + 1;
    if (item.empty()) continue;

    const size_t eq = item.find('=');
    const std::string_view name = item.substr(0, eq);
    // Without '=' the value is empty, so a numeric name given bare fails ParseInt.
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    const auto bad = [&] { return Fail(Errf("unknown fake core behaviour {}", Quote(item))); };
    int64_t n = 0;
    if (name == "fail-config") {
      b.failConfig = true;
    } else if (name == "fail-start") {
      b.failStart = true;
    } else if (name == "panic-start") {
      b.panicStart = true;
    } else if (name == "hang-start") {
      b.hangStart = true;
    } else if (name == "hang-close") {
      b.hangClose = true;
    } else if (name == "no-adapter") {
      b.noAdapter = true;
    } else if (name == "no-ipv6") {
      b.noIPv6 = true;
    } else if (name == "stdout-noise") {
      b.stdoutNoise = true;
    } else if (name == "exit-after" && ParseInt(value, n) && n < 1'000'000) {
      b.exitAfterSeconds = static_cast<int>(n);
    } else if (name == "flood" && ParseInt(value, n)) {
      b.flood = n;
    } else if (name == "huge-line" && ParseInt(value, n)) {
      b.hugeLine = n;
    } else if (name == "traffic") {
      int64_t v[4];
      std::string_view rest = value;
      for (int i = 0; i < 4; ++i) {
        // The first three numbers end at a colon and the fourth takes the rest. So 1:2:3:4 gives
        // 1, 2, 3 and 4, while 1:2:3 finds no colon at the third number and fails.
        const size_t colon = i < 3 ? rest.find(':') : rest.size();
        if (colon == std::string_view::npos || !ParseInt(rest.substr(0, colon), v[i])) return bad();
        rest = i < 3 ? rest.substr(colon + 1) : std::string_view();
      }
      b.proxyUp = v[0];
      b.proxyDown = v[1];
      b.blockUp = v[2];
      b.blockDown = v[3];
    } else {
      return bad();
    }
  }
  return b;
}

Result<Behaviour> Behaviour::FromEnvironment() {
  const char* spec = std::getenv("OSTREL_FAKE_CORE");
  // An unset variable parses as the empty list, which leaves every default in place.
  return Parse(spec ? spec : "");
}

}  // namespace ostrel::platform::proxycore
