// IP addresses and prefixes as the service reads them from configurations and
// hands them to the adapter and the kill switch: IPv4 in dotted form, IPv6 with
// an optional zone, IPv4-mapped IPv6 kept as IPv6 until Unmap().
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/err.h"

namespace ostrel::netaddr {

class Addr {
 public:
  Addr() = default;  // the invalid address
  static Addr V4(std::array<uint8_t, 4> b);
  static Addr V6(std::array<uint8_t, 16> b, std::string zone = {});
  static Addr IPv4Unspecified() { return V4({0, 0, 0, 0}); }
  static Addr IPv6Unspecified() { return V6({}); }

  bool IsValid() const { return family_ != 0; }
  bool Is4() const { return family_ == 4; }
  bool Is6() const { return family_ == 6; }
  // An IPv6 address of the form ::ffff:a.b.c.d.
  bool Is4In6() const;
  // The plain IPv4 address of an IPv4-mapped one (zone dropped); else itself.
  Addr Unmap() const;
  // 32 for IPv4, 128 for IPv6, 0 for the invalid address.
  int BitLen() const { return family_ == 4 ? 32 : family_ == 6 ? 128 : 0; }
  const std::string& Zone() const { return zone_; }
  Addr WithoutZone() const;

  // 0.0.0.0 or :: (an IPv4-mapped 0.0.0.0 is neither).
  bool IsUnspecified() const;
  bool IsLoopback() const;
  bool IsMulticast() const;
  bool IsLinkLocalUnicast() const;
  // 10/8, 172.16/12, 192.168/16 and fc00::/7.
  bool IsPrivate() const;

  // The four bytes of an IPv4 address (zero for others).
  std::array<uint8_t, 4> As4() const;
  // The sixteen bytes; IPv4 addresses in their mapped form.
  std::array<uint8_t, 16> As16() const { return b_; }

  // Canonical text: dotted IPv4; IPv6 lower case with the longest run of two or
  // more zero groups written "::", mapped IPv4 as ::ffff:a.b.c.d; "%zone" last.
  // The invalid address prints as "invalid IP".
  std::string String() const;

  friend bool operator==(const Addr&, const Addr&) = default;
  friend std::strong_ordering operator<=>(const Addr& a, const Addr& b);

 private:
  std::array<uint8_t, 4> As4FromBytes() const;

  uint8_t family_ = 0;  // 0 invalid, 4, 6
  std::array<uint8_t, 16> b_{};
  std::string zone_;
};

class Prefix {
 public:
  Prefix() = default;  // the invalid prefix
  // bits outside 0..BitLen() give the invalid prefix; the zone is dropped.
  Prefix(Addr addr, int bits);

  bool IsValid() const { return bits_ >= 0; }
  const Addr& Address() const { return addr_; }
  int Bits() const { return bits_; }
  // The prefix with the host bits of its address cleared.
  Prefix Masked() const;
  bool Contains(const Addr& a) const;
  // "address/bits"; the invalid prefix prints as "invalid Prefix".
  std::string String() const;

  friend bool operator==(const Prefix&, const Prefix&) = default;

 private:
  Addr addr_;
  int bits_ = -1;
};

// Errors give the reason only ("unable to parse IP", "no '/'"...); callers add
// the input to their own message.
Result<Addr> ParseAddr(std::string_view s);
// "address/bits": no zone, bits in decimal without sign or leading zero,
// within the address family. The address is kept as written (not masked).
Result<Prefix> ParsePrefix(std::string_view s);

}  // namespace ostrel::netaddr
