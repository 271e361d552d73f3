#include "ui/checkup/http_fetcher.h"

#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QTcpServer>

#include "ui/checkup/checkup_error.h"
#include "ui/checkup/testing/http_stub.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/api/testing/loopback_backend.h"
#include "ui/foundation/testing/run_loop_until.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::HttpStub;
using testing::runLoopUntil;
using testing::StubReply;

// A loopback port with nothing listening.
quint16 closedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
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

  EXPECT_EQ(liveErrorText(std::make_exception_ptr(CheckupError("doh_unavailable"))), "doh_unavailable");
  EXPECT_EQ(liveErrorText(QNetworkReply::TooManyRedirectsError), "http_error");
  EXPECT_EQ(liveErrorText(QNetworkReply::ProtocolFailure), "bad_response");
  EXPECT_EQ(liveErrorText(QNetworkReply::RemoteHostClosedError), "socket_104");
  EXPECT_EQ(liveErrorText(QNetworkReply::OperationNotImplementedError), "error_OperationNotImplementedError");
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

}  // namespace
}  // namespace ostrel::ui
