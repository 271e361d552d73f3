// The one contract between the UI and the service on their pipe: the UI keeps
// its own list of methods and time limits, the service its method table, and
// this test holds the UI's list to the table and to the real service.
#include <QString>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "service/protocol/methods.h"
#include "ui/desktop/windows_service_channel.h"
#include "ui/foundation/platform_exception.h"
#include "tests/ui/real_service_test.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;
using testing::awaitTask;

int64_t LongestDispatchLimitMs() {
  milliseconds longest{0};
  for (const auto& m : protocol::kMethods) {
    if (m.limit) longest = std::max<milliseconds>(longest, *m.limit);
  }
  return longest.count();
}

class UiMethodListE2eTest : public testing::RealServiceTest {};

TEST_F(UiMethodListE2eTest, TheUiListIsTheServiceTable) {
  const QStringList& ui = WindowsServiceChannel::allowedMethods();
  for (const auto& m : protocol::kMethods) {
    EXPECT_TRUE(ui.contains(QString::fromUtf8(m.name.data(), static_cast<qsizetype>(m.name.size())))) << m.name;
  }
  for (const QString& method : ui) {
    SCOPED_TRACE(method.toStdString());
    const protocol::Method* served = protocol::FindMethod(method.toStdString());
    if (served == nullptr) {
      ADD_FAILURE() << "the service has no such method";
      continue;
    }
    const int uiLimitMs = windowsServiceTimeLimitMs(method);
    if (served->limit) {
      EXPECT_EQ(uiLimitMs, milliseconds(*served->limit).count());
    } else {
      // A routed method bounds its own steps: the UI must outwait every
      // limit the service sets.
      EXPECT_GT(uiLimitMs, LongestDispatchLimitMs());
    }
  }
}

TEST_F(UiMethodListE2eTest, TheServiceAnswersEveryMethodOfTheUi) {
  const WindowsServiceChannel channel;
  for (const QString& method : WindowsServiceChannel::allowedMethods()) {
    SCOPED_TRACE(method.toStdString());
    // Without arguments: each method answers, or refuses what it was sent,
    // but none may be unknown to the service.
    try {
      awaitTask(channel.invokeMethod(method));
    } catch (const PlatformException& e) {
      EXPECT_NE(e.code(), QStringLiteral("unknown_method")) << e.what();
      // A refusal is the service's own answer, not a broken exchange.
      EXPECT_NE(e.code(), QLatin1String(kServiceIoError)) << e.what();
      EXPECT_NE(e.code(), QLatin1String(kServiceProtocolError)) << e.what();
    }
  }
}

}  // namespace
}  // namespace ostrel::ui
