// The update banner in the home panel: exactly 10 px between the figures and
// the card while an offer shows, and no gap without one.
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/pet/testing/home_test_deps.h"
#include "ui/shell/update_banner.h"
#include "ui/shell/windows_updater.h"

namespace ostrel::ui::testing {
namespace {

class UpdateBannerInHomeTest : public QtAppTest {
 protected:
  TestNavigator nav;
  FakeFrames frames;
  StreakModel streak{nav.time};
  WindowsUpdater updater;
  QStringList log;
  FakeHomeController* controller = nullptr;
  QPointer<PetHomePage> page;

  void TearDown() override { delete page; }

  int top(const char* name) {
    QWidget* w = page->findChild<QWidget*>(name);
    return w->mapTo(page, QPoint(0, 0)).y();
  }
  int bottom(const char* name) {
    QWidget* w = page->findChild<QWidget*>(name);
    return w->mapTo(page, QPoint(0, 0)).y() + w->height();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }
};

TEST_F(UpdateBannerInHomeTest, TenPixelsAboveTheCardOnlyWhileAnOfferShows) {
  testing::showEnglishHome(nav);
  PetHomeDeps deps = testing::fakeHomeDeps(nav, frames, streak, controller, &log);
  deps.preload = [](const QString&) {};
  deps.neighbours.updateBanner = [this] { return new UpdateBanner(updater); };
  page = new PetHomePage(std::move(deps));
  (void)nav.navigator.push(page);
  settle();
  const int figures = bottom("pet-stat-rate");
  // The server line follows 14 px below whatever precedes it.
  EXPECT_EQ(top("pet-server-line") - 14 - figures, 0) << "no offer: no gap";

  WindowsUpdate offer;
  offer.manifest.version = "1.5.0";
  offer.manifest.build = 150;
  updater.available.setValue(offer);
  settle();
  // The page may scroll to keep the panel in view: gaps are measured afresh.
  EXPECT_EQ(top("card") - bottom("pet-stat-rate"), 10);
  EXPECT_EQ(top("pet-server-line") - 14, bottom("card"));

  updater.available.setValue(std::nullopt);
  settle();
  EXPECT_EQ(top("pet-server-line") - 14 - bottom("pet-stat-rate"), 0);
}

}  // namespace
}  // namespace ostrel::ui::testing
