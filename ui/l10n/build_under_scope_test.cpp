#include "ui/l10n/build_under_scope.h"

#include <QEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <algorithm>
#include <utility>
#include <vector>

#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"

namespace ostrel::ui {
namespace {

const AppLocalizations& catalogue(const char* name) {
  return lookupAppLocalizations(LocaleCode::fromName(QString::fromLatin1(name)));
}

// A screen that notes, for each event, whether it had been built by then.
class NotingScreen : public QWidget {
 public:
  std::vector<std::pair<QEvent::Type, bool>> seen;
  std::vector<QString> builds;

 protected:
  bool event(QEvent* event) override {
    seen.emplace_back(event->type(), !builds.empty());
    return QWidget::event(event);
  }
};

class BuildUnderScopeTest : public testing::QtAppTest {};

TEST_F(BuildUnderScopeTest, WaitsForAScopeThenBuildsOnceBeforeTheScreenSeesTheEvent) {
  QWidget unscoped;
  QWidget top;
  new LocalizationScope(&top, catalogue("de"));
  auto* screen = new NotingScreen;
  buildOnceUnderScope(screen, [screen](LocalizationScope& scope) {
    screen->builds.push_back(scope.catalogue().localeName());
  });

  // Placed and polished where no scope lies above: nothing yet.
  screen->setParent(&unscoped);
  screen->ensurePolished();
  EXPECT_TRUE(screen->builds.empty());

  // Placed under the texts: built once, before the screen sees the change.
  screen->seen.clear();
  screen->setParent(&top);
  ASSERT_EQ(screen->builds, std::vector<QString>{QStringLiteral("de")});
  const auto change = std::ranges::find(screen->seen, QEvent::ParentChange, &std::pair<QEvent::Type, bool>::first);
  ASSERT_NE(change, screen->seen.end());
  EXPECT_TRUE(change->second);

  // Shown, placed again, shown again: never a second build.
  top.show();
  screen->setParent(&unscoped);
  screen->setParent(&top);
  screen->show();
  EXPECT_EQ(screen->builds.size(), 1u);
}

TEST_F(BuildUnderScopeTest, BuildsAtTheLatestWhenShown) {
  QWidget top;
  new LocalizationScope(&top, catalogue("fa"));
  // Made in place: no later placing, so the showing builds it.
  auto* screen = new NotingScreen;
  screen->setParent(&top);
  int builds = 0;
  buildOnceUnderScope(screen, [&](LocalizationScope& scope) {
    ++builds;
    EXPECT_EQ(scope.catalogue().localeName(), u"fa");
  });
  EXPECT_EQ(builds, 0);
  top.show();
  EXPECT_EQ(builds, 1);
  screen->hide();
  screen->show();
  EXPECT_EQ(builds, 1);
}

}  // namespace
}  // namespace ostrel::ui
