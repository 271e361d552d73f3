// The counters document from the core's metrics listener: never a negative
// count, and "block"'s sum saturates instead of overflowing; where the
// document plainly holds "proxy" and "block" counters, they are what is read.
#include <strings.h>

#include <cstdint>
#include <optional>

#include "common/json.h"
#include "fuzz/check.h"
#include "service/stats/stats.h"

namespace {

using namespace ostrel;

// The counter at stats.outbound.<tag>.<name> when every key on the way is
// written exactly once and in lower case, as the core writes them; else none.
std::optional<int64_t> Plain(const json::Value& doc, std::string_view tag, std::string_view name) {
  const json::Value* v = &doc;
  for (std::string_view key : {std::string_view("stats"), std::string_view("outbound"), tag, name}) {
    if (!v->IsObject()) return std::nullopt;
    const json::Value* next = nullptr;
    for (const auto& m : v->AsObject()) {
      if (m.first == key) next = &m.second;
      else if (m.first.size() == key.size() && strncasecmp(m.first.data(), key.data(), key.size()) == 0) {
        return std::nullopt;  // a case variant also matches: not plain
      }
    }
    if (!next) return std::nullopt;
    v = next;
  }
  int64_t n = 0;
  if (!v->IsNumber() || !json::IntegerLiteral(v->NumberLiteral(), n)) return std::nullopt;
  return n;
}

int64_t NonNeg(std::optional<int64_t> n) { return n && *n > 0 ? *n : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto snap = stats::Parse(fuzz::Text(data, size));
  if (!snap) return 0;
  FUZZ_CHECK(snap->Up >= 0 && snap->Down >= 0 && snap->Blocked >= 0);
  auto doc = json::Parse(fuzz::Text(data, size));
  FUZZ_CHECK(doc.has_value());
  const auto up = Plain(*doc, "proxy", "uplink"), down = Plain(*doc, "proxy", "downlink");
  if (up) FUZZ_CHECK(snap->Up == NonNeg(up));
  if (down) FUZZ_CHECK(snap->Down == NonNeg(down));
  const auto bu = Plain(*doc, "block", "uplink"), bd = Plain(*doc, "block", "downlink");
  if (bu && bd) {
    const int64_t a = NonNeg(bu), b = NonNeg(bd);
    FUZZ_CHECK(snap->Blocked == (a > INT64_MAX - b ? INT64_MAX : a + b));
  }
  return 0;
}
