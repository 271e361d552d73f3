/*
 * Serves the metrics document over HTTP. Listen binds first, either to the given port or, for port
 * 0, to any free port that Port then reports, so a bind failure is returned as an error. It then
 * runs the accept loop on its own thread and returns only once that loop runs or has ended, so
 * that a later Stop takes effect. Stop stops the server and joins the thread, and the destructor
 * calls Stop.
 */
#include "platform/proxycore/metrics.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace ostrel::platform::proxycore {

Result<std::unique_ptr<MetricsServer>> MetricsServer::Listen(const std::string& host, int port,
                                                              std::function<std::string()> document) {
  std::unique_ptr<MetricsServer> m(new MetricsServer());
  m->server_ = std::make_unique<httplib::Server>();
  // Address reuse only: a second listener on the same port must fail.
  m->server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  m->server_->Get("/debug/vars", [document](const httplib::Request&, httplib::Response& res) {
    // document is called anew for each request, on the server's thread.
    res.set_content(document(), "application/json; charset=utf-8");
  });
  if (port == 0) {
    // A result of 0 or below means no port could be bound.
    m->port_ = m->server_->bind_to_any_port(host);
    if (m->port_ <= 0) return Fail(Errf("listen tcp {}:0: cannot bind", host));
  } else {
    if (!m->server_->bind_to_port(host, port)) {
      return Fail(Errf("listen tcp {}:{}: bind: address already in use or not available", host, port));
    }
    m->port_ = port;
  }
  httplib::Server* server = m->server_.get();
  // Shared with the thread, so the wait below also ends when listen_after_bind returns without
  // ever running.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  m->thread_ = std::thread([server, ended] {
    server->listen_after_bind();
    *ended = true;
  });
  // A stop that comes before the accept loop runs would be lost.
  while (!server->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return m;
}

void MetricsServer::Stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

MetricsServer::~MetricsServer() { Stop(); }

}  // namespace ostrel::platform::proxycore
