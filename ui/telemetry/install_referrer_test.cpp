/*
 * Tests the one-time referrer capture with a replaced _capture. Repeated calls run it once and
 * share its detail, and a throwing capture answers none.
 */
#include "ui/telemetry/install_referrer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class InstallReferrerTest : public testing::QtAppTest {
 protected:
  // Clears the shared capture and restores the default _capture. Both are static, so they would
  // otherwise carry into the next test.
  void TearDown() override {
    InstallReferrerCapture::_reset();
    InstallReferrerCapture::_capture = []() -> QCoro::Task<std::optional<InstallReferrerOutcome>> {
      co_return std::nullopt;
    };
  }
};

TEST_F(InstallReferrerTest, CaptureOnceStartsOneCaptureForEveryCaller) {
  int captures = 0;
  InstallReferrerCapture::_capture = [&]() -> QCoro::Task<std::optional<InstallReferrerOutcome>> {
    ++captures;
    co_return InstallReferrerOutcome{InstallReferrerOutcome::Detail{"store"}};
  };
  const auto first = testing::awaitTask(InstallReferrerCapture::captureOnce());
  const auto second = testing::awaitTask(InstallReferrerCapture::captureOnce());
  // The second call reuses the stored result, so the counter stays at one.
  EXPECT_EQ(captures, 1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->analyticsProperties().dump(), R"({"found":true,"src":"store"})");
}

TEST_F(InstallReferrerTest, AFailingCaptureAnswersNone) {
  InstallReferrerCapture::_capture = []() -> QCoro::Task<std::optional<InstallReferrerOutcome>> {
    throw std::runtime_error("no referrer service");
    co_return std::nullopt;
  };
  EXPECT_EQ(testing::awaitTask(InstallReferrerCapture::captureOnce()), std::nullopt);
  // An outcome without a detail reports found as false and has no src.
  EXPECT_EQ(InstallReferrerOutcome{}.analyticsProperties().dump(), R"({"found":false})");
}

}  // namespace
}  // namespace ostrel::ui
