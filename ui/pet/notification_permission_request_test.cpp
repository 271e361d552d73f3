/*
 * Tests NotificationPermissionRequest by replacing its requestImpl and statusImpl with coroutines,
 * with all static state reset around each test. One test holds the request open on a PendingResult
 * gate to show that concurrent callers share one plug-in call and that a later caller starts
 * another. Another walks a table of failure combinations through the statusImpl fallback to
 * "denied". A third shows a non-platform exception reaching the caller, and the last drives the
 * production functions through an installed plug-in channel.
 */
#include "ui/pet/notification_permission_request.h"

#include <gtest/gtest.h>

#include "platform/engine/plugin_channel.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using Request = NotificationPermissionRequest;

class NotificationPermissionRequestTest : public testing::QtAppTest {
 protected:
  // Static state outlives each test, so it is reset at both ends: a test that fails midway must
  // not leave a gate-bound requestImpl or an in-flight entry for the next test.
  NotificationPermissionRequestTest() { Request::resetForTests(); }
  ~NotificationPermissionRequestTest() override { Request::resetForTests(); }

  // A requestImpl that waits for `gate` and answers its status.
  void requestThroughGate() {
    Request::requestImpl = [this]() -> QCoro::Task<QString> {
      ++requests;
      // A copy held in the coroutine frame keeps this wait on this gate even after the test
      // assigns a new one.
      PendingResult<QString> held = gate;
      auto wait = held.result();
      co_return co_await wait;
    };
  }

  int requests = 0;
  PendingResult<QString> gate;
};

// Runs request() into `out` while the test goes on.
QCoro::Task<void> requestInto(std::optional<QString>& out) {
  auto ask = Request::request();
  out = co_await ask;
}

TEST_F(NotificationPermissionRequestTest, CallsWhileARequestRunsShareItAndTheNextCallAsksAgain) {
  requestThroughGate();
  std::optional<QString> first, second;
  // The task runs at once up to the gate, so the flag and the in-flight entry can be checked
  // before anything completes.
  auto a = requestInto(first);
  EXPECT_TRUE(Request::requestedThisRun);
  EXPECT_TRUE(Request::inFlight());
  auto b = requestInto(second);
  // Two callers share one plug-in call, and neither has an answer while the gate is still pending.
  EXPECT_EQ(requests, 1);
  EXPECT_FALSE(first || second);

  gate.complete(QStringLiteral("granted"));
  EXPECT_EQ(first, "granted");
  EXPECT_EQ(second, "granted");
  EXPECT_FALSE(Request::inFlight()) << "forgotten once completed";

  // The second request needs a fresh gate, since the old one has already completed.
  gate = PendingResult<QString>();
  std::optional<QString> third;
  auto c = requestInto(third);
  EXPECT_EQ(requests, 2) << "a new request after completion";
  gate.complete(QStringLiteral("denied"));
  EXPECT_EQ(third, "denied");
}

TEST_F(NotificationPermissionRequestTest, PlatformFailuresEndInAStatus) {
  struct Case {
    const char* name;
    bool requestFails;
    bool statusFails;
    QString answer;
  };
  const Case cases[] = {
      {"request answers", false, false, "granted"},
      {"request fails, status answers", true, false, "provisional"},
      {"both fail", true, true, "denied"},
  };
  for (const Case& c : cases) {
    // Each case starts from a clean state, so one case's functions or flag cannot carry into the
    // next.
    Request::resetForTests();
    int statusReads = 0;
    Request::requestImpl = [&c]() -> QCoro::Task<QString> {
      if (c.requestFails) throw PlatformException("permission_error", "no way to ask");
      co_return QStringLiteral("granted");
    };
    Request::statusImpl = [&]() -> QCoro::Task<QString> {
      ++statusReads;
      if (c.statusFails) throw PlatformException("permission_error");
      co_return QStringLiteral("provisional");
    };
    EXPECT_EQ(testing::awaitTask(Request::request()), c.answer) << c.name;
    // statusImpl is read only when requestImpl threw: once in each of the two failing cases and
    // never in the first.
    EXPECT_EQ(statusReads, c.requestFails ? 1 : 0) << c.name;
    EXPECT_TRUE(Request::requestedThisRun) << c.name;
    EXPECT_FALSE(Request::inFlight()) << c.name;
  }
}

TEST_F(NotificationPermissionRequestTest, OtherFailuresReachTheCaller) {
  int statusReads = 0;
  Request::requestImpl = []() -> QCoro::Task<QString> {
    throw MissingPluginException("no permissions plug-in");
    // The unreachable co_return makes the lambda a coroutine, so the throw happens inside the task
    // rather than at the call of requestImpl.
    co_return QString();
  };
  Request::statusImpl = [&]() -> QCoro::Task<QString> {
    ++statusReads;
    co_return QStringLiteral("granted");
  };
  EXPECT_THROW(testing::awaitTask(Request::request()), MissingPluginException);
  // A MissingPluginException skips the status fallback entirely.
  EXPECT_EQ(statusReads, 0);
  EXPECT_TRUE(Request::requestedThisRun);
  EXPECT_FALSE(Request::inFlight()) << "a failed request is forgotten too";
}

TEST_F(NotificationPermissionRequestTest, TheProductionFunctionsAskThePermissionsPlugin) {
  platform::engine::PluginChannel channel;
  QStringList calls;
  channel.SetMethod("requestNotificationPermission", [&](const QVariant&) {
    calls << "request";
    return platform::engine::PluginResult::Error("not_allowed", "the system said no");
  });
  channel.SetMethod("notificationStatus", [&](const QVariant&) {
    calls << "status";
    return platform::engine::PluginResult::Value(QStringLiteral("granted"));
  });
  installPluginChannel("permissions", &channel);
  EXPECT_EQ(testing::awaitTask(Request::request()), "granted");
  // A plug-in error on the request falls back on the status method, which answers "granted".
  EXPECT_EQ(calls, (QStringList{"request", "status"}));

  // A status that is not a text counts as a platform failure.
  channel.SetMethod("notificationStatus", [](const QVariant&) { return platform::engine::PluginResult::Value(7); });
  EXPECT_EQ(testing::awaitTask(Request::request()), "denied");

  // With no channel installed, the call ends in a MissingPluginException, which the fallback does
  // not catch.
  installPluginChannel("permissions", nullptr);
  EXPECT_THROW(testing::awaitTask(Request::request()), MissingPluginException) << "no plug-in registered";
}

}  // namespace
}  // namespace ostrel::ui
