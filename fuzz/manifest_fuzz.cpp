// The updater's manifest as the provider's server sends it: it parses into a
// manifest whose fields keep their forms (whole-text forms: no final newline),
// or fails with a format error, nothing else.
#include <QRegularExpression>

#include "fuzz/check.h"
#include "ui/foundation/format_exception.h"
#include "ui/shell/windows_updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostrel::ui;
  static const QSet<QString> hosts{QStringLiteral("ostrel.app"), QStringLiteral("api.ostrel.app")};
  static const QRegularExpression version(QRegularExpression::anchoredPattern(QStringLiteral("\\d+\\.\\d+\\.\\d+")));
  static const QRegularExpression digest(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
  try {
    const WindowsUpdateManifest manifest =
        WindowsUpdateManifest::parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), hosts);
    FUZZ_CHECK(version.match(manifest.version).hasMatch());
    FUZZ_CHECK(digest.match(manifest.sha256).hasMatch());
    FUZZ_CHECK(manifest.build >= 1);
    FUZZ_CHECK(manifest.size >= 1 && manifest.size <= 536870912);
    FUZZ_CHECK(manifest.url.scheme() == QLatin1String("https") && hosts.contains(manifest.url.host()));
  } catch (const FormatException& e) {
    FUZZ_CHECK(!e.message().isEmpty());
  }
  return 0;
}
