// The deployment file of a run on stand-ins: any text is either refused whole
// or gives exactly two http(s) URLs for each list it names and an http(s) URL
// for the trace page when it names one.
#include <QByteArray>
#include <QUrl>

#include "fuzz/check.h"
#include "ui/records/deployment_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostrel::ui;
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto file = applyDeploymentFile(text, DeploymentSettings{});
  if (!file) return 0;
  const DeploymentSettings* settings = &file->settings;
  FUZZ_CHECK(text.size() <= kMaxDeploymentFileBytes);
  const auto webUrl = [](const QString& url) {
    const QString scheme = QUrl(url).scheme();
    return scheme == "https" || scheme == "http";
  };
  for (const QStringList& urls : {settings->apiBases(), settings->payloadProbeUrls(), settings->cheapProbeUrls()}) {
    FUZZ_CHECK(urls.size() == 2);
    for (const QString& url : urls) FUZZ_CHECK(webUrl(url));
  }
  for (const QStringList& urls : {settings->updateManifestOverride, settings->checkupDohOverride,
                                  settings->checkupCaptiveOverride}) {
    FUZZ_CHECK(urls.isEmpty() || urls.size() == 2);
    for (const QString& url : urls) FUZZ_CHECK(webUrl(url));
  }
  for (const QString& url : {settings->checkupIpv6TraceOverride, settings->checkupSystemResolverOverride}) {
    FUZZ_CHECK(url.isEmpty() || webUrl(url));
  }
  return 0;
}
