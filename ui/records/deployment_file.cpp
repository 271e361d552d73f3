/*
 * Reads the test-root deployment file and lays its values over DeploymentSettings.
 * applyDeploymentFile checks each known member: URL lists must hold exactly two http(s) URLs, the
 * single URLs one each, and the certificate exactly one PEM certificate. It writes accepted values
 * into the settings through member pointers and refuses the whole file on the first bad member.
 * loadDeploymentFileUnder finds the file under a root, reads it through a replaceable reader, and
 * puts the settings in force only once the whole file is accepted.
 */
#include "ui/records/deployment_file.h"

#include <QFile>
#include <QSslCertificate>
#include <QUrl>

#include "ui/foundation/json.h"

namespace ostrel::ui {
namespace {

// One http(s) URL with a host and no user, or none.
std::optional<QString> oneUrl(const Json& value) {
  // A member that is not a JSON string, such as a one-URL list, is refused.
  if (!value.is_string()) return std::nullopt;
  const QString text = jsonString(value);
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) ||
      url.host().isEmpty() || !url.userInfo().isEmpty()) {
    return std::nullopt;
  }
  // Keeps the text as written rather than Qt's re-rendered form of it.
  return text;
}

// Two such URLs, or none.
std::optional<QStringList> twoUrls(const Json& value) {
  // Exactly two entries; one or three is refused.
  if (!value.is_array() || value.size() != 2) return std::nullopt;
  QStringList urls;
  for (const Json& item : value) {
    std::optional<QString> url = oneUrl(item);
    // One bad entry refuses the whole list.
    if (!url) return std::nullopt;
    urls << *url;
  }
  return urls;
}

std::optional<QByteArray> readFile(const QString& path) {
  QFile file(path);
  if (!file.exists()) return std::nullopt;
  // A file that exists but cannot be opened gives empty bytes, which applyDeploymentFile refuses
  // because they are not a JSON object.
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();  // refused by the parser
  // Reads one byte past the limit, so an oversized file shows as too large and is refused without
  // reading all of it.
  return file.read(kMaxDeploymentFileBytes + 1);
}

}  // namespace

std::optional<DeploymentFile> applyDeploymentFile(const QByteArray& text, DeploymentSettings base) {
  // The size check comes before parsing, so an oversized file is never parsed.
  if (text.size() > kMaxDeploymentFileBytes) return std::nullopt;
  const Json document = parseJsonOrDiscarded(std::string_view(text.constData(), size_t(text.size())));
  if (!document.is_object()) return std::nullopt;
  // Each JSON key is paired with the settings field it replaces, so both loops below share one
  // check-and-assign path.
  const std::pair<const char*, QStringList DeploymentSettings::*> lists[] = {
      {"apiBases", &DeploymentSettings::apiBaseOverride},
      {"payloadProbeUrls", &DeploymentSettings::payloadProbeOverride},
      {"cheapProbeUrls", &DeploymentSettings::cheapProbeOverride},
      {"updateManifestUrls", &DeploymentSettings::updateManifestOverride},
      {"checkupDohUrls", &DeploymentSettings::checkupDohOverride},
      {"checkupCaptiveUrls", &DeploymentSettings::checkupCaptiveOverride},
  };
  for (const auto& [key, field] : lists) {
    const auto found = document.find(key);
    if (found == document.end()) continue;
    std::optional<QStringList> urls = twoUrls(*found);
    if (!urls) return std::nullopt;
    // `base` is a copy, so a refusal partway through leaves the caller's settings unchanged.
    base.*field = *urls;
  }
  const std::pair<const char*, QString DeploymentSettings::*> singles[] = {
      {"checkupIpv6TraceUrl", &DeploymentSettings::checkupIpv6TraceOverride},
      {"checkupSystemResolverUrl", &DeploymentSettings::checkupSystemResolverOverride},
  };
  for (const auto& [key, field] : singles) {
    const auto found = document.find(key);
    if (found == document.end()) continue;
    std::optional<QString> url = oneUrl(*found);
    if (!url) return std::nullopt;
    base.*field = *url;
  }
  if (const auto found = document.find("trustedCertificatePem"); found != document.end()) {
    if (!found->is_string()) return std::nullopt;
    const QByteArray pem = jsonString(*found).toUtf8();
    // The text must hold exactly one certificate; none, or a bundle of two, is refused.
    if (QSslCertificate::fromData(pem, QSsl::Pem).size() != 1) return std::nullopt;
    return DeploymentFile{std::move(base), pem};
  }
  // No certificate member gives an empty PEM.
  return DeploymentFile{std::move(base), {}};
}

std::optional<DeploymentFile> loadDeploymentFileUnder(
    const QString& root, std::function<std::optional<QByteArray>(const QString& path)> read) {
  if (root.isEmpty()) return std::nullopt;  // production: the built-in hosts alone
  // An empty reader falls back to the file system.
  if (!read) read = &readFile;
  const std::optional<QByteArray> text = read(root + QStringLiteral("/etc/ostrel/deployment.json"));
  if (!text) return std::nullopt;
  // Applied over the built-in defaults, not over whatever settings are in force now.
  std::optional<DeploymentFile> file = applyDeploymentFile(*text, DeploymentSettings{});
  if (!file) return std::nullopt;
  // Reached only when the whole file was accepted, so a refused file leaves the settings in force
  // untouched.
  DeploymentSettings::putInForce(file->settings);
  return file;
}

}  // namespace ostrel::ui
