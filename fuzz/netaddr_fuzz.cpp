// Address and prefix parsing: what parses prints in a form that parses back to
// the same value and prints the same again; a prefix's bits fit its family and
// its masked form contains its own address.
#include "common/netaddr.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostrel;
  const std::string_view in = fuzz::Text(data, size);
  if (auto a = netaddr::ParseAddr(in)) {
    FUZZ_CHECK(a->IsValid());
    const std::string s = a->String();
    auto again = netaddr::ParseAddr(s);
    FUZZ_CHECK(again.has_value() && *again == *a && again->String() == s);
    FUZZ_CHECK(a->Unmap().IsValid());
    FUZZ_CHECK(netaddr::Prefix(a->WithoutZone(), a->BitLen()).Contains(a->WithoutZone()));
  }
  if (auto p = netaddr::ParsePrefix(in)) {
    FUZZ_CHECK(p->IsValid() && p->Address().Zone().empty());
    FUZZ_CHECK(p->Bits() >= 0 && p->Bits() <= p->Address().BitLen());
    const std::string s = p->String();
    auto again = netaddr::ParsePrefix(s);
    FUZZ_CHECK(again.has_value() && *again == *p && again->String() == s);
    const netaddr::Prefix masked = p->Masked();
    FUZZ_CHECK(masked.Contains(p->Address()) && masked.Masked() == masked);
  }
  return 0;
}
