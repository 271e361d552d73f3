// The deployment file: where a run on stand-ins points the program at its
// stand-in backend. It lies under the test root ($OSTREL_ROOT/etc/ostrel/
// deployment.json) and is read only when a root is set, never in production;
// it replaces the API bases, the probe URLs, the update manifest's URLs, the
// network checkup's public endpoints and its stand-in of the machine's
// resolver, and adds one trusted certificate, and nothing else:
//
//   {"apiBases": ["https://127.0.0.1:PORT", "https://127.0.0.1:PORT"],
//    "payloadProbeUrls": [...two URLs...], "cheapProbeUrls": [...two URLs...],
//    "updateManifestUrls": [...two URLs...],
//    "checkupDohUrls": [...two URLs...], "checkupCaptiveUrls": [...two URLs...],
//    "checkupIpv6TraceUrl": "https://127.0.0.1:PORT/cdn-cgi/trace",
//    "checkupSystemResolverUrl": "https://127.0.0.1:PORT/system-resolver",
//    "trustedCertificatePem": "-----BEGIN CERTIFICATE-----\n…"}
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "ui/records/deployment_settings.h"

namespace ostrel::ui {

// A larger file is refused unread.
inline constexpr qint64 kMaxDeploymentFileBytes = 64 * 1024;

// What the file gives: the settings, and one more certificate authority to
// trust (PEM; empty when the file names none).
struct DeploymentFile {
  DeploymentSettings settings;
  QByteArray trustedCertificatePem;
};

// `base` with the file's values; none for a file that is no JSON object, has
// a member of the wrong type or form (a list of other than two http(s) URLs,
// a trace or resolver URL that is no http(s) URL, a certificate that is no
// PEM text) or is too large. Absent members keep `base`'s values.
std::optional<DeploymentFile> applyDeploymentFile(const QByteArray& text, DeploymentSettings base);

// Reads the file under `root` and puts its settings in force; none (and the
// built-in settings stay) when `root` is empty — then nothing is read at all —
// or the file is missing or refused. `read` gives a file's bytes (none when
// missing), the file system by default.
std::optional<DeploymentFile> loadDeploymentFileUnder(const QString& root,
                                                      std::function<std::optional<QByteArray>(const QString& path)> read = {});

}  // namespace ostrel::ui
