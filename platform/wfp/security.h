// Identities as the filter engine sees them: security identifiers, the access
// list of a security descriptor (binary self-relative form, which is what a
// user-id condition carries), and the token of a process.
//
// On this OS a user or group id maps to the identifiers S-1-22-1-<uid> and
// S-1-22-2-<gid> (the usual Unix mapping); a token holds the effective user and
// the process's groups.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/err.h"

namespace ostrel::platform::wfp {

struct Sid {
  uint64_t authority = 0;  // 48-bit identifier authority
  std::vector<uint32_t> subAuthorities;

  // Revision 1, at most 15 sub-authorities.
  bool IsValid() const { return authority < (uint64_t{1} << 48) && subAuthorities.size() <= 15; }
  // "S-1-5-80-..."
  std::string String() const;
  friend bool operator==(const Sid&, const Sid&) = default;
};

inline constexpr uint64_t kNtAuthority = 5;
Sid UnixUserSid(uint32_t uid);
Sid UnixGroupSid(uint32_t gid);

// Token group attributes.
inline constexpr uint32_t kSeGroupMandatory = 0x1;
inline constexpr uint32_t kSeGroupEnabledByDefault = 0x2;
inline constexpr uint32_t kSeGroupEnabled = 0x4;
inline constexpr uint32_t kSeGroupOwner = 0x8;

struct TokenGroup {
  Sid sid;
  uint32_t attributes = 0;
};

// Who a process runs as: its user and its groups.
struct Token {
  Sid user;
  std::vector<TokenGroup> groups;
};

// The running process's token: effective uid and the supplementary and
// effective groups, all enabled.
Result<Token> CurrentProcessToken();

enum class AceType : uint8_t { AccessAllowed = 0, AccessDenied = 1 };

struct Ace {
  AceType type = AceType::AccessAllowed;
  uint8_t flags = 0;  // inheritance
  uint32_t mask = 0;
  Sid sid;
  friend bool operator==(const Ace&, const Ace&) = default;
};

inline constexpr uint16_t kSeDaclPresent = 0x0004;
inline constexpr uint16_t kSeDaclDefaulted = 0x0008;
inline constexpr uint16_t kSeSelfRelative = 0x8000;

// A security descriptor in absolute form: owner and group are not modelled, the
// discretionary access list is.
struct SecurityDescriptor {
  uint8_t revision = 1;
  uint16_t control = 0;
  std::vector<Ace> dacl;

  // The binary self-relative form (header, then the access list).
  Result<std::vector<uint8_t>> ToSelfRelative() const;
  static Result<SecurityDescriptor> FromSelfRelative(std::span<const uint8_t> bytes);
};

// Whether `token` is granted every right in `desired`: a denying entry that
// names the user or an enabled group refuses, allowing entries add up. A
// descriptor without an access list grants everything; an empty list nothing.
bool AccessCheck(const SecurityDescriptor& sd, const Token& token, uint32_t desired);

}  // namespace ostrel::platform::wfp
