// Quoting for the log: the quoted text is valid UTF-8 inside double quotes,
// holds no control character, and reads back to exactly the bytes quoted.
#include <string>

#include "common/text.h"
#include "fuzz/check.h"

namespace {

using namespace ostrel;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // the quoting writes lower-case digits only
}

// Reads a quoted text back: a byte for \xHH, the UTF-8 of the rune for \u and \U.
bool Unquote(std::string_view q, std::string& out) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return false;
  q = q.substr(1, q.size() - 2);
  for (size_t i = 0; i < q.size();) {
    if (q[i] == '"') return false;
    if (q[i] != '\\') {
      out += q[i++];
      continue;
    }
    if (++i >= q.size()) return false;
    const char e = q[i++];
    size_t digits = 0;
    switch (e) {
      case '"': out += '"'; continue;
      case '\\': out += '\\'; continue;
      case 'a': out += '\a'; continue;
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'v': out += '\v'; continue;
      case 'x': digits = 2; break;
      case 'u': digits = 4; break;
      case 'U': digits = 8; break;
      default: return false;
    }
    if (i + digits > q.size()) return false;
    uint32_t value = 0;
    for (size_t k = 0; k < digits; k++) {
      const int h = HexValue(q[i + k]);
      if (h < 0) return false;
      value = value * 16 + static_cast<uint32_t>(h);
    }
    i += digits;
    if (e == 'x') {
      out += static_cast<char>(value);
    } else {
      if (value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return false;
      AppendUtf8(out, value);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in = fuzz::Text(data, size);
  const std::string q = Quote(in);
  FUZZ_CHECK(ValidUtf8(q));
  for (unsigned char c : q) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
  std::string back;
  FUZZ_CHECK(Unquote(q, back));
  FUZZ_CHECK(back == in);
  return 0;
}
