// The support report's readers of outside text: the os-release file and the
// cleaning rule with its redaction. A description is read whatever the file
// holds; a cleaned text is at most 160 UTF-16 units with no control character
// and no half of a surrogate pair at its end.
#include <QByteArray>
#include <QString>

#include "fuzz/check.h"
#include "platform/device/device_info.h"
#include "ui/diagnostics/support_diagnostics.h"

namespace {

using namespace ostrel;

void CheckCleaned(const QString& out) {
  FUZZ_CHECK(out.size() <= 160);
  for (QChar c : out) FUZZ_CHECK(c.unicode() > 0x1F);
  FUZZ_CHECK(out.isEmpty() || !out.back().isHighSurrogate());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  auto info = platform::device::ParseOsRelease(bytes);
  FUZZ_CHECK(info.has_value() == (bytes.size() <= platform::device::kMaxOsReleaseBytes));
  const QString text = QString::fromUtf8(bytes);
  for (auto redaction : {ui::ReportRedaction::none, ui::ReportRedaction::urls, ui::ReportRedaction::all}) {
    CheckCleaned(ui::_safe(text, redaction));
  }
  if (info) {
    const auto [model, os] = ui::SupportDiagnostics::windowsDeviceDescription(
        info->buildNumber, info->displayVersion, info->editionId, info->productName);
    FUZZ_CHECK(!model.isEmpty() && !os.isEmpty());
  }
  return 0;
}
