/*
 * Wraps the filter-engine calls the rules need, each returning the engine's status unchanged, and
 * builds the values that filters carry. createWfpSession opens the handle that runTransaction and
 * every add call then take; runTransaction brackets a caller's whole set of adds so they commit or
 * vanish together. wrapErr gives bare engine codes a location, and the remaining helpers turn
 * UTF-8 text, the running executable, the process token and address prefixes into engine
 * structures.
 */
#include "service/firewall/bindings.h"

#include <unistd.h>

#include <limits.h>

#include <fmt/format.h>

#include "platform/wfp/utf16.h"

namespace ostrel::firewall {

// The handle is written only on success; on failure the caller's variable keeps whatever it held.
Status fwpmEngineOpen0(wfp::Engine& e, const wfp::SessionInfo& session, uint32_t authnService,
                       uintptr_t* handle) {
  auto h = e.Open(session, authnService);
  if (!h) return Fail(h.error());
  *handle = *h;
  return {};
}

Status fwpmEngineClose0(wfp::Engine& e, uintptr_t handle) { return e.Close(handle); }
Status fwpmTransactionBegin0(wfp::Engine& e, uintptr_t handle) { return e.TransactionBegin(handle, 0); }
Status fwpmTransactionCommit0(wfp::Engine& e, uintptr_t handle) { return e.TransactionCommit(handle); }
Status fwpmTransactionAbort0(wfp::Engine& e, uintptr_t handle) { return e.TransactionAbort(handle); }

Status fwpmProviderAdd0(wfp::Engine& e, uintptr_t handle, const wfp::Provider& provider) {
  return e.ProviderAdd(handle, provider, nullptr);
}

Status fwpmSubLayerAdd0(wfp::Engine& e, uintptr_t handle, const wfp::Sublayer& sublayer) {
  return e.SublayerAdd(handle, sublayer, nullptr);
}

Status fwpmFilterAdd0(wfp::Engine& e, uintptr_t handle, const wfp::Filter& filter, uint64_t* id) {
  auto r = e.FilterAdd(handle, filter, nullptr);
  if (!r) return Fail(r.error());
  *id = *r;
  return {};
}

Status fwpmGetAppIdFromFileName0(wfp::Engine& e, const std::u16string& fileName, wfp::ByteBlob** appId) {
  auto r = e.GetAppIdFromFileName(fileName);
  if (!r) return Fail(r.error());
  *appId = *r;
  return {};
}

void fwpmFreeMemory0(wfp::Engine& e, wfp::ByteBlob** p) { e.FreeMemory(*p); }

// kInfinite makes a transaction begin wait for another one instead of timing out.
Result<uintptr_t> createWfpSession(wfp::Engine& e) {
  auto dd = createWtFwpmDisplayData0("Ostrel", "Ostrel dynamic session");
  if (!dd) return Fail(dd.error());
  wfp::SessionInfo session;
  session.displayData = std::move(*dd);
  session.flags = wfp::kSessionFlagDynamic;
  session.txnWaitTimeoutInMSec = wfp::kInfinite;
  uintptr_t handle = 0;
  // wrapErr is called here, so the wrapped text points into this file rather than at the caller.
  if (auto st = fwpmEngineOpen0(e, session, wfp::kRpcCAuthnWinNT, &handle); !st) return Fail(wrapErr(st.error()));
  return handle;
}

// Each failing step aborts at most once, and a failed begin never runs fn.
Status runTransaction(wfp::Engine& e, uintptr_t handle, const std::function<Status(uintptr_t)>& fn) {
  if (auto st = fwpmTransactionBegin0(e, handle); !st) return Fail(wrapErr(st.error()));
  if (auto st = fn(handle); !st) {
    (void)fwpmTransactionAbort0(e, handle);
    return Fail(wrapErr(st.error()));
  }
  if (auto st = fwpmTransactionCommit0(e, handle); !st) {
    (void)fwpmTransactionAbort0(e, handle);
    return Fail(wrapErr(st.error()));
  }
  return {};
}

Err wrapErr(const Err& err, std::source_location where) {
  if (!wfp::IsBareSystemError(err)) return err;
  const std::string_view file = where.file_name() ? where.file_name() : "";
  if (file.empty() || where.line() == 0) return Wrap(err, "Firewall error at unknown location");
  const size_t slash = file.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? file : file.substr(slash + 1);
  return Wrap(err, fmt::format("Firewall error at {}:{}", base, where.line()));
}

Result<wtFwpmDisplayData0> createWtFwpmDisplayData0(std::string_view name, std::string_view description) {
  if (name.find('\0') != std::string_view::npos || description.find('\0') != std::string_view::npos) {
    return Fail(Err("display data: text contains a NUL character"));
  }
  auto n = wfp::Utf8ToUtf16(name);
  if (!n) return Fail(Wrap(n.error(), "display data"));
  auto d = wfp::Utf8ToUtf16(description);
  if (!d) return Fail(Wrap(d.error(), "display data"));
  return wtFwpmDisplayData0{std::move(*n), std::move(*d)};
}

Result<wfp::ByteBlob*> getCurrentProcessAppID(wfp::Engine& e) {
  char path[PATH_MAX];
  // readlink writes no NUL terminator. A result filling the whole buffer may be truncated, so it
  // is rejected as ENAMETOOLONG.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n < 0 || n >= static_cast<ssize_t>(sizeof path)) {
    return Fail(ErrnoErr("executable path", n < 0 ? errno : ENAMETOOLONG));
  }
  auto wide = wfp::Utf8ToUtf16(std::string_view(path, static_cast<size_t>(n)));
  if (!wide) return Fail(Wrap(wide.error(), "executable path"));
  wfp::ByteBlob* appId = nullptr;
  if (auto st = fwpmGetAppIdFromFileName0(e, *wide, &appId); !st) return Fail(wrapErr(st.error()));
  return appId;
}

namespace {

// The per-service identity the service manager adds to a service's token:
// enabled, enabled by default and owner, under the NT authority with the
// service sub-authority 80 and the five parts of the name's hash.
bool IsServiceSid(const wfp::TokenGroup& g) {
  constexpr uint32_t kWanted = wfp::kSeGroupEnabled | wfp::kSeGroupEnabledByDefault | wfp::kSeGroupOwner;
  return g.attributes == kWanted && g.sid.IsValid() && g.sid.authority == wfp::kNtAuthority &&
         g.sid.subAuthorities.size() >= 6 && g.sid.subAuthorities[0] == 80;
}

}  // namespace

Result<wfp::SecurityDescriptorBlob> securityDescriptorForToken(const wfp::Token& token) {
  const wfp::Sid* trustee = &token.user;
  // The first group that matches wins; with no match the token's user stays the trustee.
  for (const auto& g : token.groups) {
    if (IsServiceSid(g)) {
      trustee = &g.sid;
      break;
    }
  }
  if (!trustee->IsValid()) return Fail(Err("security descriptor: invalid identity"));
  wfp::SecurityDescriptor sd;
  sd.revision = 1;
  sd.control = wfp::kSeDaclPresent;
  // The DACL's single entry grants only match-filter access, so no other identity is allowed.
  sd.dacl.push_back(wfp::Ace{wfp::AceType::AccessAllowed, 0, wfp::kActrlMatchFilter, *trustee});
  auto bytes = sd.ToSelfRelative();
  if (!bytes) return Fail(Wrap(bytes.error(), "security descriptor"));
  return wfp::SecurityDescriptorBlob{std::move(*bytes)};
}

Result<wfp::SecurityDescriptorBlob> getCurrentProcessSecurityDescriptor() {
  auto token = wfp::CurrentProcessToken();
  if (!token) return Fail(Wrap(token.error(), "process token"));
  return securityDescriptorForToken(*token);
}

wtFwpV4AddrAndMask v4Mask(const netaddr::Prefix& prefix) {
  const netaddr::Prefix p = prefix.Masked();
  const auto b = p.Address().Unmap().As4();
  const uint32_t addr = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  const int bits = p.Bits();
  // Both ends are special-cased because shifting a 32-bit value by 32 is undefined. For /12 the
  // mask is ~0 << 20 = 0xFFF00000.
  const uint32_t mask = bits <= 0 ? 0 : bits >= 32 ? 0xFFFFFFFFu : ~uint32_t{0} << (32 - bits);
  return {addr, mask};
}

wtFwpV6AddrAndMask v6Mask(const netaddr::Prefix& prefix) {
  const netaddr::Prefix p = prefix.Masked();
  // A negative length is clamped to 0 so it cannot wrap in the uint8_t.
  return {p.Address().As16(), static_cast<uint8_t>(p.Bits() < 0 ? 0 : p.Bits())};
}

}  // namespace ostrel::firewall
