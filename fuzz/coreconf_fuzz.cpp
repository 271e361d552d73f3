// The configuration check and, on what it accepts, the tunnel plan: the
// output is one line, a fixed point of sorted encoding, with exactly one TUN
// inbound, its MTU in range and no file reference left anywhere; the plan
// taken back out of it agrees with what the check reported.
#include <string>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "fuzz/check.h"
#include "service/coreconf/coreconf.h"
#include "service/tunnet/plan.h"

namespace {

using namespace ostrel;

bool IsFileReference(std::string_view s) {
  const std::string l = ToLowerAscii(s);
  const bool drive = l.size() >= 3 && l[0] >= 'a' && l[0] <= 'z' && l[1] == ':' && (l[2] == '\\' || l[2] == '/');
  return drive || HasPrefix(l, "\\\\") || HasPrefix(l, "//?/") || HasPrefix(l, "//./") || HasPrefix(l, "file:") ||
         HasPrefix(l, "ext:") || HasPrefix(l, "ext-") || l.find(":ext:") != std::string::npos;
}

bool NoFileReference(const json::Value& v) {
  std::vector<const json::Value*> todo{&v};
  while (!todo.empty()) {
    const json::Value* x = todo.back();
    todo.pop_back();
    if (x->IsString() && IsFileReference(x->AsString())) return false;
    if (x->IsArray()) {
      for (const auto& item : x->AsArray()) todo.push_back(&item);
    } else if (x->IsObject()) {
      for (const auto& m : x->AsObject()) todo.push_back(&m.second);
    }
  }
  return true;
}

void Check(std::string_view config, std::string_view iface) {
  auto out = coreconf::Transform(config, iface);
  if (!out) {
    FUZZ_CHECK(HasPrefix(out.error().Text(), "invalid core config: "));
    return;
  }
  const std::string& line = out->line;
  FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos);
  auto doc = json::Parse(line);
  FUZZ_CHECK(doc.has_value() && doc->IsObject());
  FUZZ_CHECK(json::Write(*doc, json::KeyOrder::Sorted) == line);
  FUZZ_CHECK(NoFileReference(*doc));

  const json::Value* inbounds = doc->Find("inbounds");
  FUZZ_CHECK(inbounds && inbounds->IsArray());
  int tun = 0;
  for (const json::Value& in : inbounds->AsArray()) {
    const json::Value* protocol = in.Find("protocol");
    if (protocol && protocol->IsString() && protocol->AsString() == "tun") tun++;
  }
  FUZZ_CHECK(tun == 1);
  FUZZ_CHECK(out->info.MTU >= 1280 && out->info.MTU <= 9000);
  FUZZ_CHECK(!out->info.DNS.empty());

  auto split = tunnet::Split(line);
  FUZZ_CHECK(split.has_value() && split->plan.has_value());
  FUZZ_CHECK(split->plan->MTU == out->info.MTU);
  FUZZ_CHECK(split->plan->DNS == out->info.DNS);
  FUZZ_CHECK(split->config.find('\n') == std::string::npos);
  FUZZ_CHECK(json::Parse(split->config).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view config = fuzz::Text(data, size);
  Check(config, "");
  Check(config, "eth0");
  return 0;
}
