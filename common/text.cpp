/*
 * Implements the text helpers around one UTF-8 decoder, DecodeRune, which rejects overlong forms,
 * surrogates and values past U+10FFFF. Quote, Utf8SeqLen, ValidUtf8 and TrimSpace all decode
 * through it. Quote escapes rune by rune. FormatDuration splits nanoseconds into units and formats
 * fractions through FracString. The ASCII helpers work byte by byte without decoding.
 */
#include "common/text.h"

#include <cstdint>

#include <fmt/format.h>

namespace ostrel {
namespace {

// Decodes the rune at s[i]; returns its length (0 for an invalid sequence).
size_t DecodeRune(std::string_view s, size_t i, uint32_t& rune) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) {
    rune = c;
    return 1;
  }
  size_t n;
  uint32_t min;
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms; lead bytes
  // from 0xF5 up would go past U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, rune = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, rune = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, rune = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of s counts as invalid, so nothing past the end is read.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; k++) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    rune = (rune << 6) | (b(i + k) & 0x3F);
  }
  // min rejects overlong forms: E0 80 80 decodes to 0, which is under 0x800, so it returns 0.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return n;
}

// Invisible and formatting characters are escaped, so a quoted name can never
// hide a reversal or a gap from the reader of a log or a message.
bool IsPrintRune(uint32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r <= 0xA0) return false;
  if (r == 0xAD || r == 0x061C || r == 0x180E || r == 0xFEFF) return false;
  if (r >= 0x2000 && r <= 0x200F) return false;  // wide spaces, zero-width marks
  if (r >= 0x2028 && r <= 0x202F) return false;  // separators, embeddings, overrides
  if (r >= 0x205F && r <= 0x206F) return false;  // invisible operators, isolates
  if (r == 0x1680 || r == 0x3000) return false;
  if (r >= 0xD800 && r <= 0xF8FF) return false;  // surrogates, private use
  if (r >= 0xFFF0 && r <= 0xFFFB) return false;  // specials (U+FFFD stays visible)
  if (r == 0xFFFE || r == 0xFFFF) return false;
  if (r >= 0x1D173 && r <= 0x1D17A) return false;
  if (r >= 0xE0000 && r <= 0xE0FFF) return false;  // tags
  if (r >= 0xF0000) return false;                  // private use planes
  return true;
}

// Covers the space and tab through carriage return (\t \n \v \f \r).
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Unicode white space beyond ASCII (NEL, no-break and wide spaces).
bool IsSpaceRune(uint32_t r) {
  return r == 0x85 || r == 0xA0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 ||
         r == 0x2029 || r == 0x202F || r == 0x205F || r == 0x3000;
}

// Go's fractional formatting: v holds `prec` decimal digits of fraction.
std::string FracString(uint64_t v, int prec) {
  std::string frac;
  bool print = false;
  // Example: v=1500000 with prec=6 peels the digits 0,0,0,0,0,5 and drops trailing zeros until the
  // 5. That gives frac "5" and integer part 1, so the result is "1.5".
  for (int i = 0; i < prec; i++) {
    const int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) frac.insert(frac.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  std::string out = std::to_string(v);
  if (!frac.empty()) out += "." + frac;
  return out;
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    uint32_t r = 0;
    const size_t n = DecodeRune(s, i, r);
    if (n == 0) {
      // Each byte of an invalid sequence is escaped on its own, and decoding resumes at the next
      // byte.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      i++;
      continue;
    }
    i += n;
    switch (r) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (IsPrintRune(r)) {
      out.append(s.substr(i - n, n));
    } else if (r < 0x20 || r == 0x7F) {
      out += fmt::format("\\x{:02x}", r);
    } else if (r < 0x10000) {
      out += fmt::format("\\u{:04x}", r);
    } else {
      out += fmt::format("\\U{:08x}", r);
    }
  }
  out += '"';
  return out;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  const int64_t ns = d.count();
  if (ns == 0) return "0s";
  const bool neg = ns < 0;
  // Negating as -(ns+1)+1 avoids overflow when ns is INT64_MIN, whose magnitude does not fit in
  // int64_t.
  uint64_t u = neg ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  std::string out;
  if (u < 1'000'000'000ULL) {
    if (u < 1'000ULL) {
      out = std::to_string(u) + "ns";
    } else if (u < 1'000'000ULL) {
      out = FracString(u, 3) + "µs";
    } else {
      out = FracString(u, 6) + "ms";
    }
  } else {
    // Example: 125.5 s is 125500000000 ns. total_min is 2 and secs_ns is 5500000000, so the
    // seconds part is "5.5s" and the result is "2m5.5s". Hours appear only from 60 minutes.
    const uint64_t secs_ns = u % 60'000'000'000ULL;
    const uint64_t total_min = u / 60'000'000'000ULL;
    out = FracString(secs_ns, 9) + "s";
    if (total_min > 0) {
      out = std::to_string(total_min % 60) + "m" + out;
      if (total_min >= 60) out = std::to_string(total_min / 60) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

size_t Utf8SeqLen(std::string_view s, size_t i) {
  uint32_t r;
  return DecodeRune(s, i, r);
}

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = Utf8SeqLen(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Example: U+00E9 is under 0x800, so it becomes the two bytes C3 A9.
void AppendUtf8(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    uint32_t r = 0;
    const size_t n = DecodeRune(s, 0, r);
    // ASCII spaces are tested on the raw byte. Multi-byte runes count only when they decode to a
    // Unicode space.
    if (IsSpace(s.front())) {
      s.remove_prefix(1);
    } else if (n > 1 && IsSpaceRune(r)) {
      s.remove_prefix(n);
    } else {
      break;
    }
  }
  while (!s.empty()) {
    if (IsSpace(s.back())) {
      s.remove_suffix(1);
      continue;
    }
    // The last character starts at most four bytes from the end.
    bool trimmed = false;
    // Tries the last 2, 3 and 4 bytes as one rune. The decode must take exactly n bytes, so the
    // rune must end at the very end of s.
    for (size_t n = 2; n <= 4 && n <= s.size(); n++) {
      uint32_t r = 0;
      if (DecodeRune(s, s.size() - n, r) == n && IsSpaceRune(r)) {
        s.remove_suffix(n);
        trimmed = true;
        break;
      }
    }
    if (!trimmed) break;
  }
  return s;
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  // Only A–Z are folded, so any other byte, including non-ASCII, must match exactly.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// substr clamps to the length of s, so a prefix longer than s simply compares unequal.
bool HasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool HasSuffix(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

}  // namespace ostrel
