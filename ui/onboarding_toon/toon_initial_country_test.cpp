/*
 * Table test of the lookup order: each case gives address, region and account codes and the
 * expected result, and a failure prints all three with "-" for an absent code.
 */
#include "ui/onboarding_toon/toon_initial_country.h"

#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

TEST(ToonInitialCountryTest, AccountThenAddressThenRegion) {
  struct Case {
    std::optional<QString> byAddress, region, account;
    const char* expected;
  };
  // The cases check that lower-case codes come back in capitals. An empty, unknown (XX, ZZ, OTHER)
  // or absent code must fall through to the next source, and no known code at all must give "".
  const Case cases[] = {
      {QString("FR"), QString("ru"), QString("de"), "DE"},
      {QString("FR"), QString("ru"), QString(""), "FR"},
      {std::nullopt, QString("ru"), QString(""), "RU"},
      {std::nullopt, QString("ru"), std::nullopt, "RU"},
      {QString("XX"), QString("ru"), QString("ZZ"), "RU"},
      {std::nullopt, QString("XX"), std::nullopt, ""},
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {QString("tr"), std::nullopt, QString("OTHER"), "TR"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toonInitialCountry(c.byAddress, c.region, c.account), c.expected)
        << c.byAddress.value_or("-").toStdString() << " " << c.region.value_or("-").toStdString() << " "
        << c.account.value_or("-").toStdString();
  }
}

}  // namespace
}  // namespace ostrel::ui
