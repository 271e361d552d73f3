// The screen-ready digest of one checkup report: a row per check with a
// simplified status and only the facts a screen may show, the kind of network,
// the Wi-Fi name and security, counts by row status and one suggested action.
#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "ui/checkup/check_result.h"
#include "ui/checkup/text_map.h"

namespace ostrel::ui {

class AppLocalizations;

enum class CheckupRowStatus { ok, notChecked, notice, risk };
QString memberName(CheckupRowStatus status);

enum class CheckupNetwork { wifi, cellular, wired, other, offline, unknown };
QString memberName(CheckupNetwork network);

enum class CheckupWiFiSecurity { open, wep, password, enterprise, unknown, unavailable };
QString memberName(CheckupWiFiSecurity security);

struct CheckupActionNone {
  bool operator==(const CheckupActionNone&) const = default;
};
struct CheckupActionConnect {
  bool operator==(const CheckupActionConnect&) const = default;
};
struct CheckupActionSignInToPortal {
  std::optional<QString> host;
  bool operator==(const CheckupActionSignInToPortal&) const = default;
};
// Equal by kind and, for the portal, by host.
using CheckupAction = std::variant<CheckupActionNone, CheckupActionConnect, CheckupActionSignInToPortal>;
// "CheckupAction.none", "CheckupAction.connect", "CheckupAction.signInToPortal(host)".
QString toString(const CheckupAction& action);
// 0, 1 and the hash of (2, host).
std::size_t actionHash(const CheckupAction& action);

struct CheckupRow {
  CheckId id;
  CheckupRowStatus status;
  CheckReason reason;
  TextMap shownFacts;

  bool operator==(const CheckupRow&) const = default;
  // "CheckupRow(dns: risk/dns_private_answer)".
  QString toString() const;
};

class CheckupSummary {
 public:
  explicit CheckupSummary(const CheckupReport& report);

  CheckupNetwork network() const { return _network; }
  const std::optional<QString>& wifiName() const { return _wifiName; }
  const std::optional<CheckupWiFiSecurity>& wifiSecurity() const { return _wifiSecurity; }
  CheckStatus overall() const { return _overall; }
  int riskCount() const { return _riskCount; }
  int noticeCount() const { return _noticeCount; }
  int notCheckedCount() const { return _notCheckedCount; }
  const CheckupAction& action() const { return _action; }
  const std::vector<CheckupRow>& rows() const { return _rows; }
  bool vpnConnected() const { return _vpnConnected; }

  // The properties of the analytics event "checkup_result", in their order.
  TextMap analyticsParameters(long long durationMs, const QString& source) const;

  bool operator==(const CheckupSummary&) const = default;
  std::size_t hash() const;

 private:
  CheckupNetwork _network = CheckupNetwork::unknown;
  std::optional<QString> _wifiName;
  std::optional<CheckupWiFiSecurity> _wifiSecurity;
  CheckStatus _overall = CheckStatus::unknown;
  int _riskCount = 0;
  int _noticeCount = 0;
  int _notCheckedCount = 0;
  CheckupAction _action;
  std::vector<CheckupRow> _rows;
  bool _vpnConnected = false;
};

struct CheckupText {
  // The display name of the summary's network in the catalogue's language.
  static QString networkName(const AppLocalizations& texts, const CheckupSummary& summary);
};

}  // namespace ostrel::ui
