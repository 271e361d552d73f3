// The service's JSON value: what decodes encodes, in both key orders; the
// encoding decodes again to an equal value and is a fixed point; every number
// literal is a token of the input, byte for byte.
#include "common/json.h"
#include "common/text.h"
#include "fuzz/check.h"

namespace {

using namespace ostrel;
using json::KeyOrder;

bool IsNumberByte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The literal occurs in the input as a whole token: not glued to more number bytes.
bool IsTokenOf(std::string_view in, std::string_view literal) {
  for (size_t at = in.find(literal); at != std::string_view::npos; at = in.find(literal, at + 1)) {
    const bool starts = at == 0 || !IsNumberByte(in[at - 1]);
    const size_t end = at + literal.size();
    const bool ends = end == in.size() || !IsNumberByte(in[end]);
    if (starts && ends) return true;
  }
  return false;
}

void CheckNumbers(std::string_view in, const json::Value& v) {
  // An explicit stack: values may nest a thousand deep.
  std::vector<const json::Value*> todo{&v};
  while (!todo.empty()) {
    const json::Value* x = todo.back();
    todo.pop_back();
    if (x->IsNumber()) {
      FUZZ_CHECK(json::ValidNumberLiteral(x->NumberLiteral()));
      FUZZ_CHECK(IsTokenOf(in, x->NumberLiteral()));
    } else if (x->IsArray()) {
      for (const auto& item : x->AsArray()) todo.push_back(&item);
    } else if (x->IsObject()) {
      for (const auto& m : x->AsObject()) todo.push_back(&m.second);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in = fuzz::Text(data, size);
  auto first = json::ParseFirst(in);
  auto v = json::Parse(in);
  FUZZ_CHECK(v.has_value() == (first.has_value() && !first->trailing));
  if (!first) return 0;
  FUZZ_CHECK(first->end <= in.size());
  FUZZ_CHECK(json::Parse(in.substr(0, first->end)).has_value());
  if (!v) return 0;
  CheckNumbers(in, *v);
  for (KeyOrder order : {KeyOrder::Sorted, KeyOrder::Insertion}) {
    auto encoded = json::Encode(*v, order);
    FUZZ_CHECK(encoded.has_value());
    FUZZ_CHECK(*encoded == json::Write(*v, order));
    FUZZ_CHECK(ValidUtf8(*encoded));
    FUZZ_CHECK(encoded->find('\n') == std::string::npos);
    auto again = json::Parse(*encoded);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(json::Write(*again, order) == *encoded);
    FUZZ_CHECK(json::Write(*again, KeyOrder::Sorted) == json::Write(*v, KeyOrder::Sorted));
    if (order == KeyOrder::Insertion) FUZZ_CHECK(*again == *v);
  }
  return 0;
}
