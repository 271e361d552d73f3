/*
 * Tests applyDeploymentFile and loadDeploymentFileUnder. A full file must replace each listed
 * setting and add the certificate, while absent members keep the defaults. Each malformed shape,
 * including an oversized file, must be refused whole. Loading reads nothing without a root, asks
 * for one fixed path under a root, and puts accepted settings in force, both through an injected
 * reader and on disk. The fixture restores the default settings after each test, so one test's
 * loaded settings do not carry into the next.
 */
#include "ui/records/deployment_file.h"

#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "platform/signature/test_pki.h"
#include "ui/foundation/json.h"

namespace ostrel::ui {
namespace {

QByteArray caPem() {
  // Built once and reused, so every call returns the same PEM and the final comparison can be
  // exact.
  static const QByteArray pem = QByteArray::fromStdString(platform::signature::testing::NewRoot("Stand-in CA").CertPem());
  return pem;
}

class DeploymentFileTest : public ::testing::Test {
 protected:
  void TearDown() override { DeploymentSettings::restoreDefaults(); }
};

TEST_F(DeploymentFileTest, TheFileReplacesTheBasesTheProbesTheManifestAndAddsOneCertificate) {
  // The PEM goes in through a JSON dump, which escapes its newlines into a valid JSON string.
  const QByteArray text = R"({"apiBases":["https://127.0.0.1:4431","https://127.0.0.1:4432"],
    "payloadProbeUrls":["https://127.0.0.1:4431/api/probe/bulk/v1","https://127.0.0.1:4432/api/probe/bulk/v1"],
    "cheapProbeUrls":["http://127.0.0.1:4433/generate_204","http://127.0.0.1:4433/generate_204"],
    "updateManifestUrls":["https://127.0.0.1:4431/dl/windows/latest.json","https://127.0.0.1:4432/dl/windows/latest.json"],
    "checkupDohUrls":["https://127.0.0.1:4431/dns-query","https://127.0.0.1:4431/resolve"],
    "checkupCaptiveUrls":["https://127.0.0.1:4431/generate_204","https://127.0.0.1:4432/generate_204"],
    "checkupIpv6TraceUrl":"https://127.0.0.1:4431/cdn-cgi/trace",
    "checkupSystemResolverUrl":"https://127.0.0.1:4431/system-resolver",
    "trustedCertificatePem":)" + QByteArray::fromStdString(Json(caPem().toStdString()).dump()) + "}";
  const auto file = applyDeploymentFile(text, DeploymentSettings{});
  ASSERT_TRUE(file);
  const DeploymentSettings* settings = &file->settings;
  EXPECT_EQ(settings->apiBases(), (QStringList{"https://127.0.0.1:4431", "https://127.0.0.1:4432"}));
  // Reads the accessors for the bases and probes and the override fields for the rest, checking
  // both paths.
  EXPECT_EQ(settings->payloadProbeUrls().value(1), "https://127.0.0.1:4432/api/probe/bulk/v1");
  EXPECT_EQ(settings->cheapProbeUrls().value(0), "http://127.0.0.1:4433/generate_204");
  EXPECT_EQ(settings->updateManifestOverride.value(1), "https://127.0.0.1:4432/dl/windows/latest.json");
  EXPECT_EQ(settings->checkupDohOverride.value(1), "https://127.0.0.1:4431/resolve");
  EXPECT_EQ(settings->checkupCaptiveOverride.value(1), "https://127.0.0.1:4432/generate_204");
  EXPECT_EQ(settings->checkupIpv6TraceOverride, "https://127.0.0.1:4431/cdn-cgi/trace");
  EXPECT_EQ(settings->checkupSystemResolverOverride, "https://127.0.0.1:4431/system-resolver");
  EXPECT_EQ(file->trustedCertificatePem, caPem());
  // A setting the file cannot name keeps its built-in value.
  EXPECT_EQ(settings->supportEmail, DeploymentSettings{}.supportEmail);  // nothing else changes

  // Absent members keep the built-in values.
  const auto partial = applyDeploymentFile(R"({"apiBases":["http://127.0.0.1:1","http://127.0.0.1:2"]})", {});
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->settings.cheapProbeUrls(), DeploymentSettings{}.cheapProbeUrls());
  EXPECT_TRUE(partial->trustedCertificatePem.isEmpty());
  // Members left out keep their defaults, which are empty for these overrides.
  EXPECT_TRUE(partial->settings.checkupDohOverride.isEmpty());
  EXPECT_TRUE(partial->settings.checkupIpv6TraceOverride.isEmpty());
  EXPECT_TRUE(partial->settings.checkupSystemResolverOverride.isEmpty());
}

TEST_F(DeploymentFileTest, AFileOfAnyOtherShapeIsRefusedWhole) {
  // Each entry breaks one rule: not an object, a wrong list length, a non-http(s) scheme, user
  // info, non-string items, a list where one URL belongs, a relative URL, a certificate that is
  // not PEM or not text, or a size past the limit.
  const QByteArray refused[] = {
      "",
      "[]",
      "{not json",
      R"({"apiBases":["https://127.0.0.1:1"]})",                                  // one base
      R"({"apiBases":["https://127.0.0.1:1","https://127.0.0.1:2","https://x"]})",  // three
      R"({"apiBases":["file:///etc/passwd","https://127.0.0.1:2"]})",
      R"({"apiBases":["https://user@127.0.0.1:1","https://127.0.0.1:2"]})",
      R"({"cheapProbeUrls":[1,2]})",
      R"({"updateManifestUrls":["https://127.0.0.1:1/dl/windows/latest.json"]})",
      R"({"checkupDohUrls":["https://127.0.0.1:1/dns-query"]})",
      R"({"checkupCaptiveUrls":["ftp://127.0.0.1/generate_204","http://127.0.0.1:2/generate_204"]})",
      R"({"checkupIpv6TraceUrl":["https://127.0.0.1:1/cdn-cgi/trace"]})",
      R"({"checkupIpv6TraceUrl":"https://user@127.0.0.1:1/cdn-cgi/trace"})",
      R"({"checkupIpv6TraceUrl":"/cdn-cgi/trace"})",
      R"({"checkupSystemResolverUrl":"udp://127.0.0.1:53"})",
      R"({"checkupSystemResolverUrl":["https://127.0.0.1:1/system-resolver"]})",
      R"({"trustedCertificatePem":"not a certificate"})",
      R"({"trustedCertificatePem":7})",
      QByteArray(R"({"apiBases":["https://127.0.0.1:1","https://127.0.0.1:2"],"pad":")") +
          QByteArray(kMaxDeploymentFileBytes, 'x') + "\"}",
  };
  for (const QByteArray& text : refused) {
    // Logs only the first 80 bytes, so the oversized case stays readable.
    EXPECT_FALSE(applyDeploymentFile(text, DeploymentSettings{})) << text.left(80).toStdString();
  }
}

TEST_F(DeploymentFileTest, WithoutARootNothingIsRead) {
  // Counts reader calls to show that an empty root reads nothing.
  int reads = 0;
  auto reader = [&](const QString&) -> std::optional<QByteArray> {
    ++reads;
    return QByteArray(R"({"apiBases":["https://127.0.0.1:1","https://127.0.0.1:2"]})");
  };
  EXPECT_FALSE(loadDeploymentFileUnder(QString(), reader));
  EXPECT_EQ(reads, 0);
  // The settings in force stay the built-in ones after the refused load.
  EXPECT_EQ(DeploymentSettings::current().apiBases(), DeploymentSettings{}.apiBases());

  QStringList asked;
  // With a root, exactly one path is asked for and its settings go into force.
  EXPECT_TRUE(loadDeploymentFileUnder("/tmp/root", [&](const QString& path) -> std::optional<QByteArray> {
    asked << path;
    return reader(path);
  }));
  EXPECT_EQ(asked, QStringList{"/tmp/root/etc/ostrel/deployment.json"});
  EXPECT_EQ(DeploymentSettings::current().apiBases(), (QStringList{"https://127.0.0.1:1", "https://127.0.0.1:2"}));
}

TEST_F(DeploymentFileTest, TheFileUnderARootOnDisk) {
  QTemporaryDir root;
  // No file exists yet, so the default reader answers none.
  EXPECT_FALSE(loadDeploymentFileUnder(root.path()));  // none there
  ASSERT_TRUE(QDir().mkpath(root.path() + "/etc/ostrel"));
  QFile file(root.path() + "/etc/ostrel/deployment.json");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"cheapProbeUrls":["http://127.0.0.1:9/generate_204","http://127.0.0.1:9/generate_204"]})");
  file.close();
  EXPECT_TRUE(loadDeploymentFileUnder(root.path()));
  // The settings read from disk are now the ones in force.
  EXPECT_EQ(DeploymentSettings::current().cheapProbeUrls().value(0), "http://127.0.0.1:9/generate_204");
}

}  // namespace
}  // namespace ostrel::ui
