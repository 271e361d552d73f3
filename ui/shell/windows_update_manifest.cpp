// The manifest's rules, the offer decision and the manifest addresses.
#include <QRegularExpression>

#include "ui/foundation/format_exception.h"
#include "ui/foundation/json.h"
#include "ui/records/deployment_settings.h"
#include "ui/records/lenient_json.h"
#include "ui/shell/windows_updater.h"

namespace ostrel::ui {

namespace {

// The largest manifest size accepted: 512 × 1024 × 1024 bytes.
constexpr qint64 kMaxSetupSize = 536870912;  // 512 MiB

// The parse stops at the first rule that fails, and the exception text names that rule.
[[noreturn]] void reject(const QString& text) { throw FormatException(text); }

// Both signed and unsigned integer JSON numbers pass; a floating-point number does not.
bool isInteger(const Json& value) { return value.is_number_integer() || value.is_number_unsigned(); }

// The key must be present, an integer, within qint64 and at least `minimum`. An unsigned value
// above INT64_MAX is rejected before get<qint64> could wrap it, and a build of 0 fails against a
// minimum of 1.
qint64 integerAtLeast(const Json& object, const char* key, qint64 minimum, const char* error) {
  if (!object.contains(key) || !isInteger(object[key])) reject(QString::fromLatin1(error));
  if (object[key].is_number_unsigned() && object[key].get<quint64>() > quint64(INT64_MAX)) reject(QString::fromLatin1(error));
  const qint64 value = object[key].get<qint64>();
  if (value < minimum) reject(QString::fromLatin1(error));
  return value;
}

// A missing or non-string value gives an empty string, so each caller must reject empty on its
// own: version checks is_string, url rejects empty, and sha256 fails its pattern.
QString text(const Json& object, const char* key) {
  if (!object.contains(key) || !object[key].is_string()) return {};
  return QString::fromStdString(object[key].get<std::string>());
}

}  // namespace

QString toString(WindowsUpdatePhase phase) {
  // The names are indexed by enum value, so this array must follow the enum's declaration order.
  static const char* const names[] = {"idle", "downloading", "verifying", "installing", "failed", "rejected"};
  return QStringLiteral("WindowsUpdatePhase.") + QLatin1String(names[static_cast<int>(phase)]);
}

WindowsUpdateManifest WindowsUpdateManifest::parse(QByteArrayView document, const QSet<QString>& allowedHosts) {
  QByteArray bytes = document.toByteArray();
  // Drops a UTF-8 byte order mark before parsing.
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  const Json root = parseJsonOrDiscarded(std::string_view(bytes.constData(), size_t(bytes.size())));
  if (root.is_discarded()) reject(QStringLiteral("manifest is not JSON"));
  if (!root.is_object()) reject(QStringLiteral("manifest is not a JSON object"));

  WindowsUpdateManifest manifest;
  // The version must be exactly three dot-separated digit runs: "1.4.2" passes, while "1.4" and
  // "1.4.2-beta" fail.
  static const QRegularExpression versionForm(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
  if (!root.contains("version") || !root["version"].is_string()) reject(QStringLiteral("bad version"));
  manifest.version = text(root, "version");
  if (!matchesWhole(versionForm, manifest.version)) reject(QStringLiteral("bad version"));
  manifest.build = integerAtLeast(root, "build", 1, "bad build");

  const QString urlText = text(root, "url");
  // In strict mode, malformed input makes the URL invalid instead of being corrected.
  const QUrl url(urlText, QUrl::StrictMode);
  if (urlText.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https")) {
    reject(QStringLiteral("url must be https"));
  }
  if (!allowedHosts.contains(url.host()) || (url.port() != -1 && url.port() != 443)) {
    reject(QStringLiteral("url host ") + url.host() + QStringLiteral(" is not allowed"));
  }
  const QString path = url.path(QUrl::FullyEncoded);
  const QString decodedPath = url.path(QUrl::FullyDecoded);
  // ".." is checked in both the encoded and the decoded path, so a segment written as "%2E%2E" is
  // caught too.
  const bool dotDot = decodedPath.split(QLatin1Char('/')).contains(QStringLiteral("..")) ||
                      path.split(QLatin1Char('/')).contains(QStringLiteral(".."));
  if (!url.userInfo().isEmpty() || !path.startsWith(QStringLiteral("/dl/windows/")) ||
      !path.toLower().endsWith(QStringLiteral(".exe")) || dotDot) {
    reject(QStringLiteral("bad url path"));
  }
  manifest.url = url;

  static const QRegularExpression digestForm(QStringLiteral("^[0-9a-f]{64}$"));
  manifest.sha256 = text(root, "sha256");
  // Only lower-case hex is accepted; an upper-case digest is rejected.
  if (!matchesWhole(digestForm, manifest.sha256)) reject(QStringLiteral("bad sha256"));
  manifest.size = integerAtLeast(root, "size", 1, "bad size");
  if (manifest.size > kMaxSetupSize) reject(QStringLiteral("bad size"));
  // If min_supported_build is absent or null, it stays 0. No running build that has a number (at
  // least 1) is below 0, so such an offer is never required.
  if (root.contains("min_supported_build") && !root["min_supported_build"].is_null()) {
    manifest.minSupportedBuild = integerAtLeast(root, "min_supported_build", 0, "bad min_supported_build");
  }

  // Notes are lenient: a non-object is ignored, and non-string or blank entries are skipped. Keys
  // are kept as written, in the order items() yields them.
  if (root.contains("notes") && root["notes"].is_object()) {
    for (const auto& [key, value] : root["notes"].items()) {
      if (!value.is_string()) continue;
      const QString note = QString::fromStdString(value.get<std::string>());
      if (note.trimmed().isEmpty()) continue;
      manifest.notes.append({QString::fromStdString(key), note});
    }
  }
  return manifest;
}

std::optional<QString> WindowsUpdateManifest::notesFor(const QString& languageCode) const {
  // Only the requested code is lower-cased in the first pass, not the keys. So the code "pt-BR"
  // does not match the key "pt-BR" there, and in the second pass the key's base "pt" is not equal
  // to "pt-br" either. That request falls through to "en", whereas the code "pt" would find
  // "pt-BR" in the second pass.
  const QString code = languageCode.toLower();
  for (const auto& [key, note] : notes) {
    if (key == code) return note;
  }
  static const QRegularExpression separator(QStringLiteral("[-_]"));
  for (const auto& [key, note] : notes) {
    if (key.toLower().section(separator, 0, 0) == code) return note;
  }
  for (const auto& [key, note] : notes) {
    // The "en" fallback is an exact, case-sensitive key match.
    if (key == QLatin1String("en")) return note;
  }
  return std::nullopt;
}

int compareVersions(const QString& a, const QString& b) {
  // For example, "1.10.0+abc" gives [1, 10, 0] and "1.9" gives [1, 9]. At index 1, 10 > 9, so the
  // result is 1. A part such as "x" counts as 0.
  const auto parts = [](const QString& version) {
    const QString core = version.trimmed().section(QLatin1Char('+'), 0, 0);
    QList<qint64> numbers;
    for (const QString& part : core.split(QLatin1Char('.'))) {
      bool ok = false;
      const qint64 value = part.toLongLong(&ok);
      numbers.append(ok ? value : 0);
    }
    return numbers;
  };
  const QList<qint64> left = parts(a);
  const QList<qint64> right = parts(b);
  for (qsizetype i = 0; i < qMax(left.size(), right.size()); ++i) {
    const qint64 l = left.value(i, 0);
    const qint64 r = right.value(i, 0);
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

std::optional<WindowsUpdate> evaluateManifest(const WindowsUpdateManifest& manifest, qint64 runningBuild,
                                              const QString& runningVersion, const QString& sourceUrl) {
  // The build number decides. The version only blocks a step backwards: a manifest with build 120
  // and version "2.0.9" gives no offer to a running build 110 with version "2.1.0".
  if (manifest.build <= runningBuild) return std::nullopt;
  if (!runningVersion.isEmpty() && compareVersions(manifest.version, runningVersion) < 0) return std::nullopt;
  // The offer is required when the running build is below minSupportedBuild. The source URL is
  // kept for the download candidates.
  return WindowsUpdate{manifest, runningBuild < manifest.minSupportedBuild, sourceUrl};
}

QStringList defaultManifestUrls() {
  const auto urlOn = [](const QString& host) { return QStringLiteral("https://") + host + QStringLiteral("/dl/windows/latest.json"); };
  const DeploymentSettings& settings = DeploymentSettings::current();
  // Override URLs are used verbatim and in order, ports included, with duplicates dropped; they
  // are not rewritten to the /dl/windows path.
  if (!settings.updateManifestOverride.isEmpty()) {
    // A run on stand-ins: its backend's addresses alone, ports kept.
    QStringList urls;
    for (const QString& url : settings.updateManifestOverride) {
      if (!urls.contains(url)) urls.append(url);
    }
    return urls;
  }
  // The web host comes first, then each https API base's host. Non-https or host-less bases are
  // skipped, and a host shared with an earlier entry appears once.
  QStringList urls{urlOn(settings.webHost)};
  for (const QString& base : settings.apiBases()) {
    const QUrl parsed(base);
    if (parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty()) continue;
    const QString url = urlOn(parsed.host());
    if (!urls.contains(url)) urls.append(url);
  }
  return urls;
}

// A host becomes allowed only by being the host of a manifest URL.
QSet<QString> defaultAllowedHosts() {
  QSet<QString> hosts;
  for (const QString& url : defaultManifestUrls()) hosts.insert(QUrl(url).host());
  return hosts;
}

}  // namespace ostrel::ui
