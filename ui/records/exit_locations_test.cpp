/*
 * Table-driven tests for the code rule, the recent list, the ttl clamp, the document and block
 * parsers, the action mapping and the text forms. Each row pairs an input with its expected
 * result, and the value streamed after each EXPECT names the failing row. The JSON inputs include
 * wrong types, blanks, repeats and non-objects, to pin down what the lenient readers treat as
 * absent.
 */
#include "ui/records/exit_locations.h"

#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using std::chrono::seconds;

TEST(NormalizeExitCountryCodeTest, KeepsOnlyTwoLettersAToZ) {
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
  // Pushing a code already present moves it to the front, and "xyz" leaves the order as it was. In
  // the fifth row an empty code only cleans the list: " de" normalises to DE, "bad" and "" are
  // dropped, and the result is cut to two.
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

TEST(ExitLocationsTest, TtlIsClampedAndTruncated) {
  // 5 and 9.5 clamp up to 10, 7200 and 3600.9 clamp down to 3600, and 12.9 truncates to 12. Zero,
  // negatives, the string "30", null and true all give 60.
  const std::pair<const char*, seconds> cases[] = {
      {"5", seconds(10)},   {"7200", seconds(3600)}, {"12.9", seconds(12)}, {"0", seconds(60)},
      {"-3", seconds(60)},  {"\"30\"", seconds(60)}, {"null", seconds(60)}, {"true", seconds(60)},
      {"9.5", seconds(10)}, {"3600.9", seconds(3600)},
  };
  for (const auto& [ttl, want] : cases) {
    // Each ttl is spliced into an enabled document, so the ttl member is the only thing that
    // varies.
    EXPECT_EQ(ExitLocations::parse(Json::parse(std::string(R"({"enabled":true,"ttl":)") + ttl + "}")).ttl, want)
        << ttl;
  }
}

TEST(ExitLocationsTest, DocumentReading) {
  const ExitLocations disabled = ExitLocations::parse(
      Json::parse(R"({"enabled":false,"ttl":120,"countries":[{"code":"DE"}]})"));
  // The disabled document keeps its ttl of 120 but drops its country list.
  EXPECT_EQ(disabled, (ExitLocations{false, {}, seconds(120)}));
  EXPECT_FALSE(disabled.pickerAvailable());
  for (const char* notObject : {"[]", "null", "\"x\"", "3"}) {
    EXPECT_EQ(ExitLocations::parse(Json::parse(notObject)), ExitLocations::disabled()) << notObject;
  }
  EXPECT_EQ(ExitLocations::disabled(), (ExitLocations{false, {}, seconds(60)}));
  // The string "true" is not the boolean, so enabled stays false.
  EXPECT_FALSE(ExitLocations::parse(Json::parse(R"({"enabled":"true","countries":[{"code":"DE"}]})")).enabled);

  // " de " with "limited" becomes DE, busy, with city Berlin, and the second DE is dropped as a
  // repeat. nl's blank city becomes none, "Busy" reads as ok, and the string "true" is not
  // recommended. "deu", the number 12, the object without a code, the bare "FR" and null are all
  // skipped.
  const ExitLocations locations = ExitLocations::parse(Json::parse(R"({"enabled":true,"countries":[
      {"code":" de ","city":"  Berlin ","status":"limited","recommended":true},
      {"code":"DE","city":"Munich"},
      {"code":"nl","city":"   ","status":"Busy","recommended":"true"},
      {"code":"deu"}, {"code":12}, {"city":"Paris"}, "FR", null,
      {"code":"fr","city":7,"status":"full"},
      {"code":"us","status":"unavailable"},
      {"code":"gb","status":"busy"}]})"));
  // FR gets no city because 7 is not a string.
  const QList<ExitCountry> want = {
      {"DE", QString("Berlin"), ExitCountryStatus::busy, true},
      {"NL", std::nullopt, ExitCountryStatus::ok, false},
      {"FR", std::nullopt, ExitCountryStatus::full, false},
      {"US", std::nullopt, ExitCountryStatus::unavailable, false},
      {"GB", std::nullopt, ExitCountryStatus::busy, false},
  };
  EXPECT_EQ(locations.countries, want);
  EXPECT_TRUE(locations.pickerAvailable());
  EXPECT_EQ(locations.byCode("FR"), want[2]);
  EXPECT_EQ(locations.byCode("fr"), std::nullopt);  // compared as given
  EXPECT_FALSE(ExitLocations::parse(Json::parse(R"({"enabled":true,"countries":{}})")).pickerAvailable());
}

TEST(SubLocationTest, BlockReading) {
  struct Case {
    const char* block;
    std::optional<SubLocation> want;
  };
  // An invalid served code becomes none, and the string "true" gives fallback false. Null served
  // and null reason read as none, and "rate_limited" maps to rateLimited, while "Busy" and a
  // number read as unknown. An invalid or missing requested code, an array, or null gives no
  // block.
  const Case cases[] = {
      {R"({"requested":" de","served":"nl","fallback":true,"reason":"busy"})",
       SubLocation{"DE", QString("NL"), true, ExitLocationReason::busy}},
      {R"({"requested":"DE","served":"xyz","fallback":"true"})",
       SubLocation{"DE", std::nullopt, false, ExitLocationReason::none}},
      {R"({"requested":"DE","served":null,"reason":null})", SubLocation{"DE", std::nullopt, false, ExitLocationReason::none}},
      {R"({"requested":"DE","reason":"rate_limited"})", SubLocation{"DE", std::nullopt, false, ExitLocationReason::rateLimited}},
      {R"({"requested":"DE","reason":"Busy"})", SubLocation{"DE", std::nullopt, false, ExitLocationReason::unknown}},
      {R"({"requested":"DE","reason":3})", SubLocation{"DE", std::nullopt, false, ExitLocationReason::unknown}},
      {R"({"requested":"deu","served":"DE"})", std::nullopt},
      {R"({"served":"DE"})", std::nullopt},
      {R"(["DE"])", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SubLocation::tryParse(Json::parse(c.block)), c.want) << c.block;
}

TEST(SubLocationTest, ActionOfABlock) {
  using Reason = ExitLocationReason;
  using Action = ExitLocationAction;
  struct Case {
    Reason reason;
    bool fallback;
    Action want;
  };
  // disabled and rateLimited win over the flag, and busy falls back even with the flag false.
  // Every other reason follows the flag.
  const Case cases[] = {
      {Reason::disabled, false, Action::disabled},     {Reason::disabled, true, Action::disabled},
      {Reason::busy, false, Action::fallback},         {Reason::rateLimited, true, Action::rateLimited},
      {Reason::none, false, Action::served},           {Reason::none, true, Action::fallback},
      {Reason::unavailable, true, Action::fallback},   {Reason::unavailable, false, Action::served},
      {Reason::pinned, false, Action::served},         {Reason::pinned, true, Action::fallback},
      {Reason::unknown, false, Action::served},        {Reason::unknown, true, Action::fallback},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exitLocationActionOf(SubLocation{"DE", std::nullopt, c.fallback, c.reason}), c.want)
        << toString(c.reason).toStdString() << " fallback " << c.fallback;
  }
  EXPECT_EQ(exitLocationActionOf(std::nullopt), Action::served);
}

TEST(SubLocationTest, TextForms) {
  // Each text form is the enum type name, a dot, and the value name.
  EXPECT_EQ(toString(ExitLocationReason::rateLimited), "ExitLocationReason.rateLimited");
  EXPECT_EQ(toString(ExitLocationReason::none), "ExitLocationReason.none");
  EXPECT_EQ(toString(ExitLocationReason::unknown), "ExitLocationReason.unknown");
  EXPECT_EQ(toString(ExitLocationAction::rateLimited), "ExitLocationAction.rateLimited");
  EXPECT_EQ(toString(ExitCountryStatus::unavailable), "ExitCountryStatus.unavailable");
}

}  // namespace
}  // namespace ostrel::ui
