// What the cartoon onboarding's country step says about the network the user
// is on: the checkup's summary reduced to one finding with its text, and the
// country of the public address that the checkup found.
#pragma once

#include <QString>
#include <optional>

#include "ui/checkup/check_result.h"
#include "ui/checkup/checkup_summary.h"

namespace ostrel::ui {

class AppLocalizations;

enum class OnboardingNetworkFinding {
  checking,
  offline,
  interception,
  dnsSpoofing,
  openWifi,
  weakWifi,
  portal,
  safeWifiPassword,
  safeWifi,
  safeCellular,
  safeOther,
  noThreats,
};

class OnboardingNetworkLine {
 public:
  // The first rule that applies, from "no summary yet" down to "no threats".
  OnboardingNetworkLine(bool running, const std::optional<CheckupSummary>& summary);

  OnboardingNetworkFinding finding() const { return _finding; }
  // The findings that warn: drawn in the error colour.
  bool alarm() const;

 private:
  OnboardingNetworkFinding _finding;
};

// The line's text; "Checking the network…" whenever there is no summary.
QString netText(const AppLocalizations& texts, const OnboardingNetworkLine& line,
                const std::optional<CheckupSummary>& summary);

// The public address's country in capitals, from a report not taken with the
// VPN connected whose public-address check is ok and names a known country.
std::optional<QString> toonCountryByIp(const std::optional<CheckupReport>& report);

}  // namespace ostrel::ui
