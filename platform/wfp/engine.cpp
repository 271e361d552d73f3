/*
 * Models a packet filtering engine in memory. Sessions are opened by handle, providers, sublayers
 * and filters are added per session, and a transaction keeps additions pending until commit.
 * Evaluate runs a packet through the committed filters by sublayer and filter weight to a permit
 * or block verdict. All state lives in State and every public method takes mu_. Open, Close, the
 * transaction calls, the Add calls and GetAppIdFromFileName first go through Tick, which counts
 * calls and lets FailCall make the nth call fail with a chosen code.
 */
#include "platform/wfp/engine.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/wfp/utf16.h"

namespace ostrel::platform::wfp {

// An object together with the session that added it. Owner 0 means a non-dynamic session closed,
// so no session lists or drops the object any more.
template <class T>
struct Stored {
  T obj;
  Handle owner;
  bool pending;  // added inside a transaction that is not committed yet
};

struct SessionRec {
  SessionInfo info;
  bool inTxn = false;
};

// A failure still to come: remaining counts down on each call of that kind, and the call that
// brings it to zero fails with code.
struct Injection {
  Call call;
  int remaining;
  uint32_t code;
};

struct Engine::State {
  // Handles start at 1, so owner 0 never names a live session.
  Handle nextHandle = 1;
  uint64_t nextFilterId = 1;
  std::map<Handle, SessionRec> sessions;
  std::vector<Stored<Provider>> providers;
  std::vector<Stored<Sublayer>> sublayers;
  std::vector<Stored<Filter>> filters;
  std::vector<Injection> injections;
  std::map<Call, int> calls;
  // Owns every blob handed out by GetAppIdFromFileName, keyed by the raw pointer the caller holds,
  // until FreeMemory.
  std::map<ByteBlob*, std::unique_ptr<ByteBlob>> blobs;

  // Counts the call and fails it when an injection is due.
  Status Tick(Call call) {
    // Counting comes before the injection check, so failed calls count too. With
    // FailCall(Call::FilterAdd, 2, code) the first FilterAdd passes and leaves remaining at 1; the
    // second fails and the injection is removed.
    ++calls[call];
    for (auto it = injections.begin(); it != injections.end(); ++it) {
      if (it->call != call) continue;
      if (--it->remaining == 0) {
        const uint32_t code = it->code;
        injections.erase(it);
        return Fail(SystemErr(code));
      }
    }
    return {};
  }

  Result<SessionRec*> Session(Handle h) {
    // An unknown handle gives the invalid-handle error, which each session call returns unchanged.
    auto it = sessions.find(h);
    if (it == sessions.end()) return Fail(SystemErr(kErrorInvalidHandle));
    return &it->second;
  }

  // Committed objects, and the pending ones of the session `h`.
  template <class T>
  static bool Visible(const Stored<T>& s, Handle h) {
    return !s.pending || s.owner == h;
  }

  bool ProviderVisible(const Guid& key, Handle h) const {
    return std::any_of(providers.begin(), providers.end(),
                       [&](const auto& p) { return p.obj.providerKey == key && Visible(p, h); });
  }
  bool SublayerVisible(const Guid& key, Handle h) const {
    return std::any_of(sublayers.begin(), sublayers.end(),
                       [&](const auto& s) { return s.obj.subLayerKey == key && Visible(s, h); });
  }

  template <class T, class Pred>
  static void EraseIf(std::vector<Stored<T>>& v, Pred pred) {
    v.erase(std::remove_if(v.begin(), v.end(), pred), v.end());
  }

  // Used on abort and on close; committed objects stay.
  void DropPending(Handle h) {
    auto pred = [h](const auto& s) { return s.pending && s.owner == h; };
    EraseIf(filters, pred);
    EraseIf(sublayers, pred);
    EraseIf(providers, pred);
  }

  // Drops everything the session owns, committed or not; Close calls this only for dynamic
  // sessions.
  void DropOwned(Handle h) {
    auto pred = [h](const auto& s) { return s.owner == h; };
    EraseIf(filters, pred);
    EraseIf(sublayers, pred);
    EraseIf(providers, pred);
  }

  // Clears pending on every object the session owns; objects already committed are unchanged.
  void CommitPending(Handle h) {
    for (auto& f : filters) if (f.owner == h) f.pending = false;
    for (auto& s : sublayers) if (s.owner == h) s.pending = false;
    for (auto& p : providers) if (p.owner == h) p.pending = false;
  }
};

namespace {

Status CheckDisplayData(const DisplayData& d) {
  if (!d.name) return Fail(SystemErr(kFwpNullDisplayName));
  return {};
}

Status CheckSecurityDescriptor(const SecurityDescriptorBlob* sd) {
  if (sd && !SecurityDescriptor::FromSelfRelative(sd->data)) return Fail(SystemErr(kErrorInvalidParameter));
  return {};
}

// True when the ones of m form one run from the top bit, because then ~m is all low ones and
// adding 1 clears them. 0xFFFFFF00 gives 0xFF & 0x100 = 0 and passes; 0xFF00FF00 gives 0x00FF00FF
// & 0x00FF0100 = 0x00FF0000 and fails; 0 passes.
bool ContiguousMask(uint32_t m) { return (~m & (~m + 1)) == 0; }

// Whether a condition's value type fits its field on the layer.
Status CheckCondition(const FilterCondition& c, Layer layer) {
  const DataType t = c.conditionValue.Type();
  bool ok = false;
  switch (c.fieldKey) {
    case Field::AleAppId: ok = t == DataType::ByteBlob; break;
    case Field::AleUserId: ok = t == DataType::SecurityDescriptor; break;
    case Field::IpProtocol: ok = t == DataType::Uint8; break;
    case Field::IpLocalPort:
    case Field::IpRemotePort: ok = t == DataType::Uint16; break;
    case Field::IpLocalInterface: ok = t == DataType::Uint64; break;
    case Field::Flags: ok = t == DataType::Uint32; break;
    case Field::IpLocalAddress:
    case Field::IpRemoteAddress:
      // On IPv6 layers an address takes a 16-byte array or a prefix; on IPv4 layers it takes a
      // number or an address with a mask.
      ok = IsV6Layer(layer) ? (t == DataType::ByteArray16 || t == DataType::V6AddrMask)
                            : (t == DataType::Uint32 || t == DataType::V4AddrMask);
      break;
    default: return Fail(SystemErr(kFwpInvalidCondition));
  }
  if (!ok) return Fail(SystemErr(kFwpTypeMismatch));
  // Equal fits any type; FlagsAllSet fits only plain unsigned numbers; any other match type fails.
  switch (c.matchType) {
    case MatchType::Equal: break;
    case MatchType::FlagsAllSet:
      if (t != DataType::Uint8 && t != DataType::Uint16 && t != DataType::Uint32 && t != DataType::Uint64) {
        return Fail(SystemErr(kFwpMatchTypeMismatch));
      }
      break;
    default: return Fail(SystemErr(kFwpMatchTypeMismatch));
  }
  // Value checks come after the type checks: a V4 mask must be contiguous, a V6 prefix at most 128
  // bits, and a security descriptor must parse.
  if (const auto* m = c.conditionValue.As<V4AddrAndMask>(); m && !ContiguousMask(m->mask)) {
    return Fail(SystemErr(kFwpInvalidNetMask));
  }
  if (const auto* m = c.conditionValue.As<V6AddrAndMask>(); m && m->prefixLength > 128) {
    return Fail(SystemErr(kFwpInvalidNetMask));
  }
  if (const auto* sd = c.conditionValue.As<SecurityDescriptorBlob>()) {
    if (!SecurityDescriptor::FromSelfRelative(sd->data)) return Fail(SystemErr(kErrorInvalidParameter));
  }
  return {};
}

// The position of a filter in its sublayer: an 8-bit weight takes the top
// bits of the 64-bit range; an empty weight sorts lowest.
uint64_t EffectiveWeight(const ConditionValue& w) {
  // FilterAdd keeps an 8-bit weight at 15 or below, so the shift stays within the top four bits: 3
  // gives 0x3000000000000000.
  if (const auto* v = w.As<uint8_t>()) return uint64_t{*v} << 60;
  if (const auto* v = w.As<uint64_t>()) return *v;
  return 0;
}

uint32_t V4Number(const netaddr::Addr& a) {
  const auto b = a.As4();
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

bool MatchNumber(const FilterCondition& c, uint64_t actual) {
  uint64_t want = 0;
  if (const auto* v = c.conditionValue.As<uint8_t>()) want = *v;
  else if (const auto* v = c.conditionValue.As<uint16_t>()) want = *v;
  else if (const auto* v = c.conditionValue.As<uint32_t>()) want = *v;
  else if (const auto* v = c.conditionValue.As<uint64_t>()) want = *v;
  else return false;
  // FlagsAllSet only asks that every wanted bit is set: want 0x5 matches 0x7 but not 0x6.
  if (c.matchType == MatchType::FlagsAllSet) return (actual & want) == want;
  return actual == want;
}

bool MatchAddress(const FilterCondition& c, const netaddr::Addr& addr, bool v6Layer) {
  if (!v6Layer) {
    // On an IPv4 layer an IPv4-mapped IPv6 address is unmapped first; any other IPv6 address never
    // matches.
    const netaddr::Addr a = addr.Unmap();
    if (!a.Is4()) return false;
    const uint32_t n = V4Number(a);
    if (const auto* m = c.conditionValue.As<V4AddrAndMask>()) return (n & m->mask) == (m->addr & m->mask);
    return MatchNumber(c, n);
  }
  if (!addr.Is6()) return false;
  const auto bytes = addr.As16();
  if (const auto* v = c.conditionValue.As<ByteArray16>()) return v->byteArray16 == bytes;
  if (const auto* m = c.conditionValue.As<V6AddrAndMask>()) {
    return netaddr::Prefix(netaddr::Addr::V6(m->addr), m->prefixLength).Contains(netaddr::Addr::V6(bytes));
  }
  return false;
}

bool MatchCondition(const FilterCondition& c, const Packet& p) {
  // Protocols 1 and 58 are ICMP and ICMPv6, whose type and code are matched in place of the local
  // and remote port.
  const bool icmp = p.protocol == 1 || p.protocol == 58;
  switch (c.fieldKey) {
    case Field::IpProtocol: return MatchNumber(c, p.protocol);
    case Field::IpLocalPort: return MatchNumber(c, icmp ? p.icmpType : p.localPort);
    case Field::IpRemotePort: return MatchNumber(c, icmp ? p.icmpCode : p.remotePort);
    case Field::IpLocalInterface: return MatchNumber(c, p.interfaceLuid);
    case Field::Flags: {
      uint32_t flags = p.flags;
      // A loopback remote address adds the loopback flag to the packet's own flags before the
      // comparison.
      if (p.remoteAddress.Unmap().IsLoopback()) flags |= kConditionFlagIsLoopback;
      return MatchNumber(c, flags);
    }
    case Field::AleAppId: {
      const auto* v = c.conditionValue.As<ByteBlob>();
      return v && *v == p.appId;
    }
    case Field::AleUserId: {
      const auto* v = c.conditionValue.As<SecurityDescriptorBlob>();
      if (!v) return false;
      auto sd = SecurityDescriptor::FromSelfRelative(v->data);
      return sd && AccessCheck(*sd, p.user, kActrlMatchFilter);
    }
    case Field::IpLocalAddress: return MatchAddress(c, p.localAddress, IsV6Layer(p.layer));
    case Field::IpRemoteAddress: return MatchAddress(c, p.remoteAddress, IsV6Layer(p.layer));
  }
  return false;
}

// Conditions on one field are alternatives; different fields must all hold.
bool MatchFilter(const Filter& f, const Packet& p) {
  // Each field's entry starts false and turns true at its first hit. A filter without conditions
  // leaves the map empty, so it matches every packet.
  std::map<Field, bool> byField;
  for (const auto& c : f.filterCondition) {
    bool& hit = byField[c.fieldKey];
    hit = hit || MatchCondition(c, p);
  }
  return std::all_of(byField.begin(), byField.end(), [](const auto& kv) { return kv.second; });
}

std::string Text(const std::optional<std::u16string>& s) {
  return s ? Quote(Utf16ToUtf8(*s)) : std::string("(none)");
}

const char* ActionName(Action a) { return a == Action::Permit ? "permit" : "block"; }

}  // namespace

Engine::Engine() : s_(std::make_unique<State>()) {}
Engine::~Engine() = default;

// One engine per process, built on first use.
Engine& Engine::Process() {
  static Engine engine;
  return engine;
}

Result<Handle> Engine::Open(const SessionInfo& session, uint32_t authnService) {
  std::lock_guard lock(mu_);
  // Tick runs before any check, so an injected failure takes precedence over invalid arguments.
  if (auto st = s_->Tick(Call::Open); !st) return Fail(st.error());
  // Only the WinNT authentication constant and the dynamic session flag are accepted.
  if (authnService != kRpcCAuthnWinNT) return Fail(SystemErr(kErrorInvalidParameter));
  if (session.flags & ~kSessionFlagDynamic) return Fail(SystemErr(kFwpInvalidFlags));
  const Handle h = s_->nextHandle++;
  s_->sessions[h] = SessionRec{session, false};
  return h;
}

Status Engine::Close(Handle h) {
  std::lock_guard lock(mu_);
  if (auto st = s_->Tick(Call::Close); !st) return st;
  auto rec = s_->Session(h);
  if (!rec) return Fail(rec.error());
  // Pending additions never outlive their session, whatever its flags.
  s_->DropPending(h);
  if ((*rec)->info.flags & kSessionFlagDynamic) {
    s_->DropOwned(h);
  } else {
    // Objects of a non-dynamic session outlive it; nothing owns them any more.
    for (auto& p : s_->providers) if (p.owner == h) p.owner = 0;
    for (auto& p : s_->sublayers) if (p.owner == h) p.owner = 0;
    for (auto& p : s_->filters) if (p.owner == h) p.owner = 0;
  }
  s_->sessions.erase(h);
  return {};
}

Status Engine::TransactionBegin(Handle h, uint32_t flags) {
  std::lock_guard lock(mu_);
  if (auto st = s_->Tick(Call::TransactionBegin); !st) return st;
  auto rec = s_->Session(h);
  if (!rec) return Fail(rec.error());
  if (flags > 1) return Fail(SystemErr(kFwpInvalidFlags));  // only read-only is known
  // A session holds at most one transaction at a time.
  if ((*rec)->inTxn) return Fail(SystemErr(kFwpTxnInProgress));
  (*rec)->inTxn = true;
  return {};
}

Status Engine::TransactionCommit(Handle h) {
  std::lock_guard lock(mu_);
  if (auto st = s_->Tick(Call::TransactionCommit); !st) return st;
  auto rec = s_->Session(h);
  if (!rec) return Fail(rec.error());
  if (!(*rec)->inTxn) return Fail(SystemErr(kFwpNoTxnInProgress));
  s_->CommitPending(h);
  (*rec)->inTxn = false;
  return {};
}

Status Engine::TransactionAbort(Handle h) {
  std::lock_guard lock(mu_);
  if (auto st = s_->Tick(Call::TransactionAbort); !st) return st;
  auto rec = s_->Session(h);
  if (!rec) return Fail(rec.error());
  if (!(*rec)->inTxn) return Fail(SystemErr(kFwpNoTxnInProgress));
  s_->DropPending(h);
  (*rec)->inTxn = false;
  return {};
}

Status Engine::ProviderAdd(Handle h, const Provider& provider, const SecurityDescriptorBlob* sd) {
  std::lock_guard lock(mu_);
  if (auto st = s_->Tick(Call::ProviderAdd); !st) return st;
  auto rec = s_->Session(h);
  if (!rec) return Fail(rec.error());
  if (auto st = CheckDisplayData(provider.displayData); !st) return st;
  if (auto st = CheckSecurityDescriptor(sd); !st) return st;
  Provider p = provider;
  // A zero key is replaced by a new GUID. The duplicate check that follows covers every provider,
  // including pending ones of other sessions.
  if (p.providerKey.IsZero()) {
    auto g = NewGuid();
    if (!g) return Fail(g.error());
    p.providerKey = *g;
  }
  for (const auto& s : s_->providers) {
    if (s.obj.providerKey == p.providerKey) return Fail(SystemErr(kFwpAlreadyExists));
  }
  // The object is pending exactly when its session is inside a transaction.
  s_->providers.push_back({std::move(p), h, (*rec)->inTxn});
  return {};
}

Status Engine::SublayerAdd(Handle h, const Sublayer& sublayer, const SecurityDescriptorBlob* sd) {
  std::lock_guard lock(mu_);
  if (auto st = s_->Tick(Call::SublayerAdd); !st) return st;
  auto rec = s_->Session(h);
  if (!rec) return Fail(rec.error());
  if (auto st = CheckDisplayData(sublayer.displayData); !st) return st;
  if (auto st = CheckSecurityDescriptor(sd); !st) return st;
  // A referenced provider must be committed, or pending in this same session.
  if (sublayer.providerKey && !s_->ProviderVisible(*sublayer.providerKey, h)) {
    return Fail(SystemErr(kFwpProviderNotFound));
  }
  Sublayer l = sublayer;
  if (l.subLayerKey.IsZero()) {
    auto g = NewGuid();
    if (!g) return Fail(g.error());
    l.subLayerKey = *g;
  }
  for (const auto& s : s_->sublayers) {
    if (s.obj.subLayerKey == l.subLayerKey) return Fail(SystemErr(kFwpAlreadyExists));
  }
  s_->sublayers.push_back({std::move(l), h, (*rec)->inTxn});
  return {};
}

Result<uint64_t> Engine::FilterAdd(Handle h, const Filter& filter, const SecurityDescriptorBlob* sd) {
  std::lock_guard lock(mu_);
  if (auto st = s_->Tick(Call::FilterAdd); !st) return Fail(st.error());
  auto rec = s_->Session(h);
  if (!rec) return Fail(rec.error());
  if (auto st = CheckDisplayData(filter.displayData); !st) return Fail(st.error());
  if (auto st = CheckSecurityDescriptor(sd); !st) return Fail(st.error());
  // Layers are numbered up to AleAuthRecvAcceptV6; any larger value is unknown.
  if (static_cast<uint8_t>(filter.layerKey) > static_cast<uint8_t>(Layer::AleAuthRecvAcceptV6)) {
    return Fail(SystemErr(kFwpLayerNotFound));
  }
  if (!s_->SublayerVisible(filter.subLayerKey, h)) return Fail(SystemErr(kFwpSublayerNotFound));
  if (filter.providerKey && !s_->ProviderVisible(*filter.providerKey, h)) {
    return Fail(SystemErr(kFwpProviderNotFound));
  }
  const DataType wt = filter.weight.Type();
  // A weight may be empty, 8-bit up to 15, or 64-bit; EffectiveWeight puts them on one scale.
  if (wt != DataType::Empty && wt != DataType::Uint8 && wt != DataType::Uint64) {
    return Fail(SystemErr(kFwpInvalidWeight));
  }
  if (const auto* w = filter.weight.As<uint8_t>(); w && *w > 15) return Fail(SystemErr(kFwpInvalidWeight));
  if (filter.action != Action::Permit && filter.action != Action::Block) {
    return Fail(SystemErr(kFwpInvalidActionType));
  }
  if (filter.flags & ~uint32_t{0xFF}) return Fail(SystemErr(kFwpInvalidFlags));
  for (const auto& c : filter.filterCondition) {
    if (auto st = CheckCondition(c, filter.layerKey); !st) return Fail(st.error());
  }
  Filter f = filter;
  if (f.filterKey.IsZero()) {
    auto g = NewGuid();
    if (!g) return Fail(g.error());
    f.filterKey = *g;
  }
  for (const auto& s : s_->filters) {
    if (s.obj.filterKey == f.filterKey) return Fail(SystemErr(kFwpAlreadyExists));
  }
  // Ids are taken only after every check passes, so a failed add leaves no gap.
  f.filterId = s_->nextFilterId++;
  const uint64_t id = f.filterId;
  s_->filters.push_back({std::move(f), h, (*rec)->inTxn});
  return id;
}

Result<ByteBlob*> Engine::GetAppIdFromFileName(const std::u16string& fileName) {
  std::lock_guard lock(mu_);
  if (auto st = s_->Tick(Call::GetAppId); !st) return Fail(st.error());
  const std::string path = Utf16ToUtf8(fileName);
  if (path.empty() || path.find('\0') != std::string::npos) return Fail(SystemErr(kErrorInvalidParameter));
  char resolved[PATH_MAX];
  // A path that does not resolve fails as file not found.
  if (!realpath(path.c_str(), resolved)) return Fail(SystemErr(kErrorFileNotFound));
  auto wide = Utf8ToUtf16(resolved);
  if (!wide) return Fail(SystemErr(kErrorInvalidParameter));
  // The resolved path is stored as UTF-16 little-endian bytes with a two-byte terminator: "/a"
  // becomes 2F 00 61 00 00 00.
  auto blob = std::make_unique<ByteBlob>();
  for (char16_t c : *wide) {
    blob->data.push_back(static_cast<uint8_t>(c));
    blob->data.push_back(static_cast<uint8_t>(c >> 8));
  }
  blob->data.push_back(0);
  blob->data.push_back(0);
  // The caller gets the raw pointer while the engine keeps ownership until FreeMemory.
  ByteBlob* raw = blob.get();
  s_->blobs[raw] = std::move(blob);
  return raw;
}

void Engine::FreeMemory(ByteBlob*& p) {
  std::lock_guard lock(mu_);
  // A pointer the engine does not hold is ignored, and the caller's pointer is nulled in every
  // case.
  if (p) s_->blobs.erase(p);
  p = nullptr;
}

// Sublayers run heaviest first, with ties in order of addition. Within a sublayer, filters run by
// effective weight, and the stable sort keeps equal ones in order of addition. The first matching
// filter decides its sublayer: a block ends evaluation, while a permit is kept and lower sublayers
// still run unless it carries the clear-action-right flag. With no match anywhere the default
// Verdict is returned.
Verdict Engine::Evaluate(const Packet& packet) const {
  std::lock_guard lock(mu_);
  struct Layered {
    uint16_t weight;
    size_t order;
    std::vector<const Filter*> filters;
  };
  std::map<Guid, Layered> bySublayer;
  for (size_t i = 0; i < s_->sublayers.size(); ++i) {
    const auto& s = s_->sublayers[i];
    // Pending sublayers are left out. The index records order of addition because the map itself
    // sorts by key.
    if (!s.pending) bySublayer[s.obj.subLayerKey] = Layered{s.obj.weight, i, {}};
  }
  for (const auto& f : s_->filters) {
    if (f.pending || f.obj.layerKey != packet.layer) continue;
    auto it = bySublayer.find(f.obj.subLayerKey);
    // Filters whose sublayer is pending or absent take no part.
    if (it != bySublayer.end()) it->second.filters.push_back(&f.obj);
  }
  std::vector<Layered*> order;
  for (auto& [key, l] : bySublayer) order.push_back(&l);
  std::sort(order.begin(), order.end(), [](const Layered* a, const Layered* b) {
    return a->weight != b->weight ? a->weight > b->weight : a->order < b->order;
  });

  Verdict verdict;
  for (Layered* l : order) {
    std::stable_sort(l->filters.begin(), l->filters.end(), [](const Filter* a, const Filter* b) {
      return EffectiveWeight(a->weight) > EffectiveWeight(b->weight);
    });
    for (const Filter* f : l->filters) {
      if (!MatchFilter(*f, packet)) continue;
      const std::string name = f->displayData.name ? Utf16ToUtf8(*f->displayData.name) : "";
      if (f->action == Action::Block) return Verdict{Action::Block, f->filterId, name};
      verdict = Verdict{Action::Permit, f->filterId, name};
      if (f->flags & kFilterFlagClearActionRight) return verdict;
      break;  // a soft permit: lower sublayers may still block
    }
  }
  return verdict;
}

// Includes this session's pending objects, unlike AllObjects.
Result<SessionObjects> Engine::Objects(Handle h) const {
  std::lock_guard lock(mu_);
  if (!s_->sessions.count(h)) return Fail(SystemErr(kErrorInvalidHandle));
  SessionObjects out;
  for (const auto& p : s_->providers) if (p.owner == h) out.providers.push_back(p.obj);
  for (const auto& s : s_->sublayers) if (s.owner == h) out.sublayers.push_back(s.obj);
  for (const auto& f : s_->filters) if (f.owner == h) out.filters.push_back(f.obj);
  return out;
}

// Only committed objects, from any session, including those left with owner 0.
SessionObjects Engine::AllObjects() const {
  std::lock_guard lock(mu_);
  SessionObjects out;
  for (const auto& p : s_->providers) if (!p.pending) out.providers.push_back(p.obj);
  for (const auto& s : s_->sublayers) if (!s.pending) out.sublayers.push_back(s.obj);
  for (const auto& f : s_->filters) if (!f.pending) out.filters.push_back(f.obj);
  return out;
}

bool Engine::IsOpen(Handle h) const {
  std::lock_guard lock(mu_);
  return s_->sessions.count(h) > 0;
}

size_t Engine::OpenSessions() const {
  std::lock_guard lock(mu_);
  return s_->sessions.size();
}

// Lists the session line and then only the objects this session owns, so objects of closed
// non-dynamic sessions never appear.
Result<std::string> Engine::Dump(Handle h) const {
  std::lock_guard lock(mu_);
  auto it = s_->sessions.find(h);
  if (it == s_->sessions.end()) return Fail(SystemErr(kErrorInvalidHandle));
  const SessionRec& rec = it->second;
  std::string out = fmt::format("session {} {} {} flags 0x{:x}{}\n", h, Text(rec.info.displayData.name),
                                Text(rec.info.displayData.description), rec.info.flags,
                                rec.inTxn ? " in-transaction" : "");
  // Pending objects are marked, so a dump shows what a commit would add.
  auto mark = [](bool pending) { return pending ? " (pending)" : ""; };
  for (const auto& p : s_->providers) {
    if (p.owner != h) continue;
    out += fmt::format("provider {} {} {} flags 0x{:x}{}\n", p.obj.providerKey.String(),
                       Text(p.obj.displayData.name), Text(p.obj.displayData.description), p.obj.flags,
                       mark(p.pending));
  }
  for (const auto& s : s_->sublayers) {
    if (s.owner != h) continue;
    out += fmt::format("sublayer {} {} {} weight 0x{:04x} provider {}{}\n", s.obj.subLayerKey.String(),
                       Text(s.obj.displayData.name), Text(s.obj.displayData.description), s.obj.weight,
                       s.obj.providerKey ? s.obj.providerKey->String() : "(none)", mark(s.pending));
  }
  for (const auto& f : s_->filters) {
    if (f.owner != h) continue;
    out += fmt::format("filter {} {} layer {} weight {} action {} flags 0x{:x} sublayer {}{}\n", f.obj.filterId,
                       Text(f.obj.displayData.name), LayerName(f.obj.layerKey), f.obj.weight.String(),
                       ActionName(f.obj.action), f.obj.flags, f.obj.subLayerKey.String(), mark(f.pending));
    for (const auto& c : f.obj.filterCondition) {
      out += fmt::format("  {} {} {}\n", FieldName(c.fieldKey),
                         c.matchType == MatchType::Equal ? "equal" : "flags-all-set", c.conditionValue.String());
    }
  }
  return out;
}

void Engine::FailCall(Call call, int nth, uint32_t code) {
  std::lock_guard lock(mu_);
  // An nth below 1 would never count down to zero, so it is ignored.
  if (nth >= 1) s_->injections.push_back({call, nth, code});
}

int Engine::Calls(Call call) const {
  std::lock_guard lock(mu_);
  auto it = s_->calls.find(call);
  // A call that never ran reads 0, and the lookup adds no entry.
  return it == s_->calls.end() ? 0 : it->second;
}

int Engine::OutstandingBlobs() const {
  std::lock_guard lock(mu_);
  // Blobs handed out and not yet freed; a count above zero means some blob was not passed to
  // FreeMemory.
  return static_cast<int>(s_->blobs.size());
}

}  // namespace ostrel::platform::wfp
