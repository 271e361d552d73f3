// The network checkup in a run on stand-ins: every address it reaches comes
// from the deployment file, so its requests end at the backend stand-in; the
// DNS check's questions to "the machine's resolver" too, so its made-up name
// reaches no DNS server of the machine.
#include <QHostAddress>
#include <QSslConfiguration>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

#include "common/testing/read_file.h"
#include "common/testing/temp_dir.h"
#include "tools/standins/backend/standin_backend.h"
#include "tools/standins/standin_network.h"
#include "ui/checkup/dns_check.h"
#include "ui/checkup/local_checks.h"
#include "ui/checkup/network_checkup.h"
#include "ui/checkup/network_checker.h"
#include "ui/checkup/remote_checks.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/records/deployment_file.h"

namespace ostrel::standins {
namespace {

using ui::testing::awaitTask;

class NoInterfaces : public ui::InterfaceList {
 public:
  QCoro::Task<QStringList> globalIPv6Addresses() override { co_return QStringList{}; }
};

bool Loopback(const QUrl& url) { return QHostAddress(url.host()).isLoopback(); }

TEST(StandinCheckupTest, ACheckupUnderTheStandinsDeploymentReachesOnlyTheStandin) {
  ui::testing::qtApp();
  testing::TempDir root("standin-checkup");
  SeedPhysicalNetwork(root.path());
  StandinBackend backend(root.path(), [](const std::string&) {});
  backend.WriteDeploymentFile();
  const auto deployment = ui::loadDeploymentFileUnder(QString::fromStdString(root.path()));
  ASSERT_TRUE(deployment);
  // The program trusts the stand-in's authority as its start-up does; both
  // go back as they were whatever the outcome.
  struct Restore {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    ~Restore() {
      QSslConfiguration::setDefaultConfiguration(tls);
      ui::DeploymentSettings::restoreDefaults();
    }
  } restore;
  QSslConfiguration trusting = restore.tls;
  trusting.addCaCertificates(QSslCertificate::fromData(deployment->trustedCertificatePem, QSsl::Pem));
  QSslConfiguration::setDefaultConfiguration(trusting);

  const ui::CheckupContext context{false, ui::CheckupConfig(), std::nullopt};
  const ui::CheckupConfig& config = context.config;
  std::vector<QUrl> reached{config.apiBase, config.publicIPUrl(), config.ipv6TraceUrl};
  reached.insert(reached.end(), config.dohEndpoints.begin(), config.dohEndpoints.end());
  for (const auto& endpoint : config.captiveEndpoints) reached.push_back(endpoint.url);
  for (const QUrl& url : reached) ASSERT_TRUE(Loopback(url)) << url.toString().toStdString();  // never run outward

  ASSERT_TRUE(Loopback(config.systemResolverUrl)) << config.systemResolverUrl.toString().toStdString();

  const ui::CheckupEnvironment live = ui::liveCheckupEnvironment(config);
  auto fetcher = std::make_shared<ui::IoHttpFetcher>();
  const ui::CheckResult dns = awaitTask(ui::DnsChecker(live.systemResolver, live.dohResolver).run(context));
  const ui::CheckResult captive = awaitTask(ui::CaptivePortalChecker(fetcher).run(context));
  const ui::CheckResult publicIP = awaitTask(ui::PublicIPChecker(fetcher).run(context));
  const ui::CheckResult ipv6 = awaitTask(ui::IPv6Checker(fetcher, std::make_shared<NoInterfaces>()).run(context));

  // Each check got the stand-in's answer.
  EXPECT_EQ(dns.facts().value("reference_answer"), "127.0.0.1");
  EXPECT_EQ(dns.facts().value("nx_reference_answer"), "nxdomain");
  EXPECT_EQ(dns.facts().value("system_answer"), "127.0.0.1");
  EXPECT_EQ(dns.facts().value("nx_system_answer"), "nxdomain");
  EXPECT_EQ(captive.reason(), ui::CheckReason::noCaptivePortal);
  EXPECT_EQ(publicIP.reason(), ui::CheckReason::publicIPFound);
  EXPECT_EQ(ipv6.facts().value("probe"), "http_200") << "an IPv4 address on the trace page: no IPv6 way out";

  // And the stand-in saw every request, on its own address.
  std::istringstream log(testing::ReadFile(RequestLogUnder(root.path()).string()));
  const std::string host = backend.base().mid(8).toStdString();
  std::set<std::string> paths;
  for (std::string method, path, status, logged; log >> method >> path >> status >> logged;) {
    EXPECT_EQ(logged, host);
    EXPECT_EQ(status, path == ui::kCheapProbePath ? "204" : "200") << path;
    paths.insert(path);
  }
  EXPECT_EQ(paths, (std::set<std::string>{"/dns-query", "/resolve", "/system-resolver", ui::kCheapProbePath,
                                          "/api/tools/ip", "/cdn-cgi/trace"}));
}

}  // namespace
}  // namespace ostrel::standins
