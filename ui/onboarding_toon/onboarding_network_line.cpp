/*
 * Reduces a checkup summary to one onboarding finding by applying ordered rules, picks that
 * finding's localized line, and reads the country of the public address from a checkup report.
 */
#include "ui/onboarding_toon/onboarding_network_line.h"

#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/toon_country.h"

namespace ostrel::ui {
namespace {

// The first row of that check; none when the check has no row.
std::optional<CheckupRowStatus> rowStatus(const CheckupSummary& summary, CheckId id) {
  // Scans in row order and stops at the first match, so a repeated check counts only its first
  // row.
  for (const CheckupRow& row : summary.rows()) {
    if (row.id == id) return row.status;
  }
  return std::nullopt;
}

OnboardingNetworkFinding classify(bool running, const std::optional<CheckupSummary>& summary) {
  using F = OnboardingNetworkFinding;
  // With no summary, or a running checkup with no rows yet, the line is checking; a running
  // checkup that has rows is classified as usual.
  if (!summary || (running && summary->rows().empty())) return F::checking;
  const CheckupSummary& s = *summary;
  // Offline takes precedence over every risk row.
  if (s.network() == CheckupNetwork::offline) return F::offline;
  const auto https = rowStatus(s, CheckId::https);
  const auto dns = rowStatus(s, CheckId::dns);
  const auto wifi = rowStatus(s, CheckId::wifi);
  // The order decides: interception before DNS spoofing before Wi-Fi, so open Wi-Fi at risk
  // together with an HTTPS risk gives interception.
  if (https == CheckupRowStatus::risk) return F::interception;
  if (dns == CheckupRowStatus::risk) return F::dnsSpoofing;
  // A Wi-Fi risk counts only with open or WEP security; a risk row under any other security falls
  // through.
  if (wifi == CheckupRowStatus::risk && s.wifiSecurity() == CheckupWiFiSecurity::open) return F::openWifi;
  if (wifi == CheckupRowStatus::risk && s.wifiSecurity() == CheckupWiFiSecurity::wep) return F::weakWifi;
  // Only a notice counts as a portal; a portal row at risk falls through to the later rules.
  if (rowStatus(s, CheckId::captivePortal) == CheckupRowStatus::notice) return F::portal;
  // The safe findings need both DNS and HTTPS rows ok; a missing row gives noThreats, for example
  // Wi-Fi with DNS ok and no HTTPS row.
  if (dns == CheckupRowStatus::ok && https == CheckupRowStatus::ok) {
    switch (s.network()) {
      case CheckupNetwork::wifi:
        // Password and enterprise Wi-Fi share the password line.
        return s.wifiSecurity() == CheckupWiFiSecurity::password || s.wifiSecurity() == CheckupWiFiSecurity::enterprise
                   ? F::safeWifiPassword
                   : F::safeWifi;
      case CheckupNetwork::cellular: return F::safeCellular;
      default: return F::safeOther;
    }
  }
  return F::noThreats;
}

}  // namespace

OnboardingNetworkLine::OnboardingNetworkLine(bool running, const std::optional<CheckupSummary>& summary)
    : _finding(classify(running, summary)) {}

bool OnboardingNetworkLine::alarm() const {
  switch (_finding) {
    case OnboardingNetworkFinding::interception:
    case OnboardingNetworkFinding::dnsSpoofing:
    case OnboardingNetworkFinding::openWifi:
    case OnboardingNetworkFinding::weakWifi: return true;
    default: return false;
  }
}

QString netText(const AppLocalizations& t, const OnboardingNetworkLine& line,
                const std::optional<CheckupSummary>& summary) {
  // Without a summary the text is checking whatever the finding, so the offline and noThreats
  // branches below can dereference the summary.
  if (!summary) return t.v3OnbNetChecking();
  switch (line.finding()) {
    case OnboardingNetworkFinding::checking: return t.v3OnbNetChecking();
    case OnboardingNetworkFinding::offline: return CheckupText::networkName(t, *summary);
    case OnboardingNetworkFinding::interception: return t.v3OnbNetHttps();
    case OnboardingNetworkFinding::dnsSpoofing: return t.v3OnbNetDns();
    case OnboardingNetworkFinding::openWifi: return t.v3OnbNetOpen();
    case OnboardingNetworkFinding::weakWifi: return t.v3OnbNetWep();
    case OnboardingNetworkFinding::portal: return t.v3OnbNetPortal();
    case OnboardingNetworkFinding::safeWifiPassword: return t.v3OnbNetSafePassword();
    case OnboardingNetworkFinding::safeWifi: return t.v3OnbNetSafeWifi();
    case OnboardingNetworkFinding::safeCellular: return t.v3OnbNetSafeCellular();
    case OnboardingNetworkFinding::safeOther: return t.v3OnbNetSafeOther();
    case OnboardingNetworkFinding::noThreats: return t.v3OnbNetNoThreats(CheckupText::networkName(t, *summary));
  }
  // Reached only for a value outside the enumerators.
  return t.v3OnbNetChecking();
}

std::optional<QString> toonCountryByIp(const std::optional<CheckupReport>& report) {
  // A report taken with the VPN connected gives no country.
  if (!report || report->vpnConnected()) return std::nullopt;
  const auto result = report->resultFor(CheckId::publicIP);
  if (!result || result->status() != CheckStatus::ok) return std::nullopt;
  const auto code = result->facts().value(QStringLiteral("country_code"));
  // code is an optional; it is dereferenced only after known has accepted it, and the test's "fr"
  // becoming "FR" shows lower case passes known.
  if (!ToonCountry::known(code)) return std::nullopt;
  return code->toUpper();
}

}  // namespace ostrel::ui
