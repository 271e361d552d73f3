// Test support: the one way checkup tests build a configuration. Every URL in
// it must name a loopback host; any other host fails the test, so no check
// test ever reaches a public endpoint.
#pragma once

#include <QHostAddress>
#include <QUrl>
#include <gtest/gtest.h>

#include "ui/checkup/checkup_config.h"

namespace ostrel::ui::testing {

// The host is parsed as an IP literal, so a name such as "localhost" gives a null address and
// fails just like a public host. EXPECT_TRUE reports the failure but lets the test keep running.
inline void expectLoopback(const QUrl& url) {
  const QHostAddress host(url.host());
  EXPECT_TRUE(!host.isNull() && host.isLoopback()) << "not a loopback URL: " << url.toString().toStdString();
}

struct LoopbackEndpoints {
  QString apiBase = QStringLiteral("http://127.0.0.1:9");
  std::vector<QString> captive;
  std::vector<QString> doh;
  QString ipv6Trace = QStringLiteral("http://127.0.0.1:9/cdn-cgi/trace");
  QStringList expectedNetworks{QStringLiteral("198.51.100.0/24")};

  LoopbackEndpoints& withApiBase(QString url) { apiBase = std::move(url); return *this; }
  LoopbackEndpoints& withCaptive(std::vector<QString> urls) { captive = std::move(urls); return *this; }
  LoopbackEndpoints& withDoh(std::vector<QString> urls) { doh = std::move(urls); return *this; }
  LoopbackEndpoints& withIPv6Trace(QString url) { ipv6Trace = std::move(url); return *this; }
};

// Copies every endpoint into a fresh CheckupConfig, first clearing whatever captive and DoH lists
// it starts with, so only the given URLs remain. Each captive endpoint expects status 204. A
// non-loopback URL is reported as a failure, but the config is still returned.
inline CheckupConfig loopbackConfig(const LoopbackEndpoints& endpoints) {
  CheckupConfig config;
  config.apiBase = QUrl(endpoints.apiBase);
  config.nxZone = QStringLiteral("example.test");
  config.expectedNetworks = endpoints.expectedNetworks;
  config.captiveEndpoints.clear();
  for (const QString& url : endpoints.captive) config.captiveEndpoints.push_back(CaptiveEndpoint{QUrl(url), 204});
  config.dohEndpoints.clear();
  for (const QString& url : endpoints.doh) config.dohEndpoints.push_back(QUrl(url));
  config.ipv6TraceUrl = QUrl(endpoints.ipv6Trace);

  // The checks run on the converted QUrl values, so they see each host as the config will use it.
  expectLoopback(config.apiBase);
  for (const auto& endpoint : config.captiveEndpoints) expectLoopback(endpoint.url);
  for (const auto& url : config.dohEndpoints) expectLoopback(url);
  expectLoopback(config.ipv6TraceUrl);
  return config;
}

}  // namespace ostrel::ui::testing
