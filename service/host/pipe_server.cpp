#include "service/host/pipe_server.h"

#include <filesystem>
#include <thread>

#include "platform/registry/registry.h"

namespace ostrel::host {
namespace {

using namespace std::chrono_literals;
using protocol::codes::BadRequest;
using protocol::codes::ForbiddenClient;
using protocol::codes::UpdateFailed;

void Logf(logging::Logger* log, std::string_view message) {
  if (log) log->Print(message);
}

}  // namespace

bool pathInside(const std::string& path, const std::string& folder) {
  std::string p = std::filesystem::path(path).lexically_normal().string();
  // An empty folder is the current one, never the file system's root.
  std::string f = std::filesystem::path(folder.empty() ? "." : folder).lexically_normal().string();
  if (f.empty() || f.back() != '/') f += '/';
  return p.compare(0, f.size(), f) == 0;
}

PipeServer::PipeServer(protocol::Dispatcher& eng, protocol::UpdateRoute* upd, logging::Logger* log, PipeServerOptions options,
                       std::unique_ptr<platform::pipe::Listener> ln)
    : eng_(eng), upd_(upd), log_(log), opt_(std::move(options)), ln_(std::move(ln)) {}

PipeServer::~PipeServer() {
  close();
  // Connections that outlived close() still use this server: its options, log
  // and engine. They end once their operation does.
  std::unique_lock lock(wg_->mu);
  wg_->cv.wait(lock, [&] { return wg_->active == 0; });
}

Result<std::unique_ptr<PipeServer>> PipeServer::newPipeServer(protocol::Dispatcher& eng, protocol::UpdateRoute* upd,
                                                               logging::Logger* log, PipeServerOptions options) {
  auto ln = platform::pipe::Listener::Listen(options.path);
  if (!ln) return Fail(ln.error());
  return std::unique_ptr<PipeServer>(new PipeServer(eng, upd, log, std::move(options), std::move(*ln)));
}

void PipeServer::serve(const Context& run) {
  while (true) {
    auto conn = ln_->Accept();
    if (!conn) {
      if (ln_->Closed() || run.Done() || conn.error().Is(platform::pipe::ErrClosed())) return;
      Logf(log_, fmt::format("pipe: accept: {}", conn.error().Text()));
      run.Wait(100ms);
      continue;
    }
    {
      std::lock_guard lock(wg_->mu);
      if (wg_->active >= opt_.maxConnections) continue;  // closed at once by the unique_ptr
      wg_->active++;
    }
    // The task keeps the counter alive on its own; the server waits for it in close().
    std::thread([this, run, c = std::shared_ptr<platform::pipe::Conn>(std::move(*conn)), wg = wg_] {
      handle(run, *c);
      std::lock_guard lock(wg->mu);
      wg->active--;
      wg->cv.notify_all();
    }).detach();
  }
}

void PipeServer::handle(const Context& run, platform::pipe::Conn& conn) {
  conn.SetReadDeadline(std::chrono::steady_clock::now() + opt_.readLimit);
  BufferedReader in(conn.Reader());
  protocol::Response resp;
  auto line = protocol::ReadLine(in, protocol::kMaxMessage);
  if (!line && line.error().Is(protocol::ErrMessageTooLarge())) {
    resp = protocol::Failure(protocol::Errorf(BadRequest, "message too large"));
  } else if (!line) {
    return;  // timed out, gone or silent: no answer
  } else if (auto [allowed, reason] = clientAllowed(conn); !allowed) {
    Logf(log_, fmt::format("pipe: rejected client ({})", reason));
    resp = protocol::Failure(protocol::Errorf(ForbiddenClient, "client is not part of Ostrel"));
  } else if (auto req = protocol::DecodeRequest(*line); !req) {
    resp = protocol::Failure(req.error());
  } else if (const protocol::Method* m = protocol::FindMethod(req->Method);
             m && m->id == protocol::MethodId::InstallUpdate) {
    eng_.Touch();
    resp = installUpdate(conn, req->RawParams());
  } else {
    auto [ctx, cancel] = run.WithTimeout(protocol::TimeoutFor(req->Method));
    resp = eng_.Dispatch(ctx, req->Method, req->Params);
    cancel();
  }
  conn.SetWriteDeadline(std::chrono::steady_clock::now() + opt_.writeLimit);
  if (!conn.Writer().Write(protocol::EncodeResponse(resp))) return;
  conn.Flush(opt_.writeLimit);
}

protocol::Response PipeServer::installUpdate(platform::pipe::Conn& conn, const std::optional<json::Value>& params) {
  if (!upd_) return protocol::Failure(protocol::Errorf(UpdateFailed, "updates are not available"));
  if (conn.Fd() < 0) return protocol::Failure(protocol::Errorf(UpdateFailed, "no pipe handle"));
  return upd_->Install(conn, params);
}

std::pair<bool, std::string> PipeServer::clientAllowed(platform::pipe::Conn& conn) {
  if (allowAnyClient()) return {true, ""};
  if (conn.Fd() < 0) return {false, "no pipe handle"};
  auto peer = conn.Peer();
  if (!peer) return {false, "client pid: " + peer.error().Text()};
  auto image = platform::pipe::ProcessImage(peer->pid);
  if (!image) return {false, "client image: " + image.error().Text()};
  if (!pathInside(*image, opt_.exeDir)) {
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

void PipeServer::close() {
  ln_->Close();
  std::unique_lock lock(wg_->mu);
  wg_->cv.wait_for(lock, opt_.closeLimit, [&] { return wg_->active == 0; });
}

}  // namespace ostrel::host
