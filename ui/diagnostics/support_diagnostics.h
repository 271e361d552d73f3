// The support report: a short technical description of the application, the
// machine, the service connection and the session, which the user copies from
// the diagnostics screen and which forms the body of every support mail. It is
// built to be shared: it reads nothing secret of the session (no token, no
// configuration link, no recovery link), and every text read from outside is
// cleaned and redacted before it is kept.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/device/device_info.h"
#include "ui/engine/vpn_engine.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {

// Which of the report's rules a text passes besides the cleaning.
enum class ReportRedaction {
  none,  // texts of our own (the capture time, the platform)
  urls,  // the account id and e-mail: shown on purpose, URLs alone removed
  all,   // every other text read from outside
};

// The cleaning rule: none gives ""; control characters U+0000 … U+001F each
// become one blank; then `redaction`; then trimmed and cut to 160 UTF-16 units
// (a surrogate pair that the cut would split is left out whole).
QString _safe(const std::optional<QString>& value, ReportRedaction redaction = ReportRedaction::all);

// A lifecycle event of the tunnel, as the report prints it. Nothing in this
// build creates one.
struct SupportDiagnosticEventSummary {
  QString first;
  QString second;
  QString reason;
  QString network;
  bool engine = false;
  QString transport;
  QString node;

  bool operator==(const SupportDiagnosticEventSummary&) const = default;
};

class SupportDiagnosticSnapshot {
 public:
  QString capturedUtc;
  QString accountId;
  QString accountEmail;
  QString authMethod;
  QString appVersion;
  QString appBuild;
  QString platform = QStringLiteral("windows");
  QString operatingSystem;
  QString deviceModel;
  bool vpnRunning = false;
  QString physicalNetwork;
  qint64 networkGeneration = -1;
  bool deviceBlocked = false;
  QString deviceTier;
  qint64 deviceLimit = 0;
  bool configAvailable = false;
  qint64 configCandidates = 0;
  QList<SupportDiagnosticEventSummary> pendingEvents;

  // The report's lines joined by line feeds, none at the end; the event lines
  // follow "lifecycle_events:" when asked for and there are any.
  QString report(bool includeLifecycleEvents = true) const;
  // "mailto:" + the support address, subject "Ostrel support", body: `prompt`,
  // twelve line feeds, `label`, a line feed and the report without events.
  // Each value is percent-encoded alone (a blank is "%20", "+" is "%2B").
  QUrl emailUri(const QString& prompt, const QString& label) const;

  // `_safe` with `redaction`, "unknown" for an empty result.
  static QString _value(const QString& text, ReportRedaction redaction = ReportRedaction::all);

  bool operator==(const SupportDiagnosticSnapshot&) const = default;
};

// What the report reads of the session: the device-limit state and whether
// there is a configuration, never a token or a link.
struct SupportSessionFacts {
  bool deviceBlocked = false;
  QString deviceTier;
  qint64 deviceLimit = 0;
  bool configAvailable = false;
  qint64 configCandidates = 0;
};

// Where `collect` reads from. The production forms call the real things;
// tests replace any of them (and may delay each one on virtual time).
struct SupportDiagnosticsSources {
  // The product version text of the running program ("1.4.2+57"); throws
  // when it cannot be read.
  std::function<QCoro::Task<QString>()> productVersion;
  // The system's description; throws when it cannot be read.
  std::function<QCoro::Task<platform::device::WindowsDeviceInfo>()> deviceInfo;
  // The runtime's own operating-system text, for when deviceInfo fails.
  std::function<QString()> runtimeOsText;
  std::function<QCoro::Task<bool>()> isRunning;               // VpnEngine::isRunning
  std::function<QCoro::Task<VpnNetworkState>()> networkState;  // VpnEngine::networkState
  std::function<QCoro::Task<void>()> diagnosticSync;          // VpnDiagnosticSync::runNow
  // The preferences "accountId", "userEmail" and "authMethod" (none when absent).
  std::function<std::optional<QString>()> accountId;
  std::function<std::optional<QString>()> userEmail;
  std::function<std::optional<QString>()> authMethod;
  std::function<SupportSessionFacts()> session;
  // The application's version label, for a version that cannot be read.
  std::function<QString()> versionLabel;
  TimeSource* time = nullptr;  // TimeSource::system() when none

  static SupportDiagnosticsSources production();
};

class SupportDiagnostics {
 public:
  SupportDiagnostics() = delete;

  // The five gathering operations start together, each degrading to a fixed
  // value on failure; then the time, the preferences and the session are read.
  // Fails only when the account store is not usable.
  static QCoro::Task<SupportDiagnosticSnapshot> collect();
  // collect, the tunnel's diagnostic sync (not awaited), then the snapshot's
  // emailUri. A failure of collect reaches the caller.
  static QCoro::Task<QUrl> supportEmailUri(QString prompt, QString label);

  // (model, operating system) of the system's four facts.
  static std::pair<QString, QString> windowsDeviceDescription(qint64 buildNumber, const QString& displayVersion,
                                                              const QString& edition, const QString& productName);

  // The gathering operations, each never failing.
  struct PackageVersion {
    QString version;
    QString build;
  };
  static QCoro::Task<PackageVersion> _packageInfo();
  static QCoro::Task<std::pair<QString, QString>> _deviceDescription();
  static QCoro::Task<bool> _vpnRunning();
  static QCoro::Task<VpnNetworkState> _networkState();
  static QCoro::Task<QList<SupportDiagnosticEventSummary>> _pendingEvents();

  // The capture time as the report writes it: UTC, milliseconds, microseconds
  // when not zero, "Z".
  static QString captureTimeText(WallClock::time_point time);

  // Tests: the sources collect reads from until restored with none.
  static void useSourcesForTests(std::optional<SupportDiagnosticsSources> sources);
};

}  // namespace ostrel::ui
