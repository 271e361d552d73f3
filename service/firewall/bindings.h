// The firewall package's thin layer over the filter engine: the session, the
// transaction around a whole rule set, error wrapping, and the values that
// filters carry (display data, the application id and identity of the running
// service, address masks).
#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <string_view>

#include "common/err.h"
#include "common/netaddr.h"
#include "platform/wfp/engine.h"

namespace ostrel::firewall {

namespace wfp = platform::wfp;

// The engine's structures under the names the rules use.
using wtFwpmDisplayData0 = wfp::DisplayData;
using wtFwpConditionValue0 = wfp::ConditionValue;
using wtFwpmFilterCondition0 = wfp::FilterCondition;
using wtFwpV4AddrAndMask = wfp::V4AddrAndMask;
using wtFwpV6AddrAndMask = wfp::V6AddrAndMask;
using wtFwpByteArray16 = wfp::ByteArray16;

// One wrapper per engine call; each returns the engine's error as it is.
Status fwpmEngineOpen0(wfp::Engine& e, const wfp::SessionInfo& session, uint32_t authnService,
                       uintptr_t* handle);
Status fwpmEngineClose0(wfp::Engine& e, uintptr_t handle);
Status fwpmTransactionBegin0(wfp::Engine& e, uintptr_t handle);
Status fwpmTransactionCommit0(wfp::Engine& e, uintptr_t handle);
Status fwpmTransactionAbort0(wfp::Engine& e, uintptr_t handle);
Status fwpmProviderAdd0(wfp::Engine& e, uintptr_t handle, const wfp::Provider& provider);
Status fwpmSubLayerAdd0(wfp::Engine& e, uintptr_t handle, const wfp::Sublayer& sublayer);
Status fwpmFilterAdd0(wfp::Engine& e, uintptr_t handle, const wfp::Filter& filter, uint64_t* id);
Status fwpmGetAppIdFromFileName0(wfp::Engine& e, const std::u16string& fileName, wfp::ByteBlob** appId);
void fwpmFreeMemory0(wfp::Engine& e, wfp::ByteBlob** p);

// Opens a dynamic session named "Ostrel": everything added through it goes
// when it closes.
Result<uintptr_t> createWfpSession(wfp::Engine& e);

// Runs `fn` in one transaction: commits when it succeeds, aborts when it or the
// commit fails. Errors come back wrapped.
Status runTransaction(wfp::Engine& e, uintptr_t handle, const std::function<Status(uintptr_t)>& fn);

// Wraps a bare engine error code as "Firewall error at <file>:<line>: <text>"
// (the caller's position), keeping the code. Anything else, including an
// already wrapped error, comes back unchanged.
Err wrapErr(const Err& err, std::source_location where = std::source_location::current());

// Display data from UTF-8 texts; a text holding NUL fails.
Result<wtFwpmDisplayData0> createWtFwpmDisplayData0(std::string_view name, std::string_view description);

// The application id of the running executable; release it with
// fwpmFreeMemory0.
Result<wfp::ByteBlob*> getCurrentProcessAppID(wfp::Engine& e);

// A self-relative security descriptor that lets the service's identity match
// filters: its own per-service group when the token carries one, else the
// token's user.
Result<wfp::SecurityDescriptorBlob> getCurrentProcessSecurityDescriptor();
Result<wfp::SecurityDescriptorBlob> securityDescriptorForToken(const wfp::Token& token);

// The prefix masked to its network, as address-and-mask values.
wtFwpV4AddrAndMask v4Mask(const netaddr::Prefix& prefix);
wtFwpV6AddrAndMask v6Mask(const netaddr::Prefix& prefix);

}  // namespace ostrel::firewall
