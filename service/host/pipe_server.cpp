#include "service/host/pipe_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "platform/registry/registry.h"
#include "service/host/pipe_session.h"

namespace ostrel::host {
namespace {

using namespace std::chrono_literals;
using protocol::codes::BadRequest;
using protocol::codes::ForbiddenClient;
using protocol::codes::UpdateFailed;

}  // namespace

void Logf(logging::Logger* log, std::string_view message) {
  if (log) log->Print(message);
}

namespace {

// Whether lexical normalising would leave `path` as it is: no doubled
// separator and no "." or ".." element. The kernel names a process's image
// so, and checking takes no allocation.
bool LexicallyNormal(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view element = path.substr(start, end - start);
    if (element == "." || element == "..") return false;
    // An empty element between two separators is a doubled one.
    if (element.empty() && start > 0 && end < path.size()) return false;
    start = end + 1;
  }
  return true;
}

// `folder` normalised, with one separator at its end.
std::string FolderPrefix(const std::string& folder) {
  // An empty folder is the current one, never the file system's root.
  std::string f = std::filesystem::path(folder.empty() ? "." : folder).lexically_normal().string();
  if (f.empty() || f.back() != '/') f += '/';
  return f;
}

bool PathUnder(const std::string& path, std::string_view prefix) {
  if (LexicallyNormal(path)) return path.starts_with(prefix);
  return std::filesystem::path(path).lexically_normal().string().starts_with(prefix);
}

}  // namespace

bool pathInside(const std::string& path, const std::string& folder) { return PathUnder(path, FolderPrefix(folder)); }

bool MayWait(protocol::MethodId id) {
  using protocol::MethodId;
  switch (id) {
    // Reads of the engine's state under its short state lock.
    case MethodId::Status:
    case MethodId::IsRunning:
    case MethodId::Prepare:
    case MethodId::GetSettings:
    case MethodId::NetworkState:
    case MethodId::ActiveConfig:
      return false;
    // The operation lock (start and reload hold it up to 45 s), a metrics
    // fetch, or a whole installation.
    case MethodId::Start:
    case MethodId::Reload:
    case MethodId::Stop:
    case MethodId::SetSettings:
    case MethodId::SetFallback:
    case MethodId::TrafficBytes:
    case MethodId::BlockedBytes:
    case MethodId::InstallUpdate:
    // Up to two log files of 2 MiB read under the log's lock.
    case MethodId::Logs:
      return true;
  }
  return true;
}

PipeServer::PipeServer(protocol::Dispatcher& eng, protocol::UpdateRoute* upd, logging::Logger* log, PipeServerOptions options,
                       std::unique_ptr<platform::pipe::Listener> ln, int wakeRead, int wakeWrite)
    : eng_(eng),
      upd_(upd),
      log_(log),
      opt_(std::move(options)),
      exePrefix_(FolderPrefix(opt_.exeDir)),
      ln_(std::move(ln)),
      wakeRead_(wakeRead),
      wakeWrite_(wakeWrite),
      refusals_(log, opt_.refusalPeriod),
      quick_(std::max(1, opt_.quickWorkers)),
      waiting_(std::max(1, opt_.waitingWorkers)),
      loop_([this] { Loop(); }) {}

PipeServer::~PipeServer() {
  close();
  // Connections that outlived close() still use this server: its options, log
  // and engine. They end once their operation does.
  {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [&] { return active_ == 0; });
    stopping_ = true;
  }
  // Refused by a connection that outlived close().
  refusals_.FlushAll();
  Wake();
  loop_.join();
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

Result<std::unique_ptr<PipeServer>> PipeServer::newPipeServer(protocol::Dispatcher& eng, protocol::UpdateRoute* upd,
                                                               logging::Logger* log, PipeServerOptions options) {
  auto ln = platform::pipe::Listener::Listen(options.path);
  if (!ln) return Fail(ln.error());
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return Fail(ErrnoErr("pipe", errno));
  SizeDescriptorTable(options, wake[0]);
  return std::unique_ptr<PipeServer>(new PipeServer(eng, upd, log, std::move(options), std::move(*ln), wake[0], wake[1]));
}

void PipeServer::serve(const Context& run) {
  {
    std::lock_guard lock(mu_);
    if (ln_->Closed() || run.Done()) return;
    accepting_ = run;
    Wake();
  }
  auto woken = run.OnCancel([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return ln_->Closed() || run.Done(); });
  accepting_.reset();
  Wake();
}

void PipeServer::close() {
  ln_->Close();
  std::unique_lock lock(mu_);
  cv_.notify_all();  // serve() returns
  Wake();            // the loop stops polling the listener
  idle_.wait_for(lock, opt_.closeLimit, [&] { return active_ == 0; });
  lock.unlock();
  // The counts still open would end with their periods, minutes away.
  refusals_.FlushAll();
}

void PipeServer::Wake() {
  const char b = 1;
  [[maybe_unused]] auto n = ::write(wakeWrite_, &b, 1);
}

void PipeServer::Process(Session& s, bool onLoop) {
  protocol::Response resp;
  if (const auto& [allowed, reason] = s.verdict; !allowed) {
    refusals_.Refused(s.uid, reason);
    refusalsChanged_.store(true, std::memory_order_relaxed);
    resp = protocol::Failure(protocol::Errorf(ForbiddenClient, "client is not part of Ostrel"));
  } else if (auto req = protocol::DecodeRequest(s.in); !req) {
    resp = protocol::Failure(req.error());
  } else {
    std::string().swap(s.in);  // the request holds what it needs
    const protocol::Method* m = protocol::FindMethod(req->Method);
    if (m && MayWait(m->id)) {
      if (onLoop) s.away = true;
      waiting_.Submit([this, &s, r = std::move(*req)] { Finish(s, Route(s, r), false); });
      return;
    }
    resp = Route(s, *req);
  }
  Finish(s, resp, onLoop);
}

protocol::Response PipeServer::Route(Session& s, const protocol::Request& req) {
  const protocol::Method* m = protocol::FindMethod(req.Method);
  if (m && m->id == protocol::MethodId::InstallUpdate) {
    eng_.Touch();
    return installUpdate(*s.conn, req.RawParams());
  }
  auto [ctx, cancel] = s.run.WithTimeout(protocol::TimeoutFor(req.Method));
  protocol::Response resp = eng_.Dispatch(ctx, req.Method, req.Params);
  cancel();
  return resp;
}

protocol::Response PipeServer::installUpdate(platform::pipe::Conn& conn, const std::optional<json::Value>& params) {
  if (!upd_) return protocol::Failure(protocol::Errorf(UpdateFailed, "updates are not available"));
  if (conn.Fd() < 0) return protocol::Failure(protocol::Errorf(UpdateFailed, "no pipe handle"));
  return upd_->Install(conn, params);
}

std::pair<bool, std::string> PipeServer::clientAllowed(platform::pipe::Conn& conn,
                                                       const Result<platform::pipe::PeerCredentials>& peer) {
  if (allowAnyClient()) return {true, ""};
  if (conn.Fd() < 0) return {false, "no pipe handle"};
  if (!peer) return {false, "client pid: " + peer.error().Text()};
  auto image = platform::pipe::ProcessImage(peer->pid);
  if (!image) return {false, "client image: " + image.error().Text()};
  if (!PathUnder(*image, exePrefix_)) {
    return {false, "image " + std::filesystem::path(*image).filename().string() + " outside install dir"};
  }
  return {true, ""};
}

bool PipeServer::allowAnyClient() {
  std::lock_guard lock(allow_mu_);
  const auto now = std::chrono::steady_clock::now();
  if (allow_check_at_ && now - *allow_check_at_ < 5s) return allow_any_;
  allow_check_at_ = now;
  auto v = platform::registry::ReadInt(opt_.registryPath, "AllowAnyClient");
  allow_any_ = v && *v == 1;
  return allow_any_;
}


}  // namespace ostrel::host
