/*
 * Converts security descriptors between a decoded form and the binary self-relative bytes that
 * user-id conditions carry, builds a token from the process's effective ids and groups, and checks
 * a token against an access list. Writing and reading use little-endian helpers. The Reader does
 * no bounds checks itself, so every read here is preceded by a Has call.
 */
#include "platform/wfp/security.h"

#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

namespace ostrel::platform::wfp {
namespace {

constexpr uint64_t kUnixAuthority = 22;

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The layout is revision, sub-authority count, six authority bytes most significant first, then
// each sub-authority as four little-endian bytes; the count fits a byte because IsValid caps it at
// 15.
void PutSid(std::vector<uint8_t>& out, const Sid& sid) {
  out.push_back(1);
  out.push_back(static_cast<uint8_t>(sid.subAuthorities.size()));
  for (int i = 5; i >= 0; --i) out.push_back(static_cast<uint8_t>(sid.authority >> (8 * i)));  // big-endian
  for (uint32_t s : sid.subAuthorities) PutU32(out, s);
}

// Revision and count take two bytes and the authority six, giving the fixed 8; an identifier with
// two sub-authorities is 16 bytes.
size_t SidSize(const Sid& sid) { return 8 + 4 * sid.subAuthorities.size(); }

struct Reader {
  std::span<const uint8_t> b;
  size_t pos = 0;
  bool Has(size_t n) const { return pos + n <= b.size(); }
  uint8_t U8() { return b[pos++]; }
  uint16_t U16() {
    uint16_t v = static_cast<uint16_t>(b[pos] | (b[pos + 1] << 8));
    pos += 2;
    return v;
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[pos + i]) << (8 * i);
    pos += 4;
    return v;
  }
};

Err Malformed(std::string_view what) { return Errf("malformed security descriptor: {}", what); }

Result<Sid> ReadSid(Reader& r) {
  if (!r.Has(8)) return Fail(Malformed("short identifier"));
  if (r.U8() != 1) return Fail(Malformed("identifier revision"));
  const uint8_t count = r.U8();
  // Has(8) covered revision, count and authority; after the two bytes just read, this checks that
  // the authority and every sub-authority still fit.
  if (count > 15 || !r.Has(6 + 4 * size_t{count})) return Fail(Malformed("identifier length"));
  Sid sid;
  for (int i = 0; i < 6; ++i) sid.authority = (sid.authority << 8) | r.U8();
  for (int i = 0; i < count; ++i) sid.subAuthorities.push_back(r.U32());
  return sid;
}

}  // namespace

std::string Sid::String() const {
  std::string s = authority < (uint64_t{1} << 32) ? fmt::format("S-1-{}", authority)
                                                 : fmt::format("S-1-0x{:012X}", authority);
  for (uint32_t sub : subAuthorities) s += fmt::format("-{}", sub);
  return s;
}

Sid UnixUserSid(uint32_t uid) { return Sid{kUnixAuthority, {1, uid}}; }
Sid UnixGroupSid(uint32_t gid) { return Sid{kUnixAuthority, {2, gid}}; }

Result<Token> CurrentProcessToken() {
  Token t;
  t.user = UnixUserSid(geteuid());
  const int n = getgroups(0, nullptr);
  if (n < 0) return Fail(ErrnoErr("getgroups", errno));
  std::vector<gid_t> gids(static_cast<size_t>(n));
  if (n > 0 && getgroups(n, gids.data()) < 0) return Fail(ErrnoErr("getgroups", errno));
  // The effective group need not be among the supplementary groups, so it is added at the front
  // when missing.
  if (std::find(gids.begin(), gids.end(), getegid()) == gids.end()) gids.insert(gids.begin(), getegid());
  for (gid_t g : gids) {
    t.groups.push_back({UnixGroupSid(g), kSeGroupMandatory | kSeGroupEnabledByDefault | kSeGroupEnabled});
  }
  return t;
}

Result<std::vector<uint8_t>> SecurityDescriptor::ToSelfRelative() const {
  for (const Ace& a : dacl) {
    if (!a.sid.IsValid()) return Fail(Err("invalid security identifier in access list"));
  }
  const bool present = (control & kSeDaclPresent) != 0;
  std::vector<uint8_t> out;
  out.push_back(revision);
  out.push_back(0);
  PutU16(out, static_cast<uint16_t>(control | kSeSelfRelative));
  PutU32(out, 0);  // owner
  PutU32(out, 0);  // group
  PutU32(out, 0);  // system list
  // The header is 20 bytes (two single bytes, the 16-bit control and four 32-bit offsets), so a
  // present access list starts right after it; owner, group and system list are written as absent.
  PutU32(out, present ? 20 : 0);
  // Without the present flag only the header is emitted, and any entries in dacl are left out.
  if (!present) return out;
  size_t aclSize = 8;
  // Each entry is an 8-byte head (type, flags, size, mask) plus its identifier; the two entries of
  // the round-trip test give 8 + 24 + 40 = 72, so 92 bytes in all.
  for (const Ace& a : dacl) aclSize += 8 + SidSize(a.sid);
  if (aclSize > 0xFFFF) return Fail(Err("access list too large"));
  out.push_back(2);  // access list revision
  out.push_back(0);
  PutU16(out, static_cast<uint16_t>(aclSize));
  PutU16(out, static_cast<uint16_t>(dacl.size()));
  PutU16(out, 0);
  for (const Ace& a : dacl) {
    out.push_back(static_cast<uint8_t>(a.type));
    out.push_back(a.flags);
    PutU16(out, static_cast<uint16_t>(8 + SidSize(a.sid)));
    PutU32(out, a.mask);
    PutSid(out, a.sid);
  }
  return out;
}

Result<SecurityDescriptor> SecurityDescriptor::FromSelfRelative(std::span<const uint8_t> bytes) {
  Reader r{bytes};
  if (!r.Has(20)) return Fail(Malformed("short header"));
  SecurityDescriptor sd;
  sd.revision = r.U8();
  if (sd.revision != 1) return Fail(Malformed("revision"));
  r.U8();
  const uint16_t control = r.U16();
  if (!(control & kSeSelfRelative)) return Fail(Malformed("not self-relative"));
  // The self-relative flag is stripped so control compares equal to the absolute form that was
  // encoded.
  sd.control = static_cast<uint16_t>(control & ~kSeSelfRelative);
  r.U32();
  r.U32();
  r.U32();
  const uint32_t daclOffset = r.U32();
  if (!(sd.control & kSeDaclPresent)) return sd;
  if (daclOffset == 0) {  // present but null: grants everything
    sd.control = static_cast<uint16_t>(sd.control & ~kSeDaclPresent);
    return sd;
  }
  if (daclOffset > bytes.size()) return Fail(Malformed("access list offset"));
  r.pos = daclOffset;
  if (!r.Has(8)) return Fail(Malformed("short access list"));
  r.U8();
  r.U8();
  const uint16_t aclSize = r.U16();
  const uint16_t count = r.U16();
  r.U16();
  // The declared list must fit inside the bytes; cutting the 92-byte test descriptor to 91 fails
  // here.
  if (daclOffset + size_t{aclSize} > bytes.size()) return Fail(Malformed("access list size"));
  for (int i = 0; i < count; ++i) {
    if (!r.Has(8)) return Fail(Malformed("short entry"));
    const size_t start = r.pos;
    Ace a;
    const uint8_t type = r.U8();
    if (type > 1) return Fail(Malformed("entry type"));
    a.type = static_cast<AceType>(type);
    a.flags = r.U8();
    const uint16_t size = r.U16();
    a.mask = r.U32();
    auto sid = ReadSid(r);
    if (!sid) return Fail(sid.error());
    a.sid = std::move(*sid);
    // The entry's size field must equal exactly the bytes its fields and identifier used, so
    // padded or short entries are refused.
    if (r.pos - start != size) return Fail(Malformed("entry size"));
    sd.dacl.push_back(std::move(a));
  }
  return sd;
}

bool AccessCheck(const SecurityDescriptor& sd, const Token& token, uint32_t desired) {
  if (!(sd.control & kSeDaclPresent)) return true;
  auto names = [&](const Sid& sid) {
    if (sid == token.user) return true;
    return std::any_of(token.groups.begin(), token.groups.end(), [&](const TokenGroup& g) {
      // Disabled groups never match, in allowing or denying entries.
      return (g.attributes & kSeGroupEnabled) && g.sid == sid;
    });
  };
  uint32_t granted = 0;
  for (const Ace& a : sd.dacl) {
    if (!names(a.sid)) continue;
    // Entries are walked in order, and a deny counts only for rights not yet granted by earlier
    // allows: deny group 7 then allow the user, both for right 1, refuses; the reverse order
    // grants.
    if (a.type == AceType::AccessDenied && (a.mask & desired & ~granted)) return false;
    if (a.type == AceType::AccessAllowed) granted |= a.mask;
    if ((granted & desired) == desired) return true;
  }
  // Reached when the entries ran out before every desired right was granted; an empty list
  // therefore grants only an empty request.
  return desired == 0;
}

}  // namespace ostrel::platform::wfp
