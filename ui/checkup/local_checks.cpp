/*
 * Three local checks of the checkup, each turning the context and one source into a CheckResult
 * with a status, a reason and text facts. The network check reads only the path snapshot. The
 * Wi-Fi check asks a provider for the link's security unless the path shows a satisfied link that
 * isn't Wi-Fi. The captive portal check sends one GET per configured endpoint through an
 * HttpFetcher and classifies the answers. collect settles on the first expected answer or once
 * every probe has answered, so one working endpoint is enough for an ok result.
 */
#include "ui/checkup/local_checks.h"

#include <QStringList>

#include "ui/checkup/checkup_error.h"
#include "ui/foundation/pending_result.h"

namespace ostrel::ui {

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString primaryName(const PathSnapshot& path) {
  return path.primary ? memberName(*path.primary) : QStringLiteral("none");
}

// Only a satisfied path that isn't on Wi-Fi skips the provider. With no path, or an unsatisfied
// one, the provider is still asked.
QCoro::Task<CheckResult> runWiFi(std::shared_ptr<WiFiProvider> provider, CheckupContext context) {
  if (context.path && context.path->satisfied && !context.path->onWiFi()) {
    co_return CheckResult(CheckId::wifi, CheckStatus::ok, CheckReason::notOnWifi,
                          {{QStringLiteral("interface"), primaryName(*context.path)}});
  }
  WiFiInfo info = WiFiUnavailable{QStringLiteral("provider_error")};
  try {
    auto asking = provider->currentWiFi();
    info = co_await asking;
  } catch (...) {
    info = WiFiUnavailable{QStringLiteral("provider_error")};
  }
  // When the provider can't tell, the result is unknown rather than a risk, with the provider's
  // reason as "why".
  if (const auto* unavailable = std::get_if<WiFiUnavailable>(&info)) {
    co_return CheckResult(CheckId::wifi, CheckStatus::unknown, CheckReason::wifiInfoUnavailable,
                          {{QStringLiteral("why"), unavailable->why}});
  }
  const WiFiSnapshot& wifi = std::get<WiFiAvailable>(info).snapshot;
  TextMap facts{{QStringLiteral("security"), memberName(wifi.security)}, {QStringLiteral("source"), wifi.source}};
  if (wifi.ssid) facts.set(QStringLiteral("ssid"), *wifi.ssid);
  if (wifi.bssid) facts.set(QStringLiteral("bssid"), *wifi.bssid);
  // An active VPN turns open and WEP networks from risk into ok, each with a reason of its own.
  // Password-protected and enterprise networks are ok either way.
  const bool vpn = context.vpnConnected;
  switch (wifi.security) {
    case WiFiSecurity::open:
      co_return vpn ? CheckResult(CheckId::wifi, CheckStatus::ok, CheckReason::wifiOpenVPNActive, facts)
                    : CheckResult(CheckId::wifi, CheckStatus::risk, CheckReason::wifiOpen, facts);
    case WiFiSecurity::wep:
      co_return vpn ? CheckResult(CheckId::wifi, CheckStatus::ok, CheckReason::wifiWEPVPNActive, facts)
                    : CheckResult(CheckId::wifi, CheckStatus::risk, CheckReason::wifiWEP, facts);
    case WiFiSecurity::personal:
      co_return CheckResult(CheckId::wifi, CheckStatus::ok, CheckReason::wifiPasswordProtected, facts);
    case WiFiSecurity::enterprise:
      co_return CheckResult(CheckId::wifi, CheckStatus::ok, CheckReason::wifiEnterprise, facts);
    case WiFiSecurity::unknown: break;
  }
  // Only the unknown-security result carries the provider's detail as "why".
  if (wifi.detail) facts.set(QStringLiteral("why"), *wifi.detail);
  co_return CheckResult(CheckId::wifi, CheckStatus::unknown, CheckReason::wifiSecurityUnknown, facts);
}

QCoro::Task<CheckResult> runCaptive(std::shared_ptr<HttpFetcher> fetcher, CheckupContext context) {
  const auto& endpoints = context.config.captiveEndpoints;
  // Every probe gets the same limit from CheckupConfig::budget. collect may return before every
  // probe has answered.
  auto collecting = CaptivePortalChecker::collect(
      fetcher, endpoints, CheckupConfig::budget(std::chrono::seconds(1), std::chrono::seconds(1)));
  const auto outcomes = co_await collecting;

  TextMap facts{{QStringLiteral("via"), context.via()}};
  if (context.path) {
    facts.set(QStringLiteral("system_flag"), flag(context.path->captive));
    if (context.path->portalSignIn) facts.set(QStringLiteral("sign_in"), wireText(*context.path->portalSignIn));
  }
  bool expected = false;
  bool intercepted = false;
  std::optional<QString> portalHost;
  // outcomes[i] belongs to endpoints[i]. An empty slot means that probe hadn't answered when
  // collect settled, and it adds no fact.
  for (std::size_t i = 0; i < endpoints.size() && i < outcomes.size(); ++i) {
    if (!outcomes[i]) continue;
    const CaptiveProbeOutcome& outcome = *outcomes[i];
    const QString host = endpoints[i].url.host();
    // Facts are keyed by the endpoint's host, or by "endpoint" plus the index when the URL has no
    // host.
    const QString key = host.isEmpty() ? QStringLiteral("endpoint%1").arg(i) : host;
    switch (outcome.kind) {
      case CaptiveProbeOutcome::Kind::expected:
        expected = true;
        facts.set(key, QStringLiteral("expected"));
        break;
      case CaptiveProbeOutcome::Kind::intercepted: {
        intercepted = true;
        facts.set(key, QStringLiteral("http_%1").arg(outcome.status));
        const QUrl location(outcome.location.value_or(QString()));
        // The portal host comes from the first intercepted answer whose Location parses as a valid
        // URL with a host.
        if (!portalHost && outcome.location && location.isValid() && !location.host().isEmpty()) {
          portalHost = location.host();
        }
        break;
      }
      case CaptiveProbeOutcome::Kind::failed: facts.set(key, outcome.failure); break;
    }
  }
  if (portalHost) facts.set(QStringLiteral("portal_host"), *portalHost);
  // An expected answer outweighs interception and the system flag: one endpoint answering as
  // configured is enough for ok.
  if (expected) co_return CheckResult(CheckId::captivePortal, CheckStatus::ok, CheckReason::noCaptivePortal, facts);
  // Without an expected answer, either the system's captive flag or a single intercepted probe
  // gives a warning. Failures alone without the flag give unknown.
  if ((context.path && context.path->captive) || intercepted) {
    co_return CheckResult(CheckId::captivePortal, CheckStatus::warning, CheckReason::captivePortalDetected, facts);
  }
  co_return CheckResult(CheckId::captivePortal, CheckStatus::unknown, CheckReason::captiveCheckFailed, facts);
}

}  // namespace

QCoro::Task<CheckResult> NetworkTypeChecker::run(CheckupContext context) {
  // Without a path snapshot the only possible result is unknown, with no facts.
  if (!context.path) co_return CheckResult(CheckId::network, CheckStatus::unknown, CheckReason::networkPathUnavailable);
  const PathSnapshot& path = *context.path;
  QStringList interfaces;
  for (auto kind : path.interfaces) interfaces << memberName(kind);
  TextMap facts{{QStringLiteral("interface"), primaryName(path)},
                {QStringLiteral("interfaces"), interfaces.join(QLatin1Char(','))},
                {QStringLiteral("expensive"), flag(path.expensive)},
                {QStringLiteral("constrained"), flag(path.constrained)},
                {QStringLiteral("ipv4"), flag(path.ipv4)},
                {QStringLiteral("ipv6"), flag(path.ipv6)},
                {QStringLiteral("dns"), flag(path.dns)},
                {QStringLiteral("vpn_interface"), flag(path.vpn)}};
  // The link key is reported only while the path is on Wi-Fi.
  if (path.onWiFi() && path.linkKey) facts.set(QStringLiteral("link"), *path.linkKey);
  // An unsatisfied path is a warning, but it still carries every fact gathered above.
  if (!path.satisfied) co_return CheckResult(CheckId::network, CheckStatus::warning, CheckReason::networkOffline, facts);
  // A primary interface that is none of Wi-Fi, cellular or wired, or no primary at all, gives
  // networkOther.
  CheckReason reason = CheckReason::networkOther;
  if (path.primary == InterfaceKind::wifi) reason = CheckReason::networkWifi;
  if (path.primary == InterfaceKind::cellular) reason = CheckReason::networkCellular;
  if (path.primary == InterfaceKind::wired) reason = CheckReason::networkWired;
  co_return CheckResult(CheckId::network, CheckStatus::ok, reason, facts);
}

QCoro::Task<CheckResult> WiFiChecker::run(CheckupContext context) { return runWiFi(_provider, std::move(context)); }

QCoro::Task<CheckResult> CaptivePortalChecker::run(CheckupContext context) {
  return runCaptive(_fetcher, std::move(context));
}

QCoro::Task<std::vector<std::optional<CaptiveProbeOutcome>>> CaptivePortalChecker::collect(
    std::shared_ptr<HttpFetcher> fetcher, std::vector<CaptiveEndpoint> endpoints, std::chrono::milliseconds limit) {
  using Outcomes = std::vector<std::optional<CaptiveProbeOutcome>>;
  // With no endpoints the result is empty at once. runCaptive then reports captiveCheckFailed
  // unless the system's captive flag is set.
  if (endpoints.empty()) co_return Outcomes{};
  // Each per-probe coroutine holds the shared pointer to this state, so the state outlives the
  // collecting task for as long as a probe still runs.
  struct Collection {
    Outcomes outcomes;
    std::size_t answered = 0;
    PendingResult<Outcomes> done;
  };
  auto collection = std::make_shared<Collection>();
  collection->outcomes.resize(endpoints.size());
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    [](std::shared_ptr<Collection> collection, std::size_t index,
       QCoro::Task<CaptiveProbeOutcome> probing) -> QCoro::Task<void> {
      const CaptiveProbeOutcome outcome = co_await probing;
      // Once the result is settled, the outcomes have already been copied out, so later outcomes
      // are dropped and change nothing.
      if (collection->done.isSettled()) co_return;  // later outcomes are dropped
      collection->outcomes[index] = outcome;
      ++collection->answered;
      // The first expected answer settles the collection at once. Otherwise it settles only when
      // the last probe has answered.
      if (outcome.kind == CaptiveProbeOutcome::Kind::expected ||
          collection->answered == collection->outcomes.size()) {
        collection->done.complete(collection->outcomes);
      }
    }(collection, i, probe(fetcher, endpoints[i], limit));
  }
  auto wait = collection->done.result();
  Outcomes outcomes = co_await wait;
  co_return outcomes;
}

QCoro::Task<CaptiveProbeOutcome> CaptivePortalChecker::probe(std::shared_ptr<HttpFetcher> fetcher,
                                                             CaptiveEndpoint endpoint, std::chrono::milliseconds limit) {
  // Redirects are not followed, so a portal's redirect comes back as an intercepted answer
  // carrying its Location. The no-cache header asks any cache on the way not to answer from
  // storage.
  HttpRequestSpec spec{endpoint.url, {{QStringLiteral("Cache-Control"), QStringLiteral("no-cache")}}, limit, false};
  CaptiveProbeOutcome outcome;
  try {
    auto fetching = fetcher->fetch(spec);
    const HttpResult result = co_await fetching;
    // Any status other than the endpoint's expected one counts as interception, error statuses
    // such as 503 included.
    if (result.status == endpoint.expectedStatus) {
      outcome.kind = CaptiveProbeOutcome::Kind::expected;
    } else {
      outcome.kind = CaptiveProbeOutcome::Kind::intercepted;
      outcome.location = result.headers.value(QStringLiteral("location"));
    }
    outcome.status = result.status;
    co_return outcome;
  } catch (...) {
    outcome.kind = CaptiveProbeOutcome::Kind::failed;
    // The failure becomes a short code through checkupErrorText, and its status stays at the
    // default.
    outcome.failure = checkupErrorText(std::current_exception());
  }
  co_return outcome;
}

}  // namespace ostrel::ui
