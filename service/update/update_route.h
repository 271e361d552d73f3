// The installUpdate route of the pipe server: decodes the request, finds the
// client's session and runs the installer with an opener that reads the
// download with the client's rights.
#pragma once

#include <memory>
#include <optional>

#include "common/json.h"
#include "platform/identity/identity.h"
#include "platform/pipe/pipe.h"
#include "service/logging/logger.h"
#include "service/protocol/handlers.h"
#include "service/protocol/protocol.h"
#include "service/update/update.h"

namespace ostrel::update {

class InstallUpdateRoute final : public protocol::UpdateRoute {
 public:
  // `opener` absent: the real one, which takes the client's identity.
  InstallUpdateRoute(std::unique_ptr<update::Installer> installer, logging::Logger* log,
              std::shared_ptr<platform::identity::FileOpener> opener = nullptr);

  protocol::Response Install(platform::pipe::Conn& conn, const std::optional<json::Value>& params) override;

  update::Installer& installer() { return *installer_; }

 private:
  std::unique_ptr<update::Installer> installer_;
  logging::Logger* log_;
  std::shared_ptr<platform::identity::FileOpener> opener_;
};

}  // namespace ostrel::update
