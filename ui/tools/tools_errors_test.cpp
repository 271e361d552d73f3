/*
 * Tests the tools error type and the tools clock helpers. It checks the text each ToolsError gives
 * through toString and what, the fixed order of the kind names, and equality and hashing over
 * kind, detail, code and retry-after. It also checks how asProbeFailure turns other exceptions
 * into RawProbeFailure codes, and how toolsDuration and timerMilliseconds round, clamp and
 * saturate.
 */
#include "ui/tools/tools_errors.h"

#include <gtest/gtest.h>

#include "ui/tools/tools_clock.h"

namespace ostrel::ui::tools {
namespace {

TEST(ToolsErrorTest, TextFormWritesTheKindAndEachPartPresent) {
  struct Case {
    ToolsError error;
    const char* text;
  };
  // A part that is present is appended in a fixed order: the detail in parentheses, then the code,
  // then retryAfter; a missing part adds nothing. For example, httpStatus with "bad", 503 and 30
  // gives "ToolsError.http_status(bad)(503)(retryAfter: 30)".
  const Case cases[] = {
      {ToolsError(ToolsErrorKind::unavailable), "ToolsError.unavailable"},
      {ToolsError(ToolsErrorKind::rateLimited, std::nullopt, std::nullopt, 2.5),
       "ToolsError.rate_limited(retryAfter: 2.5)"},
      {ToolsError(ToolsErrorKind::invalidResponse, QStringLiteral("body_too_large")),
       "ToolsError.invalid_response(body_too_large)"},
      {ToolsError(ToolsErrorKind::httpStatus, QStringLiteral("bad"), 503, 30),
       "ToolsError.http_status(bad)(503)(retryAfter: 30)"},
      {ToolsError(ToolsErrorKind::network, std::nullopt, 7), "ToolsError.network(7)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.toString(), QString::fromLatin1(c.text));
    // what() must return the same characters as toString, so the exception message and the logged
    // text never differ.
    EXPECT_STREQ(c.error.what(), c.text);
  }
  EXPECT_EQ(RawProbeFailure(QStringLiteral("busy")).toString(), QStringLiteral("RawProbeFailure(busy)"));
}

TEST(ToolsErrorTest, KindsKeepTheirWireOrder) {
  const char* texts[] = {"unavailable", "unauthorized", "rate_limited",  "timeout",
                         "cancelled",   "invalid_response", "http_status", "network"};
  // Casting 0 to 7 straight to the enum ties each kind's numeric value to its place in this list,
  // so reordering the enum would change the names on the wire.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(toolsErrorKindText(static_cast<ToolsErrorKind>(i)), QString::fromLatin1(texts[i])) << i;
  }
}

TEST(ToolsErrorTest, EqualityAndHashCoverAllFourParts) {
  const ToolsError base(ToolsErrorKind::timeout, QStringLiteral("d"), 1, 2.0);
  EXPECT_EQ(base, ToolsError(ToolsErrorKind::timeout, QStringLiteral("d"), 1, 2.0));
  EXPECT_EQ(qHash(base), qHash(ToolsError(ToolsErrorKind::timeout, QStringLiteral("d"), 1, 2.0)));
  // Each entry differs from base in exactly one of the four parts, so every part must take part in
  // both == and the hash.
  const ToolsError others[] = {
      ToolsError(ToolsErrorKind::cancelled, QStringLiteral("d"), 1, 2.0),
      ToolsError(ToolsErrorKind::timeout, QStringLiteral("e"), 1, 2.0),
      ToolsError(ToolsErrorKind::timeout, std::nullopt, 1, 2.0),
      ToolsError(ToolsErrorKind::timeout, QStringLiteral("d"), 0, 2.0),
      ToolsError(ToolsErrorKind::timeout, QStringLiteral("d"), 1, std::nullopt),
  };
  for (const ToolsError& other : others) {
    EXPECT_FALSE(base == other) << other.toString().toStdString();
    // The hashes are checked as well as equality, so dropping a part from qHash fails here even
    // when == still sees it.
    EXPECT_NE(qHash(base), qHash(other)) << other.toString().toStdString();
  }
}

TEST(ToolsErrorTest, OtherFailuresLeaveAsRawProbeFailuresNamedByKind) {
  // Rethrows whatever asProbeFailure returns. It reports a RawProbeFailure's code, or the text of
  // a ToolsError that passed through unchanged.
  const auto code = [](std::exception_ptr failure) -> QString {
    try {
      std::rethrow_exception(asProbeFailure(failure));
    } catch (const RawProbeFailure& raw) {
      return raw.code();
    } catch (const ToolsError& error) {
      return error.toString();
    }
  };
  EXPECT_EQ(code(std::make_exception_ptr(ArgumentError("x"))), QStringLiteral("ArgumentError"));
  EXPECT_EQ(code(std::make_exception_ptr(UrlError("x"))), QStringLiteral("UrlError"));
  // An exception type with no name of its own falls back to the code "UnexpectedError".
  EXPECT_EQ(code(std::make_exception_ptr(std::runtime_error("x"))), QStringLiteral("UnexpectedError"));
  EXPECT_EQ(code(std::make_exception_ptr(RawProbeFailure(QStringLiteral("busy")))), QStringLiteral("busy"));
  EXPECT_EQ(code(std::make_exception_ptr(ToolsError(ToolsErrorKind::timeout))), QStringLiteral("ToolsError.timeout"));
}

TEST(ToolsClockTest, DurationsRoundToMicrosecondsAndTimersRoundUp) {
  struct Case {
    double seconds;
    long long micros;
    int timerMs;
  };
  // Negative and NaN inputs become zero. Microseconds round to the nearest value, so 0.0000004
  // gives 0 and 0.0000006 gives 1. Timer milliseconds round up, so 0.2000011 s gives 200001 µs and
  // then 201 ms. The value 1e30 saturates at INT64_MAX µs and INT32_MAX ms.
  const Case cases[] = {
      {0, 0, 0},           {-1, 0, 0},           {std::nan(""), 0, 0},  {0.2, 200000, 200},
      {1e-6, 1, 1},        {0.0000004, 0, 0},    {0.0000006, 1, 1},     {0.2000011, 200001, 201},
      {1.5, 1500000, 1500}, {1e30, INT64_MAX, INT32_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toolsDuration(c.seconds).count(), c.micros) << c.seconds;
    EXPECT_EQ(timerMilliseconds(toolsDuration(c.seconds)), c.timerMs) << c.seconds;
  }
}

TEST(ToolsClockTest, NowRunsForwardInMicroseconds) {
  const double first = SystemToolsClock::now();
  double later = first;
  while (later == first) later = SystemToolsClock::now();
  EXPECT_GT(later, first);
  EXPECT_LT(later - first, 0.5);
}

}  // namespace
}  // namespace ostrel::ui::tools
