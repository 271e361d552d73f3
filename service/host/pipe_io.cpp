// The pipe server's connection loop: accepting, reading request lines,
// writing answers and waiting for the client to take them, all without
// blocking, for every connection at once.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "service/host/pipe_session.h"

namespace ostrel::host {
namespace {

using namespace std::chrono_literals;
using Phase = PipeServer::Session::Phase;

constexpr size_t kChunk = 64 * 1024;
// What a connection may always hold, budget or not: any ordinary request.
constexpr size_t kFreeAllowance = 64 * 1024;
// Lines up to this size are decoded on the loop itself.
constexpr size_t kInlineLine = 4 * 1024;
// Enough to tell a line over the limit: the limit, its line feed, one more.
constexpr size_t kMostNeeded = static_cast<size_t>(protocol::kMaxMessage) + 2;
// Once no large request is being read after at least this went through the
// buffers, free memory goes back to the system.
constexpr size_t kTrimAfter = 8u << 20;
// Work after which free memory goes back to the system once the server is
// idle: a connection counts this much beside its request's bytes. A client
// asking now and then (a UI's polls) reaches it only after a good many
// requests, a burst at once. The workers' allocations (decoding, answers)
// stay in their allocator arenas until trimmed.
constexpr size_t kConnectionWork = 4 * 1024;
constexpr size_t kTrimAfterWork = 64 * kConnectionWork;
// The step of a timer's wait in accept: a timer may be this much late.
constexpr std::chrono::milliseconds kTimerStep{250};
// Answered connections still drained because their client was still
// sending; beyond this many the oldest are closed. They hold no place, so
// without a bound clients that never stop could pile up sockets.
constexpr size_t kMostFlushing = 256;
// A wait in accept shorter than this most likely found a client already
// waiting (a sleep and a wake-up take longer); so many in a row tell that
// clients queue. Only how the backlog is taken depends on it.
constexpr auto kNoWait = std::chrono::microseconds(10);
constexpr int kQuickWaitsOfAQueue = 2;
// Connections of one batch: nearly every image read is saved already.
constexpr size_t kMostInABatch = 16;

std::string_view TrimLineEnd(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

}  // namespace

void SizeDescriptorTable(const PipeServerOptions& opt, int anyFd) {
  // Places, connections waiting for one, answers being drained, and the
  // service's own files beside them.
  rlim_t wanted = static_cast<rlim_t>(opt.maxConnections + opt.maxQueued) + kMostFlushing + 64;
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return;
  if (r.rlim_cur != RLIM_INFINITY) wanted = std::min(wanted, r.rlim_cur);
  const int fd = ::fcntl(anyFd, F_DUPFD_CLOEXEC, static_cast<int>(wanted) - 1);
  if (fd >= 0) ::close(fd);
}

void PipeServer::Loop() {
  std::vector<std::unique_ptr<Session>> live;
  std::vector<pollfd> fds;
  while (true) {
    std::optional<Context> accepting;
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      for (Session* s : returned_) {
        s->away = false;
        Unreserve(*s);
      }
      returned_.clear();
      accepting = accepting_;
    }
    // Places freed since the last round go to the connections waiting for
    // them first, before any new connection is accepted.
    PlaceQueued(live);
    bool room = false;
    {
      std::lock_guard lock(mu_);
      room = active_ < opt_.maxConnections;
    }
    const SteadyTime now = std::chrono::steady_clock::now();
    // With every place taken, new connections wait in the listener's backlog
    // until one frees.
    const bool listen = accepting && room && !ln_->Closed() && now >= acceptPausedUntil_;
    if (listen && live.empty() && !queuing_) {
      // Nothing else to wait for: the loop waits in accept itself, so the
      // next client is taken as it connects, without a poll round first.
      // close() ends the wait; a worker's hand-back cannot be missed, as a
      // session with a worker is live.
      AcceptNext(now, live);
    } else if (!PollRound(accepting, listen, now, live, fds)) {
      continue;
    }
    EndOldestFlushes(live);

    // Ended connections go, and with them their place and their buffers.
    const auto ended = [](const std::unique_ptr<Session>& s) { return !s->away && s->phase == Phase::Done; };
    for (auto& s : live) {
      if (ended(s)) {
        Release(*s);
      } else {
        SettlePlace(*s);
      }
    }
    std::erase_if(live, ended);
    if (reserved_ == 0 && grown_ >= kTrimAfter) TrimMemory();
    if (refusalsDue_ || worked_ >= kTrimAfterWork) RunTimers(std::chrono::steady_clock::now());
  }
}

std::optional<SteadyTime> PipeServer::NextTimer() {
  // Refusals may have been written by a worker since the last look.
  if (refusalsChanged_.exchange(false, std::memory_order_relaxed)) refusalsDue_ = refusals_.Flush();
  std::optional<SteadyTime> next = refusalsDue_;
  if (worked_ >= kTrimAfterWork) {
    const SteadyTime trim = lastActive_ + opt_.trimAfterIdle;
    next = next ? std::min(*next, trim) : trim;
  }
  return next;
}

void PipeServer::RunTimers(SteadyTime now) {
  if (refusalsDue_ && now >= *refusalsDue_) refusalsDue_ = refusals_.Flush();
  if (worked_ >= kTrimAfterWork && now - lastActive_ >= opt_.trimAfterIdle) TrimMemory();
}

void PipeServer::TrimMemory() {
  grown_ = 0;
  worked_ = 0;
  // Every allocator arena, the workers' included, gives back its free pages.
  if (opt_.trimMemory) {
    opt_.trimMemory();
  } else {
    ::malloc_trim(0);
  }
}

bool PipeServer::PollRound(const std::optional<Context>& accepting, bool listen, SteadyTime now,
                           std::vector<std::unique_ptr<Session>>& live, std::vector<pollfd>& fds) {
  // The timers and the deadlines first; what passed its deadline ends
  // without an answer.
  std::optional<SteadyTime> wake = NextTimer();
  if (accepting && !listen && !ln_->Closed() && now < acceptPausedUntil_) {
    wake = wake ? std::min(*wake, acceptPausedUntil_) : acceptPausedUntil_;
  }
  for (auto& s : live) {
    if (s->away || s->phase == Phase::Done) continue;
    if (now >= s->deadline) {
      s->phase = Phase::Done;
      wake = now;  // released below without waiting
      continue;
    }
    wake = wake ? std::min(*wake, s->deadline) : s->deadline;
  }

  fds.clear();
  fds.push_back({wakeRead_, POLLIN, 0});
  fds.push_back({listen ? ln_->PollFd() : -1, POLLIN, 0});
  for (auto& s : live) {
    if (s->away || s->phase == Phase::Done) {
      fds.push_back({-1, 0, 0});
      continue;
    }
    // A connection that may not read now (waiting for a place, or past its
    // allowance without room) is polled for nothing: poll still tells when
    // its client hangs up, and it is closed then.
    short events = 0;
    if (s->phase == Phase::Reading && (s->in.size() < kFreeAllowance || Reserve(*s))) events = POLLIN;
    if (s->phase == Phase::Writing) events = POLLOUT;
    if (s->phase == Phase::Flushing) events = POLLIN;
    fds.push_back({s->conn->Fd(), events, 0});
  }
  int timeout = -1;
  if (wake) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now);
    timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
  }
  const int ready = ::poll(fds.data(), fds.size(), timeout);
  if (ready < 0 && errno != EINTR) return false;
  if (ready > 0) lastActive_ = std::chrono::steady_clock::now();

  if (fds[0].revents) {
    char buf[256];
    while (::read(wakeRead_, buf, sizeof buf) > 0) {
    }
  }
  const size_t before = live.size();
  for (size_t i = 0; i < before; i++) {
    Session& s = *live[i];
    const pollfd& p = fds[i + 2];
    if (!p.revents || s.away) continue;
    if (!p.events) {
      // Only a hang-up or an error: the client can no longer take an answer.
      if (p.revents & (POLLHUP | POLLERR)) s.phase = Phase::Done;
      continue;
    }
    if (s.phase == Phase::Reading) ReadSome(s);
    else if (s.phase == Phase::Writing) WriteSome(s);
    else if (s.phase == Phase::Flushing) Drain(s);
    SettlePlace(s);
  }
  if (listen && fds[1].revents) AcceptWaiting(*accepting, live);
  return true;
}

void PipeServer::AcceptNext(SteadyTime since, std::vector<std::unique_ptr<Session>>& live) {
  // A timer's wait is rounded up to a step, so that a run of waits asks the
  // listener for the same limit, which it then sets once.
  std::optional<std::chrono::milliseconds> limit;
  if (const auto timer = NextTimer()) {
    limit = std::chrono::ceil<std::chrono::milliseconds>(*timer - since);
    if (limit->count() > 0) limit = (*limit + kTimerStep - 1ms) / kTimerStep * kTimerStep;
  }
  auto conn = ln_->WaitAccept(limit);
  if (!conn) {
    AcceptFailed(conn.error());
    return;
  }
  if (!*conn) return;  // a timer is due
  // Waits that end at once, a few in a row, find clients queuing: the next
  // rounds take the whole backlog at a time instead. (One alone may be a
  // single client that connected again before the loop got back here.)
  quickWaits_ = std::chrono::steady_clock::now() - since < kNoWait ? quickWaits_ + 1 : 0;
  queuing_ = quickWaits_ >= kQuickWaitsOfAQueue;
  // serve() may have ended during the wait: the client then gets no answer,
  // as one still in the backlog would not.
  std::optional<Context> run;
  {
    std::lock_guard lock(mu_);
    run = accepting_;
  }
  if (!run || ln_->Closed()) return;
  if (Session* s = Admit(*run, std::move(*conn), live)) {
    Check({&s, 1});
    Begin(*s);
  }
}

void PipeServer::AcceptFailed(const Err& err) {
  if (ln_->Closed() || err.Is(platform::pipe::ErrClosed())) return;
  Logf(log_, fmt::format("pipe: accept: {}", err.Text()));
  acceptPausedUntil_ = std::chrono::steady_clock::now() + 100ms;
}

void PipeServer::AcceptWaiting(const Context& run, std::vector<std::unique_ptr<Session>>& live) {
  // While clients queue, every waiting connection is admitted before any is
  // checked, so that one image read serves all those of one process.
  std::vector<Session*> batch;
  while (true) {
    {
      std::lock_guard lock(mu_);
      if (active_ >= opt_.maxConnections) break;
    }
    auto conn = ln_->TryAccept();
    if (!conn) {
      AcceptFailed(conn.error());
      break;
    }
    if (!*conn) break;  // none waiting
    Session* s = Admit(run, std::move(*conn), live);
    if (!s) continue;
    if (queuing_) {
      batch.push_back(s);
      // Its user's places are all in the batch: the rest stay in the
      // backlog until those are served, rather than queue behind it. A
      // batch is kept short too, as the first of it wait for the last.
      if (!s->placed || batch.size() >= kMostInABatch) break;
      continue;
    }
    Check({&s, 1});
    Begin(*s);
  }
  Check(batch);
  for (Session* s : batch) Begin(*s);
  // The backlog held one at most: clients no longer queue.
  if (batch.size() <= 1) {
    queuing_ = false;
    quickWaits_ = 0;
  }
}

PipeServer::Session* PipeServer::Admit(const Context& run, std::unique_ptr<platform::pipe::Conn> conn,
                                       std::vector<std::unique_ptr<Session>>& live) {
  // A peer the kernel cannot name shares one place with all such peers.
  auto s = std::make_unique<Session>(run);
  s->peer = conn->Peer();
  worked_ += kConnectionWork;
  lastActive_ = std::chrono::steady_clock::now();
  const uid_t uid = s->peer ? s->peer->uid : static_cast<uid_t>(-1);
  s->conn = std::move(conn);
  s->uid = uid;
  s->deadline = lastActive_ + opt_.readLimit;
  // Behind the user's connections already waiting, in the order they came.
  const auto queued = queuedBy_.find(uid);
  bool placed = false;
  if (queued == queuedBy_.end()) {
    std::lock_guard lock(mu_);
    if (uid == 0 || perUser_[uid] < maxPerUser()) {
      active_++;
      perUser_[uid]++;
      placed = true;
    }
  }
  if (placed) {
    s->placed = true;
  } else {
    if (queued_ >= opt_.maxQueued || (queued != queuedBy_.end() && queued->second >= maxQueuedPerUser())) {
      return nullptr;  // closed at once
    }
    queued_++;
    queuedBy_[uid]++;
    s->queued = true;
    s->phase = Phase::Queued;
  }
  live.push_back(std::move(s));
  return live.back().get();
}

void PipeServer::Check(std::span<Session* const> admitted) {
  // Each client is checked once accepted, as the process the kernel named at
  // connect; the outcome waits for its request. One image read serves every
  // connection of a process admitted before it: taken after each of them
  // connected, it tells as much about each as a read of its own would.
  for (size_t i = 0; i < admitted.size(); i++) {
    Session& s = *admitted[i];
    const Session* same = nullptr;
    for (size_t j = 0; j < i && s.peer && !same; j++) {
      if (admitted[j]->peer && admitted[j]->peer->pid == s.peer->pid) same = admitted[j];
    }
    s.verdict = same ? same->verdict : clientAllowed(*s.conn, s.peer);
  }
}

void PipeServer::Begin(Session& s) {
  if (!s.placed) return;  // read once it has a place
  // A client usually writes its request right after connecting: read it now
  // rather than after another round of the loop.
  ReadSome(s);
  SettlePlace(s);
}

void PipeServer::PlaceQueued(std::vector<std::unique_ptr<Session>>& live) {
  if (queued_ == 0) return;
  for (auto& s : live) {
    if (s->away || s->phase != Phase::Queued) continue;
    {
      std::lock_guard lock(mu_);
      if (active_ >= opt_.maxConnections) return;
      if (perUser_[s->uid] >= maxPerUser()) continue;
      active_++;
      perUser_[s->uid]++;
    }
    s->placed = true;
    s->queued = false;
    queued_--;
    if (--queuedBy_[s->uid] == 0) queuedBy_.erase(s->uid);
    s->phase = Phase::Reading;
    // Its request has most likely been waiting in the socket all along.
    Begin(*s);
  }
}

void PipeServer::EndOldestFlushes(std::vector<std::unique_ptr<Session>>& live) {
  std::vector<Session*> flushing;
  for (auto& s : live) {
    if (!s->away && s->phase == Phase::Flushing) flushing.push_back(s.get());
  }
  if (flushing.size() <= kMostFlushing) return;
  // Their answers are in their clients' sockets already; closing only stops
  // waiting for the clients to take them.
  const auto cut = flushing.begin() + static_cast<std::ptrdiff_t>(flushing.size() - kMostFlushing);
  std::nth_element(flushing.begin(), cut, flushing.end(),
                   [](const Session* a, const Session* b) { return a->deadline < b->deadline; });
  for (auto it = flushing.begin(); it != cut; ++it) (*it)->phase = Phase::Done;
}

int PipeServer::maxReservations() const {
  return std::max<int>(1, static_cast<int>(opt_.readBudget / kMostNeeded));
}

bool PipeServer::Reserve(Session& s) {
  if (s.reserved) return true;
  // One user other than root holds at most a quarter of the room.
  const int perUser = std::max(1, maxReservations() / 4);
  if (reserved_ >= maxReservations() || (s.uid != 0 && reservedBy_[s.uid] >= perUser)) return false;
  reserved_++;
  reservedBy_[s.uid]++;
  s.reserved = true;
  return true;
}

void PipeServer::Unreserve(Session& s) {
  if (!s.reserved) return;
  s.reserved = false;
  reserved_--;
  if (--reservedBy_[s.uid] == 0) reservedBy_.erase(s.uid);
}

void PipeServer::ReadSome(Session& s) {
  const size_t size = s.in.size();
  // Without room of its own a connection reads up to its allowance only.
  const size_t limit = s.reserved ? kMostNeeded : kFreeAllowance;
  if (size >= limit) return;
  // Read into the loop's chunk, so a request takes only the memory it fills.
  const size_t want = std::min(kChunk, limit - size);
  if (!chunk_) chunk_ = std::make_unique_for_overwrite<char[]>(kChunk);
  const ssize_t n = ::recv(s.conn->Fd(), chunk_.get(), want, 0);
  s.readAll = n >= 0 && static_cast<size_t>(n) < want;
  if (n > 0) {
    const size_t got = static_cast<size_t>(n);
    if (s.in.capacity() < size + got) {
      // Doubling up to the most a request needs, never beyond.
      const size_t old = s.in.capacity();
      s.in.reserve(std::min(std::max(2 * old, size + got), kMostNeeded));
      grown_ += s.in.capacity() - old;
    }
    s.in.append(chunk_.get(), got);
    worked_ += got;
  }
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) s.phase = Phase::Done;
    return;
  }
  if (n == 0) {
    // The end of the stream ends the line; nothing at all gets no answer.
    if (s.in.empty()) {
      s.phase = Phase::Done;
      return;
    }
    const size_t line = TrimLineEnd(s.in).size();
    if (s.in.size() > kMostNeeded - 1 || line > static_cast<size_t>(protocol::kMaxMessage)) {
      LineComplete(s, true);
      return;
    }
    s.in.resize(line);
    LineComplete(s, false);
    return;
  }
  const size_t feed = s.in.find('\n', size);
  if (feed != std::string::npos) {
    if (feed + 1 > kMostNeeded - 1) {
      LineComplete(s, true);
      return;
    }
    s.in.resize(TrimLineEnd(std::string_view(s.in).substr(0, feed + 1)).size());
    LineComplete(s, false);
  } else if (s.in.size() > kMostNeeded - 1) {
    LineComplete(s, true);
  }
}

void PipeServer::LineComplete(Session& s, bool tooLarge) {
  if (tooLarge) {
    // Answered whatever the client check found, and without a worker. The
    // client is most likely still sending.
    s.readAll = false;
    Unreserve(s);
    std::string().swap(s.in);
    s.out = protocol::EncodeResponse(protocol::Failure(protocol::Errorf(protocol::codes::BadRequest, "message too large")));
    s.phase = Phase::Writing;
    s.deadline = std::chrono::steady_clock::now() + opt_.writeLimit;
    WriteSome(s);
    return;
  }
  s.phase = Phase::Working;
  // A small request is checked and, unless it may wait on the engine, served
  // right here: a hand-off to another thread costs more than the work, and
  // under load far more. Large ones are decoded on a worker.
  if (s.in.size() <= kInlineLine) {
    Process(s, true);
  } else {
    s.away = true;
    quick_.Submit([this, &s] { Process(s, false); });
  }
}

void PipeServer::Finish(Session& s, const protocol::Response& resp, bool onLoop) {
  std::string().swap(s.in);
  s.out = protocol::EncodeResponse(resp);
  s.phase = Phase::Writing;
  s.deadline = std::chrono::steady_clock::now() + opt_.writeLimit;
  // Most answers fit the socket at once: written here, the client has it
  // without waiting for the loop.
  WriteSome(s);
  // The loop settles its own sessions as it goes, without waking itself.
  if (onLoop) return;
  std::lock_guard lock(mu_);
  // An answer written (or a client gone) frees the place at once, so the
  // same user's next connection is served in the same round.
  if (s.phase != Phase::Writing) UnplaceLocked(s);
  returned_.push_back(&s);
  Wake();  // under the lock: the server may go as soon as the loop has it
}

void PipeServer::WriteSome(Session& s) {
  while (s.written < s.out.size()) {
    const ssize_t n = ::send(s.conn->Fd(), s.out.data() + s.written, s.out.size() - s.written, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) s.phase = Phase::Done;
      return;
    }
    s.written += static_cast<size_t>(n);
  }
  // All written: the answer waits in the client's socket, where closing
  // ours leaves it, so the connection closes now. Only a client still
  // sending (a request over the limit) is drained until it closes (bounded):
  // closing on bytes unread would reset the connection under it.
  std::string().swap(s.out);
  char rest[4096];
  if (!s.readAll && ::recv(s.conn->Fd(), rest, sizeof rest, MSG_DONTWAIT) > 0) {
    ::shutdown(s.conn->Fd(), SHUT_WR);
    s.phase = Phase::Flushing;
    s.deadline = std::chrono::steady_clock::now() + opt_.writeLimit;
    return;
  }
  s.conn.reset();
  s.phase = Phase::Done;
}

void PipeServer::Drain(Session& s) {
  char buf[4096];
  const ssize_t n = ::recv(s.conn->Fd(), buf, sizeof buf, 0);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) s.phase = Phase::Done;
}

void PipeServer::UnplaceLocked(Session& s) {
  if (!s.placed) return;
  s.placed = false;
  active_--;
  if (--perUser_[s.uid] == 0) perUser_.erase(s.uid);
  // Only close() and the destructor wait, and only for the last place.
  if (active_ == 0) idle_.notify_all();
}

void PipeServer::SettlePlace(Session& s) {
  if (s.away || !s.placed || (s.phase != Phase::Flushing && s.phase != Phase::Done)) return;
  std::lock_guard lock(mu_);
  UnplaceLocked(s);
}

void PipeServer::Release(Session& s) {
  Unreserve(s);
  std::string().swap(s.in);
  s.conn.reset();
  if (s.queued) {
    s.queued = false;
    queued_--;
    if (--queuedBy_[s.uid] == 0) queuedBy_.erase(s.uid);
  }
  std::lock_guard lock(mu_);
  UnplaceLocked(s);
}

}  // namespace ostrel::host
