// The updater end to end: a manifest, a setup program and its detached
// signature on a loopback backend, handed to the real `OstrelService debug`,
// whose trust store holds a test CA that signed an "Ostrel Ltd" signer.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/signature/signature.h"
#include "platform/signature/test_pki.h"
#include "platform/version/version.h"
#include "tests/service/service_process.h"
#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/shell/testing/updater_loopback.h"

namespace ostrel::ui::testing {
namespace {

namespace pki = platform::signature::testing;

TEST(UpdaterE2eTest, DownloadsAndTheServiceAcceptsTheUpdate) {
  qtApp();
  const std::string root = useTemporaryOstrelRoot().toStdString();
  e2e::SeedPhysicalNetwork(root);
  const pki::Identity ca = pki::NewRoot("Ostrel Test Root");
  const pki::Identity signer = pki::Issue(pki::Name{{{"O", "Ostrel Ltd"}, {"CN", "Ostrel Ltd"}}}, &ca);
  e2e::WriteFile(platform::signature::DefaultTrustStorePath(root), ca.CertPem());
  auto service = std::make_unique<e2e::ServiceRun>(root);

  // A setup program that carries the version note of a newer build and ends at once.
  constexpr int kBuild = 65000;
  const std::string program =
      "#!/bin/sh\n# " + platform::version::Note({1, 5, 0, kBuild}) + "\nexit 0\n";
  ManifestFields fields;
  fields.build = kBuild;
  fields.program = QByteArray::fromStdString(program);
  LoopbackBackend web;
  web.always("GET", kManifestPath, LoopbackReply::json(200, fields.json()));
  const QByteArray path = QUrl(fields.url).path().toUtf8();
  web.always("GET", path, {200, {}, fields.program});
  web.always("GET", path + ".sig", {200, {}, QByteArray::fromStdString(pki::SignDetached(signer, program))});

  WindowsUpdater updater;
  auto access = std::make_unique<RoutingNetworkAccess>();
  access->routes = {{kWebHost, &web}, {kApiHost, &web}, {kFallbackHost, &web}};
  updater.setClient(std::move(access));
  updater.buildSource = [] { return RunningBuild{100, QStringLiteral("1.4.0")}; };
  updater.loadRejected = []() -> QCoro::Task<std::optional<qint64>> { co_return std::nullopt; };
  QTemporaryDir downloads;
  updater.tempDirectory = [folder = downloads.path()] { return folder; };
  int exits = 0;
  updater.exitHook = [&]() -> QCoro::Task<void> {
    ++exits;
    co_return;
  };

  ASSERT_TRUE(awaitTask(updater.checkNow()));
  awaitTask(updater.install());
  EXPECT_EQ(exits, 1) << toString(updater.progress.value().phase).toStdString() << " "
                      << updater.progress.value().message.value_or("").toStdString() << "\n"
                      << service->Log();
  EXPECT_NE(service->Log().find("update: installer Ostrel-Setup-" + std::to_string(kBuild)), std::string::npos)
      << service->Log();
  EXPECT_EQ(service->Stop(), 0);
}

}  // namespace
}  // namespace ostrel::ui::testing
