/*
 * Checks that VudEdeHomeController, which takes ownership of a VudEdeController, reads that
 * controller's state through its own accessors and relays each controller notification as one
 * changed signal. It also checks that switching, exit-country selection and cancelling go through
 * to the controller.
 */
#include "ui/pet/pet_home_controller.h"

#include <gtest/gtest.h>

#include "ui/connection/testing/vud_ede_test_env.h"

namespace ostrel::ui {
namespace {

class VudEdeHomeControllerTest : public testing::VudEdeTestEnv {};

TEST_F(VudEdeHomeControllerTest, ReadsTheControllerAndRelaysItsChanges) {
  auto owned = std::make_unique<VudEdeController>(deps());
  // A plain reference is kept before ownership moves, so the test can still write the controller's
  // fields after the home controller holds it.
  VudEdeController& c = *owned;
  VudEdeHomeController home(std::move(owned));
  int changes = 0;
  QObject::connect(&home, &Observable::changed, [&] { ++changes; });

  c.directGeo = GeoLocation{"Riga", "Latvia", "LV", ""};
  c.tunnelGeo = GeoLocation{"", "Germany", "de", ""};
  c.switching = true;
  c.cancelledByUser = true;
  c.stats.downRate = 425000;
  // Several field writes followed by one _notify give exactly one changed signal, so the writes
  // themselves are not relayed one by one.
  c._notify();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(home.phase(), VudEdePhase::disconnected);
  // The short label is the city when one is set and the country otherwise, as the two locations
  // show.
  EXPECT_EQ(home.detectedLocation()->shortLabel(), "Riga");
  EXPECT_EQ(home.exitLocation()->shortLabel(), "Germany");
  EXPECT_TRUE(home.switching());
  EXPECT_TRUE(home.cancelledByUser());
  EXPECT_DOUBLE_EQ(home.downloadRate(), 425000);
  // Addresses are compared, so the home controller hands out the controller's own objects rather
  // than copies.
  EXPECT_EQ(&home.events(), &c.events());
  EXPECT_EQ(&home.permissionGrants(), &c.permissionGrants);
  EXPECT_EQ(home.exitLocations(), &c.exitLocations());
  EXPECT_EQ(home.session(), c.session());
  EXPECT_EQ(home.usingSavedRoute(), c.usingSavedRoute());
  EXPECT_EQ(home.locationPickerAvailable(), c.locationPickerAvailable());
  EXPECT_EQ(home.retryBrakeActive(), c.retryBrakeActive());
  EXPECT_EQ(home.exitFallbackServed(), c.exitFallbackServed());
}

TEST_F(VudEdeHomeControllerTest, SwitchesAndSelectsThroughTheController) {
  auto owned = std::make_unique<VudEdeController>(deps());
  VudEdeController& c = *owned;
  VudEdeHomeController home(std::move(owned));
  EXPECT_EQ(testing::awaitTask(home.switchServer()), ServerSwitchOutcome::ignored) << "not connected";
  // The padded lower-case code comes out trimmed and upper-cased.
  testing::awaitTask(home.selectExitCountry(" de "));
  EXPECT_EQ(c.exitCountry(), "DE");
  EXPECT_EQ(home.effectiveExitCountry(), c.effectiveExitCountry());
  // Cancelling with no attempt running ends at once and leaves it disconnected.
  testing::awaitTask(home.cancelConnect());
  EXPECT_EQ(home.phase(), VudEdePhase::disconnected);
}

}  // namespace
}  // namespace ostrel::ui
