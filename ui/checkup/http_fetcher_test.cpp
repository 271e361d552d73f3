#include "ui/checkup/http_fetcher.h"

#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "ui/checkup/checkup_error.h"
#include "ui/foundation/timeout_exception.h"
#include "ui/checkup/testing/http_stub.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/api/testing/loopback_backend.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/tools/testing/hostile_http_server.h"
#include "ui/tools/testing/loop_gap_meter.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::HttpStub;
using testing::runLoopUntil;
using testing::StubReply;
using tools::testing::HostileHttpServer;
using tools::testing::LoopGapMeter;

// A loopback port with nothing listening.
quint16 closedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// The process's resident memory, bytes.
long long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0;
  long long resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

class HttpFetcherTest : public testing::QtAppTest {
 protected:
  QString failureOf(HttpRequestSpec spec) {
    try {
      awaitTask(fetcher.fetch(std::move(spec)));
    } catch (const CheckupError& error) {
      return error.code();
    }
    return QStringLiteral("no failure");
  }

  VirtualTime time;
  IoHttpFetcher fetcher{time};
  HttpStub stub;
};

TEST_F(HttpFetcherTest, CapsTheBodyAndCarriesItsOwnHeadersPastAnyProxy) {
  stub.on("/big", StubReply{200, {{"X-Twice", "a"}, {"X-Twice", "b"}}, QByteArray(1 << 20, 'x')});
  // The application proxy points at a dead port: a request through it would fail.
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", closedPort()));
  const HttpResult result = awaitTask(fetcher.fetch({QUrl(stub.url("/big")), {{"Accept", "text/plain"}}, 5s, false}));
  QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body.size(), IoHttpFetcher::kBodyCap);
  EXPECT_EQ(result.headers.value("x-twice"), "a, b");
  ASSERT_EQ(stub.requests().size(), 1);
  const auto& request = stub.requests()[0];
  EXPECT_EQ(request.header("User-Agent"), "Mozilla/5.0 (compatible; Ostrel-Checkup)");
  EXPECT_EQ(request.header("Connection").toLower(), "close");
  EXPECT_EQ(request.header("Accept"), "text/plain");
}

TEST_F(HttpFetcherTest, FollowsAtMostFiveRedirectsAndNoneWhenTold) {
  for (int hop = 0; hop < 6; ++hop) {
    stub.on("/r" + QByteArray::number(hop), StubReply::redirect(302, "/r" + QByteArray::number(hop + 1)));
  }
  stub.on("/r6", StubReply(200, {}, "end"));
  stub.on("/r5-done", StubReply(200, {}, "five"));
  EXPECT_EQ(failureOf({QUrl(stub.url("/r0")), {}, 5s, true}), "http_error");

  const HttpResult first = awaitTask(fetcher.fetch({QUrl(stub.url("/r0")), {}, 5s, false}));
  EXPECT_EQ(first.status, 302);
  EXPECT_EQ(first.headers.value("location"), "/r1");

  const HttpResult followed = awaitTask(fetcher.fetch({QUrl(stub.url("/r1")), {}, 5s, true}));
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.text(), "end");
}

TEST_F(HttpFetcherTest, FailuresBecomeShortCodes) {
  EXPECT_EQ(failureOf({QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())), {}, 5s, false}), "socket_111");

  const auto tls = testing::LoopbackTlsIdentity::make("checkup");
  testing::LoopbackBackend untrusted(&tls);
  untrusted.on("GET", "/", testing::LoopbackReply{200, {}, "hello"});
  EXPECT_EQ(failureOf({QUrl(untrusted.base() + "/"), {}, 5s, false}), "tls_handshake");

  stub.on("/status", StubReply(503, {}, "busy"));
  const HttpResult busy = awaitTask(fetcher.fetch({QUrl(stub.url("/status")), {}, 5s, false}));
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.text(), "busy");

  const auto code = [](auto failure) { return checkupErrorText(std::make_exception_ptr(failure), liveErrorText); };
  EXPECT_EQ(code(CheckupError("doh_unavailable")), "doh_unavailable");
  EXPECT_EQ(code(TimeoutException("late")), "timeout");
  EXPECT_TRUE(code(std::bad_alloc()).startsWith("error_")) << code(std::bad_alloc()).toStdString();
  EXPECT_EQ(code(42), "error_unknown");
  EXPECT_EQ(liveErrorText(QAbstractSocket::RemoteHostClosedError), "socket_104");
  EXPECT_EQ(liveErrorText(QAbstractSocket::SslInternalError), "tls_error");
  EXPECT_EQ(liveErrorText(QAbstractSocket::HostNotFoundError), "socket_error");
}

// The peer closes in order in the TLS handshake, after reading the client's
// greeting (a close with unread bytes would be a reset).
TEST_F(HttpFetcherTest, AnOrderlyCloseInTheTlsHandshakeFailsTheHandshake) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
    QTcpSocket* peer = server.nextPendingConnection();
    QObject::connect(peer, &QIODevice::readyRead, peer, [peer] {
      peer->readAll();
      peer->disconnectFromHost();
    });
  });
  EXPECT_EQ(failureOf({QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort())), {}, 5s, false}),
            "tls_handshake");
}

QCoro::Task<void> fetchAndNote(HttpFetcher& fetcher, HttpRequestSpec spec, SteadyClock::time_point& ended,
                               QString& code) {
  try {
    auto fetch = fetcher.fetch(std::move(spec));
    co_await fetch;
    code = QStringLiteral("no failure");
  } catch (const CheckupError& error) {
    code = error.code();
  }
  ended = SteadyClock::now();
}

// On real time a limit ends the fetch no earlier than named. Ten fetches start
// 50 ms apart, so their limits end on every phase of the half second to which
// Qt's default timer would round a 2 s limit (up to 100 ms early).
TEST_F(HttpFetcherTest, ALimitOnRealTimeNeverEndsTheFetchEarly) {
  stub.on("/hang", StubReply::hanging());
  IoHttpFetcher real(TimeSource::system());
  constexpr auto kLimit = 2s;
  constexpr int kCount = 10;
  std::vector<SteadyClock::time_point> started(kCount), ended(kCount);
  std::vector<QString> codes(kCount);
  std::vector<QCoro::Task<void>> fetches;
  for (int i = 0; i < kCount; ++i) {
    started[i] = SteadyClock::now();
    fetches.push_back(fetchAndNote(real, {QUrl(stub.url("/hang")), {}, kLimit, false}, ended[i], codes[i]));
    runLoopUntil([&] { return SteadyClock::now() - started[i] >= 50ms; });
  }
  ASSERT_TRUE(runLoopUntil([&] {
    return std::all_of(fetches.begin(), fetches.end(), [](const auto& fetch) { return fetch.isReady(); });
  }));
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(codes[i], "timeout");
    EXPECT_GE(ended[i] - started[i], kLimit);
  }
}

TEST_F(HttpFetcherTest, AnExchangeThatNeverEndsTimesOutAtItsLimit) {
  stub.on("/hang", StubReply::hanging());
  auto task = fetcher.fetch({QUrl(stub.url("/hang")), {}, 5s, false});
  ASSERT_TRUE(runLoopUntil([&] { return stub.requests().size() == 1; }));
  time.advance(4999ms);
  EXPECT_FALSE(task.isReady());
  time.advance(1ms);
  ASSERT_TRUE(testing::runLoopUntilDone(task));
  try {
    awaitTask(std::move(task));
    ADD_FAILURE() << "expected a timeout";
  } catch (const CheckupError& error) {
    EXPECT_EQ(error.code(), "timeout");
  }
}

// Against peers that misbehave, the fetch fails as it should, and nothing of
// it goes on afterwards: no reading from the peer, no memory held, and the
// loop never stalls while the connection ends.
class HostilePeerTest : public HttpFetcherTest {
 protected:
  void SetUp() override {
    // The manager's thread and the TLS backend are up before memory is counted.
    stub.on("/ok", StubReply(200, {}, "ok"));
    ASSERT_EQ(awaitTask(fetcher.fetch({QUrl(stub.url("/ok")), {}, 5s, false})).text(), "ok");
    residentBefore = residentBytes();
  }

  // After a failure: within a second the peer finds nobody reading, and the
  // memory the exchange took is back.
  void expectNothingLeftOf(const HostileHttpServer& server) {
    EXPECT_TRUE(runLoopUntil([&] { return !server.scriptRunning(); }, 1s)) << "the peer is still being read";
    EXPECT_LE(residentBytes() - residentBefore, 5 << 20);
    EXPECT_LT(gaps.longestGap(), LoopGapMeter::kStall);
  }

  long long residentBefore = 0;
  LoopGapMeter gaps;
};

TEST_F(HostilePeerTest, HeaderLinesWithoutEndFailOnceTheHeadPassesItsBound) {
  HostileHttpServer server(tools::testing::floodHeaderLines);
  // No time passes on the fetcher's clock: the bound ends it, not the limit.
  EXPECT_EQ(failureOf({QUrl(server.url()), {}, 2s, false}), "http_error");
  expectNothingLeftOf(server);
}

TEST_F(HostilePeerTest, AResetInTheBodyFailsTheFetchWhateverItsFraming) {
  for (const auto& c : tools::testing::kResetFramings) {
    SCOPED_TRACE(c.name);
    HostileHttpServer server(tools::testing::resetAfter(c.head, c.bodyPart));
    EXPECT_EQ(failureOf({QUrl(server.url()), {}, 5s, false}), "socket_104");
    expectNothingLeftOf(server);
  }
}

// A reply cut short: the same bytes fail the fetch as a broken reply when the
// peer closes in order, and as a reset only when it resets.
TEST_F(HostilePeerTest, AReplyCutByAnOrderlyCloseBreaksHttpAndOnlyAResetIsAReset) {
  struct Cut {
    const char* name;
    std::string bytes;
  };
  const Cut cuts[] = {
      {"nothing", ""},
      {"length 100, 10 bytes sent", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"},
      {"chunked without its last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n"},
      {"a head ended by bare CRs", "HTTP/1.1 200 OK\rContent-Length: 2\r\rok"},
      {"a head ended by line feeds only", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok"},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.name);
    {
      HostileHttpServer closing(tools::testing::closeAfter(cut.bytes));
      EXPECT_EQ(failureOf({QUrl(closing.url()), {}, 5s, false}), "http_error");
      expectNothingLeftOf(closing);
    }
    HostileHttpServer resetting(tools::testing::resetAfter(cut.bytes, ""));
    EXPECT_EQ(failureOf({QUrl(resetting.url()), {}, 5s, false}), "socket_104");
    expectNothingLeftOf(resetting);
  }
  // A body that runs until the close is whole when the close is orderly.
  HostileHttpServer untilClose(tools::testing::closeAfter("HTTP/1.1 200 OK\r\n\r\n0123456789"));
  EXPECT_EQ(awaitTask(fetcher.fetch({QUrl(untilClose.url()), {}, 5s, false})).text(), "0123456789");
}

TEST_F(HostilePeerTest, AHeadPastItsBoundFailsTheFetch) {
  HostileHttpServer big([](HostileHttpServer::Peer& peer) { tools::testing::sendHugeHead(peer, 70 << 10); });
  EXPECT_EQ(failureOf({QUrl(big.url()), {}, 5s, false}), "http_error");
  expectNothingLeftOf(big);

  HostileHttpServer large([](HostileHttpServer::Peer& peer) { tools::testing::sendHugeHead(peer, 60 << 10); });
  EXPECT_EQ(awaitTask(fetcher.fetch({QUrl(large.url()), {}, 5s, false})).text(), "ok");
}

}  // namespace
}  // namespace ostrel::ui
