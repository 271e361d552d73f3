// The health loop's recovery and the user's server switch end to end: the
// controller connected through the real `OstrelService debug`, its health
// probe entered directly (as its 15 s timer would), the probe targets as
// loopback stubs scripted to fail or pass.
#include <gtest/gtest.h>

#include "tests/ui/controller_e2e_fixture.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::kLinkA;
using testing::kLinkB;
using testing::LoopbackReply;

const LoopbackReply kCheckFails{503, {}, {}};
const LoopbackReply kCheckPasses{204, {}, {}};

class HealthSwitchE2eTest : public testing::ControllerE2eTest {
 protected:
  // A controller connected on kLinkA, every probe target passing.
  VudEdeController& connectedOnA() {
    auto& c = controller();
    awaitTask(c.toggle());
    EXPECT_EQ(c.phase(), VudEdePhase::connected) << events_.join(",").toStdString() << service_->Log();
    EXPECT_EQ(awaitTask(VpnEngine::activeConfigJson()), buildCoreConfig(kLinkA));
    events_.clear();
    return c;
  }

  // Both connectivity checks answer `first` to their next request, then `then`.
  void scriptChecks(const LoopbackReply& first, const LoopbackReply& then) {
    for (auto* check : {&targets_.check1, &targets_.check2}) {
      check->always("GET", kCheapProbePath, first);
      check->on("GET", kCheapProbePath, then);
    }
  }

  // The properties of the recovery's verdict on a candidate, once it was logged.
  Json recoveredVerdict() {
    EXPECT_TRUE(testing::runLoopUntil(
        [&] {
          return std::any_of(analytics_.events.begin(), analytics_.events.end(),
                             [](const auto& e) { return e.first == "silent_block_recovered"; });
        },
        60s));
    return analytics_.last("silent_block_recovered");
  }
};

TEST_F(HealthSwitchE2eTest, TwoFailedProbesReloadTheNextCandidateThatCarriesTraffic) {
  auto& c = connectedOnA();
  if (HasFailure()) return;

  // The first failed probe alone changes nothing.
  scriptChecks(kCheckFails, kCheckFails);
  awaitTask(c._runProbe());
  EXPECT_EQ(awaitTask(VpnEngine::activeConfigJson()), buildCoreConfig(kLinkA));
  EXPECT_TRUE(events_.isEmpty()) << events_.join(",").toStdString();

  // The second fails too; the recovery's probe of the next candidate passes.
  scriptChecks(kCheckFails, kCheckPasses);
  awaitTask(c._runProbe());
  EXPECT_EQ(c.phase(), VudEdePhase::connected);
  EXPECT_EQ(awaitTask(VpnEngine::activeConfigJson()), buildCoreConfig(kLinkB)) << service_->Log();
  EXPECT_EQ(Account::configLink(), kLinkB);
  EXPECT_EQ(events_, QStringList{"ServerChangedEvent"});
  const Json verdict = recoveredVerdict();
  EXPECT_EQ(verdict.value("ok", false), true);
  EXPECT_EQ(verdict.value("to", std::string()), "127.0.0.2");
}

TEST_F(HealthSwitchE2eTest, ARecoveryWithoutAWorkingCandidateLeavesTheServiceOnTheActiveLink) {
  auto& c = connectedOnA();
  if (HasFailure()) return;

  scriptChecks(kCheckFails, kCheckFails);
  awaitTask(c._runProbe());
  awaitTask(c._runProbe());

  // The recovery reloaded kLinkB, found it broken, and put kLinkA back.
  const Json verdict = recoveredVerdict();
  EXPECT_EQ(verdict.value("ok", true), false);
  EXPECT_EQ(verdict.value("to", std::string()), "127.0.0.2");
  EXPECT_EQ(c.phase(), VudEdePhase::connected);
  EXPECT_EQ(awaitTask(VpnEngine::activeConfigJson()), buildCoreConfig(kLinkA)) << service_->Log();
  EXPECT_EQ(awaitTask(VpnEngine::windowsServiceStatus()), (WindowsServiceStatus{"running", true}));
  EXPECT_EQ(Account::configLink(), kLinkA);
  EXPECT_TRUE(events_.isEmpty()) << events_.join(",").toStdString();
}

TEST_F(HealthSwitchE2eTest, ASwitchWithWorkingProbesRunsTheOtherLink) {
  auto& c = connectedOnA();
  if (HasFailure()) return;

  EXPECT_EQ(awaitTask(c.switchServer()), ServerSwitchOutcome::switched);
  EXPECT_EQ(c.phase(), VudEdePhase::connected);
  EXPECT_FALSE(c.switching);
  EXPECT_EQ(awaitTask(VpnEngine::activeConfigJson()), buildCoreConfig(kLinkB)) << service_->Log();
  EXPECT_EQ(Account::configLink(), kLinkB);
  EXPECT_EQ(events_, QStringList{"ServerChangedEvent"});
}

}  // namespace
}  // namespace ostrel::ui
