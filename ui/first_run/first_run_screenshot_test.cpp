// Screenshots of the first run, one per state, for review: the consent (tall,
// low, without its picture, in Arabic), each intro page, the compact intro,
// and the two questions.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "ui/first_run/onboarding_pager.h"
#include "ui/foundation/flag_font.h"
#include "ui/first_run/pet_onboarding.h"
#include "ui/first_run/privacy_consent_screen.h"
#include "ui/first_run/testing/first_run_env.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/theme/country_tile.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using testing::findByKey;

// The first-run environment with the flag font and pet theme applied and the app language held at
// English; single tests switch to Arabic through `shown`.
class FirstRunScreenshotTest : public testing::FirstRunEnv {
 protected:
  void SetUp() override {
    FirstRunEnv::SetUp();
    registerFlagFont();  // as the start-up does
    applyPetTheme(&nav.navigator);
    // Emplaced last, so the language guard is built after the theme and lives until the fixture is
    // destroyed.
    shown.emplace(&nav.navigator, LocaleCode{"en", {}, {}});
  }
  // The default is the shared screenshot window size; tests pass a smaller one to get the low or
  // compact layouts.
  void shoot(const QString& name, QSize size = testing::kScreenshotWindowSize) {
    EXPECT_TRUE(testing::takeScreenshot(nav.navigator, name, size));
  }
  PetOnboarding* onboarding() {
    auto* screen = show(new PetOnboarding);
    nav.navigator.hide();
    return screen;
  }
  void next(PetOnboarding* screen) {
    findByKey<QPushButton>(screen, "first-run-next")->click();
    // Waits until the page turn is over, so the shot shows one settled page rather than a
    // transition.
    testing::runLoopUntil([&] { return !screen->pager()->turning(); });
  }
  // Skips the intro pages, picks the privacy priority and goes on to the country question.
  void toCountry(PetOnboarding* screen) {
    findByKey<QPushButton>(screen, "first-run-skip")->click();
    findByKey<QAbstractButton>(screen, "first-run-priority-PRIVACY")->click();
    findByKey<QPushButton>(screen, "first-run-priorities-next")->click();
  }
  void type(PetOnboarding* screen, const QString& text) {
    findByKey<QLineEdit>(screen, "first-run-country-search")->setText(text);
  }

  // An optional, so it can be emplaced in SetUp after the base set-up; set() switches the language
  // in the middle of a test.
  std::optional<testing::ScopedAppLanguage> shown;
};

TEST_F(FirstRunScreenshotTest, Consent) {
  (void)nav.navigator.push(new PrivacyConsentScreen([] {}));
  shoot("first-run-consent");
}

TEST_F(FirstRunScreenshotTest, ConsentLow) {
  (void)nav.navigator.push(new PrivacyConsentScreen([] {}));
  // 420 by 400 is lower than the default window, to shoot the consent's low layout.
  shoot("first-run-consent-low", {420, 400});
}

TEST_F(FirstRunScreenshotTest, ConsentWithoutPicture) {
  (void)nav.navigator.push(new PrivacyConsentScreen([] {}, "assets/pet/no_such_picture.png"));
  shoot("first-run-consent-no-picture");
}

TEST_F(FirstRunScreenshotTest, ConsentInArabic) {
  shown->set({"ar", {}, {}});
  (void)nav.navigator.push(new PrivacyConsentScreen([] {}));
  shoot("first-run-consent-ar");
}

TEST_F(FirstRunScreenshotTest, IntroPages) {
  auto* screen = onboarding();
  // Page 1 shows before any turn; pages 2 to 4 each follow one click on next.
  for (int page = 1; page <= 4; ++page) {
    if (page > 1) next(screen);
    // A fixed wait for the dots' move to finish before the shot.
    QTest::qWait(300);  // the dots have moved
    shoot(QStringLiteral("first-run-intro-%1").arg(page));
  }
}

TEST_F(FirstRunScreenshotTest, IntroCompact) {
  onboarding();
  // 560 high is below the 640 threshold of introPageLayout, so the page lays out compact.
  shoot("first-run-intro-compact", {420, 560});
}

TEST_F(FirstRunScreenshotTest, PrioritiesNone) {
  auto* screen = onboarding();
  findByKey<QPushButton>(screen, "first-run-skip")->click();
  shoot("first-run-priorities-none");
}

TEST_F(FirstRunScreenshotTest, PrioritiesTwo) {
  auto* screen = onboarding();
  findByKey<QPushButton>(screen, "first-run-skip")->click();
  findByKey<QAbstractButton>(screen, "first-run-priority-SOCIAL")->click();
  findByKey<QAbstractButton>(screen, "first-run-priority-SPEED")->click();
  QTest::qWait(200);  // the highlight has eased in
  shoot("first-run-priorities-two");
}

TEST_F(FirstRunScreenshotTest, Country) {
  auto* screen = onboarding();
  toCountry(screen);
  shoot("first-run-country");
}

TEST_F(FirstRunScreenshotTest, CountrySearched) {
  auto* screen = onboarding();
  toCountry(screen);
  type(screen, "us");
  shoot("first-run-country-us");
}

TEST_F(FirstRunScreenshotTest, CountryNoneFound) {
  auto* screen = onboarding();
  toCountry(screen);
  // "zz" matches no country, which shoots the empty search result.
  type(screen, "zz");
  shoot("first-run-country-none-found");
}

TEST_F(FirstRunScreenshotTest, CountryChosen) {
  auto* screen = onboarding();
  toCountry(screen);
  // The popular list is found by its object name first, so the TR tile clicked is the one inside
  // it.
  auto* popular = screen->findChild<QWidget*>("first-run-country-popular-list");
  findByKey<CountryTile>(popular, "country-tile-TR")->click();
  shoot("first-run-country-chosen");
}

TEST_F(FirstRunScreenshotTest, IntroQuestionsAndCountryInArabic) {
  // Arabic is set before the onboarding is built, so every shot below is taken in Arabic.
  shown->set({"ar", {}, {}});
  auto* screen = onboarding();
  QTest::qWait(300);
  shoot("first-run-intro-1-ar");
  findByKey<QPushButton>(screen, "first-run-skip")->click();
  findByKey<QAbstractButton>(screen, "first-run-priority-SOCIAL")->click();
  QTest::qWait(200);
  shoot("first-run-priorities-ar");
  findByKey<QPushButton>(screen, "first-run-priorities-next")->click();
  shoot("first-run-country-ar");
}

}  // namespace
}  // namespace ostrel::ui
