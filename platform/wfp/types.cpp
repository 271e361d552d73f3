/*
 * Gives the filter-engine types their text forms for logs and builds random identifiers.
 * ConditionValue's type number and its log text both follow the variant alternative it holds. The
 * security-descriptor case decodes its bytes through SecurityDescriptor to list the entries, and
 * falls back to hex when they do not parse.
 */
#include "platform/wfp/types.h"

#include <random>

#include <fmt/format.h>

#include "common/netaddr.h"
#include "platform/wfp/security.h"

namespace ostrel::platform::wfp {

std::string Guid::String() const {
  const auto& b = bytes;
  // Bytes print in their stored order, grouped four-two-two-two-six; the doubled braces give the
  // literal ones.
  return fmt::format("{{{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}}}",
                     b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                     b[14], b[15]);
}

Result<Guid> NewGuid() {
  Guid g;
  // std::random_device throws when no random source can be used, and that becomes a failed Result.
  try {
    std::random_device rd;  // the kernel's random source
    for (size_t i = 0; i < 16; i += 4) {
      const uint32_t r = rd();
      for (size_t k = 0; k < 4; ++k) g.bytes[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
  } catch (const std::exception& e) {
    return Fail(Errf("generate GUID: {}", e.what()));
  }
  // This sets the version nibble to 4 and the next line sets the top two bits of byte 8 to binary
  // 10; a byte 6 of 0xA7 becomes 0x47.
  g.bytes[6] = static_cast<uint8_t>((g.bytes[6] & 0x0F) | 0x40);
  g.bytes[8] = static_cast<uint8_t>((g.bytes[8] & 0x3F) | 0x80);
  return g;
}

const char* LayerName(Layer layer) {
  switch (layer) {
    case Layer::AleAuthConnectV4: return "ALE_AUTH_CONNECT_V4";
    case Layer::AleAuthRecvAcceptV4: return "ALE_AUTH_RECV_ACCEPT_V4";
    case Layer::AleAuthConnectV6: return "ALE_AUTH_CONNECT_V6";
    case Layer::AleAuthRecvAcceptV6: return "ALE_AUTH_RECV_ACCEPT_V6";
  }
  // Reached only for a value outside the enumerators, as after a cast.
  return "?";
}

const char* FieldName(Field field) {
  switch (field) {
    case Field::AleAppId: return "ALE_APP_ID";
    case Field::AleUserId: return "ALE_USER_ID";
    case Field::IpLocalAddress: return "IP_LOCAL_ADDRESS";
    case Field::IpRemoteAddress: return "IP_REMOTE_ADDRESS";
    case Field::IpLocalPort: return "IP_LOCAL_PORT";
    case Field::IpRemotePort: return "IP_REMOTE_PORT";
    case Field::IpProtocol: return "IP_PROTOCOL";
    case Field::IpLocalInterface: return "IP_LOCAL_INTERFACE";
    case Field::Flags: return "FLAGS";
  }
  return "?";
}

DataType ConditionValue::Type() const {
  static constexpr DataType kTypes[] = {
      DataType::Empty,      DataType::Uint8,    DataType::Uint16,
      DataType::Uint32,     DataType::Uint64,   DataType::ByteArray16,
      DataType::ByteBlob,   DataType::SecurityDescriptor, DataType::V4AddrMask,
      DataType::V6AddrMask,
  };
  // The table is indexed by the variant's index, so its order must match Storage alternative for
  // alternative; any alternative added to Storage needs an entry at the same position here.
  return kTypes[v_.index()];
}

namespace {

std::string V4Text(uint32_t a) {
  // The address is a number with the first octet in the top byte: 0x0A000001 prints as 10.0.0.1.
  return fmt::format("{}.{}.{}.{}", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
}

std::string HexBytes(const std::vector<uint8_t>& b) {
  std::string s;
  for (uint8_t c : b) s += fmt::format("{:02x}", c);
  return s;
}

}  // namespace

std::string ConditionValue::String() const {
  struct Visitor {
    std::string operator()(std::monostate) const { return "empty"; }
    std::string operator()(uint8_t v) const { return fmt::format("uint8 {}", v); }
    std::string operator()(uint16_t v) const { return fmt::format("uint16 {}", v); }
    std::string operator()(uint32_t v) const { return fmt::format("uint32 {} (0x{:08x})", v, v); }
    std::string operator()(uint64_t v) const { return fmt::format("uint64 {}", v); }
    std::string operator()(const ByteArray16& v) const {
      return "bytes16 " + netaddr::Addr::V6(v.byteArray16).String();
    }
    std::string operator()(const ByteBlob& v) const {
      // Application ids are UTF-16 paths; show them readably.
      std::string s;
      // Pairs are read little-endian; a trailing odd byte is skipped, the first zero unit ends the
      // text, and anything outside printable ASCII shows as '?'.
      for (size_t i = 0; i + 1 < v.data.size(); i += 2) {
        const uint16_t c = static_cast<uint16_t>(v.data[i] | (v.data[i + 1] << 8));
        if (c == 0) break;
        s.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
      }
      return fmt::format("blob[{}] \"{}\"", v.data.size(), s);
    }
    std::string operator()(const SecurityDescriptorBlob& v) const {
      auto sd = SecurityDescriptor::FromSelfRelative(v.data);
      // Bytes that do not decode are shown as hex, so the log still carries them.
      if (!sd) return fmt::format("sd[{}] {}", v.data.size(), HexBytes(v.data));
      std::string s = fmt::format("sd[{}]", v.data.size());
      // Also taken for a present flag with a zero list offset, because decoding clears the flag in
      // that case.
      if (!(sd->control & kSeDaclPresent)) return s + " no access list";
      for (const Ace& a : sd->dacl) {
        s += fmt::format(" {} 0x{:x} {}", a.type == AceType::AccessAllowed ? "allow" : "deny", a.mask,
                         a.sid.String());
      }
      return s;
    }
    std::string operator()(const V4AddrAndMask& v) const {
      return fmt::format("v4mask {}/{}", V4Text(v.addr), V4Text(v.mask));
    }
    std::string operator()(const V6AddrAndMask& v) const {
      return fmt::format("v6mask {}/{}", netaddr::Addr::V6(v.addr).String(), v.prefixLength);
    }
  };
  return std::visit(Visitor{}, v_);
}

}  // namespace ostrel::platform::wfp
