/*
 * Parses IPv4 and IPv6 text into Addr, which holds 16 bytes, a family and an IPv6 zone. An IPv4
 * address sits in the last four bytes behind the twelve kMappedPrefix bytes, so byte tests and
 * masking use one layout for both families. Addr classifies and formats itself and orders by bit
 * length, then bytes, then zone. Prefix pairs a zone-free address with a bit count; Masked clears
 * host bits and Contains compares masked forms.
 */
#include "common/netaddr.h"

#include <fmt/format.h>

#include "common/text.h"

namespace ostrel::netaddr {
namespace {

constexpr std::array<uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Dotted decimal, four fields, no leading zeros (an octal reading of "010"
// would otherwise be ambiguous).
Result<std::array<uint8_t, 4>> ParseV4(std::string_view s) {
  std::array<uint8_t, 4> out{};
  int field = 0;
  int val = 0;
  int digits = 0;
  for (size_t i = 0; i < s.size(); i++) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      // A digit after a lone 0 is refused, so "0" passes but "01" fails.
      if (digits == 1 && val == 0) return Fail("IPv4 field has octet with leading zero");
      val = val * 10 + (c - '0');
      digits++;
      // Checked after each digit, so val never exceeds 2559.
      if (val > 255) return Fail("IPv4 field has value >255");
    } else if (c == '.') {
      if (digits == 0) return Fail("IPv4 field must have at least one digit");
      if (field == 3) return Fail("IPv4 address too long");
      out[field++] = static_cast<uint8_t>(val);
      val = 0;
      digits = 0;
    } else {
      return Fail("unexpected character");
    }
  }
  if (digits == 0) return Fail("IPv4 field must have at least one digit");
  if (field != 3) return Fail("IPv4 address too short");
  out[3] = static_cast<uint8_t>(val);
  return out;
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<Addr> ParseV6(std::string_view in) {
  std::string_view s = in;
  std::string zone;
  // The zone after '%' is kept as text, and only the part before it is parsed.
  if (const size_t pct = s.find('%'); pct != std::string_view::npos) {
    zone = std::string(s.substr(pct + 1));
    s = s.substr(0, pct);
    if (zone.empty()) return Fail("zone must be a non-empty string");
  }
  std::array<uint8_t, 16> ip{};
  // -1 until "::" is seen.
  int ellipsis = -1;  // byte position of "::"
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    s.remove_prefix(2);
    if (s.empty()) return Addr::V6(ip, zone);
  }
  int i = 0;
  while (i < 16) {
    size_t off = 0;
    uint32_t acc = 0;
    while (off < s.size()) {
      const int h = HexVal(s[off]);
      if (h < 0) break;
      // A fifth digit fails, so acc holds at most 0xFFFF.
      if (off > 3) return Fail("each colon-separated field must have at most 4 hex digits");
      acc = (acc << 4) + static_cast<uint32_t>(h);
      off++;
    }
    if (off == 0) return Fail("each colon-separated field must have at least one digit");
    // Digits followed by '.' begin dotted IPv4. ParseV4 rereads s from its start, those digits
    // included, and must consume all the rest.
    if (off < s.size() && s[off] == '.') {
      // The final 32 bits written in dotted IPv4 form.
      if (ellipsis < 0 && i != 12) return Fail("embedded IPv4 address must replace the final 2 fields of the address");
      if (i + 4 > 16) return Fail("too many hex fields to fit an embedded IPv4 at the end of the address");
      auto v4 = ParseV4(s);
      if (!v4) return Fail(v4.error());
      for (int k = 0; k < 4; k++) ip[i + k] = (*v4)[k];
      s = {};
      i += 4;
      break;
    }
    ip[i] = static_cast<uint8_t>(acc >> 8);
    ip[i + 1] = static_cast<uint8_t>(acc);
    i += 2;
    s.remove_prefix(off);
    if (s.empty()) break;
    if (s[0] != ':') return Fail("unexpected character, want colon");
    if (s.size() == 1) return Fail("colon must be followed by more characters");
    s.remove_prefix(1);
    // A colon right after a colon is the "::", and its zeros go at the current byte index.
    if (s[0] == ':') {
      if (ellipsis >= 0) return Fail("multiple :: in address");
      ellipsis = i;
      s.remove_prefix(1);
      if (s.empty()) break;
    }
  }
  if (!s.empty()) return Fail("trailing garbage after address");
  if (i < 16) {
    if (ellipsis < 0) return Fail("address string too short");
    const int n = 16 - i;
    // Copies from the highest byte down, so no byte is overwritten before it has moved.
    for (int j = i - 1; j >= ellipsis; j--) ip[j + n] = ip[j];
    for (int j = ellipsis; j < ellipsis + n; j++) ip[j] = 0;
  } else if (ellipsis >= 0) {
    return Fail("the :: must expand to at least one field of zeros");
  }
  return Addr::V6(ip, zone);
}

}  // namespace

// Family 4 with the prefix bytes set. Is4In6 is still false for it, since it requires Is6().
Addr Addr::V4(std::array<uint8_t, 4> b) {
  Addr a;
  a.family_ = 4;
  for (size_t i = 0; i < 12; i++) a.b_[i] = kMappedPrefix[i];
  for (size_t i = 0; i < 4; i++) a.b_[12 + i] = b[i];
  return a;
}

Addr Addr::V6(std::array<uint8_t, 16> b, std::string zone) {
  Addr a;
  a.family_ = 6;
  a.b_ = b;
  a.zone_ = std::move(zone);
  return a;
}

bool Addr::Is4In6() const {
  if (!Is6()) return false;
  for (size_t i = 0; i < 12; i++) {
    if (b_[i] != kMappedPrefix[i]) return false;
  }
  return true;
}

Addr Addr::Unmap() const {
  if (!Is4In6()) return *this;
  return V4(As4FromBytes());
}

std::array<uint8_t, 4> Addr::As4FromBytes() const { return {b_[12], b_[13], b_[14], b_[15]}; }

Addr Addr::WithoutZone() const {
  Addr a = *this;
  a.zone_.clear();
  return a;
}

std::array<uint8_t, 4> Addr::As4() const {
  // A non-IPv4 address gives four zero bytes.
  if (!Is4()) return {};
  return As4FromBytes();
}

bool Addr::IsUnspecified() const {
  if (Is4()) return As4() == std::array<uint8_t, 4>{};
  return Is6() && b_ == std::array<uint8_t, 16>{};
}

bool Addr::IsLoopback() const {
  if (Is4()) return b_[12] == 127;
  if (!Is6()) return false;
  std::array<uint8_t, 16> one{};
  one[15] = 1;
  return b_ == one;
}

bool Addr::IsMulticast() const {
  // For IPv4, the first byte must be 224 through 239; for IPv6, the first byte must be ff.
  if (Is4()) return (b_[12] & 0xf0) == 0xe0;
  return Is6() && b_[0] == 0xff;
}

bool Addr::IsLinkLocalUnicast() const {
  if (Is4()) return b_[12] == 169 && b_[13] == 254;
  // For IPv6, the first byte must be fe and the top two bits of the next byte must be 10.
  return Is6() && b_[0] == 0xfe && (b_[1] & 0xc0) == 0x80;
}

bool Addr::IsPrivate() const {
  if (Is4()) {
    // First byte 10, or 172 with a second byte of 16 through 31, or 192.168. For IPv6, a first
    // byte of fc or fd.
    return b_[12] == 10 || (b_[12] == 172 && (b_[13] & 0xf0) == 16) || (b_[12] == 192 && b_[13] == 168);
  }
  return Is6() && (b_[0] & 0xfe) == 0xfc;
}

std::string Addr::String() const {
  if (Is4()) return fmt::format("{}.{}.{}.{}", b_[12], b_[13], b_[14], b_[15]);
  if (!Is6()) return "invalid IP";
  std::string out;
  if (Is4In6()) {
    out = "::ffff:" + Unmap().String();
  } else {
    auto group = [&](int g) { return (b_[2 * g] << 8) | b_[2 * g + 1]; };
    // Finds the longest run of at least two zero groups, and the strict > keeps the first run on a
    // tie. In 2001:db8:0:0:1:0:0:1, runs 2-3 and 5-6 tie, giving 2001:db8::1:0:0:1.
    int zs = -1, ze = -1;
    for (int g = 0; g < 8; g++) {
      int j = g;
      while (j < 8 && group(j) == 0) j++;
      if (j - g >= 2 && j - g > ze - zs) {
        zs = g;
        ze = j;
      }
    }
    for (int g = 0; g < 8; g++) {
      if (g == zs) {
        out += "::";
        g = ze - 1;
        continue;
      }
      // No colon goes before group 0 or the group right after "::", which already supplies one.
      if (g > 0 && g != ze) out += ':';
      out += fmt::format("{:x}", group(g));
    }
  }
  if (!zone_.empty()) out += "%" + zone_;
  return out;
}

std::strong_ordering operator<=>(const Addr& a, const Addr& b) {
  // Bit length decides first, so addresses of different lengths never interleave.
  if (auto c = a.BitLen() <=> b.BitLen(); c != 0) return c;
  if (auto c = a.b_ <=> b.b_; c != 0) return c;
  return a.zone_ <=> b.zone_;
}

Prefix::Prefix(Addr addr, int bits) {
  // Any bad argument leaves the Prefix default-constructed, and the zone is always dropped.
  if (!addr.IsValid() || bits < 0 || bits > addr.BitLen()) return;
  addr_ = addr.WithoutZone();
  bits_ = bits;
}

Prefix Prefix::Masked() const {
  if (!IsValid()) return {};
  auto b = addr_.As16();
  const int offset = addr_.Is4() ? 96 : 0;
  for (int bit = offset + bits_; bit < 128; bit++) {
    b[bit / 8] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
  }
  Addr a = addr_.Is4() ? Addr::V4({b[12], b[13], b[14], b[15]}) : Addr::V6(b);
  return Prefix(a, bits_);
}

bool Prefix::Contains(const Addr& a) const {
  // An address of the other length, or one with a zone, is never contained. Otherwise both sides
  // are masked at this prefix's length and compared.
  if (!IsValid() || !a.IsValid() || a.BitLen() != addr_.BitLen() || !a.Zone().empty()) return false;
  return Prefix(a, bits_).Masked().Address() == Masked().Address();
}

std::string Prefix::String() const {
  if (!IsValid()) return "invalid Prefix";
  return addr_.String() + "/" + std::to_string(bits_);
}

Result<Addr> ParseAddr(std::string_view s) {
  for (char c : s) {
    if (c == '.') {
      auto v4 = ParseV4(s);
      if (!v4) return Fail(v4.error());
      return Addr::V4(*v4);
    }
    if (c == ':') return ParseV6(s);
    if (c == '%') return Fail("missing IPv6 address");
  }
  return Fail("unable to parse IP");
}

Result<Prefix> ParsePrefix(std::string_view s) {
  // The last slash splits, so an earlier slash stays in the address part and fails there.
  const size_t slash = s.rfind('/');
  if (slash == std::string_view::npos) return Fail("no '/'");
  auto addr = ParseAddr(s.substr(0, slash));
  if (!addr) return Fail(addr.error());
  if (!addr->Zone().empty()) return Fail("IPv6 zones cannot be present in a prefix");
  const std::string_view bits = s.substr(slash + 1);
  const auto bad_bits = [&] { return Fail("bad bits after slash: " + Quote(bits)); };
  // Allows one to three digits and no leading zero except a lone 0, so /0 passes and /08 does not.
  if (bits.empty() || bits.size() > 3) return bad_bits();
  if (bits.size() > 1 && bits[0] == '0') return bad_bits();
  int n = 0;
  for (char c : bits) {
    if (c < '0' || c > '9') return bad_bits();
    n = n * 10 + (c - '0');
  }
  if (n > addr->BitLen()) return Fail("prefix length out of range");
  return Prefix(*addr, n);
}

}  // namespace ostrel::netaddr
