/*
 * Builds the screen digest of a checkup report once, in the constructor. Each result becomes a row
 * whose status is mapped to the row scale and whose facts are filtered to an allow-list. The
 * network kind and Wi-Fi details are drawn from the network and wifi checks, the report's
 * recommendation becomes an action, and row statuses are counted. The finished summary is read
 * through accessors, turned into analytics properties, hashed over the same fields its defaulted
 * equality compares, and named for display through the localization catalogue.
 */
#include "ui/checkup/checkup_summary.h"

#include <QStringList>
#include <array>

#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {

namespace {

// The facts a screen may show, in any result.
const std::array<QString, 6> kShownFacts{QStringLiteral("portal_host"), QStringLiteral("ip"),
                                         QStringLiteral("city"),        QStringLiteral("country"),
                                         QStringLiteral("country_code"), QStringLiteral("resolver")};

// unknown maps to notChecked and warning maps to notice. The return after the switch covers a
// value outside the enumerators.
CheckupRowStatus rowStatusOf(CheckStatus status) {
  switch (status) {
    case CheckStatus::ok: return CheckupRowStatus::ok;
    case CheckStatus::unknown: return CheckupRowStatus::notChecked;
    case CheckStatus::warning: return CheckupRowStatus::notice;
    case CheckStatus::risk: return CheckupRowStatus::risk;
  }
  return CheckupRowStatus::notChecked;
}

// Only the five network-kind reasons name a kind. Any other reason, such as a timeout or
// networkPathUnavailable, yields none so that the constructor can fall back on the Wi-Fi check.
std::optional<CheckupNetwork> networkOf(CheckReason reason) {
  switch (reason) {
    case CheckReason::networkWifi: return CheckupNetwork::wifi;
    case CheckReason::networkCellular: return CheckupNetwork::cellular;
    case CheckReason::networkWired: return CheckupNetwork::wired;
    case CheckReason::networkOther: return CheckupNetwork::other;
    case CheckReason::networkOffline: return CheckupNetwork::offline;
    default: return std::nullopt;
  }
}

// The Wi-Fi security a wifi reason names; none for a reason that found no Wi-Fi.
std::optional<CheckupWiFiSecurity> securityOf(CheckReason reason) {
  // Each VPN-active variant keeps the same security as its plain reason.
  switch (reason) {
    case CheckReason::wifiOpen:
    case CheckReason::wifiOpenVPNActive: return CheckupWiFiSecurity::open;
    case CheckReason::wifiWEP:
    case CheckReason::wifiWEPVPNActive: return CheckupWiFiSecurity::wep;
    case CheckReason::wifiPasswordProtected: return CheckupWiFiSecurity::password;
    case CheckReason::wifiEnterprise: return CheckupWiFiSecurity::enterprise;
    case CheckReason::wifiSecurityUnknown: return CheckupWiFiSecurity::unknown;
    default: return std::nullopt;
  }
}

// Mixes value into seed with an added constant and shifted copies of the seed, so the result
// depends on the order of the calls as well as on the values.
std::size_t combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

}  // namespace

QString memberName(CheckupRowStatus status) {
  switch (status) {
    case CheckupRowStatus::ok: return QStringLiteral("ok");
    case CheckupRowStatus::notChecked: return QStringLiteral("notChecked");
    case CheckupRowStatus::notice: return QStringLiteral("notice");
    case CheckupRowStatus::risk: return QStringLiteral("risk");
  }
  return {};
}

QString memberName(CheckupNetwork network) {
  switch (network) {
    case CheckupNetwork::wifi: return QStringLiteral("wifi");
    case CheckupNetwork::cellular: return QStringLiteral("cellular");
    case CheckupNetwork::wired: return QStringLiteral("wired");
    case CheckupNetwork::other: return QStringLiteral("other");
    case CheckupNetwork::offline: return QStringLiteral("offline");
    case CheckupNetwork::unknown: return QStringLiteral("unknown");
  }
  return {};
}

QString memberName(CheckupWiFiSecurity security) {
  switch (security) {
    case CheckupWiFiSecurity::open: return QStringLiteral("open");
    case CheckupWiFiSecurity::wep: return QStringLiteral("wep");
    case CheckupWiFiSecurity::password: return QStringLiteral("password");
    case CheckupWiFiSecurity::enterprise: return QStringLiteral("enterprise");
    case CheckupWiFiSecurity::unknown: return QStringLiteral("unknown");
    case CheckupWiFiSecurity::unavailable: return QStringLiteral("unavailable");
  }
  return {};
}

// Only the portal variant gets past the two checks above. A missing host prints as "null".
QString toString(const CheckupAction& action) {
  if (std::holds_alternative<CheckupActionNone>(action)) return QStringLiteral("CheckupAction.none");
  if (std::holds_alternative<CheckupActionConnect>(action)) return QStringLiteral("CheckupAction.connect");
  const auto& host = std::get<CheckupActionSignInToPortal>(action).host;
  return QStringLiteral("CheckupAction.signInToPortal(%1)").arg(host.value_or(QStringLiteral("null")));
}

// None and connect hash to the fixed values 0 and 1. The portal mixes 2 with the host's qHash, or
// with 0 when there is no host, so the host takes part in the hash.
std::size_t actionHash(const CheckupAction& action) {
  if (std::holds_alternative<CheckupActionNone>(action)) return 0;
  if (std::holds_alternative<CheckupActionConnect>(action)) return 1;
  const auto& host = std::get<CheckupActionSignInToPortal>(action).host;
  return combine(2, host ? static_cast<std::size_t>(qHash(*host)) : 0);
}

QString CheckupRow::toString() const {
  return QStringLiteral("CheckupRow(%1: %2/%3)").arg(wireText(id), memberName(status), wireText(reason));
}

// Rows follow the order of report.results(). Only keys listed in kShownFacts survive, in the order
// the result's facts give them.
CheckupSummary::CheckupSummary(const CheckupReport& report)
    : _overall(report.overall()), _vpnConnected(report.vpnConnected()) {
  for (const auto& result : report.results()) {
    TextMap shown;
    for (const auto& [key, value] : result.facts()) {
      if (std::find(kShownFacts.begin(), kShownFacts.end(), key) != kShownFacts.end()) shown.set(key, value);
    }
    _rows.push_back(CheckupRow{result.id(), rowStatusOf(result.status()), result.reason(), std::move(shown)});
  }

  const auto networkResult = report.resultFor(CheckId::network);
  const auto wifiResult = report.resultFor(CheckId::wifi);
  // The Wi-Fi security is read first so that it can stand in when the network check names no kind.
  const auto wifiSecurity = wifiResult ? securityOf(wifiResult->reason()) : std::nullopt;
  if (auto kind = networkResult ? networkOf(networkResult->reason()) : std::nullopt) {
    _network = *kind;
  } else {
    // No verdict on the path: a Wi-Fi check that saw a network still names it.
    _network = wifiSecurity ? CheckupNetwork::wifi : CheckupNetwork::unknown;
  }
  // A name and security are kept only for a Wi-Fi network, so a wifi verdict beside a cellular or
  // wired kind leaves both empty. On Wi-Fi, a wifi reason with no security, such as
  // wifiInfoUnavailable, gives unavailable.
  if (_network == CheckupNetwork::wifi) {
    _wifiSecurity = wifiSecurity.value_or(CheckupWiFiSecurity::unavailable);
    if (wifiResult) {
      // A missing or whitespace-only SSID leaves the name empty, and the display then falls back
      // on the generic Wi-Fi text. For example, "  Home  " becomes "Home".
      const QString ssid = wifiResult->facts().value(QStringLiteral("ssid")).value_or(QString()).trimmed();
      if (!ssid.isEmpty()) _wifiName = ssid;
    }
  }

  switch (report.recommendation()) {
    case CheckupRecommendation::signInToCaptivePortal: {
      // Without a captive-portal result or its portal_host fact, the action still asks for
      // sign-in, just with no host.
      const auto captive = report.resultFor(CheckId::captivePortal);
      _action = CheckupActionSignInToPortal{captive ? captive->facts().value(QStringLiteral("portal_host"))
                                                    : std::nullopt};
      break;
    }
    case CheckupRecommendation::connectVPN: _action = CheckupActionConnect{}; break;
    case CheckupRecommendation::none: _action = CheckupActionNone{}; break;
  }

  // ok rows are not counted, so the three counts can add up to less than the number of rows.
  for (const auto& row : _rows) {
    if (row.status == CheckupRowStatus::risk) ++_riskCount;
    if (row.status == CheckupRowStatus::notice) ++_noticeCount;
    if (row.status == CheckupRowStatus::notChecked) ++_notCheckedCount;
  }
}

// Keys are set in a fixed order. wifi_security is present only when a security was recorded, which
// happens only on Wi-Fi. risk_checks is present only when some row is at risk, and then holds
// those rows' ids in row order, joined by commas.
TextMap CheckupSummary::analyticsParameters(long long durationMs, const QString& source) const {
  TextMap out;
  out.set(QStringLiteral("overall"), wireText(_overall));
  out.set(QStringLiteral("risks"), QString::number(_riskCount));
  out.set(QStringLiteral("warnings"), QString::number(_noticeCount));
  out.set(QStringLiteral("unknown"), QString::number(_notCheckedCount));
  out.set(QStringLiteral("network"), memberName(_network));
  out.set(QStringLiteral("vpn"), _vpnConnected ? QStringLiteral("1") : QStringLiteral("0"));
  out.set(QStringLiteral("source"), source);
  out.set(QStringLiteral("duration_ms"), QString::number(durationMs));
  QString recommendation = QStringLiteral("none");
  if (std::holds_alternative<CheckupActionConnect>(_action)) recommendation = QStringLiteral("connect_vpn");
  if (std::holds_alternative<CheckupActionSignInToPortal>(_action)) {
    recommendation = QStringLiteral("sign_in_to_captive_portal");
  }
  out.set(QStringLiteral("recommendation"), recommendation);
  if (_wifiSecurity) out.set(QStringLiteral("wifi_security"), memberName(*_wifiSecurity));
  QStringList riskChecks;
  for (const auto& row : _rows) {
    if (row.status == CheckupRowStatus::risk) riskChecks << wireText(row.id);
  }
  if (!riskChecks.isEmpty()) out.set(QStringLiteral("risk_checks"), riskChecks.join(QLatin1Char(',')));
  return out;
}

// Combines every field that the defaulted operator== compares, rows included, so equal summaries
// hash equally. An absent name or security gets its own fixed value instead of a hash.
std::size_t CheckupSummary::hash() const {
  std::size_t seed = static_cast<std::size_t>(_network);
  seed = combine(seed, _wifiName ? static_cast<std::size_t>(qHash(*_wifiName)) : 7);
  seed = combine(seed, _wifiSecurity ? static_cast<std::size_t>(*_wifiSecurity) + 1 : 0);
  seed = combine(seed, static_cast<std::size_t>(_overall));
  seed = combine(seed, static_cast<std::size_t>(_riskCount));
  seed = combine(seed, static_cast<std::size_t>(_noticeCount));
  seed = combine(seed, static_cast<std::size_t>(_notCheckedCount));
  seed = combine(seed, actionHash(_action));
  for (const auto& row : _rows) {
    seed = combine(seed, static_cast<std::size_t>(row.id));
    seed = combine(seed, static_cast<std::size_t>(row.status));
    seed = combine(seed, static_cast<std::size_t>(row.reason));
    seed = combine(seed, row.shownFacts.hash());
  }
  return combine(seed, _vpnConnected ? 1 : 0);
}

// A Wi-Fi network shows its SSID when one was kept, otherwise the catalogue's generic Wi-Fi name.
// other and unknown share the "this network" text.
QString CheckupText::networkName(const AppLocalizations& texts, const CheckupSummary& summary) {
  switch (summary.network()) {
    case CheckupNetwork::wifi: return summary.wifiName().value_or(texts.v3CheckupNetWifi());
    case CheckupNetwork::cellular: return texts.v3CheckupNetCellular();
    case CheckupNetwork::wired: return texts.v3CheckupNetWired();
    case CheckupNetwork::offline: return texts.v3CheckupNetOffline();
    case CheckupNetwork::other:
    case CheckupNetwork::unknown: return texts.v3CheckupNetThis();
  }
  return texts.v3CheckupNetThis();
}

}  // namespace ostrel::ui
