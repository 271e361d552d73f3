// The UI's engine adapter and settings calls, through its pipe channel, to
// the real `OstrelService debug` running on the same temporary root.
#include <memory>

#include <gtest/gtest.h>

#include "tests/ui/real_service_test.h"
#include "ui/engine/vpn_engine.h"
#include "ui/engine/windows_service.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;

class UiServiceClientE2eTest : public testing::RealServiceTest {};

TEST_F(UiServiceClientE2eTest, StatusAndSettingsOfAStoppedService) {
  EXPECT_EQ(awaitTask(VpnEngine::windowsServiceStatus()), (WindowsServiceStatus{"stopped", false}));
  EXPECT_EQ(awaitTask(WindowsService::getSettings()), (WindowsServiceSettings{true, true}));

  // Each call names only its own flag: the other one stays as the service has it.
  EXPECT_EQ(awaitTask(WindowsService::setSettings(std::nullopt, false)), (WindowsServiceSettings{true, false}));
  EXPECT_EQ(awaitTask(WindowsService::setSettings(false, std::nullopt)), (WindowsServiceSettings{false, false}));
  EXPECT_EQ(awaitTask(WindowsService::setSettings(true)), (WindowsServiceSettings{true, false}));
  EXPECT_EQ(awaitTask(WindowsService::getSettings()), (WindowsServiceSettings{true, false}));
}

TEST_F(UiServiceClientE2eTest, StartAndStopTheTunnel) {
  const QString config = QString::fromStdString(e2e::TypicalConfig(e2e::FreeLoopbackPort()));
  EXPECT_FALSE(awaitTask(VpnEngine::isRunning()));

  const auto started = awaitTask(VpnEngine::startAcknowledged(config, std::nullopt, {}));
  ASSERT_TRUE(started.has_value()) << service_->Log();
  EXPECT_EQ(*started, (VpnConfigMutationResult{1, config}));
  EXPECT_TRUE(awaitTask(VpnEngine::isRunning()));
  EXPECT_EQ(awaitTask(VpnEngine::windowsServiceStatus()), (WindowsServiceStatus{"running", true}));
  EXPECT_EQ(awaitTask(VpnEngine::activeConfigJson()), config);

  awaitTask(VpnEngine::stop());
  EXPECT_FALSE(awaitTask(VpnEngine::isRunning()));
  EXPECT_EQ(awaitTask(VpnEngine::windowsServiceStatus()), (WindowsServiceStatus{"stopped", false}));
}

}  // namespace
}  // namespace ostrel::ui
