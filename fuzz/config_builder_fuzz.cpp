// The configuration builder over an arbitrary share link, with the routing
// choices and the home country taken from the input's first bytes: it refuses
// with a format error or writes one line of one JSON object, and that
// document is what the service's own check accepts or refuses with its
// reason, never anything else.
#include <string>

#include "common/text.h"
#include "fuzz/check.h"
#include "service/coreconf/coreconf.h"
#include "ui/account/account.h"
#include "ui/connection/config_builder.h"
#include "ui/foundation/format_exception.h"
#include "ui/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostrel::ui;
  if (size < 1) return 0;
  // The home country is one the account can hold: a code from the picker.
  static const char* const countries[] = {"", "RU", "IR", "TR", "BY", "KZ", "OTHER", "US", "DE"};
  const uint8_t choice = data[0];
  Account::countryListenable().setValue(QString::fromLatin1(countries[choice % 9]));
  Settings::splitLocalDirect.setValue((choice & 0x10) != 0);
  Settings::blockTrackers.setValue((choice & 0x20) != 0);
  const QString rest = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  // A second line, when there is one, holds the user's split domains.
  const qsizetype lineFeed = rest.indexOf(QLatin1Char('\n'));
  const QString link = lineFeed < 0 ? rest : rest.left(lineFeed);
  Settings::splitDomains.setValue(lineFeed < 0 ? QStringList() : rest.mid(lineFeed + 1).split(QLatin1Char(',')));

  QString document;
  try {
    document = buildCoreConfig(link, {.suppressRuntimeLogs = (choice & 0x40) != 0});
  } catch (const FormatException& e) {
    FUZZ_CHECK(!e.message().isEmpty());
    return 0;
  }
  FUZZ_CHECK(!document.contains(QLatin1Char('\n')));
  const std::string text = document.toStdString();
  const Json parsed = parseJsonOrDiscarded(text);
  FUZZ_CHECK(parsed.is_object());
  auto checked = ostrel::coreconf::Transform(text, "");
  if (!checked) FUZZ_CHECK(ostrel::HasPrefix(checked.error().Text(), "invalid core config: "));
  return 0;
}
