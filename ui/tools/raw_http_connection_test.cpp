// The connection against scripted loopback servers on a thread of their own,
// with short time limits.
#include "ui/tools/raw_http_connection.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"
#include "ui/tools/testing/hostile_http_server.h"
#include "ui/tools/testing/loop_gap_meter.h"
#include "ui/tools/testing/loopback_http_server.h"
#include "ui/tools/tools_clock.h"
#include "ui/tools/tools_errors.h"

namespace ostrel::ui::tools {
namespace {

using testing::httpReply;
using testing::LoopbackHttpServer;
using ui::testing::awaitTask;

using Session = LoopbackHttpServer::Session;
using Connection = std::shared_ptr<RawHttpConnection>;

// Blocks on the connect task with the default trust, since no TLS configuration is passed, and a
// 0.5 s limit, so a test that fails to connect ends quickly.
Connection connectTo(const QString& url, double timeout = 0.5, RawHttpConnection::OnCreated onCreated = {}) {
  return awaitTask(RawHttpConnection::connect(QUrl(url), std::nullopt, std::move(onCreated), timeout));
}

// Keeps the body and sends no extra headers, so the request on the wire must equal
// buildRequest(url, {}); the body limit is 1 << 20, that is 1048576 bytes.
RawHttpReply getFrom(const Connection& connection, const QString& url, double timeout = 0.5,
                     qint64 maxBody = 1 << 20) {
  return awaitTask(connection->get(QUrl(url), true, {}, maxBody, timeout));
}

// The failure as text: a RawProbeFailure's code or a ToolsError's text form.
template <class Call>
QString failureOf(Call call) {
  // Only RawProbeFailure and ToolsError are caught; any other exception leaves the test. A call
  // that returns normally yields "(no failure)", so a mismatch shows up as readable text.
  try {
    call();
  } catch (const RawProbeFailure& failure) {
    return failure.code();
  } catch (const ToolsError& error) {
    return error.toString();
  }
  return QStringLiteral("(no failure)");
}

// Rethrows the stored failure inside failureOf so that a connection's remembered error is compared
// the same way as a thrown one.
QString failureText(std::exception_ptr failure) {
  return failureOf([&] { std::rethrow_exception(failure); });
}

// Waits for events in steps of up to 20 ms until `done` holds or the deadline passes; it returns
// silently on the deadline, so the caller must check the condition again afterwards.
void runEventsUntil(const std::function<bool()>& done, int milliseconds = 3000) {
  QDeadlineTimer deadline(milliseconds);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

class RawHttpConnectionTest : public ui::testing::QtAppTest {};

TEST_F(RawHttpConnectionTest, SendsTheBuiltRequestAndTimesTheReply) {
  LoopbackHttpServer server([](Session& session, const QByteArray&) { session.write(httpReply("hello")); });
  const Connection connection = connectTo(server.url());
  EXPECT_TRUE(connection->hasSocket());
  EXPECT_NE(connection->localPort(), 0);
  const double before = SystemToolsClock::now();
  const RawHttpReply reply = getFrom(connection, server.url(QStringLiteral("/a?b=1")));
  const double after = SystemToolsClock::now();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "hello");
  EXPECT_EQ(reply.bodyBytes, 5);
  EXPECT_TRUE(reply.reusable);
  EXPECT_GT(reply.timeToFirstByte, 0);
  // The time to first byte must fall inside the window measured around the whole get, which bounds
  // it from above without relying on exact timing.
  EXPECT_LE(reply.timeToFirstByte, after - before);
  // The server must record exactly the built request, which shows the connection adds no bytes of
  // its own.
  EXPECT_EQ(server.requests(), QList<QByteArray>{buildRequest(QUrl(server.url("/a?b=1")), {})});
  EXPECT_FALSE(connection->isClosed());
  EXPECT_EQ(connection->completedExchanges(), 1);
}

TEST_F(RawHttpConnectionTest, ReusableOnlyWhenKeptAliveWithNothingAfterTheReply) {
  struct Case {
    const char* name;
    QByteArray answer;
    bool closeAfter;
    bool reusable;
  };
  // The extra "HTTP/1.1" arrives after a complete reply and is seen as bytes past the end; the
  // last case has no Content-Length, so it is read until close, which always turns keep-alive off.
  const Case cases[] = {
      {"HTTP/1.1 kept alive", httpReply("ok"), false, true},
      {"HTTP/1.0 without keep-alive", httpReply("ok", {}, "HTTP/1.0 200 OK"), false, false},
      {"HTTP/1.0 with keep-alive", httpReply("ok", "Connection: keep-alive\r\n", "HTTP/1.0 200 OK"), false, true},
      {"Connection: close", httpReply("ok", "Connection: close\r\n"), false, false},
      {"extra bytes in the same read", httpReply("ok") + "HTTP/1.1", false, false},
      {"body until the peer closes", "HTTP/1.1 200 OK\r\n\r\nok", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([&c](Session& session, const QByteArray&) {
      session.write(c.answer);
      if (c.closeAfter) session.close();
    });
    const Connection connection = connectTo(server.url());
    const RawHttpReply reply = getFrom(connection, server.url());
    EXPECT_EQ(reply.body, "ok");
    EXPECT_EQ(reply.reusable, c.reusable);
    // Any reply that is not reusable leaves the connection closed once it has been returned.
    EXPECT_EQ(connection->isClosed(), !c.reusable);
    if (c.reusable) {
      // A second get on the same connection must reach the same server connection, which is
      // counted as one.
      EXPECT_EQ(getFrom(connection, server.url()).body, "ok");
      EXPECT_EQ(server.connections(), 1);
    }
  }
}

TEST_F(RawHttpConnectionTest, TimeoutBoundsEachGapNotTheWholeReply) {
  LoopbackHttpServer silent([](Session&, const QByteArray&) {});
  const Connection idle = connectTo(silent.url());
  // The silent server never answers, so the 0.2 s gap passes with no byte; the timeout also closes
  // the connection.
  EXPECT_EQ(failureOf([&] { getFrom(idle, silent.url(), 0.2); }), QStringLiteral("ToolsError.timeout"));
  EXPECT_TRUE(idle->isClosed());

  // Six pieces 0.1 s apart: 0.5 s in all under a limit of 0.3 s per gap.
  LoopbackHttpServer trickling([](Session& session, const QByteArray&) {
    session.write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
    // Body bytes go out 100, 200, 300, 400 and 500 ms after the head, so no gap exceeds the 0.3 s
    // limit.
    for (int i = 1; i <= 5; ++i) session.writeAfter(100 * i, QByteArray(1, char('0' + i)));
  });
  const Connection slow = connectTo(trickling.url());
  const RawHttpReply reply = getFrom(slow, trickling.url(), 0.3);
  EXPECT_EQ(reply.body, "12345");
}

TEST_F(RawHttpConnectionTest, PeerEndingTheConnectionEarlyFailsIt) {
  LoopbackHttpServer cutting([](Session& session, const QByteArray&) {
    // Content-Length promises 10 bytes but only 3 arrive before the close, so the reply cannot
    // complete.
    session.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    session.close();
  });
  const Connection connection = connectTo(cutting.url());
  EXPECT_EQ(failureOf([&] { getFrom(connection, cutting.url()); }), QStringLiteral("connection_closed"));
  EXPECT_TRUE(connection->isClosed());
  // Once closed, the connection refuses further requests with "closed" instead of trying again.
  EXPECT_EQ(failureOf([&] { getFrom(connection, cutting.url()); }), QStringLiteral("closed"));
}

TEST_F(RawHttpConnectionTest, AResetInTheBodyFailsTheReplyWhateverItsFraming) {
  for (const auto& c : testing::kResetFramings) {
    SCOPED_TRACE(c.name);
    testing::HostileHttpServer server(testing::resetAfter(c.head, c.bodyPart));
    // The meter checks that handling the reset never stalls the event loop for kStall or longer;
    // the 2 s limit makes sure the failure comes from the reset, not from the timer.
    const testing::LoopGapMeter gaps;
    const Connection connection = connectTo(server.url());
    EXPECT_EQ(failureOf([&] { getFrom(connection, server.url(), 2); }), QStringLiteral("RemoteHostClosedError"));
    EXPECT_TRUE(connection->isClosed());
    EXPECT_LT(gaps.longestGap(), testing::LoopGapMeter::kStall);
  }
}

TEST_F(RawHttpConnectionTest, BytesWhileIdleFailTheConnection) {
  LoopbackHttpServer chatty([](Session&, const QByteArray&) {}, nullptr,
                            [](Session& session) { session.writeAfter(20, "HTTP/1.1 200 OK\r\n"); });
  const Connection connection = connectTo(chatty.url());
  runEventsUntil([&] { return connection->isClosed(); });
  ASSERT_TRUE(connection->isClosed());
  EXPECT_EQ(failureText(connection->error()), QStringLiteral("unsolicited_data"));
}

TEST_F(RawHttpConnectionTest, FormatErrorsReachTheCallerByTheirCode) {
  // "HTTP/2" does not start with "HTTP/1.", so the parser rejects the status line and its code
  // reaches the caller unchanged.
  LoopbackHttpServer server([](Session& session, const QByteArray&) { session.write("HTTP/2 200\r\n\r\n"); });
  const Connection connection = connectTo(server.url());
  EXPECT_EQ(failureOf([&] { getFrom(connection, server.url()); }), QStringLiteral("status_line"));
  EXPECT_TRUE(connection->isClosed());
}

TEST_F(RawHttpConnectionTest, OneRequestAtATime) {
  LoopbackHttpServer server([](Session& session, const QByteArray&) { session.writeAfter(100, httpReply("ok")); });
  const Connection connection = connectTo(server.url());
  // The server answers after 100 ms, so the first request is still pending when the second is
  // made.
  QCoro::Task<RawHttpReply> first = connection->get(QUrl(server.url()), true, {}, 100, 0.5);
  EXPECT_EQ(failureOf([&] { getFrom(connection, server.url()); }), QStringLiteral("busy"));
  // The second refusal leaves the first alone; only the host closes on it.
  EXPECT_EQ(awaitTask(std::move(first)).body, "ok");
  // A header name with a blank is not a token, so buildRequest refuses it with "request".
  EXPECT_EQ(failureOf([&] { awaitTask(connection->get(QUrl(server.url()), true, {{"a b", "c"}}, 100, 0.5)); }),
            QStringLiteral("request"));
}

TEST_F(RawHttpConnectionTest, ClosingCancelsTheRequestInFlight) {
  LoopbackHttpServer silent([](Session&, const QByteArray&) {});
  const Connection connection = connectTo(silent.url());
  // The close comes at 30 ms, while the silent server keeps the get waiting well inside its 0.5 s
  // limit.
  QTimer::singleShot(30, [connection] { connection->close(); });
  EXPECT_EQ(failureOf([&] { getFrom(connection, silent.url()); }), QStringLiteral("ToolsError.cancelled"));
  connection->close();  // again: nothing happens
  // After closing, the connection reports port 0.
  EXPECT_EQ(connection->localPort(), 0);
}

TEST_F(RawHttpConnectionTest, ConnectFailuresAndCancellation) {
  // A TCP server where TLS is expected: the handshake never ends.
  LoopbackHttpServer plain([](Session&, const QByteArray&) {});
  // Only the scheme changes, so a TLS handshake is attempted against a server that never answers
  // it.
  const QString stuck = plain.url().replace(QLatin1String("http:"), QLatin1String("https:"));
  EXPECT_EQ(failureOf([&] { connectTo(stuck, 0.2); }), QStringLiteral("ToolsError.timeout"));

  Connection created;
  // `created` is set by onCreated before the attempt starts, so the timer can close the connection
  // while it is still opening under a 5 s limit.
  QTimer::singleShot(30, [&created] { created->close(); });
  EXPECT_EQ(failureOf([&] { connectTo(stuck, 5, [&](const Connection& c) { created = c; }); }),
            QStringLiteral("ToolsError.cancelled"));
  EXPECT_TRUE(created->isClosed());

  // A close made inside onCreated, before the attempt starts, also ends as cancelled.
  EXPECT_EQ(failureOf([&] { connectTo(plain.url(), 5, [](const Connection& c) { c->close(); }); }),
            QStringLiteral("ToolsError.cancelled"));
  // Origin::of accepts only http and https, so connecting fails before any socket is used.
  EXPECT_EQ(failureOf([&] { connectTo(QStringLiteral("ftp://127.0.0.1/")); }), QStringLiteral("scheme"));

  quint16 closedPort;
  {
    LoopbackHttpServer gone([](Session&, const QByteArray&) {});
    // The server goes out of scope right after its port is read, so nothing listens there and the
    // attempt is refused.
    closedPort = gone.port();
  }
  EXPECT_EQ(failureOf([&] { connectTo(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)); }),
            QStringLiteral("ConnectionRefusedError"));
}

}  // namespace
}  // namespace ostrel::ui::tools
