// The checks that look beyond the local link: the TLS chain the API host
// presents against the pinned public roots, the public address and location
// the backend sees, and whether traffic leaves over IPv6.
#pragma once

#include <QByteArray>
#include <memory>
#include <optional>

#include "ui/checkup/http_fetcher.h"
#include "ui/checkup/network_checker.h"
#include "ui/checkup/network_facts_platform.h"

namespace ostrel::ui {

class HttpsChecker : public NetworkChecker {
 public:
  explicit HttpsChecker(std::shared_ptr<TlsInspector> inspector) : _inspector(std::move(inspector)) {}
  CheckId id() const override { return CheckId::https; }
  QCoro::Task<CheckResult> run(CheckupContext context) override;

 private:
  std::shared_ptr<TlsInspector> _inspector;
};

class PublicIPChecker : public NetworkChecker {
 public:
  explicit PublicIPChecker(std::shared_ptr<HttpFetcher> fetcher) : _fetcher(std::move(fetcher)) {}
  CheckId id() const override { return CheckId::publicIP; }
  QCoro::Task<CheckResult> run(CheckupContext context) override;

  // "ip", "ip_version", then "city", "country", "country_code" of a 200 body;
  // none when it holds no address.
  static std::optional<TextMap> parseBody(const QByteArray& body);

 private:
  std::shared_ptr<HttpFetcher> _fetcher;
};

class IPv6Checker : public NetworkChecker {
 public:
  IPv6Checker(std::shared_ptr<HttpFetcher> fetcher, std::shared_ptr<InterfaceList> interfaces)
      : _fetcher(std::move(fetcher)), _interfaces(std::move(interfaces)) {}
  CheckId id() const override { return CheckId::ipv6; }
  QCoro::Task<CheckResult> run(CheckupContext context) override;

  // The address of the first line beginning "ip=" of a trace answer.
  static std::optional<QString> parseTraceIP(const QString& text);

 private:
  std::shared_ptr<HttpFetcher> _fetcher;
  std::shared_ptr<InterfaceList> _interfaces;
};

}  // namespace ostrel::ui
