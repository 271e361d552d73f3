// An in-process filter engine: sessions (dynamic ones take their objects with
// them when they close), transactions, providers, sublayers and filters, an
// evaluator that arbitrates a described packet the way the platform does, a
// text dump of a session for logs, and failure injection for tests.
//
// Arbitration: sublayers are visited from the highest weight down; within one,
// the matching filter of highest weight decides (among equal weights the one
// added first). A block is final. A permit is final when its filter clears the
// action right; otherwise a lower sublayer may still block. Nothing matching
// permits.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/err.h"
#include "common/netaddr.h"
#include "platform/wfp/errors.h"
#include "platform/wfp/security.h"
#include "platform/wfp/types.h"

namespace ostrel::platform::wfp {

using Handle = uintptr_t;

// A packet (or connection attempt) as the engine classifies it.
struct Packet {
  Layer layer = Layer::AleAuthConnectV4;
  uint8_t protocol = 0;  // 1 ICMP, 6 TCP, 17 UDP, 58 ICMPv6
  netaddr::Addr localAddress;
  netaddr::Addr remoteAddress;
  uint16_t localPort = 0;
  uint16_t remotePort = 0;
  // For ICMP and ICMPv6 these take the place of the ports.
  uint16_t icmpType = 0;
  uint16_t icmpCode = 0;
  uint64_t interfaceLuid = 0;
  ByteBlob appId;  // as GetAppIdFromFileName gives it
  Token user;
  // Condition flags; the loopback flag is also set for a loopback remote address.
  uint32_t flags = 0;
};

struct Verdict {
  Action action = Action::Permit;
  uint64_t filterId = 0;  // 0: no filter matched
  std::string filterName;
};

// The calls that can be made to fail.
enum class Call : uint8_t {
  Open,
  Close,
  TransactionBegin,
  TransactionCommit,
  TransactionAbort,
  ProviderAdd,
  SublayerAdd,
  FilterAdd,
  GetAppId,
};

// What a session holds: committed objects and those of its open transaction.
struct SessionObjects {
  std::vector<Provider> providers;
  std::vector<Sublayer> sublayers;
  std::vector<Filter> filters;  // in the order they were added
};

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The process-wide engine.
  static Engine& Process();

  // The platform's calls.
  Result<Handle> Open(const SessionInfo& session, uint32_t authnService);
  Status Close(Handle h);
  Status TransactionBegin(Handle h, uint32_t flags);
  Status TransactionCommit(Handle h);
  Status TransactionAbort(Handle h);
  Status ProviderAdd(Handle h, const Provider& provider, const SecurityDescriptorBlob* sd);
  Status SublayerAdd(Handle h, const Sublayer& sublayer, const SecurityDescriptorBlob* sd);
  Result<uint64_t> FilterAdd(Handle h, const Filter& filter, const SecurityDescriptorBlob* sd);
  // The identifier of an executable file: its canonical path in UTF-16 with a
  // terminating NUL. The blob belongs to the caller until FreeMemory.
  Result<ByteBlob*> GetAppIdFromFileName(const std::u16string& fileName);
  void FreeMemory(ByteBlob*& p);

  // Decides a packet against every committed filter.
  Verdict Evaluate(const Packet& packet) const;

  // The objects of an open session (committed and pending), and all committed
  // objects of every session.
  Result<SessionObjects> Objects(Handle h) const;
  SessionObjects AllObjects() const;
  bool IsOpen(Handle h) const;
  size_t OpenSessions() const;

  // The session and its objects as text, one object a line.
  Result<std::string> Dump(Handle h) const;

  // Failure injection: the nth call of `call` from now (1 = the next one)
  // fails with `code`, once.
  void FailCall(Call call, int nth, uint32_t code);
  // How many times `call` was made (including failed ones).
  int Calls(Call call) const;
  // Application-id blobs handed out and not freed.
  int OutstandingBlobs() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
  mutable std::mutex mu_;
};

}  // namespace ostrel::platform::wfp
