// The client core's synchronous rules: locale, language query, JSON decoding,
// error keys, headers and the body charset. The send paths are in
// api_client_loopback_test.cpp.
#include "ui/api/api_client.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <stdexcept>

#include "ui/records/deployment_settings.h"

namespace ostrel::ui {
namespace {

// TearDown hands setUpForTests an empty set of hooks and restores the deployment settings, so a
// stub installed by one test does not carry over into the next.
class ApiClientRulesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ApiClient::setUpForTests({});
    DeploymentSettings::restoreDefaults();
  }
};

TEST_F(ApiClientRulesTest, BackendLocaleOfPlatformLocaleNames) {
  // Region and alias decide the backend name: zh_HK maps to zh-tw, while bare zh and zh_SG map to
  // zh-cn; bare pt maps to pt-br; iw maps to he. Case and the separator ('_' or '-') don't matter,
  // and an empty name or an empty language part ("_US") falls back to "en".
  const std::pair<QString, QString> cases[] = {
      {"pt_PT", "pt-pt"}, {"pt", "pt-br"},    {"pt_BR", "pt-br"}, {"zh_HK", "zh-tw"}, {"zh-TW", "zh-tw"},
      {"zh", "zh-cn"},    {"zh_SG", "zh-cn"}, {"iw_IL", "he"},    {"de_DE", "de"},    {"EN-us", "en"},
      {"", "en"},         {"_US", "en"},
  };
  for (const auto& [name, expected] : cases) {
    // The init-capture copies the case's name into the stub, so each locale() call sees that
    // case's name.
    ApiClient::setUpForTests({.platformLocaleName = [name = name] { return name; }});
    EXPECT_EQ(ApiClient::locale(), expected) << name.toStdString();
  }
  // A locale provider that throws still gives "en", so locale() never passes the exception on.
  ApiClient::setUpForTests({.platformLocaleName = []() -> QString { throw std::runtime_error("no locale"); }});
  EXPECT_EQ(ApiClient::locale(), "en");
}

TEST_F(ApiClientRulesTest, LanguageQueryOnlyForTwoOrThreeLetters) {
  struct Case {
    QString language;
    bool first;
    QString fragment;
  };
  // The value is trimmed and lowercased (" EN " gives "&lang=en"). Only two or three ASCII letters
  // are accepted, so "e1", "e", "engl", "en-us" and "ü" give nothing. 'first' picks '?' instead of
  // '&', and an empty language gives nothing even when it is first.
  const Case cases[] = {
      {" EN ", false, "&lang=en"}, {"de", true, "?lang=de"}, {"deu", false, "&lang=deu"},
      {"en-us", false, ""},        {"e1", false, ""},        {"e", false, ""},
      {"engl", false, ""},         {"", true, ""},           {"ü", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApiClient::_langQuery(c.language, c.first), c.fragment) << c.language.toStdString();
  }
}

TEST_F(ApiClientRulesTest, OnlyJsonObjectsDecode) {
  // Surrounding whitespace is accepted, but arrays, bare strings, numbers, null, truncated JSON,
  // an empty body and HTML all give no value.
  const std::pair<QString, bool> cases[] = {
      {R"({"a":1,"b":[2]})", true}, {"{}", true},     {" {\"a\":\"ü\"} ", true}, {"[1]", false},
      {R"("text")", false},         {"12", false},    {"null", false},          {"{", false},
      {"", false},                  {"<html>", false},
  };
  for (const auto& [text, isObject] : cases) {
    EXPECT_EQ(ApiClient::_decodeJsonObject(text).has_value(), isObject) << text.toStdString();
  }
  // Non-ASCII text survives decoding unchanged.
  EXPECT_EQ((*ApiClient::_decodeJsonObject(R"({"a":"ü"})"))["a"], "ü");
}

TEST_F(ApiClientRulesTest, ErrorKeyIsAStringErrorMemberOfAnObjectBody) {
  // Only a string "error" member of an object body counts; a numeric error, another member name,
  // an array or plain text give "", whatever the status.
  const std::pair<QString, QString> cases[] = {
      {R"({"error":"rate_limited"})", "rate_limited"},
      {R"({"error":7})", ""},
      {R"({"message":"x"})", ""},
      {R"(["error"])", ""},
      {"error", ""},
  };
  for (const auto& [body, key] : cases) EXPECT_EQ(ApiClient::_errorKey({500, {}, body}), key) << body.toStdString();
}

TEST_F(ApiClientRulesTest, SharedHeadersAndIdempotencyKeys) {
  EXPECT_EQ(ApiClient::_authHeaders("t0k"), (ApiHeaders{{"Authorization", "Bearer t0k"}}));
  // An empty token still yields a header, "Bearer " with nothing after it.
  EXPECT_EQ(ApiClient::_authHeaders(""), (ApiHeaders{{"Authorization", "Bearer "}}));
  // The key must be exactly 24 characters from the URL-safe base64 alphabet, with no '=' padding.
  static const QRegularExpression base64Url(QStringLiteral("^[A-Za-z0-9_-]{24}$"));
  const QString first = ApiClient::_idempotencyKey();
  EXPECT_TRUE(base64Url.match(first).hasMatch()) << first.toStdString();
  // Two consecutive keys must differ.
  EXPECT_NE(ApiClient::_idempotencyKey(), first);
}

TEST_F(ApiClientRulesTest, LocalThrottleAnswerRoundsTheWaitUp) {
  // The wait is rounded up to whole seconds, with a floor of 1: 1200 ms gives 2, 1001 ms gives 2,
  // 1000 ms gives 1, 300 ms gives 1 and 0 ms gives 1.
  const std::pair<int, QString> cases[] = {{1200, "2"}, {300, "1"}, {1000, "1"}, {1001, "2"}, {0, "1"}, {59000, "59"}};
  for (const auto& [ms, retryAfter] : cases) {
    const ApiAnswer answer = ApiClient::_localThrottleAnswer(std::chrono::milliseconds(ms));
    EXPECT_EQ(answer.status, 429);
    EXPECT_EQ(answer.body, R"({"error":"rate_limited"})");
    EXPECT_EQ(answer.header("retry-after"), retryAfter) << ms;
    EXPECT_EQ(answer.header("x-ostrel-local-throttle"), "1");
    // The local answer carries the same error key a server throttle would, so a caller that
    // handles the key needs no separate path. Only x-ostrel-local-throttle marks it as local.
    EXPECT_EQ(ApiClient::_errorKey(answer), "rate_limited");
  }
}

TEST_F(ApiClientRulesTest, RouteDiagnosticContextPatternMatchesWholeIds) {
  const auto& pattern = ApiClient::_routeDiagnosticContextPattern();
  // The accepted length runs from 20 to 64 characters, as the 19- and 65-character runs show.
  EXPECT_TRUE(pattern.match(QString(20, 'a')).hasMatch());
  EXPECT_TRUE(pattern.match("abc_DEF-0123456789xyz").hasMatch());
  EXPECT_FALSE(pattern.match(QString(19, 'a')).hasMatch());
  EXPECT_FALSE(pattern.match(QString(65, 'a')).hasMatch());
  // The pattern is anchored on its own: a 65-character run and a trailing space fail instead of
  // matching a part.
  EXPECT_FALSE(pattern.match(QString(30, 'a') + " ").hasMatch());
}

TEST(DecodeBodyTest, CharsetRules) {
  const QByteArray utf8U = "\xc3\xbc";  // "ü" in UTF-8
  const QString asUtf8 = QStringLiteral("ü");
  const QString asLatin1 = QString::fromLatin1(utf8U);
  // An explicit charset wins, quoted or not. JSON without a charset is read as UTF-8, ignoring
  // case and other parameters. Every other type without a charset, and any unknown charset, falls
  // back to Latin-1, which turns the two bytes into two characters.
  const std::pair<QString, QString> cases[] = {
      {"application/json", asUtf8},
      {"Application/JSON ; foo=bar", asUtf8},
      {"text/plain", asLatin1},
      {"", asLatin1},
      {"text/plain; charset=utf-8", asUtf8},
      {"text/html; charset=\"UTF-8\"", asUtf8},
      {"application/json; charset=iso-8859-1", asLatin1},
      {"application/json; charset=no-such-charset", asLatin1},
  };
  for (const auto& [contentType, text] : cases) {
    EXPECT_EQ(decodeBody(utf8U, contentType), text) << contentType.toStdString();
  }
}

}  // namespace
}  // namespace ostrel::ui
