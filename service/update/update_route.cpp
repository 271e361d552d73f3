/*
 * Serves the install-update request: it decodes the parameters, finds the client's session from
 * the connection, collects the client's session variables when it can, and passes the installer an
 * opener that reads files with the client's rights and wraps each one in a FileReader.
 */
#include "service/update/update_route.h"

#include <unistd.h>

#include <cerrno>

#include "service/update/update_platform.h"

namespace ostrel::update {
namespace {

// A file opened for the installer, closed with the reader.
class FileReader final : public Reader {
 public:
  explicit FileReader(platform::process::Fd fd) : fd_(std::move(fd)) {}
  ::ostrel::Result<size_t> Read(char* buf, size_t n) override {
    // Retries a read cut short by a signal; any other error returns with its errno, and 0 at end
    // of file passes through.
    while (true) {
      const ssize_t got = ::read(fd_.get(), buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return Fail(ErrnoErr("read", errno));
    }
  }

 private:
  platform::process::Fd fd_;
};

}  // namespace

InstallUpdateRoute::InstallUpdateRoute(std::unique_ptr<update::Installer> installer, logging::Logger* log,
                         std::shared_ptr<platform::identity::FileOpener> opener)
    : installer_(std::move(installer)),
      log_(log),
      opener_(opener ? std::move(opener) : std::make_shared<platform::identity::ClientOpener>()) {}

protocol::Response InstallUpdateRoute::Install(platform::pipe::Conn& conn, const std::optional<json::Value>& params) {
  auto p = update::DecodeParams(params);
  if (!p) return protocol::Failure(p.error());
  auto session = pipeClientSessionID(conn);
  if (!session) {
    logging::Printf(log_, "update: client session: {}", session.error());
    return protocol::Failure(protocol::Errorf(protocol::codes::UpdateFailed, "cannot identify the client session"));
  }
  // Without them the reopened desktop program may find no display; the
  // update itself goes on.
  std::vector<std::string> sessionEnv;
  // Failing to read the variables is only logged; the install goes on with an empty list.
  if (auto vars = pipeClientSessionVariables(conn)) {
    sessionEnv = std::move(*vars);
  } else {
    logging::Printf(log_, "update: client session variables: {}", vars.error());
  }
  // Captures conn by reference, so the opener must not be called after Install returns.
  update::Opener open = [&conn, this](const std::string& path) -> ::ostrel::Result<std::unique_ptr<Reader>> {
    auto fd = openAsPipeClient(conn, path, *opener_);
    if (!fd) return Fail(fd.error());
    return std::make_unique<FileReader>(std::move(*fd));
  };
  auto r = installer_->Install(*p, *session, open, sessionEnv);
  if (!r) return protocol::Failure(r.error());
  return protocol::Success(r->ToJson());
}

}  // namespace ostrel::update
