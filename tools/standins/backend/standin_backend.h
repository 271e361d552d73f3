// The stand-in of the provider's backend for a run on stand-ins: HTTPS on
// 127.0.0.1 with a certificate authority made at start (nothing built in),
// built on the loopback backend of the tests. It serves what a newcomer's run
// needs: the e-mail sign-in (the code it "sends" goes to its console), the
// configuration bundle with links for the proxy core stand-in, the exit
// locations, geo answers (the fixed exit place while the run's tunnel adapter
// is up, the run's own direct place otherwise), the probe endpoints and the
// data endpoints the home screen calls. Any other path answers 404
// {"error":"not_found"}, as the real backend does.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <string>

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
  // up; `say` gets each console line ("code for …").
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

  // What the server answers `request` (its method and path pick the route),
  // without a connection.
  ui::testing::LoopbackReply Answer(const ui::testing::LoopbackRequest& request) const;

 private:
  // Each route's answer, on the server.
  void AddRoutes();
  bool TunnelUp() const;
  ui::testing::LoopbackReply Authorized(const ui::testing::LoopbackRequest& request,
                                        const std::function<ui::testing::LoopbackReply()>& answer) const;

  std::string root_;
  std::function<void(const std::string&)> say_;
  ui::testing::LoopbackTlsIdentity tls_;
  EmailSignIn signIn_;
  QString linkA_, linkB_, routeContext_;
  std::unique_ptr<ui::testing::LoopbackBackend> server_;
};

}  // namespace ostrel::standins
