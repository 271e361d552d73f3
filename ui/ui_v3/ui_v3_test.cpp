/*
 * Tests the skin switch and its wrapper. With the override stored through a fake preferences
 * backend, the switch still answers false, and a wrapped label is reparented to fill the wrapper
 * with its text unchanged. TearDown resets the settings and the backend so no stored value reaches
 * the next test.
 */
#include "ui/ui_v3/ui_v3.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "platform/prefs/fake_backend.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/settings/settings.h"

namespace ostrel::ui {
namespace {

class UiV3Test : public testing::QtAppTest {
 protected:
  void TearDown() override {
    Settings::_resetForTests();
    Preferences::useBackend(nullptr);
  }
};

TEST_F(UiV3Test, StaysOffEvenWithTheStoredOverride) {
  Preferences::useBackend(
      std::make_shared<platform::prefs::FakeBackend>(platform::prefs::Values{{"uiV3Override", true}}));
  testing::awaitTask(Settings::init());
  ASSERT_TRUE(Settings::uiV3Override.value());
  EXPECT_FALSE(UiV3::enabled());
}

TEST_F(UiV3Test, ThemedWrapperShowsItsContentUnchanged) {
  auto* label = new QLabel("page");
  UiV3Themed themed(label);
  themed.resize(200, 100);
  themed.show();
  EXPECT_EQ(themed.content(), label);
  EXPECT_EQ(label->parentWidget(), &themed);
  // Zero margins and spacing let the label cover the whole 200 by 100 wrapper.
  EXPECT_EQ(label->geometry(), themed.rect());
  EXPECT_EQ(label->text(), "page");
}

}  // namespace
}  // namespace ostrel::ui
