// The deployment file of a run on stand-ins: any text is either refused whole
// or gives exactly two http(s) URLs for each list it names.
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
  for (const QStringList& urls : {settings->apiBases(), settings->payloadProbeUrls(), settings->cheapProbeUrls()}) {
    FUZZ_CHECK(urls.size() == 2);
    for (const QString& url : urls) {
      const QString scheme = QUrl(url).scheme();
      FUZZ_CHECK(scheme == "https" || scheme == "http");
    }
  }
  return 0;
}
