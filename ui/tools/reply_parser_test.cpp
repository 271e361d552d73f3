/*
 * Exercises ReplyParser through `feed`, which splits a byte stream into pieces, checks the
 * parser's buffer bounds after each piece and turns wherever the parser stopped into an Outcome:
 * "done", "waiting", or the failure's code or text. The kCases table runs each stream whole and
 * byte by byte, so every expectation must hold however the bytes are split. Separate tests check
 * that the head is recognised only on its last byte, that a million-byte body is counted without
 * being kept, and where the head and line bounds fall.
 */
#include "ui/tools/reply_parser.h"

#include <gtest/gtest.h>

#include "ui/tools/tools_errors.h"

namespace ostrel::ui::tools {
namespace {

// 1 << 24 is 16777216 bytes, so only cases that set their own maxBody can reach the body limit.
constexpr qint64 kLargeMax = 1 << 24;

// What a parser made of a byte stream: "done", "waiting" or the failure, and
// the reply as far as it got.
struct Outcome {
  QString state;
  int status = 0;
  QString headers;  // "name=value;…"
  QByteArray body;
  qint64 bodyBytes = 0;
  bool reusable = false;  // keep-alive and no extra bytes
  bool endAccepted = false;
};

// Rethrows the captured failure to read it as text: a format error gives its code, a ToolsError
// its toString(); an exception of any other type propagates to the caller.
QString failureText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ReplyFormatError& error) {
    return error.code();
  } catch (const ToolsError& error) {
    return error.toString();
  }
}

// Feeds `bytes` in pieces of `piece` bytes (0: whole), checking the buffer
// bounds after every piece.
Outcome feed(const QByteArray& bytes, qsizetype piece, qint64 maxBody = kLargeMax, bool keepBody = true) {
  ReplyParser parser(maxBody, keepBody);
  Outcome outcome;
  try {
    // A piece of 0 means the whole stream in one add; taking the max with 1 keeps the step from
    // ever being zero.
    const qsizetype step = piece == 0 ? std::max<qsizetype>(bytes.size(), 1) : piece;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
      // The last piece takes what is left: 2500 bytes in pieces of 1000 arrive as 1000, 1000 and
      // 500.
      parser.add(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)));
      // The head may hold its bound plus three bytes of a terminator not yet complete: 32768 bytes
      // and "\r\n\r" make 32771 buffered while the final "\n" is awaited.
      EXPECT_LE(parser.bufferedHeadBytes(), ReplyParser::kMaxHeadBytes + 3);
      EXPECT_LE(parser.bufferedLineBytes(), ReplyParser::kMaxLineBytes);
    }
    // Reaching this line means every piece was accepted; whether the reply finished decides
    // between "done" and "waiting".
    outcome.state = parser.done() ? QStringLiteral("done") : QStringLiteral("waiting");
  } catch (...) {
    outcome.state = failureText(std::current_exception());
  }
  // Read after a failure too, so a case that fails after its head (such as a Content-Length past
  // maxBody) can still check its status of 200.
  outcome.status = parser.status();
  for (const auto& [name, value] : parser.headers().fields()) outcome.headers += name + '=' + value + ';';
  outcome.bodyBytes = parser.bodyBytes();
  // Keep-alive alone is not enough: "bytes after the reply" is keep-alive, but its extra "X" makes
  // the connection not reusable.
  outcome.reusable = parser.keepAlive() && !parser.extraBytesSeen();
  // closed() is asked only when nothing was thrown, and after the state was recorded, because it
  // can finish a body framed by the end of the stream.
  if (outcome.state == QLatin1String("done") || outcome.state == QLatin1String("waiting")) {
    outcome.endAccepted = parser.closed();
  }
  // Taken after closed(), so the body holds everything that counted as part of the reply.
  outcome.body = parser.takeBody();
  return outcome;
}

// A status of 0 on a failing case skips every check but the state; a null `headers` skips the
// header check.
struct Case {
  const char* name;
  QByteArray bytes;
  const char* state;
  int status = 0;
  const char* headers = nullptr;  // checked when given
  QByteArray body = {};
  bool reusable = false;
  bool endAccepted = false;
  qint64 maxBody = kLargeMax;
};

const QByteArray kOk = "HTTP/1.1 200 OK\r\n";
const QByteArray kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
// The text `failureText` is expected to give for a body past maxBody, compared as a state like the
// format error codes.
const QByteArray kBodyTooLarge = "ToolsError.invalid_response(body_too_large)";

// Fields follow Case in order: name, bytes, state, status, headers, body, reusable, endAccepted,
// maxBody; fields left out take their defaults. In "length past the maximum", Content-Length 11
// against a maxBody of 10 fails at the head, before any body byte arrives.
const Case kCases[] = {
    {"length", kOk + "Content-Length: 5\r\n\r\nhello", "done", 200, "content-length=5;", "hello", true, true},
    {"interim reply then the reply in one read",
     "HTTP/1.1 100 Continue\r\nX-A: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-B: 2\r\n\r\nok", "done", 200,
     "content-length=2;x-b=2;", "ok", true, true},
    {"interim replies one after another",
     "HTTP/1.1 100 A\r\n\r\nHTTP/1.1 103 Early\r\nLink: x\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n!", "done",
     200, "content-length=1;", "!", true, true},
    {"interim reply alone", "HTTP/1.1 100 Continue\r\n\r\n", "waiting", 100, nullptr, "", true, false},
    {"same length twice", kOk + "Content-Length: 5, 5\r\n\r\nhello", "done", 200, nullptr, "hello", true, true},
    {"two lengths", kOk + "Content-Length: 5, 6\r\n\r\nhello", "content_length"},
    {"length headers repeated", kOk + "Content-Length: 5\r\ncontent-length: 6\r\n\r\nhello", "content_length"},
    {"length past 64 bits", kOk + "Content-Length: 1234567890123456789012345\r\n\r\n", "content_length"},
    {"negative length", kOk + "Content-Length: -1\r\n\r\n", "content_length"},
    {"length not a number", kOk + "Content-Length: 5x\r\n\r\n", "content_length"},
    {"empty length", kOk + "Content-Length:\r\n\r\n", "content_length"},
    {"zero length", kOk + "Content-Length: 0\r\n\r\n", "done", 200, nullptr, "", true, true},
    {"chunk with extension",
     kChunked + "a;ext=1\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n", "done", 200, nullptr, "0123456789", true, true},
    {"chunks in both cases of hex", kChunked + "5\r\nhello\r\nA \r\n0123456789\r\n0\r\n\r\n", "done", 200, nullptr,
     "hello0123456789", true, true},
    {"chunked waits for the empty line after the trailers", kChunked + "1\r\nx\r\n0\r\nA: b\r\n", "waiting", 200,
     nullptr, "x", true, false},
    {"chunked last among encodings", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
     "done", 200, nullptr, "x", true, true},
    {"encoding not ending in chunked reads until close",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\nabc", "waiting", 200, nullptr, "abc", false, true},
    {"encoding wins over length",
     "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", "done", 200,
     nullptr, "x", true, true},
    {"no framing reads until close", kOk + "\r\nall of it", "waiting", 200, "", "all of it", false, true},
    {"HTTP/1.0 closes by default", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", "done", 200, nullptr, "ok",
     false, true},
    {"HTTP/1.0 with keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok", "done",
     200, nullptr, "ok", true, true},
    {"HTTP/1.1 with close", kOk + "Connection: Close\r\nContent-Length: 2\r\n\r\nok", "done", 200, nullptr, "ok",
     false, true},
    {"bytes after the reply", kOk + "Content-Length: 2\r\n\r\nokX", "done", 200, nullptr, "ok", false, true},
    {"no content", "HTTP/1.1 204 No Content\r\n\r\n", "done", 204, nullptr, "", true, true},
    {"not modified with bytes after it", "HTTP/1.1 304 Not Modified\r\nContent-Length: 3\r\n\r\nabc", "done", 304,
     nullptr, "", false, true},
    {"peer ends inside a length", kOk + "Content-Length: 10\r\n\r\nabc", "waiting", 200, nullptr, "abc", true, false},
    {"unfinished head", kOk + "Content-Length: 1\r\n", "waiting", 0, nullptr, "", false, false},
    {"upgrade", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n", "upgrade"},
    {"HTTP/2 status line", "HTTP/2 200\r\n\r\n", "status_line"},
    {"HTTP/1.2", "HTTP/1.2 200 OK\r\n\r\n", "status_line"},
    {"two-digit status", "HTTP/1.1 20 OK\r\n\r\n", "status_line"},
    {"reason without a blank", "HTTP/1.1 200OK\r\n\r\n", "status_line"},
    {"line feed in the reason", "HTTP/1.1 200 O\nK\r\nContent-Length: 0\r\n\r\n", "status_line"},
    {"status line only", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", "done", 200, nullptr, "", true, true},
    {"header without colon", kOk + "Broken\r\n\r\n", "header_line"},
    {"header with empty name", kOk + ":x\r\n\r\n", "header_line"},
    {"folded and repeated headers",
     kOk + "X-A: 1\r\n\t more \r\nx-a: 2\r\nX-Caf\xe9:  caf\xe9 \r\nContent-Length: 0\r\n\r\n", "done", 200,
     "x-a=1 more, 2;x-caf\u00e9=caf\u00e9;content-length=0;", "", true, true},
    {"chunk size not hex", kChunked + "zz\r\n", "chunk_size"},
    {"negative chunk size", kChunked + "-1\r\n", "chunk_size"},
    {"empty chunk size", kChunked + "\r\n", "chunk_size"},
    {"chunk size past 64 bits", kChunked + "10000000000000000\r\n", "chunk_size"},
    {"chunk data without its line end", kChunked + "3\r\nabcX\r\n", "chunk_end"},
    {"length past the maximum", kOk + "Content-Length: 11\r\n\r\n", kBodyTooLarge.constData(), 200, nullptr, "",
     false, false, 10},
    {"length at the maximum", kOk + "Content-Length: 10\r\n\r\n0123456789", "done", 200, nullptr, "0123456789", true,
     true, 10},
    {"chunks past the maximum", kChunked + "6\r\nabcdef\r\n5\r\nghijk\r\n0\r\n\r\n", kBodyTooLarge.constData(), 200,
     nullptr, "abcdef", true, false, 10},
    {"chunks at the maximum", kChunked + "6\r\nabcdef\r\n4\r\nghij\r\n0\r\n\r\n", "done", 200, nullptr, "abcdefghij",
     true, true, 10},
    {"until close past the maximum", kOk + "\r\n01234567890", kBodyTooLarge.constData(), 200, nullptr, "", false,
     false, 10},
};

// Each case runs twice, whole and one byte at a time, against the same expectations.
TEST(ReplyParserTest, TableFedWholeAndOneByteAtATime) {
  for (const Case& c : kCases) {
    for (const qsizetype piece : {qsizetype(0), qsizetype(1)}) {
      SCOPED_TRACE(std::string(c.name) + (piece == 0 ? " (whole)" : " (byte by byte)"));
      const Outcome outcome = feed(c.bytes, piece, c.maxBody);
      EXPECT_EQ(outcome.state, QString::fromLatin1(c.state));
      const bool ended = outcome.state == QLatin1String("done") || outcome.state == QLatin1String("waiting");
      // A failing case that gives a status still has its status and headers checked, showing how
      // far the parser got.
      if (!ended && c.status == 0) continue;
      EXPECT_EQ(outcome.status, c.status);
      if (c.headers) {
        EXPECT_EQ(outcome.headers, QString::fromUtf8(c.headers));
      }
      // Body, counts, reuse and end acceptance are checked only for streams that ended without a
      // throw.
      if (!ended) continue;
      EXPECT_EQ(outcome.body, c.body);
      // `feed` keeps the body by default, so the counted bytes must equal the kept ones.
      EXPECT_EQ(outcome.bodyBytes, c.body.size());
      EXPECT_EQ(outcome.reusable, c.reusable);
      EXPECT_EQ(outcome.endAccepted, c.endAccepted);
    }
  }
}

// Feeds the head one byte at a time and checks before every byte, the last included, that the head
// is not yet parsed.
TEST(ReplyParserTest, HeadIsRecognisedOnTheLastByteOfItsEnd) {
  const QByteArray reply = kOk + "Content-Length: 3\r\n\r\n";
  ReplyParser parser(kLargeMax, true);
  for (qsizetype i = 0; i < reply.size(); ++i) {
    EXPECT_FALSE(parser.headParsed()) << i;
    parser.add(QByteArrayView(reply).sliced(i, 1));
  }
  EXPECT_TRUE(parser.headParsed());
  EXPECT_EQ(parser.status(), 200);
  EXPECT_FALSE(parser.done());
  // The three body bytes complete the Content-Length of 3.
  parser.add("abc");
  EXPECT_TRUE(parser.done());
}

// Runs once without keeping and once keeping the body: 244 pieces of 4096 bytes (999424) and a
// last piece of 576 make exactly 1000000.
TEST(ReplyParserTest, CountsABodyWithoutKeepingIt) {
  const QByteArray chunk(4096, 'x');
  for (const bool keep : {false, true}) {
    ReplyParser parser(kLargeMax, keep);
    parser.add(kOk + "Content-Length: 1000000\r\n\r\n");
    qint64 sent = 0;
    while (sent < 1000000) {
      const qint64 n = std::min<qint64>(chunk.size(), 1000000 - sent);
      parser.add(QByteArrayView(chunk).first(n));
      sent += n;
    }
    EXPECT_TRUE(parser.done());
    EXPECT_EQ(parser.bodyBytes(), 1000000);
    EXPECT_EQ(parser.takeBody().size(), keep ? 1000000 : 0);
  }
}

// Pads the X-Pad value so the head is exactly `size` bytes before its "\r\n\r\n"; the fixed part
// is 43 bytes, so `size` must be at least that.
QByteArray headOfSize(qsizetype size) {
  QByteArray head = kOk + "Content-Length: 0\r\nX-Pad: ";
  head.append(QByteArray(size - head.size(), 'a'));
  return head;
}

// The bound covers the head without its terminator: 32768 bytes then "\r\n\r\n" pass, 32769 fail.
// Pieces of 0, 1 and 1000 let the terminator arrive whole or split across pieces.
TEST(ReplyParserTest, HeadIsBoundedHoweverItsBytesArrive) {
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* state;
  };
  const Case cases[] = {
      {"largest head", headOfSize(ReplyParser::kMaxHeadBytes) + "\r\n\r\n", "done"},
      {"largest head and the next reply's bytes", headOfSize(ReplyParser::kMaxHeadBytes) + "\r\n\r\nmore", "done"},
      {"one byte more than the largest", headOfSize(ReplyParser::kMaxHeadBytes + 1) + "\r\n\r\n", "head_too_large"},
      {"no end in 32769 bytes", QByteArray(ReplyParser::kMaxHeadBytes + 1, 'x'), "head_too_large"},
      {"a 40000-byte head with its end", headOfSize(40000) + "\r\n\r\n", "head_too_large"},
      {"largest head, end still to come", headOfSize(ReplyParser::kMaxHeadBytes) + "\r\n\r", "waiting"},
  };
  for (const Case& c : cases) {
    for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(1000)}) {
      const Outcome outcome = feed(c.bytes, piece);
      EXPECT_EQ(outcome.state, QString::fromLatin1(c.state)) << c.name << " in pieces of " << piece;
    }
  }
}

TEST(ReplyParserTest, LineIsBoundedBeforeItsEnd) {
  // The line bound counts the carriage return but not the line feed: 8190 zeros, "1" and CR make
  // 8192 and pass, and one more space makes 8193 and fails.
  const QByteArray longest(ReplyParser::kMaxLineBytes - 2, '0');  // with "1" and CR: 8192
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* state;
  };
  const Case cases[] = {
      {"8193-byte chunk line", kChunked + QByteArray(8193, '0') + "\r\n", "line_too_long"},
      {"8193 bytes of a line still open", kChunked + QByteArray(8193, '0'), "line_too_long"},
      {"8192 bytes with the carriage return", kChunked + longest + "1\r\nx\r\n0\r\n\r\n", "done"},
      {"carriage return past the bound", kChunked + longest + "1 \r\nx\r\n0\r\n\r\n", "line_too_long"},
      {"long trailer", kChunked + "0\r\nT: " + QByteArray(8190, 'a') + "\r\n\r\n", "line_too_long"},
  };
  for (const Case& c : cases) {
    for (const qsizetype piece : {qsizetype(0), qsizetype(1)}) {
      // Each stream runs whole and byte by byte.
      EXPECT_EQ(feed(c.bytes, piece).state, QString::fromLatin1(c.state)) << c.name << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace ostrel::ui::tools
