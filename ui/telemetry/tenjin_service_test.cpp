/*
 * Checks that attribution does not start on this platform, whether or not the stored
 * consentDecided preference is set. Each round installs a fake preference backend, and TearDown
 * removes it.
 */
#include "ui/telemetry/tenjin_service.h"

#include <gtest/gtest.h>

#include "platform/prefs/fake_backend.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class TenjinServiceTest : public testing::QtAppTest {
 protected:
  void TearDown() override { Preferences::useBackend(nullptr); }
};

TEST_F(TenjinServiceTest, NeverStartsOnThisPlatformWhateverTheConsent) {
  for (bool decided : {false, true}) {
    Preferences::useBackend(std::make_shared<platform::prefs::FakeBackend>(
        platform::prefs::Values{{"consentDecided", decided}}));
    testing::awaitTask(TenjinService::initAtLaunch());
    EXPECT_FALSE(TenjinService::started()) << decided;
  }
}

}  // namespace
}  // namespace ostrel::ui
