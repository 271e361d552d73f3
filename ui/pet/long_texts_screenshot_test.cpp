// Screenshots of the home screen with long texts in a short window, for
// review: the reconnecting status, the exit still being detected and a banner
// of long backend texts, in four languages (one right to left) at the
// smallest size the window allows and at the runner's; and the message dialog
// of a long word and a 200 KB button label.
#include <gtest/gtest.h>

#include <optional>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/messages/testing/message_test_env.h"
#include "ui/pet/pet_connect_button.h"
#include "ui/pet/pet_home_page.h"
#include "ui/pet/streak_model.h"
#include "ui/pet/testing/home_test_deps.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using P = VudEdePhase;
using testing::FakeHomeController;

// The tests reach the fake controller through its pointer only after SetUp has passed it to
// fakeHomeDeps.
class LongTextsScreenshotTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    applyPetTheme(&nav.navigator);
    language.emplace(&nav.navigator, LocaleCode::fromName(u"en"));
    PetHomeDeps deps = testing::fakeHomeDeps(nav, frames, streak, controller, &log);
    // A fixed streak of three days keeps the pictures the same from run to run.
    deps.streakDays = [] { return qint64(3); };
    // Messages and link opening go through the test environment's center and opener.
    deps.events.messages = env.center.get();
    deps.events.openUrl = env.opener();
    page = new PetHomePage(std::move(deps));
    nav.navigator.push(page);
  }
  void TearDown() override {
    // The page is deleted before the language scope ends.
    delete page;
    language.reset();
  }

  testing::MessageTestEnv env;
  testing::TestNavigator nav;
  std::optional<testing::ScopedAppLanguage> language;
  testing::FakeFrames frames;
  // Declared after nav, so nav.time exists when the streak model is built from it.
  StreakModel streak{nav.time};
  QStringList log;
  FakeHomeController* controller = nullptr;
  QPointer<PetHomePage> page;
};

TEST_F(LongTextsScreenshotTest, HomeInFourLanguages) {
  // One very long German compound word in the title, with a long body and a long button label, to
  // see how the banner wraps them.
  const AppMessage banner = AppMessage::fromJson(
      Json{{"id", "b3"},
           {"title", "Neu: Datenschutzgrundverordnungsbeauftragtenamt"},
           {"body", "Half price on the yearly plan for everyone who connects before the end of the week"},
           {"cta_label", "Get the yearly plan at half price today!"},
           {"icon", "fire"},
           {"gradient", {"#FF7A59", "#FFB547"}}});
  const std::pair<const char*, std::function<void(FakeHomeController&)>> states[] = {
      {"long_braked", [](auto& c) { c.phaseNow = P::connected, c.braked = true, c.rate = 125000; }},
      {"long_detecting_exit", [](auto& c) { c.phaseNow = P::connected, c.pickerAvailable = true; }},
      {"long_banner",
       [&banner](auto& c) {
         c.detected = GeoLocation{"Riga", "Latvia", "LV", QString()};
         c.messageList = {banner};
       }},
  };
  // Four languages, two sizes and three states give 24 screenshots.
  for (const char* code : {"en", "de", "ru", "ar"}) {
    language->set(LocaleCode::fromName(QString::fromLatin1(code)));
    for (const QSize size : {QSize(380, 600), testing::kScreenshotWindowSize}) {
      nav.navigator.setFixedSize(size);
      for (const auto& [name, arrange] : states) {
        // messageList is cleared on top of reset(), so a banner from one state does not carry into
        // the next.
        controller->reset();
        controller->messageList.clear();
        arrange(*controller);
        controller->notify();
        // Shown while it settles, as a user sees it.
        nav.navigator.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav.navigator));
        QTest::qWait(PetConnectButton::kLookMs + 50);
        // For example "long_banner_de_380x600".
        const QString file = QStringLiteral("%1_%2_%3x%4").arg(name, code).arg(size.width()).arg(size.height());
        EXPECT_TRUE(testing::takeScreenshot(nav.navigator, file, size));
      }
    }
  }
}

TEST_F(LongTextsScreenshotTest, DialogOfALongWordAndAHugeLabel) {
  // The word is repeated three times so it cannot fit on one line.
  const QString word = QStringLiteral("Datenschutzgrundverordnungsbeauftragtenamt").repeated(3);
  // "Take the offer " is 15 characters; 200000 / 15 is 13333 copies, a label of 199995 characters.
  controller->stream.add(OfferPopupEvent(AppMessage::fromJson(
      Json{{"id", "m5"},
           {"type", "modal"},
           {"title", word.toStdString()},
           {"body", "Invite a friend and both of you get a free month."},
           {"cta_label", QStringLiteral("Take the offer ").repeated(200'000 / 15).toStdString()},
           {"icon", "badge"}})));
  // One pass of the event loop delivers the event to the page before the picture.
  QCoreApplication::processEvents();
  EXPECT_TRUE(testing::takeScreenshot(nav.navigator, "long_message_dialog"));
}

}  // namespace
}  // namespace ostrel::ui
