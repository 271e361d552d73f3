// The worker on its own thread, driven through its ports from the test's
// thread against loopback servers on threads of their own.
#include "ui/tools/probe_worker.h"

#include <QDeadlineTimer>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"
#include "ui/tools/testing/loopback_http_server.h"
#include "ui/tools/tools_errors.h"

namespace ostrel::ui::tools {
namespace {

using testing::httpReply;
using testing::LoopbackHttpServer;
using testing::LoopbackTls;
using Session = LoopbackHttpServer::Session;

// Builds a request command in the worker's item order; defaults are a 0.5 s timeout, a body limit
// of 1 << 20 = 1048576 bytes, and the body kept.
QVariantList request(qint64 id, const QString& url, double timeout = 0.5, QVariantMap headers = {},
                     qint64 maxBody = 1 << 20, bool keepBody = true) {
  return {0, id, url, headers, timeout, maxBody, keepBody};
}

class ProbeWorkerTest : public ui::testing::QtAppTest {
 protected:
  void SetUp() override {
    // Replies arrive on this thread's port and are buffered in arrival order for the helpers
    // below.
    QObject::connect(&_replies, &MessagePort::received, [this](const QVariant& message) { _received.append(message); });
  }
  void TearDown() override {
    // A close command ends the worker's loop before the isolate's destructor joins the thread;
    // without a started worker the destructor quits alone.
    if (_worker.isValid()) _worker.post(QVariantList{2});
    _isolate.reset();
  }

  // Starts the worker and takes its first message, its port.
  void start(const QVariant& certificates = {}) {
    QVariantList arguments{QVariant::fromValue(_replies.handle())};
    if (certificates.isValid()) arguments.append(certificates);
    _isolate = std::make_unique<ProbeIsolate>(arguments);
    _isolate->start();
    // The first message must be the worker's own port; it is taken off the buffer so the helpers
    // below see only replies.
    ASSERT_TRUE(waitForReplies(1));
    ASSERT_TRUE(_received.first().canConvert<PortHandle>());
    _worker = _received.takeFirst().value<PortHandle>();
  }

  bool waitForReplies(qsizetype count, int milliseconds = 5000) {
    QDeadlineTimer deadline(milliseconds);
    while (_received.size() < count && !deadline.hasExpired()) {
      // Waits up to 20 ms at a time so posts from other threads are delivered while the deadline
      // is still checked.
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return _received.size() >= count;
  }
  // Lets the worker run a while, then answers what it sent.
  QList<QVariant> settle(int milliseconds = 300) {
    // Asks for an unreachable 1000 replies so the wait always runs its full time, then hands over
    // and clears whatever arrived.
    waitForReplies(1000, milliseconds);
    return std::exchange(_received, {});
  }
  QVariantList next() {
    EXPECT_TRUE(waitForReplies(1));
    // An empty list stands for no reply within the 5 s wait, and the failed expectation reports
    // it.
    return _received.isEmpty() ? QVariantList() : _received.takeFirst().toList();
  }
  // The reply to request `id`, waiting for it.
  QVariantList replyTo(qint64 id) {
    // Replies may end out of order, so the buffer is scanned for the matching id at item 1 and
    // only that reply is removed; an empty list means none came within 5 s.
    QDeadlineTimer deadline(5000);
    for (;;) {
      for (qsizetype i = 0; i < _received.size(); ++i) {
        const QVariantList reply = _received.at(i).toList();
        if (reply.size() > 1 && reply.at(1).toLongLong() == id) {
          _received.removeAt(i);
          return reply;
        }
      }
      if (deadline.hasExpired()) return {};
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
  }

  MessagePort _replies;
  QList<QVariant> _received;
  std::unique_ptr<ProbeIsolate> _isolate;
  PortHandle _worker;
};

TEST_F(ProbeWorkerTest, AnswersARequestWithTheWholeResponse) {
  LoopbackHttpServer server([](Session& session, const QByteArray&) {
    session.write(httpReply("hello", "X-Mixed-Case: v\r\nSET-cookie: a\r\nset-cookie: b\r\n"));
  });
  start();
  _worker.post(request(7, server.url(QStringLiteral("/p")), 0.5, {{"X-Probe", "1"}}));
  const QVariantList reply = next();
  ASSERT_EQ(reply.size(), 9);
  EXPECT_EQ(reply.at(0).toInt(), 0);
  EXPECT_EQ(reply.at(1).toLongLong(), 7);
  EXPECT_EQ(reply.at(2).toInt(), 200);
  // Names come back lower-cased, and the two set-cookie lines arrive joined as "a, b".
  const QVariantMap headers{{"content-length", "5"}, {"x-mixed-case", "v"}, {"set-cookie", "a, b"}};
  EXPECT_EQ(reply.at(3).toMap(), headers);
  EXPECT_EQ(reply.at(4).toByteArray(), "hello");
  EXPECT_EQ(reply.at(5).toLongLong(), 5);
  // Time to first byte travels as a double even when it is tiny.
  EXPECT_EQ(reply.at(6).typeId(), QMetaType::Double);
  EXPECT_GT(reply.at(6).toDouble(), 0);
  EXPECT_FALSE(reply.at(7).toBool());
  // A fresh connection reports a real local port, so item 8 is not null.
  EXPECT_GT(reply.at(8).toInt(), 0);
  EXPECT_TRUE(server.requests().value(0).contains("\r\nX-Probe: 1\r\n"));

  // With keepBody false the body item is empty, yet the byte count still reports the 5 bytes of
  // "hello".
  _worker.post(request(8, server.url(), 0.5, {}, 1 << 20, false));
  const QVariantList counted = next();
  EXPECT_EQ(counted.at(4).toByteArray(), QByteArray());
  EXPECT_EQ(counted.at(5).toLongLong(), 5);
}

// Reuse shows as reused true, the same local port and one accepted connection; a request to
// another origin replaces the kept connection, so going back to the first server opens its second
// connection.
TEST_F(ProbeWorkerTest, KeepsOneConnectionForTheNextRequestToItsOrigin) {
  LoopbackHttpServer first([](Session& session, const QByteArray&) { session.write(httpReply("1")); });
  LoopbackHttpServer second([](Session& session, const QByteArray&) { session.write(httpReply("2")); });
  start();
  _worker.post(request(1, first.url()));
  const QVariantList opened = next();
  _worker.post(request(2, first.url(QStringLiteral("/again"))));
  const QVariantList reused = next();
  EXPECT_FALSE(opened.at(7).toBool());
  EXPECT_TRUE(reused.at(7).toBool());
  EXPECT_EQ(reused.at(8).toInt(), opened.at(8).toInt());
  EXPECT_EQ(first.connections(), 1);

  _worker.post(request(3, second.url()));
  const QVariantList other = next();
  EXPECT_EQ(other.at(4).toByteArray(), "2");
  EXPECT_FALSE(other.at(7).toBool());
  _worker.post(request(4, first.url()));
  EXPECT_FALSE(next().at(7).toBool());
  EXPECT_EQ(first.connections(), 2);
}

TEST_F(ProbeWorkerTest, FailuresAnswerByKindAndCode) {
  LoopbackHttpServer server([](Session& session, const QByteArray& head) {
    if (head.startsWith("GET /big")) session.write(httpReply(QByteArray(11, 'x')));
    if (head.startsWith("GET /bad")) session.write("HTTP/1.1 200 OK\r\nBroken\r\n\r\n");
  });
  start();
  struct Case {
    const char* name;
    QVariantList command;
    QVariantList reply;
  };
  // Each case pairs a command with the whole reply expected: ToolsError replies carry the kind
  // index, detail, detail number and retry-after, failure replies a code or an exception kind
  // name. "/silent" gets no answer, so its 0.2 s pass without a byte.
  const Case cases[] = {
      {"body past the maximum", request(1, server.url("/big"), 0.5, {}, 10),
       {1, 1, 5, QStringLiteral("body_too_large"), QVariant(), QVariant()}},
      {"no byte in time", request(2, server.url("/silent"), 0.2), {1, 2, 3, QVariant(), QVariant(), QVariant()}},
      {"format error", request(3, server.url("/bad")), {2, 3, QStringLiteral("header_line")}},
      {"scheme", request(4, QStringLiteral("ftp://127.0.0.1/")), {2, 4, QStringLiteral("scheme")}},
      {"header not allowed", request(5, server.url(), 0.5, {{"a b", "c"}}), {2, 5, QStringLiteral("request")}},
      {"URL not parsable", request(6, QStringLiteral("http://[::1/")), {2, 6, QStringLiteral("UrlError")}},
      {"timeout not a number", {0, 7, server.url(), QVariantMap(), QStringLiteral("soon"), 10, true},
       {2, 7, QStringLiteral("ArgumentError")}},
      {"items missing", {0, 8, server.url()}, {2, 8, QStringLiteral("ArgumentError")}},
  };
  for (const Case& c : cases) {
    _worker.post(c.command);
    // Matching by id keeps the cases independent of the order in which replies end.
    EXPECT_EQ(replyTo(c.command.at(1).toLongLong()), c.reply) << c.name;
  }
  EXPECT_EQ(ToolsError(ToolsErrorKind::invalidResponse, QStringLiteral("body_too_large")).toString(),
            QStringLiteral("ToolsError.invalid_response(body_too_large)"));
}

TEST_F(ProbeWorkerTest, IgnoresWhatIsNotACommand) {
  LoopbackHttpServer server([](Session& session, const QByteArray&) { session.write(httpReply("ok")); });
  start();
  // Each of the next six is dropped: not a list, empty, unknown command 9, a string command, a
  // string id, and the floating id 1.0, which isInteger refuses.
  _worker.post(QStringLiteral("not a list"));
  _worker.post(QVariantList{});
  _worker.post(QVariantList{9, 1});
  _worker.post(QVariantList{QStringLiteral("0"), 1});
  _worker.post(QVariantList{0, QStringLiteral("1"), server.url(), QVariantMap(), 0.5, 100, true});
  _worker.post(QVariantList{0, 1.0, server.url(), QVariantMap(), 0.5, 100, true});
  _worker.post(request(2, server.url()));
  // Only request 2 reaches the server, and only its reply arrives within 800 ms.
  const QList<QVariant> replies = settle(800);
  ASSERT_EQ(replies.size(), 1);
  EXPECT_EQ(replies.first().toList().value(1).toLongLong(), 2);
  EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ProbeWorkerTest, AbortCancelsTheRequestInFlightAndTheNextOpensAnew) {
  LoopbackHttpServer server([](Session& session, const QByteArray& head) {
    if (!head.startsWith("GET /slow")) session.write(httpReply("ok"));
  });
  start();
  _worker.post(request(1, server.url()));
  EXPECT_EQ(next().value(2).toInt(), 200);
  _worker.post(request(2, server.url(QStringLiteral("/slow")), 5));
  while (server.requests().size() < 2) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  // Request 2 has reached the server before the abort is posted, so the abort hits a request in
  // flight; the kept connection goes with it, so request 3 opens a second connection and reports
  // reused false.
  _worker.post(QVariantList{1});
  EXPECT_EQ(next(), (QVariantList{1, 2, 4, QVariant(), QVariant(), QVariant()}));
  _worker.post(request(3, server.url()));
  const QVariantList fresh = next();
  EXPECT_EQ(fresh.value(2).toInt(), 200);
  EXPECT_FALSE(fresh.value(7).toBool());
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(ProbeWorkerTest, SecondRequestToTheSameOriginInFlightIsBusy) {
  LoopbackHttpServer server([](Session&, const QByteArray&) {});
  LoopbackHttpServer quick([](Session& session, const QByteArray&) { session.write(httpReply("ok")); });
  start();
  _worker.post(request(1, quick.url()));
  EXPECT_EQ(next().value(2).toInt(), 200);
  // The kept connection is the quick server's: the first slow request opens
  // its own, the second finds it in flight.
  _worker.post(request(2, server.url(), 5));
  while (server.requests().size() < 1) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  _worker.post(request(3, server.url(), 5));
  // The third request fails at once as busy, before request 2 ends; by the host's rule that a
  // failure closes the connection it used, request 2 then ends with the same reply as an aborted
  // request.
  EXPECT_EQ(replyTo(3), (QVariantList{2, 3, QStringLiteral("busy")}));
  EXPECT_EQ(replyTo(2), (QVariantList{1, 2, 4, QVariant(), QVariant(), QVariant()}));
}

TEST_F(ProbeWorkerTest, CloseCancelsTheRequestInFlightAndEndsTheWorker) {
  LoopbackHttpServer server([](Session& session, const QByteArray& head) {
    if (!head.startsWith("GET /slow")) session.write(httpReply("ok"));
  });
  start();
  _worker.post(request(1, server.url(QStringLiteral("/slow")), 5));
  while (server.requests().size() < 1) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  // Close is posted while request 1 is in flight and request 2 is queued right behind it: request
  // 1 is cancelled, the thread ends, and request 2 never reaches the server or gets a reply.
  _worker.post(QVariantList{2});
  _worker.post(request(2, server.url()));
  EXPECT_EQ(next(), (QVariantList{1, 1, 4, QVariant(), QVariant(), QVariant()}));
  EXPECT_TRUE(_isolate->wait(5000));
  EXPECT_TRUE(settle(300).isEmpty());
  EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ProbeWorkerTest, TrustsTheGivenCertificatesBesideTheDefaultOnes) {
  const LoopbackTls tls = LoopbackTls::make();
  LoopbackHttpServer server([](Session& session, const QByteArray&) { session.write(httpReply("secure")); }, &tls);
  {
    // The CA certificate in PEM goes in as the second start argument, so the loopback server's
    // certificate verifies.
    start(tls.caPem());
    _worker.post(request(1, server.url(), 2));
    const QVariantList reply = next();
    EXPECT_EQ(reply.value(0).toInt(), 0);
    EXPECT_EQ(reply.value(4).toByteArray(), "secure");
    // Tears the first worker down inside the test so a second one, without the extra certificate,
    // can start on the same reply port.
    TearDown();
  }
  {
    start();
    _worker.post(request(2, server.url(), 2));
    // Without the extra certificate the handshake fails, and the socket error's name becomes the
    // failure code.
    EXPECT_EQ(next(), (QVariantList{2, 2, QStringLiteral("SslHandshakeFailedError")}));
  }
}

TEST_F(ProbeWorkerTest, StartFailsOnBytesWithoutACertificate) {
  // Both starts fail before a worker exists: bytes holding no certificate as PEM or DER, and a
  // first argument that is not a PortHandle; neither posts anything on the reply port.
  ProbeIsolate isolate({QVariant::fromValue(_replies.handle()), QByteArray("no certificate here")});
  isolate.start();
  ASSERT_TRUE(isolate.wait(5000));
  EXPECT_FALSE(isolate.startError().isEmpty());
  ProbeIsolate portless({QStringLiteral("not a port")});
  portless.start();
  ASSERT_TRUE(portless.wait(5000));
  EXPECT_FALSE(portless.startError().isEmpty());
  EXPECT_TRUE(settle(100).isEmpty());
}

// Posts from another thread and from the owner's thread both arrive on the owner's thread in
// posting order; after close nothing is delivered, not even a post made just before it.
TEST(MessagePortTest, DeliversInTheOwnersThreadUntilClosed) {
  ui::testing::qtApp();
  MessagePort port;
  QList<QVariant> received;
  QList<QThread*> threads;
  QObject::connect(&port, &MessagePort::received, [&](const QVariant& message) {
    received.append(message);
    threads.append(QThread::currentThread());
  });
  const PortHandle handle = port.handle();
  std::thread poster([handle] { handle.post(1); });
  poster.join();
  port.post(2);
  QDeadlineTimer deadline(2000);
  while (received.size() < 2 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(received, (QList<QVariant>{1, 2}));
  EXPECT_EQ(threads, (QList<QThread*>{QThread::currentThread(), QThread::currentThread()}));
  handle.post(3);
  port.close();
  handle.post(4);
  QCoreApplication::processEvents();
  EXPECT_EQ(received.size(), 2);
  EXPECT_FALSE(PortHandle().isValid());
  PortHandle().post(5);  // an empty handle drops it
}

// Another thread posts on while the port is read and then destroyed: what it
// posted arrives whole, in order, and nothing reaches the port once it is gone.
TEST(MessagePortTest, AThreadPostsOnWhileThePortGoes) {
  ui::testing::qtApp();
  auto port = std::make_unique<MessagePort>();
  QList<qint64> received;
  QObject::connect(port.get(), &MessagePort::received, [&](const QVariant& message) {
    const QVariantList items = message.toList();
    if (items.size() == 2 && items.at(1) == QStringLiteral("payload")) received.append(items.at(0).toLongLong());
  });
  const PortHandle handle = port->handle();
  std::atomic<qint64> posted = 0;
  // Posts 20000 numbered messages while this thread reads some and then destroys the port in
  // mid-stream.
  std::thread poster([handle, &posted] {
    for (qint64 i = 0; i < 20000; ++i) {
      handle.post(QVariantList{i, QStringLiteral("payload")});
      posted = i + 1;
    }
  });
  QDeadlineTimer deadline(5000);
  while (posted < 200 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoreApplication::processEvents();
  port.reset();
  poster.join();
  QCoreApplication::processEvents();
  ASSERT_FALSE(received.isEmpty());
  // What arrived is a gapless run starting at 0: nothing lost in the middle, duplicated or
  // reordered.
  for (qsizetype i = 0; i < received.size(); ++i) ASSERT_EQ(received.at(i), i);
}

}  // namespace
}  // namespace ostrel::ui::tools
