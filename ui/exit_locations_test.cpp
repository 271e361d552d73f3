/*
 * Table tests of the exit country rules: which inputs normalise to a code and which to "", and how
 * pushing a code reorders, cleans and cuts the recent list.
 */
#include "ui/exit_locations.h"

#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

TEST(NormalizeExitCountryCodeTest, KeepsOnlyTwoLettersAToZ) {
  // Whitespace of any kind is trimmed, but an inner space ("d e") or a non-ASCII letter ("Ää")
  // rejects the code.
  const std::pair<QString, QString> cases[] = {
      {" de ", "DE"}, {"fr", "FR"},  {"\tNl\n", "NL"}, {"deu", ""}, {"d1", ""}, {"", ""},
      {QString(), ""}, {"d", ""},    {"Ää", ""},       {"d e", ""},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(normalizeExitCountryCode(code), want) << code.toStdString();
}

TEST(PushRecentExitCountryTest, NewestFirstAtMostTwo) {
  struct Case {
    QStringList recents;
    QString code;
    QStringList want;
  };
  // An invalid push ("xyz" or "") only cleans and cuts the list: " de", "bad", "", "it", "es"
  // becomes DE, IT; {"nl","NL"} pushed with "NL" collapses to one NL.
  const Case cases[] = {
      {{"FR", "DE"}, "DE", {"DE", "FR"}},
      {{"FR", "DE"}, "NL", {"NL", "FR"}},
      {{"DE", "FR"}, "fr", {"FR", "DE"}},
      {{"DE", "FR"}, "xyz", {"DE", "FR"}},
      {{" de", "bad", "", "it", "es"}, "", {"DE", "IT"}},
      {{}, " nl ", {"NL"}},
      {{"nl", "NL"}, "NL", {"NL"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pushRecentExitCountry(c.recents, c.code), c.want) << c.recents.join(',').toStdString() << " + "
                                                                << c.code.toStdString();
  }
}

}  // namespace
}  // namespace ostrel::ui
