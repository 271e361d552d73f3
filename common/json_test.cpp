/*
 * Tests of the JSON parser, writer and field reader. They cover literal round trips, escaping, the
 * value bound and depth cap, duplicate-key merging, UTF-8 replacement, int64 range and the record
 * reading rules.
 */
#include "common/json.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json_fields.h"

namespace ostrel::json {
namespace {

TEST(Json, SortedWriteKeepsLiteralsAndLaterDuplicate) {
  auto v = Parse(R"({"b":1e3,"a":{"d":443,"c":"&<>"},"b":2})");
  ASSERT_TRUE(v) << v.error().Text();
  // The later b replaces 1e3 but keeps b's first place. Sorted then puts a first, sorts the inner
  // keys too, and leaves &<> unescaped.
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
  // Quotes, backslashes and control characters are escaped between runs of
  // plain text, and DEL is plain.
  EXPECT_EQ(QuoteString("ab\"cd\\\\ef\tg\x7Fh\""), "\"ab\\\"cd\\\\\\\\ef\\tg\x7Fh\\\"\"");
}

TEST(Json, ValueBoundCountsEveryValueOfTheDocument) {
  struct Case {
    const char* text;
    size_t values;  // in the document
  };
  // Each scalar, container and member value counts once, and keys do not. [0,0,0] is the array
  // plus three zeros. The nested case counts the outer object, 1, the inner object, the array,
  // true and null.
  const Case cases[] = {
      {"0", 1},
      {"\"a long string counts as one value, whatever its length\"", 1},
      {"[]", 1},
      {"[0,0,0]", 4},
      {"[[],[],{}]", 4},
      {R"({"a":1,"b":{"c":[true,null]}})", 6},
      {R"({"a":1,"a":2})", 3},  // a repeated key counts each time it is read
  };
  for (const Case& c : cases) {
    auto exact = ParseFirst(c.text, c.values);
    EXPECT_TRUE(exact) << c.text << ": " << exact.error().Text();
    // One below the exact count must fail with the sentinel error.
    auto over = ParseFirst(c.text, c.values - 1);
    ASSERT_FALSE(over) << c.text;
    EXPECT_TRUE(over.error().Is(ErrTooManyValues())) << c.text << ": " << over.error().Text();
  }
  // A broken document within the bound still fails as broken.
  auto broken = ParseFirst("[0,", 10);
  // "[0," runs out of input after two values, so the error is the syntax error.
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().Is(ErrTooManyValues()));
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

TEST(Json, DepthIsCappedAtAThousandContainers) {
  auto nested = [](size_t n, char open, char close, std::string_view inner) {
    std::string s;
    // Each object level adds a "k" member, so the innermost value sits under n containers either
    // way.
    for (size_t i = 0; i < n; i++) s += open == '{' ? "{\"k\":" : "[";
    s += inner;
    s += std::string(n, close);
    return s;
  };
  for (char open : {'[', '{'}) {
    const char close = open == '[' ? ']' : '}';
    const std::string ok = nested(1000, open, close, "1");
    auto v = Parse(ok);
    ASSERT_TRUE(v) << v.error().Text();
    EXPECT_EQ(Write(*v, KeyOrder::Sorted), ok);
    // The innermost [] is finished at once and never pushed, so it adds no depth.
    EXPECT_TRUE(Parse(nested(1000, open, close, "[]")));  // the innermost holds no value
    // 1001 containers put the value one level past the cap.
    EXPECT_EQ(Parse(nested(1001, open, close, "1")).error().Text(), "exceeded max depth");
  }
  // Far deeper input is refused without using the stack per level.
  EXPECT_EQ(Parse(std::string(1 << 20, '[')).error().Text(), "exceeded max depth");
}

TEST(Json, LaterDuplicateWinsAtItsFirstPlace) {
  struct Case {
    const char* in;
    const char* insertion;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
           {R"({"b":1,"a":2,"b":3,"c":4,"b":5,"a":6})", R"({"b":5,"a":6,"c":4})"},
           {R"({"x":{"k":1,"k":[2]},"x":{"k":3,"j":4,"k":5}})", R"({"x":{"k":5,"j":4}})"},
           {R"({"A":1,"a":2,"A":3})", R"({"A":3,"a":2})"},  // keys are exact
           {R"([{"a":1,"a":2},{"a":3}])", R"([{"a":2},{"a":3}])"},
       }) {
    auto v = Parse(c.in);
    ASSERT_TRUE(v) << c.in;
    EXPECT_EQ(Write(*v, KeyOrder::Insertion), c.insertion) << c.in;
  }
  // Many members, every key twice: the second round's values, the first round's order.
  std::string in = "{";
  std::string want = "{";
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < 5000; i++) {
      // 7919 shares no factor with 5000, so key takes each value from 0 to 4999 exactly once per
      // round, in scrambled order.
      const int key = (i * 7919) % 5000;
      in += fmt::format("{}\"k{}\":{}", in.size() > 1 ? "," : "", key, round * 10000 + key);
      // The expected text keeps round 0's order with round 1's values, 10000 + key.
      if (round == 0) want += fmt::format("{}\"k{}\":{}", want.size() > 1 ? "," : "", key, 10000 + key);
    }
  }
  in += "}";
  want += "}";
  auto v = Parse(in);
  ASSERT_TRUE(v);
  EXPECT_EQ(Write(*v, KeyOrder::Insertion), want);
}

TEST(Json, InvalidUtf8BecomesReplacement) {
  auto v = Parse("\"a\xff\"");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->AsString(), "a\xEF\xBF\xBD");
}

TEST(Json, IntegerLiteral) {
  int64_t n = 0;
  // The most negative int64 fits, while one more than the largest positive does not.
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
  // CONFIG matches only by case folding, and the exact config after it overwrites it. unknown is
  // skipped, and a null flag stays false.
  ASSERT_TRUE(DecodeRec(R"({"CONFIG":"a","config":"b","unknown":[1],"flag":null,"lines":7})", r));
  EXPECT_EQ(r.config, "b");
  EXPECT_FALSE(r.flag);
  EXPECT_EQ(r.lines, 7);

  Rec later;
  ASSERT_TRUE(DecodeRec(R"({"config":"a","Config":"b"})", later));
  EXPECT_EQ(later.config, "b");  // the later key wins even when it matched only by case

  Rec n;
  EXPECT_TRUE(DecodeRec("null", n));
  // Each case fails: a string for bool, a fraction or exponent for int64, an object or a number
  // for the string list, and top-level values that are neither objects nor null.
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
  // NaN is not a JSON number literal, so Encode refuses the document.
  EXPECT_FALSE(Encode(v, KeyOrder::Sorted));
  v.Set("n", Value::Number("-1.5e3"));
  EXPECT_EQ(*Encode(v, KeyOrder::Sorted), R"({"n":-1.5e3})");
}
}  // namespace
}  // namespace ostrel::json
