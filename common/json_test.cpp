#include "common/json.h"

#include <gtest/gtest.h>

#include "common/json_fields.h"

namespace ostrel::json {
namespace {

TEST(Json, SortedWriteKeepsLiteralsAndLaterDuplicate) {
  auto v = Parse(R"({"b":1e3,"a":{"d":443,"c":"&<>"},"b":2})");
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(Write(*v, KeyOrder::Sorted), R"({"a":{"c":"&<>","d":443},"b":2})");
  EXPECT_EQ(Write(*Parse(R"({"x":1e3})"), KeyOrder::Sorted), R"({"x":1e3})");
}

TEST(Json, NumbersComeBackByteForByte) {
  for (const char* lit : {"-0", "1400.5", "1E+3", "0.000", "-12", "12345678901234567890123"}) {
    auto v = Parse(lit);
    ASSERT_TRUE(v) << lit;
    EXPECT_EQ(Write(*v, KeyOrder::Sorted), lit);
  }
}

TEST(Json, InsertionOrderAndEscapes) {
  auto v = Parse("{\"z\":\"a\\u0001\\u2028\\ud83d\\ude00\\ud800\",\"a\":[true,null,\"\\/\"]}");
  ASSERT_TRUE(v);
  EXPECT_EQ(Write(*v, KeyOrder::Insertion),
            "{\"z\":\"a\\u0001\\u2028\xF0\x9F\x98\x80\xEF\xBF\xBD\",\"a\":[true,null,\"/\"]}");
}

TEST(Json, ParseFirstReportsTrailingData) {
  auto a = ParseFirst("{} \n");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->trailing);
  auto b = ParseFirst("{}{}");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->trailing);
  EXPECT_EQ(b->end, 2u);
}

TEST(Json, RejectsMalformed) {
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "-", "\"a\nb\"", "tru", "{a:1}"}) {
    EXPECT_FALSE(Parse(bad)) << bad;
  }
  EXPECT_EQ(Parse("").error().Text(), "unexpected end of JSON input");
  std::string deep(5000, '[');
  EXPECT_FALSE(Parse(deep));
}

TEST(Json, InvalidUtf8BecomesReplacement) {
  auto v = Parse("\"a\xff\"");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->AsString(), "a\xEF\xBF\xBD");
}

TEST(Json, IntegerLiteral) {
  int64_t n = 0;
  EXPECT_TRUE(IntegerLiteral("-9223372036854775808", n));
  EXPECT_EQ(n, INT64_MIN);
  for (const char* bad : {"9223372036854775808", "1e3", "1280.0", "", "+1", "--1"}) {
    EXPECT_FALSE(IntegerLiteral(bad, n)) << bad;
  }
}

struct Rec {
  std::string config;
  bool flag = false;
  int64_t lines = 0;
  std::vector<std::string> list;
};

Status DecodeRec(std::string_view text, Rec& r) {
  auto v = Parse(text);
  if (!v) return Fail(v.error());
  return DecodeFields(*v, {Bind("config", r.config), Bind("flag", r.flag), Bind("lines", r.lines),
                           Bind("list", r.list)});
}

TEST(JsonFields, ServiceReadingRules) {
  Rec r;
  ASSERT_TRUE(DecodeRec(R"({"CONFIG":"a","config":"b","unknown":[1],"flag":null,"lines":7})", r));
  EXPECT_EQ(r.config, "b");
  EXPECT_FALSE(r.flag);
  EXPECT_EQ(r.lines, 7);

  Rec later;
  ASSERT_TRUE(DecodeRec(R"({"config":"a","Config":"b"})", later));
  EXPECT_EQ(later.config, "b");  // the later key wins even when it matched only by case

  Rec n;
  EXPECT_TRUE(DecodeRec("null", n));
  for (const char* bad : {R"({"flag":"true"})", R"({"lines":1.5})", R"({"lines":1e3})",
                          R"({"list":{}})", R"({"list":[1]})", "[]", "5"}) {
    Rec x;
    EXPECT_FALSE(DecodeRec(bad, x)) << bad;
  }
}

}  // namespace
}  // namespace ostrel::json

namespace ostrel::json {
namespace {
TEST(Json, EncodeRefusesBadNumberLiterals) {
  Value v = Value::MakeObject();
  v.Set("n", Value::Number("NaN"));
  EXPECT_FALSE(Encode(v, KeyOrder::Sorted));
  v.Set("n", Value::Number("-1.5e3"));
  EXPECT_EQ(*Encode(v, KeyOrder::Sorted), R"({"n":-1.5e3})");
}
}  // namespace
}  // namespace ostrel::json
