/*
 * Tests the channel end to end against a stub Unix-socket server bound at the pipe path under a
 * temporary OSTREL_ROOT. Each test starts a StubPipeServer, gives it a handler that runs with a
 * connected socket, and awaits a channel task synchronously with awaitTask. It then checks the
 * result, or the code and message of the PlatformException. The tests cover refusals that happen
 * before any connection, missing and orphaned sockets, reply framing, time limits on read, write
 * and busy connects, the peer uid check, and result type checks.
 */
#include "ui/desktop/windows_service_channel.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::StubPipeServer;
using testing::awaitTask;

// The temporary root is set once for the suite, so OSTREL_ROOT is non-empty and default Options
// allow our own user; that is what lets the in-process stub server pass the peer uid check.
class WindowsServiceChannelTest : public testing::QtAppTest {
 protected:
  static void SetUpTestSuite() {
    testing::QtAppTest::SetUpTestSuite();
    // PipeLivesUnderOstrelRoot calls this again and compares paths, so repeated calls must name
    // the same directory.
    testing::useTemporaryOstrelRoot();
  }

  // The path is read at call time, so it follows the temporary root set in SetUpTestSuite.
  static QString pipePath() { return windowsServicePipePath(); }

  // A channel on the real socket path whose limits are short.
  static WindowsServiceChannel shortChannel(int limitMs) {
    // The other Options defaults are evaluated here, after the root is set, so the pipe path and
    // allowOwnUser match the suite's root; only the time limit changes, and it is the same for
    // every method.
    WindowsServiceChannel::Options options;
    options.timeLimitMs = [limitMs](const QString&) { return limitMs; };
    return WindowsServiceChannel(options);
  }

  // Only PlatformException is caught; MissingPluginException or MethodResultTypeError propagate
  // and fail the test outright.
  static PlatformException failureOf(QCoro::Task<Json> task) {
    try {
      awaitTask(std::move(task));
    } catch (const PlatformException& e) {
      return e;
    }
    // A successful call is a test failure, but a placeholder is still returned so the caller's
    // checks on code and message run and report too.
    ADD_FAILURE() << "expected a PlatformException";
    return PlatformException("none");
  }
};

TEST_F(WindowsServiceChannelTest, PipeLivesUnderOstrelRoot) {
  EXPECT_EQ(pipePath(), testing::useTemporaryOstrelRoot() + "/run/ostrel/pipe");
  EXPECT_TRUE(WindowsServiceChannel().options().allowOwnUser);
}

TEST_F(WindowsServiceChannelTest, TimeLimitsCoverTheWholeRoundTripByMethod) {
  EXPECT_EQ(WindowsServiceChannel::allowedMethods().size(), 15);
  for (const QString& method : WindowsServiceChannel::allowedMethods()) {
    // These are the production limits; the tests below that need short waits replace them through
    // shortChannel.
    const int expected = method == "start" || method == "reload" ? 45000 : method == "installUpdate" ? 120000 : 20000;
    EXPECT_EQ(windowsServiceTimeLimitMs(method), expected) << method.toStdString();
  }
}

TEST_F(WindowsServiceChannelTest, LocallyRefusedCallsNeverTouchThePipe) {
  StubPipeServer server(pipePath());
  // The server is live and would answer, so a connection count of one at the end shows that the
  // refused calls never connected.
  server.serve(StubPipeServer::replying("{\"ok\":true,\"result\":true}\n"));
  WindowsServiceChannel channel;

  // "Status" is refused while "status" succeeds below, so the method check is case-sensitive.
  for (const char* method : {"persistState", "failoverEvents", "Status"}) {
    try {
      awaitTask(channel.invokeMethod(method, Json{{"after", 1}}));
      ADD_FAILURE() << "expected a failure";
    } catch (const MissingPluginException& e) {
      EXPECT_EQ(e.message(), QStringLiteral("No implementation found for method %1 on channel ostrel/vpn (Windows service)")
                                 .arg(method));
    }
  }
  try {
    // A config of exactly the maximum size, plus the JSON framing around it, is over 4 MiB, so
    // encoding fails with bad_request before any connection.
    const Json oversized{{"config", std::string(kWindowsServiceMaxMessageBytes, 'c')}};
    awaitTask(channel.invokeMethod("start", oversized));
    ADD_FAILURE() << "expected a failure";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "bad_request");
    EXPECT_EQ(e.message(), "request is larger than 4 MiB");
  }
  EXPECT_EQ(awaitTask(channel.invokeMethod("status")), true);
  EXPECT_EQ(server.connections(), 1);
  // Arguments are dropped for no method; the request is method first, then an empty params object,
  // then a line feed.
  EXPECT_EQ(server.requests(), QList<QByteArray>{"{\"method\":\"status\",\"params\":{}}\n"});
}

TEST_F(WindowsServiceChannelTest, MissingOrDeadPipeIsUnavailableAtOnce) {
  const auto started = std::chrono::steady_clock::now();
  // No server has bound the path, so no socket file exists.
  PlatformException missing = failureOf(WindowsServiceChannel().invokeMethod("isRunning"));
  EXPECT_EQ(missing.code(), "service_unavailable");
  EXPECT_EQ(missing.message(), "Ostrel service pipe not found");

  {
    // A socket file that nobody listens on, as a crashed service leaves it.
    const int orphan = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = pipePath().toLocal8Bit();
    // No terminator is copied; the zero-initialised address supplies it, provided the path fits in
    // sun_path.
    std::copy(native.begin(), native.end(), address.sun_path);
    // Binding without listen leaves a socket file at the path that refuses connections; the
    // channel is expected to report this the same way as a missing file.
    ASSERT_EQ(::bind(orphan, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    PlatformException dead = failureOf(WindowsServiceChannel().invokeMethod("status"));
    EXPECT_EQ(dead.code(), "service_unavailable");
    EXPECT_EQ(dead.message(), "Ostrel service pipe not found");
    ::close(orphan);
    ::unlink(native.constData());
  }
  // Both failures must return at once; 5 s is well under the 20 s default limit for these methods.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(WindowsServiceChannelTest, RepliesAreReadToTheFirstLineFeedOrTheEndOfTheStream) {
  struct Case {
    const char* name;
    QByteArray reply;
    Json result;
  };
  // The second case puts 200000 bytes after the line feed; only the first line is decoded and the
  // rest is ignored.
  const Case cases[] = {
      {"no line feed, then close", "{\"ok\":true,\"result\":{\"state\":\"running\"}}", Json{{"state", "running"}}},
      {"bytes after the line feed", "{\"ok\":true,\"result\":false}\n" + QByteArray(200000, 'z'), false},
      {"no result", "{\"ok\":true}\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh server, destroyed at the end of its iteration before the next binds
    // the same path.
    StubPipeServer server(pipePath());
    server.serve(StubPipeServer::replying(c.reply));
    EXPECT_EQ(awaitTask(WindowsServiceChannel().invokeMethod("status")), c.result);
  }
}

TEST_F(WindowsServiceChannelTest, ReplyCutByABrokenPipeIsDecodedAsFarAsItCame) {
  // The service answers and hangs up while our request still sits unread on
  // its side, so after the answer the socket reports a reset, not an end.
  StubPipeServer server(pipePath());
  server.serve([](int fd, StubPipeServer&) {
    // The handler waits until the request is readable but never reads it, then writes an answer
    // without a line feed and returns.
    pollfd request{fd, POLLIN, 0};
    ::poll(&request, 1, -1);
    StubPipeServer::writeAll(fd, "{\"ok\":true,\"result\":5}");
  });
  // The typed call also checks that the decoded 5 is an integer.
  EXPECT_EQ(awaitTask(WindowsServiceChannel().invokeMethod<qint64>("blockedBytes")), 5);
}

TEST_F(WindowsServiceChannelTest, ReadingStopsAtTheLineFeedWithoutWaitingForClose) {
  StubPipeServer server(pipePath());
  server.serve([](int fd, StubPipeServer& s) {
    s.readRequest(fd);
    // One full line and the start of a second are sent, then the connection is held open; the
    // second line is never decoded.
    StubPipeServer::writeAll(fd, "{\"ok\":true,\"result\":12}\n{\"more");
    s.holdUntilStopped();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(awaitTask(shortChannel(10000).invokeMethod<qint64>("blockedBytes")), 12);
  // With a 10 s limit, finishing under 8 s shows the read stopped at the line feed instead of
  // waiting for close or the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
}

TEST_F(WindowsServiceChannelTest, TransportFailuresCarryTheClientsCodes) {
  struct Case {
    const char* name;
    StubPipeServer::Handler handler;
    QString code;
    QString message;
  };
  // Transport and protocol failures keep the client's own codes, while a service-supplied code
  // passes through unchanged.
  const Case cases[] = {
      {"closed at once", [](int, StubPipeServer&) {}, "service_protocol_error",
       "Ostrel service closed the pipe without an answer"},
      {"read then closed", [](int fd, StubPipeServer& s) { s.readRequest(fd); }, "service_protocol_error",
       "Ostrel service closed the pipe without an answer"},
      {"more than 4 MiB without a line feed", StubPipeServer::replying(QByteArray(4194305, 'x')),
       "service_protocol_error", "service response is larger than 4 MiB"},
      {"ok false", StubPipeServer::replying("{\"ok\":false}\n"), "service_error", ""},
      {"ok as text", StubPipeServer::replying("{\"ok\":\"true\"}\n"), "service_protocol_error",
       "service response has no \"ok\" field"},
      {"service code", StubPipeServer::replying("{\"ok\":false,\"code\":\"vpn_start_failed\",\"message\":\"cancelled\"}\n"),
       "vpn_start_failed", "cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubPipeServer server(pipePath());
    server.serve(c.handler);
    // The 10 s limit bounds how long a hanging case can stall the loop.
    PlatformException e = failureOf(shortChannel(10000).invokeMethod("status"));
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.message().value_or(""), c.message);
  }
}

TEST_F(WindowsServiceChannelTest, SilentServiceTimesOutOnReadAfterTheLimit) {
  StubPipeServer server(pipePath());
  server.serve([](int fd, StubPipeServer& s) {
    s.readRequest(fd);
    // The request is consumed but no answer ever comes, so the client waits in its read until the
    // limit runs out.
    s.holdUntilStopped();
  });
  const auto started = std::chrono::steady_clock::now();
  PlatformException e = failureOf(shortChannel(300).invokeMethod("status"));
  EXPECT_EQ(e.code(), "service_timeout");
  EXPECT_EQ(e.message(), "Ostrel service did not answer in time (read)");
  // At least about 300 ms must pass; the 5 ms slack allows for clock granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 295ms);
}

TEST_F(WindowsServiceChannelTest, ServiceThatNeverReadsTimesOutOnWrite) {
  StubPipeServer server(pipePath());
  server.serve([](int, StubPipeServer& s) { s.holdUntilStopped(); });
  // The 3 MiB config stays under the 4 MiB cap but is more than the socket buffers take, so with
  // no reader the write cannot finish before the 300 ms limit.
  const Json big{{"config", std::string(3 * 1024 * 1024, 'c')}, {"fallbacks", Json::array()}};
  PlatformException e = failureOf(shortChannel(300).invokeMethod("start", big));
  EXPECT_EQ(e.code(), "service_timeout");
  EXPECT_EQ(e.message(), "Ostrel service did not answer in time (write)");
}

TEST_F(WindowsServiceChannelTest, ServerOfAnotherUserGetsNoRequest) {
  StubPipeServer server(pipePath());
  // Records everything each client sent before it hung up.
  server.serve([](int fd, StubPipeServer& s) { s.readRequest(fd); });
  WindowsServiceChannel::Options options;
  // 4242 is neither root nor our own uid, so the channel refuses to send the request even though
  // it connected.
  options.peerUid = [](int) -> std::optional<uid_t> { return 4242; };
  PlatformException e = failureOf(WindowsServiceChannel(options).invokeMethod("start", Json{{"config", "{}"}}));
  EXPECT_EQ(e.code(), "service_io_error");
  EXPECT_EQ(e.message(), "access to the Ostrel service pipe was denied");

  // An unknown peer uid is refused the same way.
  options.peerUid = [](int) -> std::optional<uid_t> { return std::nullopt; };
  EXPECT_EQ(failureOf(WindowsServiceChannel(options).invokeMethod("status")).code(), "service_io_error");

  // The loop waits up to 3000 × 10 ms for both connections to be recorded.
  for (int i = 0; i < 3000 && server.requests().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  // Two connections were accepted, but each sent zero bytes before the client hung up.
  EXPECT_EQ(server.requests(), (QList<QByteArray>{"", ""}));
}

TEST_F(WindowsServiceChannelTest, ServiceUidPolicy) {
  // Root is always trusted, our own uid only with allowOwnUser, and any other uid never.
  EXPECT_TRUE(isTrustedServiceUid(0, 1000, false));
  EXPECT_TRUE(isTrustedServiceUid(0, 1000, true));
  EXPECT_FALSE(isTrustedServiceUid(1000, 1000, false));
  EXPECT_TRUE(isTrustedServiceUid(1000, 1000, true));
  EXPECT_FALSE(isTrustedServiceUid(1001, 1000, true));
  // An invalid descriptor yields no uid.
  EXPECT_EQ(socketPeerUid(-1), std::nullopt);
}

// Connections that fill a backlog of 0 until the next one would be refused.
std::vector<int> fillBacklog() {
  // The caller owns the returned descriptors and must close them.
  std::vector<int> fillers;
  const QByteArray native = windowsServicePipePath().toLocal8Bit();
  // The kernel may queue some connections even with a backlog of 0, so the loop keeps connecting,
  // up to 64 times, until one is refused.
  for (int i = 0; i < 64; ++i) {
    // Non-blocking, so once the queue is full connect fails at once with EAGAIN instead of
    // blocking.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(native.begin(), native.end(), address.sun_path);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      const int error = errno;
      ::close(fd);
      EXPECT_EQ(error, EAGAIN);
      return fillers;
    }
    fillers.push_back(fd);
  }
  ADD_FAILURE() << "backlog never filled";
  return fillers;
}

TEST_F(WindowsServiceChannelTest, BusyPipeIsRetriedUntilTheDeadline) {
  // The server listens but does not accept until serve is called below, so the fillers stay
  // queued.
  StubPipeServer server(pipePath(), /*backlog=*/0);
  std::vector<int> fillers = fillBacklog();
  // Every connect finds the queue full; the channel retries until its 300 ms limit and then
  // reports the pipe as busy.
  PlatformException e = failureOf(shortChannel(300).invokeMethod("status"));
  EXPECT_EQ(e.code(), "service_timeout");
  EXPECT_EQ(e.message(), "Ostrel service pipe stayed busy");

  // The same call succeeds once the service takes its queued connections.
  auto call = shortChannel(10000).invokeMethod("isRunning");
  // The 150 ms wait lets the new call start retrying while the queue is still full.
  std::this_thread::sleep_for(150ms);
  for (int fd : fillers) ::close(fd);
  // Closing the fillers and starting to accept lets one of the call's retries through within its
  // 10 s limit.
  server.serve(StubPipeServer::replying("{\"ok\":true,\"result\":true}\n"));
  EXPECT_EQ(awaitTask(std::move(call)), true);
  // Only the last recorded request is compared, because the queued filler connections may be
  // recorded before it.
  EXPECT_EQ(server.requests().last(), "{\"method\":\"isRunning\",\"params\":{}}\n");
}

TEST_F(WindowsServiceChannelTest, ResultsAreCheckedAgainstTheTypeAskedFor) {
  EXPECT_EQ(WindowsServiceChannel::resultAs<bool>(nullptr), std::nullopt);
  EXPECT_EQ(WindowsServiceChannel::resultAs<bool>(false), false);
  // INT64_MAX still fits qint64.
  EXPECT_EQ(WindowsServiceChannel::resultAs<qint64>(Json::parse("9223372036854775807")), INT64_MAX);
  EXPECT_EQ(WindowsServiceChannel::resultAs<QString>("x"), "x");
  EXPECT_THROW(WindowsServiceChannel::resultAs<bool>("true"), MethodResultTypeError);
  // 12.0 is a JSON float, so it is refused even though its value is whole.
  EXPECT_THROW(WindowsServiceChannel::resultAs<qint64>(Json::parse("12.0")), MethodResultTypeError);
  // This is one past INT64_MAX; it throws instead of wrapping.
  EXPECT_THROW(WindowsServiceChannel::resultAs<qint64>(Json::parse("9223372036854775808")), MethodResultTypeError);
  EXPECT_THROW(WindowsServiceChannel::resultAs<QString>(3), MethodResultTypeError);

  StubPipeServer server(pipePath());
  server.serve(StubPipeServer::replying("{\"ok\":true,\"result\":[1]}\n"));
  // An array result does not pass the map form's object check.
  EXPECT_THROW(awaitTask(WindowsServiceChannel().invokeMapMethod("networkState")), MethodResultTypeError);
}

}  // namespace
}  // namespace ostrel::ui
