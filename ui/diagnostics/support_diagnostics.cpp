/*
 * Builds the support report. collect starts five gathering coroutines, each falling back to a
 * fixed value when its source throws, then reads the time, the account preferences and the session
 * facts into a snapshot. Every text read from outside passes through _safe, which blanks control
 * characters, bounds the input, applies the chosen redaction and cuts the result to 160 units. The
 * snapshot renders either as line-based text or as a mailto URL to the support address. Sources
 * come from production() unless tests installed their own, and each gathering call reads them
 * afresh.
 */
#include "ui/diagnostics/support_diagnostics.h"

#include <QDateTime>
#include <QStringList>
#include <QSysInfo>

#include "ui/account/account.h"
#include "ui/diagnostics/report_redaction.h"
#include "ui/foundation/ostrel_root.h"
#include "ui/records/deployment_settings.h"
#include "ui/settings/app_config.h"

namespace ostrel::ui {
namespace {

// Longest text the report keeps, counted in UTF-16 units.
constexpr qsizetype kMaxReportText = 160;
// Texts longer than this are cut, at the last blank, before the redaction
// reads them: the report keeps 160 units, and a preference may be of any size.
constexpr qsizetype kMaxScanned = 4096;

// A function-local static, so the override exists on first use; empty means production sources.
std::optional<SupportDiagnosticsSources>& sourcesForTests() {
  static std::optional<SupportDiagnosticsSources> sources;
  return sources;
}

SupportDiagnosticsSources sources() {
  // With no override, a fresh production set is built on every call.
  return sourcesForTests() ? *sourcesForTests() : SupportDiagnosticsSources::production();
}

QString redacted(const QString& text, ReportRedaction redaction) {
  switch (redaction) {
    case ReportRedaction::none: return text;
    case ReportRedaction::urls: return redactReportUrls(text);
    case ReportRedaction::all: return redactReportText(text);
  }
  // Reached only for a value outside the enum; the text then passes unchanged.
  return text;
}

QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

// RFC 6068 reads "+" as a plus sign: every value is percent-encoded alone.
QString mailComponent(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

}  // namespace

QString _safe(const std::optional<QString>& value, ReportRedaction redaction) {
  if (!value) return QString();
  // Bounding the scan at 4096 units keeps the redaction cost fixed whatever the size of the
  // preference.
  QString text = value->left(kMaxScanned);
  for (QChar& c : text) {
    // Everything up to U+001F, tab and line feed included, becomes a blank, so one value cannot
    // break the report into extra lines.
    if (c.unicode() <= 0x1F) c = QChar(u' ');
  }
  if (value->size() > kMaxScanned) {
    // What follows the last blank may be the start of an address that the
    // redaction would no longer recognise once cut: it goes. A text without
    // a blank is one word, kept from its start and cut to the report's length.
    const qsizetype blank = text.lastIndexOf(QChar(u' '));
    // Example: 5000 units with the last blank at index 4000 keep 4000 units; with no blank, all
    // 4096 kept units go to the redaction.
    if (blank >= 0) text.truncate(blank);
  }
  // Trimming comes after the redaction so that blanks left at the ends by the cut or by
  // replacements are removed.
  text = redacted(text, redaction).trimmed();
  if (text.size() > kMaxReportText) {
    qsizetype cut = kMaxReportText;
    // If the 160th unit is the high half of a pair, cutting at 159 drops the whole pair; an emoji
    // at indexes 159 and 160 leaves 159 units.
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    text.truncate(cut);
  }
  return text;
}

QString SupportDiagnosticSnapshot::_value(const QString& text, ReportRedaction redaction) {
  const QString safe = _safe(text, redaction);
  // An absent value, or one the cleaning emptied, prints as "unknown" rather than an empty field.
  return safe.isEmpty() ? QStringLiteral("unknown") : safe;
}

QString SupportDiagnosticSnapshot::report(bool includeLifecycleEvents) const {
  const auto none = ReportRedaction::none;
  const auto urls = ReportRedaction::urls;
  // Per line: the capture time gets no redaction, the account id and e-mail lose URLs only, and
  // every other text takes the default, all rules.
  QStringList lines{
      QStringLiteral("Ostrel diagnostics"),
      "captured_utc: " + _value(capturedUtc, none),
      "account_id: " + _value(accountId, urls),
      "account_email: " + _value(accountEmail, urls),
      "auth_method: " + _value(authMethod),
      "app: " + _value(appVersion) + " (" + _value(appBuild) + ")",
      QStringLiteral("platform: windows"),
      "os: " + _value(operatingSystem),
      "device_model: " + _value(deviceModel),
      "vpn_running: " + yesNo(vpnRunning),
      "physical_network: " + _value(physicalNetwork),
      "network_generation: " + QString::number(networkGeneration),
      "device_blocked: " + yesNo(deviceBlocked),
      "device_tier: " + _value(deviceTier),
      "device_limit: " + QString::number(deviceLimit),
      "config_available: " + yesNo(configAvailable),
      "config_candidates: " + QString::number(configCandidates),
      "local_pending_event_sample: " + QString::number(pendingEvents.size()),
  };
  if (includeLifecycleEvents && !pendingEvents.isEmpty()) {
    lines << QStringLiteral("lifecycle_events:");
    for (const SupportDiagnosticEventSummary& e : pendingEvents) {
      // Each event becomes one line starting "- ", and each of its texts gets the full cleaning.
      lines << "- " + _value(e.first) + " " + _value(e.second) + " reason=" + _value(e.reason) +
                   " network=" + _value(e.network) + " engine=" + yesNo(e.engine) + " transport=" +
                   _value(e.transport) + " node=" + _value(e.node);
    }
  }
  return lines.join(QChar(u'\n'));
}

QUrl SupportDiagnosticSnapshot::emailUri(const QString& prompt, const QString& label) const {
  // The mail body carries report(false), so lifecycle events never reach it.
  const QString body = prompt + QString(12, QChar(u'\n')) + label + QChar(u'\n') + report(false);
  // The support address is percent-encoded with "@" left literal, so the part after "mailto:"
  // still reads as an address.
  const QString address = QString::fromLatin1(QUrl::toPercentEncoding(DeploymentSettings::current().supportEmail, "@"));
  // StrictMode makes QUrl mark an ill-formed string invalid instead of correcting it.
  return QUrl(QStringLiteral("mailto:") + address + QStringLiteral("?subject=") +
                  mailComponent(QStringLiteral("Ostrel support")) + QStringLiteral("&body=") + mailComponent(body),
              QUrl::StrictMode);
}

SupportDiagnosticsSources SupportDiagnosticsSources::production() {
  SupportDiagnosticsSources s;
  // Version and build are joined by "+", which _packageInfo splits again.
  s.productVersion = []() -> QCoro::Task<QString> {
    const PackageInfo info = AppConfig::builtPackageInfo();
    co_return info.buildNumber.isEmpty() ? info.version : info.version + QChar(u'+') + info.buildNumber;
  };
  s.deviceInfo = []() -> QCoro::Task<platform::device::WindowsDeviceInfo> {
    // The os-release path is resolved under the application root before the device source reads
    // it.
    auto source = platform::device::MakeSystemDeviceInfoSource(underOstrelRoot(QStringLiteral("/etc/os-release")));
    auto info = source->WindowsInfo();
    // A failed read throws with its error code, which sends _deviceDescription to its fallback.
    if (!info) throw std::runtime_error(info.error().code.toStdString());
    co_return *info;
  };
  s.runtimeOsText = [] { return QSysInfo::prettyProductName(); };
  s.isRunning = [] { return VpnEngine::isRunning(); };
  s.networkState = [] { return VpnEngine::networkState(); };
  s.diagnosticSync = [] { return VpnDiagnosticSync::runNow(); };
  // Empty preference values become nullopt, so the report shows them as "unknown".
  auto some = [](QString text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(std::move(text)); };
  s.accountId = [some] { return some(Account::accountId()); };
  s.userEmail = [some] { return some(Account::email()); };
  s.authMethod = [some] { return some(Account::authMethod()); };
  s.session = [] {
    // Only whether a link exists is read of it, never the link.
    return SupportSessionFacts{Account::deviceBlocked(), Account::deviceTier(), Account::deviceLimit(),
                               !Account::configLink().isEmpty(), Account::configCandidates().size()};
  };
  s.versionLabel = [] { return AppConfig::versionLabel(); };
  return s;
}

void SupportDiagnostics::useSourcesForTests(std::optional<SupportDiagnosticsSources> sources) {
  sourcesForTests() = std::move(sources);
}

// Example: build 22631, version "23H2", edition "Professional" and product "Windows 11 Pro" give
// model "PC · Professional" and os "Windows 11 Pro 23H2 (build 22631)". Empty parts are dropped, a
// build of zero or less is omitted, and an empty product name becomes "Windows".
std::pair<QString, QString> SupportDiagnostics::windowsDeviceDescription(qint64 buildNumber,
                                                                        const QString& displayVersion,
                                                                        const QString& edition,
                                                                        const QString& productName) {
  QString os = _safe(productName);
  if (os.isEmpty()) os = QStringLiteral("Windows");
  const QString version = _safe(displayVersion);
  if (!version.isEmpty()) os += ' ' + version;
  if (buildNumber > 0) os += QStringLiteral(" (build ") + QString::number(buildNumber) + ')';
  const QString cleanEdition = _safe(edition);
  const QString model = cleanEdition.isEmpty() ? QStringLiteral("PC") : QStringLiteral("PC \u00B7 ") + cleanEdition;
  return {model, os};
}

QCoro::Task<SupportDiagnostics::PackageVersion> SupportDiagnostics::_packageInfo() {
  const SupportDiagnosticsSources s = sources();
  // The label is read before the try, so the fallback has it even when the version source throws.
  const QString label = s.versionLabel ? s.versionLabel() : QString();
  try {
    auto read = s.productVersion();
    const QString product = co_await read;
    const qsizetype plus = product.indexOf(QChar(u'+'));
    // Only the first "+" splits: "1.4.2+57" gives version "1.4.2" and build "57"; without a "+"
    // the build is empty.
    const QString version = _safe(plus < 0 ? product : product.left(plus));
    const QString build = plus < 0 ? QString() : _safe(product.mid(plus + 1));
    co_return PackageVersion{version.isEmpty() ? label : version, build};
  } catch (...) {
    // A throw from calling the source or from awaiting it gives the label with the build
    // "unknown".
    co_return PackageVersion{label, QStringLiteral("unknown")};
  }
}

QCoro::Task<std::pair<QString, QString>> SupportDiagnostics::_deviceDescription() {
  const SupportDiagnosticsSources s = sources();
  try {
    auto read = s.deviceInfo();
    const platform::device::WindowsDeviceInfo info = co_await read;
    co_return windowsDeviceDescription(info.buildNumber, info.displayVersion, info.editionId, info.productName);
  } catch (...) {
    // On failure the model slot gets "windows" and the OS slot gets the runtime's own text,
    // cleaned, or "" when there is no such source.
    co_return std::pair<QString, QString>{QStringLiteral("windows"), _safe(s.runtimeOsText ? s.runtimeOsText() : "")};
  }
}

QCoro::Task<bool> SupportDiagnostics::_vpnRunning() {
  const SupportDiagnosticsSources s = sources();
  try {
    auto ask = s.isRunning();
    co_return co_await ask;
  } catch (...) {
    // A query that throws reads as not running.
    co_return false;
  }
}

QCoro::Task<VpnNetworkState> SupportDiagnostics::_networkState() {
  const SupportDiagnosticsSources s = sources();
  try {
    auto ask = s.networkState();
    co_return co_await ask;
  } catch (...) {
    // A query that throws gives a default-constructed state.
    co_return VpnNetworkState{};
  }
}

QCoro::Task<QList<SupportDiagnosticEventSummary>> SupportDiagnostics::_pendingEvents() {
  // The events would be kept per account; this build keeps none.
  try {
    (void)sources().accountId();
  } catch (...) {
  }
  // The accountId source is still called and any throw swallowed, but the list returned is always
  // empty.
  co_return QList<SupportDiagnosticEventSummary>();
}

QString SupportDiagnostics::captureTimeText(WallClock::time_point time) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
  // Floors toward negative infinity, which C++ division alone does not do: -1500 µs gives ms -2
  // and extra 500.
  const qint64 ms = micros / 1000 - (micros % 1000 < 0 ? 1 : 0);
  const int extra = static_cast<int>(micros - ms * 1000);
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
  QString text = utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
  // Extra microseconds are appended as three digits, so 250 µs past the millisecond turns ".123"
  // into ".123250".
  if (extra != 0) text += QStringLiteral("%1").arg(extra, 3, 10, QChar(u'0'));
  return text + QChar(u'Z');
}

QCoro::Task<SupportDiagnosticSnapshot> SupportDiagnostics::collect() {
  const SupportDiagnosticsSources s = sources();
  // Started together, awaited in order.
  auto package = _packageInfo();
  auto device = _deviceDescription();
  auto running = _vpnRunning();
  auto network = _networkState();
  auto events = _pendingEvents();
  // Each task was already started when created above, so awaiting them in turn does not make their
  // waits run one after another.
  const PackageVersion version = co_await package;
  const std::pair<QString, QString> description = co_await device;
  const bool vpnRunning = co_await running;
  const VpnNetworkState networkState = co_await network;
  QList<SupportDiagnosticEventSummary> pending = co_await events;

  // Tests may supply a time source; otherwise the system clock is used.
  TimeSource& time = s.time ? *s.time : TimeSource::system();
  SupportDiagnosticSnapshot snapshot;
  snapshot.capturedUtc = captureTimeText(time.now());
  // These source calls sit outside any try, so a throw from the account preferences or the session
  // fails collect.
  snapshot.accountId = _safe(s.accountId().value_or(QString()), ReportRedaction::urls);
  snapshot.accountEmail = _safe(s.userEmail().value_or(QString()), ReportRedaction::urls);
  snapshot.authMethod = _safe(s.authMethod().value_or(QString()));
  snapshot.appVersion = version.version;
  snapshot.appBuild = version.build;
  snapshot.deviceModel = description.first;
  snapshot.operatingSystem = description.second;
  snapshot.vpnRunning = vpnRunning;
  snapshot.physicalNetwork = _safe(networkState.type);
  snapshot.networkGeneration = networkState.generation;
  const SupportSessionFacts session = s.session();
  snapshot.deviceBlocked = session.deviceBlocked;
  snapshot.deviceTier = _safe(session.deviceTier);
  snapshot.deviceLimit = session.deviceLimit;
  snapshot.configAvailable = session.configAvailable;
  snapshot.configCandidates = session.configCandidates;
  snapshot.pendingEvents = std::move(pending);
  co_return snapshot;
}

QCoro::Task<QUrl> SupportDiagnostics::supportEmailUri(QString prompt, QString label) {
  const SupportDiagnosticsSources s = sources();
  // collect is started before the sync is called, and only collect is awaited below.
  auto collecting = collect();
  // Started, never awaited: on this platform it returns at once.
  if (s.diagnosticSync) {
    try {
      (void)s.diagnosticSync();
    } catch (...) {
    }
  }
  const SupportDiagnosticSnapshot snapshot = co_await collecting;
  co_return snapshot.emailUri(prompt, label);
}

}  // namespace ostrel::ui
