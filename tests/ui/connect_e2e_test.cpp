// The connection controller end to end: one `toggle` against the real
// `OstrelService debug` on a temporary root, the backend and the probe
// targets as loopback stubs, the account on a preferences file of its own.
#include <gtest/gtest.h>

#include "tests/ui/controller_e2e_fixture.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::kLinkA;
using testing::kLinkB;
using testing::LoopbackReply;

using UiConnectE2eTest = testing::ControllerE2eTest;

TEST_F(UiConnectE2eTest, OneToggleProtectsAndASecondOneStops) {
  auto& c = controller();
  awaitTask(c.toggle());
  ASSERT_EQ(c.phase(), VudEdePhase::connected) << events_.join(",").toStdString() << service_->Log();
  EXPECT_EQ(awaitTask(VpnEngine::windowsServiceStatus()), (WindowsServiceStatus{"running", true}));
  EXPECT_EQ(awaitTask(VpnEngine::activeConfigJson()), buildCoreConfig(kLinkA));
  EXPECT_EQ(Account::configLink(), kLinkA);

  awaitTask(c.toggle());
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  EXPECT_EQ(awaitTask(VpnEngine::windowsServiceStatus()), (WindowsServiceStatus{"stopped", false}));
  EXPECT_TRUE(events_.isEmpty()) << events_.join(",").toStdString();
}

TEST_F(UiConnectE2eTest, WalkReloadsTheSecondCandidateWhenTheFirstCarriesNothing) {
  // Both connectivity checks fail their first request: the first candidate's
  // probe fails, the second's passes.
  for (auto* check : {&targets_.check1, &targets_.check2}) {
    check->always("GET", kCheapProbePath, LoopbackReply{503, {}, {}});
    check->on("GET", kCheapProbePath, LoopbackReply{204, {}, {}});
  }
  auto& c = controller();
  awaitTask(c.toggle());
  ASSERT_EQ(c.phase(), VudEdePhase::connected) << events_.join(",").toStdString() << service_->Log();
  EXPECT_EQ(awaitTask(VpnEngine::activeConfigJson()), buildCoreConfig(kLinkB));
  EXPECT_EQ(Account::configLink(), kLinkB);
  // Reports are sent without waiting: let them arrive.
  EXPECT_TRUE(testing::runLoopUntil([&] { return routeReports().size() == 2; }, 60s));
  EXPECT_EQ(routeReports(), (QStringList{"0:failed", "1:ok"}));
}

TEST_F(UiConnectE2eTest, WithoutTheServiceAToggleEndsInPermissionDenied) {
  ASSERT_EQ(service_->Stop(), 0) << service_->Log();
  service_.reset();
  auto& c = controller();
  awaitTask(c.toggle());
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  EXPECT_EQ(events_, QStringList{"VpnPermissionDeniedEvent"});
}

}  // namespace
}  // namespace ostrel::ui
