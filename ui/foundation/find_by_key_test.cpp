/*
 * Builds a small widget tree under a named root and checks findByKey and hasKey on it. It covers
 * the case where exactly one widget matches and the cases where gtest's non-fatal failures must
 * report none or several.
 */
#include "ui/foundation/testing/find_by_key.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class FindByKeyTest : public testing::QtAppTest {
 protected:
  // The button and the title sit one level down under an unnamed widget, so they are found only by
  // searching below the root's direct children. The two "auth-row" labels share a key on purpose.
  FindByKeyTest() {
    auto* inner = new QWidget(&root);
    auto* button = new QPushButton(inner);
    button->setObjectName("auth-email");
    auto* label = new QLabel(inner);
    label->setObjectName("auth-title");
    for (int i = 0; i < 2; ++i) (new QLabel(&root))->setObjectName("auth-row");
    root.setObjectName("auth");
  }
  QWidget root;
};

TEST_F(FindByKeyTest, FindsTheOneWidgetOfItsTypeAndKeyAnywhereBelow) {
  QPushButton* button = testing::findByKey<QPushButton>(&root, "auth-email");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->objectName(), "auth-email");
  EXPECT_EQ(testing::findByKey<QWidget>(&root, "auth"), &root) << "the root itself counts";
  EXPECT_TRUE(testing::hasKey(&root, "auth-title"));
  EXPECT_FALSE(testing::hasKey(&root, "auth-code"));
}

TEST_F(FindByKeyTest, FailsTheTestForNoneOrMoreThanOne) {
  QPushButton* none = nullptr;
  // On no match, findByKey records a failure but still returns nullptr rather than ending the
  // test.
  EXPECT_NONFATAL_FAILURE(none = testing::findByKey<QPushButton>(&root, "auth-code"), "no QPushButton");
  EXPECT_EQ(none, nullptr);
  // A widget of another type does not count.
  EXPECT_NONFATAL_FAILURE(testing::findByKey<QPushButton>(&root, "auth-title"), "no QPushButton");
  EXPECT_NONFATAL_FAILURE(testing::findByKey<QLabel>(&root, "auth-row"), "more than one QLabel");
}

}  // namespace
}  // namespace ostrel::ui
