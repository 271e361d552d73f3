// The service's only door for the user interface: one request line per
// connection, the client check, dispatch under the method's time limit (or
// the update route), one response line.
//
// One thread (the connection loop) accepts connections and does all their
// reading and writing without blocking on any one of them; with no
// connection open it waits in accept itself. It serves small requests that only
// read the engine's state (`status` and the like) itself; larger lines go to
// a small fixed pool of workers, and requests that may wait on the engine's
// operations (a connect, a stop, an update) to a pool of their own, so a
// long one never delays a `status` on another connection. The bytes held for unread
// requests are bounded across all connections, large buffers go back to the
// system once a flood is over, and all freed memory once the server is idle
// after a stretch of work. A flood of refused clients writes a few log
// lines, not one each.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/context.h"
#include "common/json.h"
#include "platform/pipe/pipe.h"
#include "service/host/refusal_log.h"
#include "service/host/worker_pool.h"
#include "service/logging/logger.h"
#include "service/protocol/handlers.h"
#include "service/protocol/protocol.h"

namespace ostrel::host {

struct PipeServerOptions {
  std::string path;     // the socket
  std::string exeDir;   // the installation folder; clients must run from inside it
  std::string registryPath;  // the machine key holding AllowAnyClient
  std::chrono::milliseconds readLimit{10'000};
  std::chrono::milliseconds writeLimit{10'000};
  std::chrono::milliseconds closeLimit{5'000};
  // Connections served at once. A UI makes one or two. A connection holds
  // its place from accepting until its answer is written (not while the
  // client takes it). One user other than root holds at most a quarter of
  // the places, so no local user can shut the others out: that user's
  // further connections are accepted but wait, unread, until one of its
  // places frees (at most maxQueued of them; beyond that one is closed at
  // once). Over the total, connections wait in the listener's backlog (the
  // kernel's, not this process's memory) until a place frees, so a burst of
  // clients is answered rather than turned away. Waiting counts against a
  // connection's read limit.
  int maxConnections = 64;
  // Connections waiting for a place of their user, across all users; one
  // user other than root holds at most a quarter of these too. Each holds a
  // socket and no buffer.
  int maxQueued = 1024;
  // Bytes held for requests, across all connections. Each connection may
  // always hold its first 64 KiB, so small requests are read whatever the
  // others send; to read on, it takes room for a request of the largest size
  // (4 MiB) out of this budget, or waits until some is free. So every large
  // request that gets room can finish, and one user other than root holds at
  // most a quarter of the room.
  size_t readBudget = 40u << 20;
  int quickWorkers = 4;
  int waitingWorkers = 8;
  // Refusals of one user for one reason within this period after the first
  // are counted and written as one line (RefusalLog).
  std::chrono::milliseconds refusalPeriod{10'000};
  // After some work, once the server has been idle this long, the memory
  // its threads freed goes back to the system.
  std::chrono::milliseconds trimAfterIdle{1'000};
  // Gives free memory back; malloc_trim(0) when empty (tests count calls).
  std::function<void()> trimMemory;
};

class PipeServer {
 public:
  // Listens on the pipe; the error is the listener's.
  static Result<std::unique_ptr<PipeServer>> newPipeServer(protocol::Dispatcher& eng, protocol::UpdateRoute* upd, logging::Logger* log,
                                                           PipeServerOptions options);
  // Waits for every connection to end, however long that takes.
  ~PipeServer();

  // Accepts until the listener is closed or `run` ends. Connections already
  // accepted are served on after it returns.
  void serve(const Context& run);
  // Stops listening and waits for open connections, at most closeLimit.
  void close();

  // `peer`: the connection's credentials as the kernel took them at connect.
  std::pair<bool, std::string> clientAllowed(platform::pipe::Conn& conn,
                                             const Result<platform::pipe::PeerCredentials>& peer);
  bool allowAnyClient();

  // The most places one user other than root may hold.
  int maxPerUser() const { return std::max(1, opt_.maxConnections / 4); }
  // The most connections one user other than root may have waiting for them.
  int maxQueuedPerUser() const { return std::max(1, opt_.maxQueued / 4); }

  struct Session;  // one connection (pipe_session.h)

 private:
  PipeServer(protocol::Dispatcher& eng, protocol::UpdateRoute* upd, logging::Logger* log, PipeServerOptions options,
             std::unique_ptr<platform::pipe::Listener> ln, int wakeRead, int wakeWrite);

  // The connection loop (pipe_io.cpp).
  void Loop();
  // One round of poll over the listener (when `listen`) and the live
  // connections; false when poll failed.
  bool PollRound(const std::optional<Context>& accepting, bool listen, SteadyTime now,
                 std::vector<std::unique_ptr<Session>>& live, std::vector<pollfd>& fds);
  // Blocks for the next connection and serves it; `since`: when the loop
  // last looked at the clock.
  void AcceptNext(SteadyTime since, std::vector<std::unique_ptr<Session>>& live);
  // When the loop must look up with nothing else to do: the end of a
  // refusal count's period, or the idle trim.
  std::optional<SteadyTime> NextTimer();
  // Does what is due of those at `now`.
  void RunTimers(SteadyTime now);
  void TrimMemory();
  // Serves every connection waiting while there are places.
  void AcceptWaiting(const Context& run, std::vector<std::unique_ptr<Session>>& live);
  void AcceptFailed(const Err& err);
  // Places or queues a new connection; null when over the bounds (it is
  // closed then).
  Session* Admit(const Context& run, std::unique_ptr<platform::pipe::Conn> conn,
                 std::vector<std::unique_ptr<Session>>& live);
  // The client check of admitted connections, in the order accepted.
  void Check(std::span<Session* const> admitted);
  // Reads a placed connection's request (and serves it when complete).
  void Begin(Session& s);
  void PlaceQueued(std::vector<std::unique_ptr<Session>>& live);
  void EndOldestFlushes(std::vector<std::unique_ptr<Session>>& live);
  // Gives up the session's place; under mu_.
  void UnplaceLocked(Session& s);
  // Gives up the place of a session of the loop's whose answer is written
  // or that ended.
  void SettlePlace(Session& s);
  int maxReservations() const;
  bool Reserve(Session& s);
  void Unreserve(Session& s);
  void ReadSome(Session& s);
  void LineComplete(Session& s, bool tooLarge);
  void WriteSome(Session& s);
  void Drain(Session& s);
  void Release(Session& s);
  void Wake();

  // The client check's outcome, decoding and routing: on the loop itself (`onLoop`)
  // for small requests, else on a worker.
  void Process(Session& s, bool onLoop);
  protocol::Response Route(Session& s, const protocol::Request& req);
  // Writes the answer; a worker then hands the session back to the loop.
  void Finish(Session& s, const protocol::Response& resp, bool onLoop);

  protocol::Response installUpdate(platform::pipe::Conn& conn, const std::optional<json::Value>& params);

  protocol::Dispatcher& eng_;
  protocol::UpdateRoute* upd_;
  logging::Logger* log_;
  PipeServerOptions opt_;
  const std::string exePrefix_;  // exeDir as pathInside compares with it
  std::unique_ptr<platform::pipe::Listener> ln_;
  const int wakeRead_, wakeWrite_;

  // Shared between serve(), close(), the loop and the workers.
  std::mutex mu_;
  std::condition_variable cv_;    // serve(): the listener closed or the run ended
  std::condition_variable idle_;  // close() and the destructor: no place held
  std::optional<Context> accepting_;  // the run context while serve() runs
  std::vector<Session*> returned_;    // handed back by the workers
  int active_ = 0;                 // places held
  std::map<uid_t, int> perUser_;   // the same by user
  bool stopping_ = false;

  // The loop's own.
  int queued_ = 0;                  // connections waiting for a place of their user
  std::map<uid_t, int> queuedBy_;   // the same by user
  int reserved_ = 0;                // connections holding room for a large request
  std::map<uid_t, int> reservedBy_;  // the same by user
  size_t grown_ = 0;                // buffer bytes taken since memory was last trimmed
  // Work since memory was last trimmed: each connection's request bytes,
  // and a share for the connection itself.
  size_t worked_ = 0;
  SteadyTime lastActive_{};         // when the loop last had work
  std::optional<SteadyTime> refusalsDue_;  // the next end of a refusal count's period
  std::unique_ptr<char[]> chunk_;   // what one read takes in
  SteadyTime acceptPausedUntil_{};
  // Clients were found queuing in the backlog: it is taken whole, and each
  // process's image read once for the lot.
  bool queuing_ = false;
  int quickWaits_ = 0;  // waits in accept in a row that ended at once

  RefusalLog refusals_;
  std::atomic<bool> refusalsChanged_{false};  // a refusal since the loop last looked

  std::mutex allow_mu_;
  bool allow_any_ = false;
  std::optional<SteadyTime> allow_check_at_;

  WorkerPool quick_;
  WorkerPool waiting_;
  std::thread loop_;
};

// Whether `path` lies inside `folder`, both normalised lexically.
bool pathInside(const std::string& path, const std::string& folder);

// Whether a method may wait on the engine's operation lock or the network,
// or reads for long under the log's lock, and so is served by the pool of
// its own, never on the connection loop.
bool MayWait(protocol::MethodId id);

}  // namespace ostrel::host
