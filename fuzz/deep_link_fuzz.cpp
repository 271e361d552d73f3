// Text that reaches the UI as a link or a code: a deep link, a pairing QR
// text or code, a recovery link, a share link. Each reader answers a value or
// none (a share link: a format error), never anything else; what it accepts
// keeps its documented form.
#include <QUrl>

#include "fuzz/check.h"
#include "ui/links/deep_link_payload.h"
#include "ui/foundation/format_exception.h"
#include "ui/foundation/time_source.h"
#include "ui/records/pairing_link.h"
#include "ui/records/recovery_types.h"
#include "ui/records/share_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostrel::ui;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const QUrl uri(text);
  if (auto payload = DeepLinkPayload::fromUri(uri)) {
    if (payload->configLink) FUZZ_CHECK(payload->configLink->startsWith(QStringLiteral("vless://")));
    FUZZ_CHECK(DeepLinkPayload::fromUri(uri) == payload);
  }
  if (auto code = parsePairingUri(uri)) FUZZ_CHECK(isPairingCode(code->value));
  if (auto code = parsePairingQr(text)) FUZZ_CHECK(isPairingCode(code->value));
  if (isPairingCode(text)) FUZZ_CHECK(!pairingCheckCode(text).isEmpty());
  (void)RecoveryPayload::fromUri(uri);
  try {
    const ShareLink link = ShareLink::parse(text);
    FUZZ_CHECK(link.host == link.host.toLower());
    FUZZ_CHECK(link.port >= 0);
  } catch (const FormatException&) {
  }
  return 0;
}
