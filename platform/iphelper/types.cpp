/*
 * Builds errors that carry a numeric system code, and converts GUIDs and IP addresses to and from
 * text. SystemErr attaches a SystemError detail holding the code to an Err, which IsSystemErr
 * later finds by detail type. Failed Guid and IpAddr parses report the invalid-parameter code
 * through it.
 */
#include <arpa/inet.h>

#include <cctype>
#include <cstring>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/iphelper/iphelper.h"

namespace ostrel::platform::iphelper {

// Any value other than kIPv6 is named IPv4.
std::string_view FamilyName(Family f) { return f == Family::kIPv6 ? "IPv6" : "IPv4"; }

namespace {

std::string SystemText(uint32_t code) {
  switch (code) {
    case kErrorInvalidParameter:
      return "The parameter is incorrect.";
    case kErrorNotSupported:
      return "The request is not supported.";
    case kErrorNotFound:
      return "Element not found.";
    case kErrorObjectAlreadyExists:
      return "The object already exists.";
  }
  // Codes without a fixed message fall through to generic text; for example, 1234 gives "system
  // error 1234".
  return fmt::format("system error {}", code);
}

}  // namespace

Err SystemErr(uint32_t code) { return SystemErrWithText(code, SystemText(code)); }

Err SystemErrWithText(uint32_t code, std::string text) {
  return Err::WithDetail(std::move(text), std::make_shared<SystemError>(code));
}

// False both when err has no SystemError detail and when its detail holds another code.
bool IsSystemErr(const Err& err, uint32_t code) {
  const auto* d = err.As<SystemError>();
  return d && d->code == code;
}

Guid Guid::FromBytes(const std::array<uint8_t, 16>& b) {
  Guid g;
  // The first three fields are read little-endian, so bytes 01 02 03 04 give data1 0x04030201; the
  // last eight bytes go into data4 unchanged.
  g.data1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  g.data2 = uint16_t(b[4] | b[5] << 8);
  g.data3 = uint16_t(b[6] | b[7] << 8);
  std::memcpy(g.data4.data(), b.data() + 8, 8);
  return g;
}

std::string Guid::String() const {
  return fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}", data1, data2,
                     data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
}

Result<Guid> Guid::Parse(std::string_view s) {
  // {8-4-4-4-12}
  if (s.size() != 38 || s.front() != '{' || s.back() != '}') return Fail(SystemErr(kErrorInvalidParameter));
  std::string hex;
  // Walks the 36 characters between the braces: positions 9, 14, 19 and 24 must be dashes and
  // every other one a hex digit, leaving exactly 32 digits in hex.
  for (size_t i = 1; i + 1 < s.size(); i++) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash != (s[i] == '-')) return Fail(SystemErr(kErrorInvalidParameter));
    if (!dash) {
      if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return Fail(SystemErr(kErrorInvalidParameter));
      hex += s[i];
    }
  }
  // Byte k reads digit pair k, so data4 starts at digit 16, e.g. byte(8) reads hex[16..17].
  auto byte = [&](size_t k) { return uint8_t(std::stoul(hex.substr(k * 2, 2), nullptr, 16)); };
  Guid g;
  g.data1 = uint32_t(std::stoul(hex.substr(0, 8), nullptr, 16));
  g.data2 = uint16_t(std::stoul(hex.substr(8, 4), nullptr, 16));
  g.data3 = uint16_t(std::stoul(hex.substr(12, 4), nullptr, 16));
  for (size_t i = 0; i < 8; i++) g.data4[i] = byte(8 + i);
  return g;
}

Result<IpAddr> IpAddr::Parse(std::string_view s) {
  const std::string text(s);
  IpAddr a;
  // IPv4 is tried first; text that neither family accepts becomes an invalid-parameter error
  // naming the quoted input.
  if (inet_pton(AF_INET, text.c_str(), a.bytes.data()) == 1) {
    a.family = Family::kIPv4;
    return a;
  }
  if (inet_pton(AF_INET6, text.c_str(), a.bytes.data()) == 1) {
    a.family = Family::kIPv6;
    return a;
  }
  return Fail(SystemErrWithText(kErrorInvalidParameter, "invalid IP address " + Quote(text)));
}

std::string IpAddr::String() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(family == Family::kIPv6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
  return buf;
}

bool IpAddr::IsUnspecified() const {
  const size_t n = family == Family::kIPv6 ? 16 : 4;
  for (size_t i = 0; i < n; i++) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace ostrel::platform::iphelper
