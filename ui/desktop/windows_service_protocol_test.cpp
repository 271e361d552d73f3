/*
 * Unit tests for the pipe protocol functions alone, with no socket. They check that encoding keeps
 * argument order and enforces the 4 MiB limit to the byte. They check that decoding reads only the
 * first line and maps each kind of failed or malformed reply to its code and message. They also
 * check how worker outcomes resolve.
 */
#include "ui/desktop/windows_service_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

using ::testing::StartsWith;

TEST(WindowsServiceProtocolTest, EncodesMethodThenParamsInArgumentOrder) {
  EXPECT_EQ(encodeWindowsServiceRequest("status", std::nullopt), QByteArray("{\"method\":\"status\",\"params\":{}}\n"));

  Json args = Json::object();
  args["zeta"] = 12.0;
  // The "é" is written as raw UTF-8, while the newline inside the string is escaped as \n.
  args["alpha"] = Json::array({true, nullptr, "é/\n"});
  // The key "12" stays last and is not sorted, and 12.0 keeps its decimal point.
  args["12"] = 12;
  EXPECT_EQ(encodeWindowsServiceRequest("setFallback", args),
            QByteArray("{\"method\":\"setFallback\",\"params\":{\"zeta\":12.0,\"alpha\":[true,null,\"é/\\n\"],\"12\":12}}\n"));
}

TEST(WindowsServiceProtocolTest, RequestOfExactlyFourMebibytesIsSentOneMoreIsRefused) {
  const QByteArray frame = encodeWindowsServiceRequest("start", Json{{"config", ""}});
  // Worked size: room is the maximum minus the frame for an empty config, and 'a' needs no
  // escaping, so a config of room letters yields exactly 4194304 bytes.
  const qsizetype room = kWindowsServiceMaxMessageBytes - frame.size();
  const std::string fits(static_cast<size_t>(room), 'a');

  EXPECT_EQ(encodeWindowsServiceRequest("start", Json{{"config", fits}}).size(), kWindowsServiceMaxMessageBytes);
  try {
    encodeWindowsServiceRequest("start", Json{{"config", fits + "a"}});
    FAIL() << "expected a failure";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "bad_request");
    EXPECT_EQ(e.message(), "request is larger than 4 MiB");
  }
}

TEST(WindowsServiceProtocolTest, DecodesTheResultOfTheFirstLine) {
  struct Case {
    QByteArray reply;
    Json result;
  };
  const Case cases[] = {
      {"{\"ok\":true,\"result\":false}\n", false},
      {"{\"ok\":true}\n", nullptr},
      {"{\"ok\":true,\"result\":7}", 7},  // no line feed: the whole stream
      {"{\"ok\":true,\"result\":{\"a\":1}}\r\n{\"ok\":false}\ngarbage", Json{{"a", 1}}},
      {"{\"result\":\"x\",\"ok\":true,\"extra\":1}\n", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeWindowsServiceResponse(c.reply), c.result) << c.reply.toStdString();
  }
}

TEST(WindowsServiceProtocolTest, FailedAndMalformedRepliesCarryTheirCodes) {
  struct Case {
    QByteArray reply;
    QString code;
    std::optional<QString> message;  // nullopt: none
    // When prefix is set, the parser's own wording follows the fixed text, so only the start is
    // compared, and the message must be longer than it.
    bool prefix = false;
  };
  const Case cases[] = {
      {"{\"ok\":false}", "service_error", std::nullopt},
      {"{\"ok\":false,\"code\":\"\",\"message\":\"boom\"}", "service_error", "boom"},
      {"{\"ok\":false,\"code\":7,\"message\":12}", "service_error", "12"},
      {"{\"ok\":false,\"code\":\"vpn_config_failed\",\"message\":\"invalid core config: x\"}", "vpn_config_failed",
       "invalid core config: x"},
      {"{\"ok\":\"true\"}", "service_protocol_error", "service response has no \"ok\" field"},
      {"[{\"ok\":true}]", "service_protocol_error", "service response has no \"ok\" field"},
      {"null", "service_protocol_error", "service response has no \"ok\" field"},
      {"not json", "service_protocol_error", "malformed service response: ", true},
      {"\n{\"ok\":true}", "service_protocol_error", "malformed service response: ", true},
      {"{\"ok\":true,\"result\":\"\xff\"}", "service_protocol_error", "malformed service response: ", true},
      {"{\"ok\":true} trailing", "service_protocol_error", "malformed service response: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.toStdString());
    try {
      decodeWindowsServiceResponse(c.reply);
      ADD_FAILURE() << "expected a failure";
    } catch (const PlatformException& e) {
      EXPECT_EQ(e.code(), c.code);
      if (c.prefix) {
        ASSERT_TRUE(e.message());
        EXPECT_THAT(e.message()->toStdString(), StartsWith(c.message->toStdString()));
        EXPECT_GT(e.message()->size(), c.message->size());
      } else {
        EXPECT_EQ(e.message(), c.message);
      }
    }
  }
}

TEST(WindowsServiceProtocolTest, OutcomesResolveToTheReplyOrTheirFailure) {
  EXPECT_EQ(resolveWindowsPipeOutcome(WindowsPipeOutcome::reply("{\"ok\":true,\"result\":3}\n")), 3);
  try {
    resolveWindowsPipeOutcome(WindowsPipeOutcome::failure("service_timeout", "late"));
    FAIL();
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "service_timeout");
    EXPECT_EQ(e.message(), "late");
  }
  try {
    // An empty outcome has neither reply nor code, which gives service_io_error with no message.
    resolveWindowsPipeOutcome(WindowsPipeOutcome{});
    FAIL();
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "service_io_error");
    EXPECT_EQ(e.message(), std::nullopt);
  }
  EXPECT_EQ(windowsServiceNotImplemented("persistState").message(),
            "No implementation found for method persistState on channel ostrel/vpn (Windows service)");
}

}  // namespace
}  // namespace ostrel::ui
