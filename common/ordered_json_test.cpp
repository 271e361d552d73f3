/*
 * Compares ParseOrdered and TryParseOrdered with nlohmann's own parser on good and bad texts. It
 * also checks the depth bound at and just past kOrderedMaxDepth, and reads a wide object with a
 * repeated key.
 */
#include "common/ordered_json.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::json {
namespace {

using Json = nlohmann::ordered_json;

// `depth` nested empty arrays; 2 gives "[[]]".
std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// `depth` objects, each holding the next under "a"; 2 gives {"a":{"a":1}}.
std::string NestedObjects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "{\"a\":";
  return text + "1" + std::string(depth, '}');
}

// Well-formed and malformed texts read exactly as nlohmann's own parser reads
// them: the same value (order, repeated keys, number kinds) or the same error.
TEST(OrderedJsonTest, ReadsAsNlohmannDoes) {
  // There are 40 members over 25 keys, so k0..k14 repeat. With 25 distinct keys the builder passes
  // its index threshold of 16, so repeats are found both by scan and by index.
  std::string wideRepeats = "{";
  for (int i = 0; i < 40; ++i) wideRepeats += "\"k" + std::to_string(i % 25) + "\":" + std::to_string(i) + ",";
  wideRepeats += "\"z\":{}}";
  const std::string texts[] = {
      R"({"b":1,"a":2.0,"c":[1,2.5,"x",null,true,false,-3,18446744073709551615]})",
      R"( {"a":1,"b":2,"a":{"x":[]}} )",
      R"([{"z":1,"y":2},{"y":3,"z":4},[],{}])",
      "\"\\u00e9\\n\"", "12", "12.0", "-0", "1e5", "null",
      wideRepeats,
      // malformed
      "", "{", R"({"a":})", "[1,]", "{} {}", "1e400", "\"\\ud800\"", "[1 2]", "tru", "{\"a\" 1}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Json expected;
    std::string expectedError;
    // Json::parse supplies the expected value or error text. The wrapper must match either one
    // exactly.
    try {
      expected = Json::parse(text);
    } catch (const Json::exception& e) {
      expectedError = e.what();
    }
    try {
      const Json got = ParseOrdered(text);
      EXPECT_EQ(expectedError, "");
      EXPECT_EQ(got.dump(), expected.dump());
      EXPECT_EQ(got, expected);
      EXPECT_EQ(TryParseOrdered(text), std::optional<Json>(expected));
    } catch (const Json::exception& e) {
      EXPECT_EQ(e.what(), expectedError);
      EXPECT_EQ(TryParseOrdered(text), std::nullopt);
    }
  }
}

TEST(OrderedJsonTest, RefusesNestingBeyondTheBound) {
  EXPECT_TRUE(TryParseOrdered(Nested(kOrderedMaxDepth)).has_value());
  // Counting the outer object, this is exactly kOrderedMaxDepth containers, still accepted.
  EXPECT_TRUE(TryParseOrdered("{\"a\":" + Nested(kOrderedMaxDepth - 1) + "}").has_value());
  EXPECT_TRUE(TryParseOrdered(NestedObjects(kOrderedMaxDepth)).has_value());
  // One container too many is refused, as are huge depths and an unterminated run of brackets. The
  // brackets fail on depth before the missing close is reached.
  for (const std::string& text : {Nested(kOrderedMaxDepth + 1), Nested(100'000), NestedObjects(kOrderedMaxDepth + 1),
                                  NestedObjects(60'000), std::string(100'000, '[') /* unterminated */,
                                  "{\"a\":" + Nested(kOrderedMaxDepth) + "}"}) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(TryParseOrdered(text), std::nullopt);
    try {
      ParseOrdered(text);
      ADD_FAILURE() << "accepted";
    } catch (const Json::parse_error& e) {
      // The message must name the depth, not a generic parse failure.
      EXPECT_NE(std::string(e.what()).find("nesting deeper than 256 levels"), std::string::npos) << e.what();
    }
  }
}

TEST(OrderedJsonTest, WideObjectKeepsOrderAndTheLastOfARepeatedKey) {
  std::string text = "{";
  const int n = 50'000;
  // Keys run from m49999 down to m0, so insertion order differs from sorted order. m7 repeats at
  // the end.
  for (int i = n - 1; i >= 0; --i) text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"m7\":\"last\"}";
  const Json value = ParseOrdered(text);
  ASSERT_EQ(value.size(), size_t(n));
  EXPECT_EQ(value.begin().key(), "m" + std::to_string(n - 1));
  EXPECT_EQ(std::prev(value.end()).key(), "m0");
  // The repeated key takes its last value but keeps its first place, so the size stays n.
  EXPECT_EQ(value.at("m7"), "last");
  EXPECT_EQ(value.at("m8"), 8);
}

}  // namespace
}  // namespace ostrel::json
