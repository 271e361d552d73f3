/*
 * Checks the built-in URL lists against their shape rules, then checks that a test override
 * replaces each list and that restoreDefaults brings the built-ins back. The tests that read
 * built-ins first call restoreDefaults, because the settings are one shared instance that another
 * test may have left replaced.
 */
#include "ui/records/deployment_settings.h"

#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

TEST(DeploymentSettingsTest, BuiltInBasesAreHttpsPrimaryThenAnAddressedFallback) {
  DeploymentSettings::restoreDefaults();
  const QStringList bases = DeploymentSettings::current().apiBases();
  ASSERT_EQ(bases.size(), 2);
  const QUrl primary(bases[0]);
  const QUrl fallback(bases[1]);
  EXPECT_EQ(primary.scheme(), "https");
  EXPECT_EQ(fallback.scheme(), "https");
  EXPECT_EQ(primary.host(), DeploymentSettings::current().primaryApiHost);
  // An IPv4 address, a dot, then a wildcard-DNS suffix of at least two labels.
  static const QRegularExpression addressed(
      QStringLiteral(R"(^(\d{1,3}\.){3}\d{1,3}\.[a-z0-9-]+(\.[a-z0-9-]+)+$)"));
  // The pattern checks form only: one to three digits in each of four address parts, then a suffix
  // of two or more labels of lower-case letters, digits and hyphens. The next check ties that
  // suffix to wildcardDnsSuffix.
  EXPECT_TRUE(addressed.match(fallback.host()).hasMatch()) << fallback.host().toStdString();
  EXPECT_TRUE(fallback.host().endsWith("." + DeploymentSettings::current().wildcardDnsSuffix));
}

TEST(DeploymentSettingsTest, PayloadProbeGoesToTheStaticOriginThenThePrimaryApiHost) {
  DeploymentSettings::restoreDefaults();
  const DeploymentSettings& settings = DeploymentSettings::current();
  const QStringList urls = settings.payloadProbeUrls();
  ASSERT_EQ(urls.size(), 2);
  EXPECT_EQ(urls[0], "https://" + settings.staticProbeHost + "/api/probe/bulk/v1");
  EXPECT_EQ(urls[1], "https://" + settings.primaryApiHost + "/api/probe/bulk/v1");
  // The two origins must differ, or the probe's second URL would ask the same host as its first.
  EXPECT_NE(settings.staticProbeHost, settings.primaryApiHost);

  DeploymentSettings loopback;
  loopback.payloadProbeOverride = {"http://127.0.0.1:3/p", "http://127.0.0.1:4/p"};
  DeploymentSettings::overrideForTests(loopback);
  EXPECT_EQ(DeploymentSettings::current().payloadProbeUrls(), loopback.payloadProbeOverride);
  // Restores the built-ins so that later tests in this process start from them.
  DeploymentSettings::restoreDefaults();
}

TEST(DeploymentSettingsTest, CheapProbeAsksTwoDistinctHttpsConnectivityChecks) {
  DeploymentSettings::restoreDefaults();
  const QStringList urls = DeploymentSettings::current().cheapProbeUrls();
  ASSERT_EQ(urls.size(), 2);
  for (const QString& url : urls) {
    EXPECT_TRUE(url.startsWith("https://")) << url.toStdString();
    EXPECT_TRUE(url.endsWith("/generate_204")) << url.toStdString();
  }
  // Distinct hosts, so one host failing does not fail both checks.
  EXPECT_NE(QUrl(urls[0]).host(), QUrl(urls[1]).host());

  DeploymentSettings loopback;
  loopback.cheapProbeOverride = {"http://127.0.0.1:5/generate_204", "http://127.0.0.1:6/generate_204"};
  DeploymentSettings::overrideForTests(loopback);
  EXPECT_EQ(DeploymentSettings::current().cheapProbeUrls(), loopback.cheapProbeOverride);
  DeploymentSettings::restoreDefaults();
}

TEST(DeploymentSettingsTest, TestsReplaceTheBasesAndRestoreThem) {
  DeploymentSettings loopback;
  loopback.apiBaseOverride = {"http://127.0.0.1:1", "http://127.0.0.1:2"};
  DeploymentSettings::overrideForTests(loopback);
  EXPECT_EQ(DeploymentSettings::current().apiBases(), loopback.apiBaseOverride);
  DeploymentSettings::restoreDefaults();
  // After restoreDefaults the override list is empty again, so apiBases falls back to the built-in
  // primary host over HTTPS.
  EXPECT_TRUE(DeploymentSettings::current().apiBases()[0].startsWith("https://api."));
}

}  // namespace
}  // namespace ostrel::ui
