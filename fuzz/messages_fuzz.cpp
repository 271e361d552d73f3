// Backend messages with the display statistics stored beside them: the input's
// first line is the stored "msgStats" text, the rest the messages answer. A
// fetch gives messages or a format error; the statistics it keeps, the expiry
// of each message and its countdown stay in range (UBSan guards the casts and
// the differences of times).
#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include "fuzz/check.h"
#include "platform/prefs/fake_backend.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/time_source.h"
#include "ui/messages/message_center.h"
#include "ui/pet/promo_banner.h"

namespace {

using namespace ostrel::ui;

QCoro::Task<std::optional<Json>> answerOf(std::string answer) { co_return parseJsonOrDiscarded(answer); }

// The fetch's messages, or none for its format error; anything else it raises
// is a finding (QCoro::waitFor would wait for ever on it).
QCoro::Task<std::optional<QList<AppMessage>>> fetchOrNone(MessageCenter& center) {
  try {
    co_return co_await center.fetch();
  } catch (const MessageFormatError&) {
    co_return std::nullopt;
  } catch (...) {
    FUZZ_CHECK(!"fetch raised something other than a format error");
  }
  co_return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_messages";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  constexpr qint64 bound = 1'000'000'000'000;

  const std::string_view in = ostrel::fuzz::Text(data, size);
  const size_t lineFeed = in.find('\n');
  const QString stats = QString::fromUtf8(in.substr(0, lineFeed).data(), qsizetype(in.substr(0, lineFeed).size()));
  const std::string answer(lineFeed == std::string_view::npos ? std::string_view() : in.substr(lineFeed + 1));

  Preferences::useBackend(std::make_shared<ostrel::platform::prefs::FakeBackend>(
      ostrel::platform::prefs::Values{{QStringLiteral("msgStats"), stats}}));
  VirtualTime time;
  MessageCenter center(
      time, [answer](QString) { return answerOf(answer); },
      [] { return QStringLiteral("token"); });
  const QList<AppMessage> messages = QCoro::waitFor(fetchOrNone(center)).value_or(QList<AppMessage>());
  for (const AppMessage& message : messages) {
    FUZZ_CHECK(!message.id.isEmpty());
    FUZZ_CHECK(message.expiresAt() >= -bound && message.expiresAt() <= bound);
    (void)center._eligible(message);
    (void)messageCountdown(message.expiresAt(), time.nowSeconds(), QStringLiteral("ends in "));
  }
  for (const MessageCenter::Stat& stat : center.stats()) {
    for (qint64 value : {stat.firstSeen, stat.shown, stat.lastShown}) FUZZ_CHECK(value >= -bound && value <= bound);
  }
  (void)center.pickPopup(messages);
  (void)center.pickBanner(messages);
  Preferences::useBackend(nullptr);
  return 0;
}
