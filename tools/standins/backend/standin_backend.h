// The stand-in of the provider's backend for a run on stand-ins: HTTPS on
// 127.0.0.1 with a certificate authority made at start (nothing built in),
// built on the loopback backend of the tests. It serves every road a user of
// the desktop program takes: the e-mail sign-in (the code it "sends" goes to
// its console), the sign-ins that another device approves (phone, Telegram,
// TV: the console approves them as that device would), the device list and
// its removal, the device link, sign-out and account deletion, the
// configuration bundle with links for the proxy core stand-in, the exit
// locations, geo answers (the fixed exit place while the run's tunnel adapter
// is up, the run's own direct place otherwise), the probe endpoints, the data
// endpoints of the home screen, the recovery bot link, the checkup's address
// tool, public resolvers, captive-portal check and IPv6 trace page, and the
// update manifest (never a newer version). Any other path
// answers 404 {"error":"not_found"}, as the real backend does. Each request
// answered goes to the run's request log.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "tools/standins/backend/standin_accounts.h"
#include "tools/standins/backend/standin_console.h"
#include "tools/standins/backend/standin_pairing.h"
#include "tools/standins/backend/standin_signin.h"
#include "ui/api/testing/loopback_backend.h"

namespace ostrel::standins {

// The exit that every bundle serves, and the run's own place.
inline constexpr char kExitCity[] = "Amsterdam";
inline constexpr char kExitCountry[] = "Netherlands";
inline constexpr char kExitCountryCode[] = "NL";
inline constexpr char kDirectCity[] = "Berlin";
inline constexpr char kDirectCountry[] = "Germany";
inline constexpr char kDirectCountryCode[] = "DE";
// The request bodies its server takes (a larger one is closed unanswered):
// far above any sign-in or report.
inline constexpr qsizetype kMaxRequestBodyBytes = 64 * 1024;

class StandinBackend {
 public:
  // `root`: the run's root, whose interface tables tell whether the tunnel is
  // up and where the request log and the console's approvals lie; `say` gets
  // each console line ("code for …").
  StandinBackend(std::string root, std::function<void(const std::string&)> say);
  ~StandinBackend();

  // "https://127.0.0.1:PORT".
  QString base() const;
  // The certificate authority that signed its certificate (PEM).
  QByteArray caPem() const;
  // The deployment file that points the desktop program here.
  QByteArray DeploymentJson() const;
  // Writes it to `root`/etc/ostrel/deployment.json (0600); the path.
  std::string WriteDeploymentFile() const;

  // The program the console lines name for an approval ("ostrel-standins").
  void SetApproveCommand(std::string command);

  // What the server answers `request` (its method and path pick the route),
  // without a connection.
  ui::testing::LoopbackReply Answer(const ui::testing::LoopbackRequest& request) const;

 private:
  // Each route's answer, on the server.
  void AddRoutes();
  // Devices, account, recovery, provisioning, the tools and the update manifest.
  void AddAccountRoutes();
  // The sign-ins that another device approves, and the device link.
  void AddPairingRoutes();
  bool TunnelUp() const;
  // `answer` with the bearer token and its session, or 401 {"error":"unauthorized"}.
  ui::testing::LoopbackReply Authorized(
      const ui::testing::LoopbackRequest& request,
      const std::function<ui::testing::LoopbackReply(const std::string& token, const Session& session)>& answer) const;
  ui::testing::LoopbackReply Authorized(const ui::testing::LoopbackRequest& request,
                                        const std::function<ui::testing::LoopbackReply()>& answer) const;
  // A waiting sign-in's payload when the console approved it meanwhile.
  void TakeConsoleApproval(const WaitingSignIn& signIn);

  std::string root_;
  std::function<void(const std::string&)> say_;
  std::string approveCommand_ = "ostrel-standins";
  ui::testing::LoopbackTlsIdentity tls_;
  EmailSignIn signIn_;
  QString linkA_, linkB_, routeContext_;
  StandinAccounts accounts_;
  StandinPairing pairing_;
  RequestLog requestLog_;
  std::unique_ptr<ui::testing::LoopbackBackend> server_;
};

}  // namespace ostrel::standins
