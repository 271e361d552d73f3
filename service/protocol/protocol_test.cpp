/*
 * Tests the pipe format: ReadLine's byte limit and line endings, DecodeRequest's outcomes and
 * value bound, the params decoders, response encoding, error-code mapping and the method table.
 * ReadFrom makes a fresh StringReader for each call, so those tests read one line from an
 * unbuffered stream through the wrapping overload of ReadLine.
 */
#include "service/protocol/protocol.h"

#include <set>

#include <gtest/gtest.h>

namespace ostrel::protocol {
namespace {

// max defaults to the pipe's limit; a test passes a smaller one to reach the limit with a short
// line.
Result<std::string> ReadFrom(std::string data, int64_t max = kMaxMessage) {
  StringReader src(std::move(data));
  return ReadLine(src, max);
}

TEST(ReadLine, FourMiBLimit) {
  // Exactly kMaxMessage bytes passes; one byte more fails whether or not a line feed follows.
  const std::string max(kMaxMessage, 'a');
  auto exact = ReadFrom(max + "\n");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), static_cast<size_t>(kMaxMessage));

  auto over = ReadFrom(max + "a\n");
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().Is(ErrMessageTooLarge()));
  EXPECT_EQ(over.error().Text(), "message exceeds 4 MiB");

  // The CR counts against the limit while the line is read, even though it is trimmed afterwards.
  EXPECT_FALSE(ReadFrom(max + "\r\n"));
  // Without a line feed the limit still holds once line endings are gone.
  EXPECT_TRUE(ReadFrom(max));
  // Without a line feed, one byte over the limit still fails after trimming.
  EXPECT_FALSE(ReadFrom(max + "a"));
}

TEST(ReadLine, EndsAndEndings) {
  EXPECT_EQ(*ReadFrom("abc"), "abc");
  EXPECT_EQ(*ReadFrom("abc\r\n"), "abc");
  // All trailing CRs before the LF are trimmed, and text after the first line feed is not
  // returned.
  EXPECT_EQ(*ReadFrom("abc\r\r\nrest"), "abc");
  auto empty = ReadFrom("");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().Is(ErrEndOfStream()));
  // The "message exceeds 4 MiB" text holds whatever the limit.
  EXPECT_EQ(ReadFrom("12345\n", 4).error().Text(), "message exceeds 4 MiB");
}

TEST(ReadLine, SharedReaderKeepsFollowingLines) {
  // One BufferedReader across calls keeps "STOP" even if the first read buffered it ahead; each
  // call may use its own max.
  StringReader src("CONFIG\nSTOP\n");
  BufferedReader in(src);
  EXPECT_EQ(*ReadLine(in, kMaxMessage), "CONFIG");
  EXPECT_EQ(*ReadLine(in, 4096), "STOP");
  // After the last line the reader reports end of stream, not an empty string.
  EXPECT_TRUE(ReadLine(in, 4096).error().Is(ErrEndOfStream()));
}

// (line, method, code, message); an empty code means the request decodes.
struct DecodeCase {
  const char* line;
  const char* method;
  const char* code;
  const char* message;
};

TEST(DecodeRequest, Table) {
  // Text after the first value is ignored, the method key matches in any letter case, and a
  // top-level null decodes but has no method.
  const DecodeCase cases[] = {
      {R"({"method":"status"})", "status", "", ""},
      {R"({"method":"status","params":5} trailing text)", "status", "", ""},
      {R"({"Method":"stop"})", "stop", "", ""},
      {"", "", "bad_request", "invalid JSON request"},
      {"not json", "", "bad_request", "invalid JSON request"},
      {"[]", "", "bad_request", "invalid JSON request"},
      {R"({"method":5})", "", "bad_request", "invalid JSON request"},
      {"null", "", "bad_request", "method is required"},
      {"{}", "", "bad_request", "method is required"},
      {R"({"method":""})", "", "bad_request", "method is required"},
  };
  for (const auto& c : cases) {
    auto r = DecodeRequest(c.line);
    if (*c.code == 0) {
      ASSERT_TRUE(r) << c.line;
      EXPECT_EQ(r->Method, c.method);
    } else {
      ASSERT_FALSE(r) << c.line;
      EXPECT_EQ(r.error().Code(), c.code) << c.line;
      EXPECT_EQ(r.error().CodeMessage(), c.message) << c.line;
    }
  }
}

// What a request may decode into is bounded by its values, not its bytes.
TEST(DecodeRequest, ValuesBeyondTheBoundAreRefusedAsSuch) {
  const auto listOf = [](std::string_view item, size_t n) {
    std::string s = R"({"method":"status","params":[)";
    for (size_t i = 0; i < n; i++) s += (i ? "," : "") + std::string(item);
    return s + "]}";
  };
  // The object, its method and its params count three.
  const size_t room = kMaxRequestValues - 3;
  // Each item counts as one value, whether a number or an empty container, so room items pass and
  // room + 1 fail.
  for (std::string_view item : {"0", "[]", "{}"}) {
    EXPECT_TRUE(DecodeRequest(listOf(item, room))) << item;
    auto over = DecodeRequest(listOf(item, room + 1));
    ASSERT_FALSE(over) << item;
    EXPECT_EQ(over.error().Code(), "bad_request");
    EXPECT_EQ(over.error().CodeMessage(), "request has too many values");
  }
  // A long string is one value however long.
  std::string config(kMaxMessage - 100, 'x');
  EXPECT_TRUE(DecodeRequest(R"({"method":"start","params":{"config":")" + config + "\"}}"));
}

// Dereferences the decode result unchecked, so only lines that decode may be passed.
std::optional<json::Value> ParamsOf(std::string_view line) { return DecodeRequest(line)->Params; }

TEST(DecodeRequest, NullParamsStayApartFromAbsentOnes) {
  auto absent = DecodeRequest(R"({"method":"installUpdate"})");
  EXPECT_FALSE(absent->Params);
  EXPECT_FALSE(absent->RawParams());
  // Null params decode to no Params, but RawParams gives back a null value; the key matches in any
  // letter case.
  for (const char* line : {R"({"method":"installUpdate","params":null})", R"({"method":"installUpdate","Params":null})"}) {
    auto r = DecodeRequest(line);
    EXPECT_FALSE(r->Params) << line;
    auto raw = r->RawParams();
    ASSERT_TRUE(raw) << line;
    EXPECT_TRUE(raw->IsNull()) << line;
  }
  // For non-null params RawParams is just Params.
  EXPECT_EQ(json::Write(*DecodeRequest(R"({"method":"x","params":{"a":1}})")->RawParams(), json::KeyOrder::Sorted),
            R"({"a":1})");
}

TEST(DecodeParams, StartTable) {
  // Absent, null and whitespace-only configs fail the config check; wrong-typed params fail the
  // shared decoder with "invalid params".
  const std::pair<const char*, const char*> refused[] = {
      {R"({"method":"start"})", "config is required"},
      {R"({"method":"start","params":null})", "config is required"},
      {R"({"method":"start","params":{"config":" \n\t "}})", "config is required"},
      {R"({"method":"start","params":[]})", "invalid params"},
      {R"({"method":"start","params":{"config":"x","fallback":1}})", "invalid params"},
      {R"({"method":"start","params":{"config":"x","fallbacks":{}}})", "invalid params"},
      {R"({"method":"start","params":{"config":"x","connectRequestRecorded":"yes"}})", "invalid params"},
  };
  for (const auto& [line, message] : refused) {
    auto r = DecodeStart(ParamsOf(line));
    ASSERT_FALSE(r) << line;
    EXPECT_EQ(r.error().Code(), "bad_request");
    EXPECT_EQ(r.error().CodeMessage(), message) << line;
  }
  // The line carries both "config" and "CONFIG" with the same value, and a null inside fallbacks
  // decodes as an empty string.
  auto ok = DecodeStart(ParamsOf(
      R"({"method":"start","params":{"config":" {} ","fallbacks":["a",null],"CONFIG":" {} ","diagnosticContextId":"d","connectRequestRecorded":true}})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Config, " {} ");  // not trimmed
  EXPECT_EQ(ok->Fallbacks, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(ok->DiagnosticContextID, "d");
  EXPECT_TRUE(ok->ConnectRequestRecorded);
}

TEST(DecodeParams, LogsSettingsFallback) {
  EXPECT_EQ(*DecodeLogs(std::nullopt), 200);
  // 10000 lines are capped at 500, and a non-integer count is a type error rather than a range
  // error.
  EXPECT_EQ(*DecodeLogs(ParamsOf(R"({"method":"logs","params":{"lines":10000}})")), 500);
  EXPECT_EQ(*DecodeLogs(ParamsOf(R"({"method":"logs","params":{"lines":7}})")), 7);
  EXPECT_EQ(DecodeLogs(ParamsOf(R"({"method":"logs","params":{"lines":0}})")).error().CodeMessage(),
            "lines must be positive");
  EXPECT_EQ(DecodeLogs(ParamsOf(R"({"method":"logs","params":{"lines":1.5}})")).error().CodeMessage(),
            "invalid params");

  // A null killSwitch leaves the optional empty, while allowLan false is kept.
  auto s = DecodeSetSettings(ParamsOf(R"({"method":"setSettings","params":{"allowLan":false,"killSwitch":null}})"));
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->KillSwitch.has_value());
  EXPECT_EQ(s->AllowLan, std::optional<bool>(false));
  EXPECT_FALSE(DecodeSetSettings(ParamsOf(R"({"method":"setSettings","params":{"allowLan":"no"}})")));

  // config without fallbacks is accepted; configs must be an array.
  EXPECT_TRUE(DecodeSetFallback(ParamsOf(R"({"method":"setFallback","params":{"configs":["a"],"config":"b"}})")));
  EXPECT_FALSE(DecodeSetFallback(ParamsOf(R"({"method":"setFallback","params":{"configs":"a"}})")));
}

TEST(EncodeResponse, ShapesOfLines) {
  // A false or empty result is still written, since only a missing Result is left out.
  EXPECT_EQ(EncodeResponse(Success(json::Value(false))), "{\"ok\":true,\"result\":false}\n");
  EXPECT_EQ(EncodeResponse(Success(json::Value(""))), "{\"ok\":true,\"result\":\"\"}\n");
  EXPECT_EQ(EncodeResponse(Failure(Errorf(codes::UnknownMethod, "unknown method"))),
            "{\"ok\":false,\"code\":\"unknown_method\",\"message\":\"unknown method\"}\n");

  // With an empty LastError the key is left out and the others keep insertion order.
  ServiceStatus st{"1.0.0", "1.8.4", "stopped", "", false};
  EXPECT_EQ(EncodeResponse(Success(st.ToJson())),
            "{\"ok\":true,\"result\":{\"serviceVersion\":\"1.0.0\",\"coreVersion\":\"1.8.4\",\"state\":"
            "\"stopped\",\"killSwitchActive\":false}}\n");
  st.LastError = "boom <&>";
  // The message text is written as is, with no HTML escaping of <, & or >.
  EXPECT_NE(EncodeResponse(Success(st.ToJson())).find("\"lastError\":\"boom <&>\""), std::string::npos);

  // NaN cannot be encoded, so the success turns into a bad_request failure.
  EXPECT_EQ(EncodeResponse(Success(json::Value::Number("NaN"))),
            "{\"ok\":false,\"code\":\"bad_request\",\"message\":\"unencodable result\"}\n");
}

TEST(Failure, CodeSurvivesWrapping) {
  const Err inner = Errorf(codes::BadRequest, "invalid params");
  // Two layers of wrapping keep the inner code and bare message, not the wrapped text.
  const Response r = Failure(Wrap(Wrap(inner, "decode"), "start"));
  EXPECT_FALSE(r.OK);
  EXPECT_FALSE(r.Result.has_value());
  EXPECT_EQ(r.Code, "bad_request");
  EXPECT_EQ(r.Message, "invalid params");

  // An error without a code falls back to vpn_start_failed with its whole text.
  const Response plain = Failure(Err("spawn core: no such file"));
  EXPECT_EQ(plain.Code, "vpn_start_failed");
  EXPECT_EQ(plain.Message, "spawn core: no such file");
  // Errorf's text is the code, a colon and the formatted message.
  EXPECT_EQ(Errorf(codes::UpdateDowngrade, "build {} is not newer than installed {}", 3, 4).Text(),
            "update_downgrade: build 3 is not newer than installed 4");
}

TEST(MethodTable, FifteenNamesEachFoundExactlyOnce) {
  std::set<std::string_view> names;
  for (const Method& m : kMethods) {
    EXPECT_TRUE(names.insert(m.name).second) << m.name;
    EXPECT_EQ(FindMethod(m.name), &m);
  }
  EXPECT_EQ(names.size(), 15u);
  // Lookup is case-sensitive, so "Start" is unknown.
  EXPECT_EQ(FindMethod("Start"), nullptr);
  EXPECT_EQ(FindMethod(""), nullptr);
  // installUpdate is routed before the engine: no dispatch limit of its own.
  ASSERT_NE(FindMethod("installUpdate"), nullptr);
  EXPECT_FALSE(FindMethod("installUpdate")->limit.has_value());
  // With no limit of its own, installUpdate falls back to the 20 s dispatch limit.
  EXPECT_EQ(TimeoutFor("installUpdate"), std::chrono::seconds(20));
}

TEST(TimeoutFor, Methods) {
  using namespace std::chrono_literals;
  EXPECT_EQ(TimeoutFor("start"), 45s);
  EXPECT_EQ(TimeoutFor("reload"), 45s);
  EXPECT_EQ(TimeoutFor("status"), 20s);
  // An unknown name also gets 20 s.
  EXPECT_EQ(TimeoutFor("Start"), 20s);
}

}  // namespace
}  // namespace ostrel::protocol
