// The checks of the local link: is there a usable path and of which kind, how
// the Wi-Fi is secured, and whether a captive portal intercepts plain HTTP.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "ui/checkup/http_fetcher.h"
#include "ui/checkup/network_checker.h"
#include "ui/checkup/network_facts_platform.h"

namespace ostrel::ui {

class NetworkTypeChecker : public NetworkChecker {
 public:
  CheckId id() const override { return CheckId::network; }
  QCoro::Task<CheckResult> run(CheckupContext context) override;
};

class WiFiChecker : public NetworkChecker {
 public:
  explicit WiFiChecker(std::shared_ptr<WiFiProvider> provider) : _provider(std::move(provider)) {}
  CheckId id() const override { return CheckId::wifi; }
  QCoro::Task<CheckResult> run(CheckupContext context) override;

 private:
  std::shared_ptr<WiFiProvider> _provider;
};

// What one captive probe saw.
struct CaptiveProbeOutcome {
  enum class Kind { expected, intercepted, failed };
  Kind kind = Kind::failed;
  int status = 0;
  std::optional<QString> location;
  QString failure;
};

class CaptivePortalChecker : public NetworkChecker {
 public:
  explicit CaptivePortalChecker(std::shared_ptr<HttpFetcher> fetcher) : _fetcher(std::move(fetcher)) {}
  CheckId id() const override { return CheckId::captivePortal; }
  QCoro::Task<CheckResult> run(CheckupContext context) override;

  // Every probe at once; ends at the first expected outcome or when all have
  // answered. Outcomes by endpoint position; none where a probe had not answered.
  static QCoro::Task<std::vector<std::optional<CaptiveProbeOutcome>>> collect(
      std::shared_ptr<HttpFetcher> fetcher, std::vector<CaptiveEndpoint> endpoints, std::chrono::milliseconds limit);

 private:
  static QCoro::Task<CaptiveProbeOutcome> probe(std::shared_ptr<HttpFetcher> fetcher, CaptiveEndpoint endpoint,
                                                std::chrono::milliseconds limit);

  std::shared_ptr<HttpFetcher> _fetcher;
};

}  // namespace ostrel::ui
