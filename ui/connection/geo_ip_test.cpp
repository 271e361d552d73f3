/*
 * Exercises the geo lookup against the loopback backend with a de_AT locale, and the location's
 * labels directly. It covers success, lenient text reading, answers not marked successful,
 * coordinate type errors and the fresh-connection request.
 */
#include "ui/connection/geo_ip.h"

#include <gtest/gtest.h>

#include "ui/api/testing/api_loopback_fixture.h"
#include "ui/desktop/windows_service_channel.h"
#include "ui/settings/app_locale.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::LoopbackReply;

class GeoIpTest : public testing::ApiLoopbackTest {
 protected:
  // de_AT makes every request carry lang=de.
  void SetUp() override {
    ApiLoopbackTest::SetUp();
    savedLocale = systemLocaleSource;
    systemLocaleSource = [] { return LocaleCode::fromName(u"de_AT"); };
  }
  void TearDown() override {
    systemLocaleSource = savedLocale;
    ApiLoopbackTest::TearDown();
  }
  // Registers the body the next /api/geo request receives.
  void answer(const QByteArray& body, int status = 200) { primary.on("GET", "/api/geo", LoopbackReply::json(status, body)); }

  std::function<LocaleCode()> savedLocale;
};

TEST_F(GeoIpTest, SuccessfulAnswerGivesTheLocation) {
  answer(R"({"success": true, "city": "Berlin", "country": "Germany", "country_code": "DE", "ip": "1.2.3.4",
             "latitude": 52.5, "longitude": 13})");
  const auto location = awaitTask(GeoIp::locate());
  EXPECT_EQ(location, (GeoLocation{"Berlin", "Germany", "DE", "1.2.3.4"}));
  EXPECT_EQ(primary.requests().last().target, "/api/geo?lang=de");
}

TEST_F(GeoIpTest, MissingOrOddMembersReadAsText) {
  // A null city reads as "", the number 12 as text, and a null latitude is allowed.
  answer(R"({"success": true, "city": null, "country_code": 12, "latitude": null})");
  EXPECT_EQ(awaitTask(GeoIp::locate()), (GeoLocation{"", "", "12", ""}));
}

TEST_F(GeoIpTest, AnswersNotMarkedSuccessfulGiveNone) {
  // A string "true", the number 1, a missing member, a 503 and an array body all give none.
  const std::pair<QByteArray, int> answers[] = {
      {R"({"success": "true", "city": "Berlin"})", 200},
      {R"({"success": 1, "city": "Berlin"})", 200},
      {R"({"city": "Berlin"})", 200},
      {R"({"success": true})", 503},
      {R"([{"success": true}])", 200},
  };
  for (const auto& [body, status] : answers) {
    answer(body, status);
    EXPECT_FALSE(awaitTask(GeoIp::locate()).has_value()) << body.toStdString();
  }
}

TEST_F(GeoIpTest, CoordinatesThatAreNotNumbersFailTheLookup) {
  // A quoted number counts as a type error, and so does an array.
  answer(R"({"success": true, "city": "Berlin", "latitude": "52.5"})");
  EXPECT_THROW(awaitTask(GeoIp::locate()), MethodResultTypeError);
  answer(R"({"success": true, "city": "Berlin", "longitude": [13]})");
  EXPECT_THROW(awaitTask(GeoIp::locate()), MethodResultTypeError);
}

TEST_F(GeoIpTest, FreshConnectionClosesItsOwnConnection) {
  answer(R"({"success": true, "country": "Austria", "country_code": "at"})");
  const auto location = awaitTask(GeoIp::locate(/*freshConnection=*/true));
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(location->flag(), "🇦🇹");
  const auto request = primary.requests().last();
  EXPECT_EQ(request.target, "/api/geo?lang=de");
  // A fresh connection asks the backend to close it after the answer.
  EXPECT_EQ(request.header("Connection"), "close");
}

TEST(GeoLocationTest, LabelsFlagAndPlace) {
  struct Case {
    GeoLocation location;
    QString shortLabel, flag, place;
  };
  // A flag needs exactly two letters A–Z after upper-casing; a place falls back from "city,
  // country" to either one, and then to "неизвестно".
  const Case cases[] = {
      {{"Berlin", "Germany", "de", ""}, "Berlin", "🇩🇪", "Berlin, Germany"},
      {{"", "Germany", "DE", ""}, "Germany", "🇩🇪", "Germany"},
      {{"Berlin", "", "D1", ""}, "Berlin", "", "Berlin"},
      {{"", "", "", ""}, "", "", "неизвестно"},
      {{"", "", "deu", ""}, "", "", "неизвестно"},
      {{"", "", " de", ""}, "", "", "неизвестно"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.location.shortLabel(), c.shortLabel);
    EXPECT_EQ(c.location.flag(), c.flag) << c.location.countryCode.toStdString();
    EXPECT_EQ(c.location.place(), c.place);
  }
}

}  // namespace
}  // namespace ostrel::ui
