/*
 * Checks that the hosted service stays off on this platform. Two init calls complete without
 * starting it, no analytics instance or push token exists, and a token-refresh subscription is
 * refused without calling its callback.
 */
#include "ui/telemetry/firebase_service.h"

#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class FirebaseServiceTest : public testing::QtAppTest {};

TEST_F(FirebaseServiceTest, StaysSwitchedOffOnThisPlatform) {
  EXPECT_FALSE(hostedServicesEnabled());
  testing::awaitTask(FirebaseService::init());
  testing::awaitTask(FirebaseService::init());
  EXPECT_FALSE(FirebaseService::started());
  EXPECT_EQ(FirebaseService::analytics(), nullptr);
  EXPECT_EQ(testing::awaitTask(FirebaseService::fcmToken()), std::nullopt);
  EXPECT_EQ(FirebaseService::listenTokenRefresh([](const QString&) { ADD_FAILURE(); }), std::nullopt);
}

}  // namespace
}  // namespace ostrel::ui
