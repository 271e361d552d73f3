// The stand-in backend's routes of the account: its devices, its deletion,
// the recovery bot link, the provisioning poll and the update manifest.
#include <chrono>
#include <cstdint>

#include "tools/standins/backend/standin_backend.h"
#include "ui/records/deployment_settings.h"

namespace ostrel::standins {
namespace {

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

void StandinBackend::AddAccountRoutes() {
  server_->handle("GET", "/api/devices", [this](const LoopbackRequest& request) {
    return Authorized(request, [this](const std::string& token, const Session&) {
      const auto list = accounts_.DeviceList(token);
      return list ? JsonReply(200, *list) : Error(401, "unauthorized");
    });
  });
  server_->handle("POST", "/api/devices/delete", [this](const LoopbackRequest& request) {
    return Authorized(request, [&](const std::string& token, const Session&) {
      const auto body = BodyObject(request);
      const auto device = body ? CleanText(TextMember(*body, "device_id"), kMaxDeviceTextBytes) : std::nullopt;
      if (!device) return Error(400, "bad_request");
      if (!accounts_.RemoveDevice(token, *device)) return Error(404, "unknown_device");
      say_("removed device " + *device);
      return JsonReply(200, Json{{"ok", true}});
    });
  });
  server_->handle("POST", "/api/account/delete", [this](const LoopbackRequest& request) {
    return Authorized(request, [&](const std::string& token, const Session& session) {
      const auto body = BodyObject(request);
      if (!body || TextMember(*body, "token") != token) return Error(400, "bad_request");
      accounts_.DeleteAccount(token);
      say_("deleted account " + session.accountId);
      return JsonReply(200, Json{{"ok", true}});
    });
  });

  // The recovery bot link, for accounts that signed in through Telegram.
  server_->handle("POST", "/api/config/recovery/start", [this](const LoopbackRequest& request) {
    return Authorized(request, [](const std::string&, const Session& session) {
      if (session.method != "telegram") return Error(403, "forbidden");
      const ui::DeploymentSettings& settings = ui::DeploymentSettings::current();
      const std::string bot = "https://" + settings.telegramLinkHost.toStdString() + "/" +
                              settings.recoveryBotName.toStdString() + "?start=rc_" + RandomHex(24);
      return JsonReply(200, Json{{"bot_url", bot}, {"expires_at", UnixNow() + 86400}});
    });
  });

  // Every e-mail sign-in here ends at once, so no provisioning is ever pending.
  server_->handle("POST", "/api/auth/provision/poll", [](const LoopbackRequest& request) {
    const auto body = BodyObject(request);
    for (const char* key : {"provision_id", "provision_secret", "device_id"}) {
      if (!body || !body->contains(key) || !(*body)[key].is_string()) return Error(400, "bad_request");
    }
    return Error(404, "unknown");
  });

  // The update manifest: the oldest build there is, so no installation is
  // ever offered an update by the stand-in.
  server_->handle("GET", "/dl/windows/latest.json", [](const LoopbackRequest&) {
    return JsonReply(200, Json{{"version", "0.0.1"},
                               {"build", 1},
                               {"url", "https://127.0.0.1/dl/windows/Ostrel-Setup-0.0.1-1.exe"},
                               {"sha256", std::string(64, '0')},
                               {"size", 1},
                               {"min_supported_build", 0}});
  });
}

}  // namespace ostrel::standins
