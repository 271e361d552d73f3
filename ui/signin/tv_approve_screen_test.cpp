/*
 * Checks the approval screen end to end against the loopback backend. The fixture signs in, themes
 * a navigator, pushes a "home" page and records analytics; each test queues info and approve
 * replies, opens the wrapped screen, and waits until an answer is in and busy has cleared. It then
 * checks the title's accessible name, the buttons by key and the last tv_pair_approve event, and
 * for Arabic it lays out the title's rich text at many widths to see how the name and its question
 * mark break.
 */
#include "ui/signin/tv_approve_screen.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/reading_margins.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::findByKey;
using testing::LoopbackReply;
using testing::runLoopUntil;

// Every English test uses this catalogue, both for the screen and for the localization scope, so
// the expected texts are the English ones.
const AppLocalizations& english() { return lookupAppLocalizations(LocaleCode::fromName(u"en")); }
// The computer's check code in the first test is derived from this value, so changing it changes
// that expected code.
constexpr char kNonce[] = "abcdefghijklmnop";

// The approval screen on the loopback backend, signed in, with a recording
// analytics sink, in English at 420 × 720 over a "home" page.
class TvApproveScreenTest : public testing::SignInLoopbackTest {
 protected:
  void SetUp() override {
    SignInLoopbackTest::SetUp();
    testing::useBuildAssetFolder();
    Analytics::attachTestSink(&sink);
    signIn();
    applyPetTheme(&navigator);
    // The scope is parented to the navigator and lives with it. "home" is pushed first, so closing
    // the screen leaves a stack of just "home".
    new LocalizationScope(&navigator, english());
    navigator.resize(420, 720);
    auto* home = new QWidget;
    home->setObjectName("home");
    navigator.push(home);
    navigator.show();
  }
  void TearDown() override {
    // The sink is detached before the base teardown, so events sent after this test do not reach a
    // sink that is gone.
    Analytics::attachTestSink(nullptr);
    SignInLoopbackTest::TearDown();
  }

  // Returns the screen inside the wrapper and stores it in screen, which the helpers below read;
  // each call replaces the one before.
  TvApproveScreen* open(const QString& nonce = kNonce) {
    navigator.push(TvApproveScreen::wrapped(english(), nonce));
    screen = navigator.currentRoute()->content()->findChild<TvApproveScreen*>();
    return screen;
  }
  // Both parts are needed: after a retry the old result is still present, so only busy turning
  // false shows that the new answer has arrived.
  bool answered() { return screen->lastResult().has_value() && !screen->busy(); }
  // text reads the accessible name, which NameKeptWhole always sets to the ordinary sentence
  // whatever form is shown; plain reads the text the label displays.
  QString text(const char* key) { return findByKey<QLabel>(screen, key)->accessibleName(); }
  QString plain(const char* key) { return findByKey<QLabel>(screen, key)->text(); }

  testing::RecordingSink sink;
  testing::TestNavigator nav;
  Navigator& navigator = nav.navigator;
  TvApproveScreen* screen = nullptr;
};

TEST_F(TvApproveScreenTest, AComputerIsNamedAndShowsItsCheckCode) {
  primary.on("GET", "/api/auth/tv/info", LoopbackReply::json(200, R"({"form_factor":"desktop"})"));
  open();
  // The info request is still pending here, so the screen shows its first-load spinner.
  EXPECT_TRUE(testing::hasKey(screen, "tv-approve-spinner"));
  ASSERT_TRUE(runLoopUntil([&] { return answered(); }));
  // The name arrives wrapped in the U+202A and U+202C embedding marks of its sentence form.
  EXPECT_EQ(text("tv-approve-title"), QString::fromUtf16(u"Sign in on \u202ANew device\u202C?"));
  EXPECT_EQ(plain("tv-approve-check-code"), QString::fromUtf16(u"The computer screen should show code \u2066818 357\u2069."));
  EXPECT_EQ(findByKey<QPushButton>(screen, "tv-approve-confirm")->accessibleName(), "Sign in the computer");

  primary.on("POST", "/api/auth/tv/approve", LoopbackReply::json(200, R"({"status":"ok"})"));
  findByKey<QPushButton>(screen, "tv-approve-confirm")->click();
  ASSERT_TRUE(runLoopUntil([&] { return answered() && screen->lastResult()->status == TvPairStatus::approved; }));
  // form_factor appears because the info answer marked the device as a computer; the approve
  // answer does not need to repeat it.
  EXPECT_EQ(sink.last("tv_pair_approve"), (Json{{"result", "approved"}, {"form_factor", "desktop"}}));
  EXPECT_EQ(text("tv-approve-title"), QString::fromUtf16(u"\u202ANew device\u202C is signed in"));
  findByKey<QPushButton>(screen, "tv-approve-done")->click();
  // Tapping done closes the route, leaving only the home page.
  EXPECT_EQ(nav.stack(), QStringList{"home"});
}

TEST_F(TvApproveScreenTest, EachAnswerHasItsWords) {
  struct Case {
    const char* name;
    QByteArray info;
    int approveStatus;
    QByteArray approveBody;
    QString title;
    QString button;
    Json event;
  };
  // A 409 answer with the error "used" comes back as the used status. It gives the computer and
  // the TV different titles, and in both cases the close button keys as "tv-approve-close".
  const Case cases[] = {
      {"a TV", R"({"device_name":"Den"})", 200, R"({"status":"ok"})",
       QString::fromUtf16(u"\u202ADen\u202C is signed in"), "tv-approve-done",
       Json{{"result", "approved"}}},
      {"a computer whose code was used", R"({"form_factor":"desktop"})", 409, R"({"error":"used"})",
       "This code no longer works. Click “New code” on the computer and scan it again.", "tv-approve-close",
       Json{{"result", "used"}, {"form_factor", "desktop"}}},
      {"a TV whose code was used", R"({})", 409, R"({"error":"used"})",
       "This code has already been used. Show a new QR code on the TV.", "tv-approve-close", Json{{"result", "used"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    primary.on("GET", "/api/auth/tv/info", LoopbackReply::json(200, c.info));
    primary.on("POST", "/api/auth/tv/approve", LoopbackReply::json(c.approveStatus, c.approveBody));
    open();
    ASSERT_TRUE(runLoopUntil([&] { return answered(); }));
    findByKey<QPushButton>(screen, "tv-approve-confirm")->click();
    ASSERT_TRUE(runLoopUntil([&] { return answered() && screen->lastResult()->status != TvPairStatus::pending; }));
    EXPECT_EQ(text("tv-approve-title"), c.title);
    EXPECT_TRUE(testing::hasKey(screen, c.button));
    EXPECT_EQ(sink.last("tv_pair_approve"), c.event);
    // Removing the route before the next case means the next open finds no screen left over from
    // this one.
    navigator.removeRoute(navigator.currentRoute());
  }
}

TEST_F(TvApproveScreenTest, ATvWithoutANameIsAndroidTv) {
  primary.on("GET", "/api/auth/tv/info", LoopbackReply::json(200, R"({})"));
  open();
  ASSERT_TRUE(runLoopUntil([&] { return answered(); }));
  // An empty info answer gives no name and no form factor, so the title uses "Android TV" and the
  // TV wording, with no check code.
  EXPECT_EQ(text("tv-approve-title"), QString::fromUtf16(u"Sign in on \u202AAndroid TV\u202C?"));
  EXPECT_FALSE(testing::hasKey(screen, "tv-approve-check-code"));
  EXPECT_EQ(findByKey<QPushButton>(screen, "tv-approve-confirm")->accessibleName(), "Sign in the TV");
}

// In Arabic the question mark follows a Latin name: at no width does it wrap
// onto a line of its own, not even after a name that ends in a blank.
TEST_F(TvApproveScreenTest, TheQuestionMarkStaysWithTheNameInArabic) {
  const AppLocalizations& arabic = lookupAppLocalizations(LocaleCode::fromName(u"ar"));
  navigator.setLayoutDirection(Qt::RightToLeft);
  // The second name ends in a blank, which could leave the question mark on a line of its own
  // unless it is kept with the name.
  for (const char* name : {"Living room TV", "Living room TV "}) {
    SCOPED_TRACE(name);
    const QByteArray info = QByteArray::fromStdString(Json{{"device_name", name}}.dump());
    primary.on("GET", "/api/auth/tv/info", LoopbackReply::json(200, info));
    navigator.push(TvApproveScreen::wrapped(arabic, kNonce));
    screen = navigator.currentRoute()->content()->findChild<TvApproveScreen*>();
    ASSERT_TRUE(runLoopUntil([&] { return answered(); }));
    auto* title = findByKey<QLabel>(screen, "tv-approve-title");
    // The label's rich text laid out as the label lays it out, at widths
    // from a few letters to the whole page; the title at that width too, as
    // it keeps the name whole only where it fits.
    for (int width = 60; width <= 372; width += 4) {
      // Resizing the label makes NameKeptWhole choose the text for this width. The same HTML is
      // then laid out in a document with the label's font and no margin, and each line is stripped
      // of whitespace and embedding marks, so a line holding only "؟" fails.
      title->resize(width, title->height());
      QTextDocument document;
      document.setDefaultFont(title->font());
      document.setDocumentMargin(0);
      document.setHtml(title->text());
      document.setTextWidth(width);
      (void)document.size();
      const QTextBlock block = document.begin();
      for (int i = 0; i < block.layout()->lineCount(); ++i) {
        const QTextLine line = block.layout()->lineAt(i);
        QString shown = block.text().mid(line.textStart(), line.textLength());
        shown.remove(QRegularExpression(QStringLiteral("[\\s\\x{202A}\\x{202B}\\x{202C}]")));
        EXPECT_NE(shown, QString::fromUtf8("؟")) << "alone at width " << width;
      }
    }
    navigator.removeRoute(navigator.currentRoute());
  }
}

// At every width of the title a name that fits on one line stays on one
// ("Living room" above "TV؟" reads as two names), and no line is wider than
// the title, so a longer name wraps instead of being cut. Read out as written.
TEST_F(TvApproveScreenTest, TheNameStaysOnOneLineWhenItFits) {
  const AppLocalizations& arabic = lookupAppLocalizations(LocaleCode::fromName(u"ar"));
  navigator.setLayoutDirection(Qt::RightToLeft);
  const QString name = QStringLiteral("Living room TV");
  primary.on("GET", "/api/auth/tv/info", LoopbackReply::json(200, R"({"device_name":"Living room TV"})"));
  navigator.push(TvApproveScreen::wrapped(arabic, kNonce));
  screen = navigator.currentRoute()->content()->findChild<TvApproveScreen*>();
  ASSERT_TRUE(runLoopUntil([&] { return answered(); }));
  auto* title = findByKey<QLabel>(screen, "tv-approve-title");
  EXPECT_EQ(title->accessibleName(), arabic.tvApproveTitle(nameInSentence(name)));
  // The name with the mark after it, which no line breaks from it.
  const qreal nameWidth = QFontMetricsF(title->font()).horizontalAdvance(name + QString::fromUtf8("؟"));
  bool whole = false, broken = false;
  for (int width = 100; width <= 372; width += 8) {
    SCOPED_TRACE(width);
    title->resize(width, title->height());
    QTextDocument document;
    document.setDefaultFont(title->font());
    document.setDocumentMargin(0);
    QTextOption wrapping;  // a label's: a word wider than the line is cut, not broken
    wrapping.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(wrapping);
    document.setHtml(title->text());
    document.setTextWidth(width);
    (void)document.size();  // laid out
    const QTextBlock block = document.begin();
    ASSERT_GT(block.layout()->lineCount(), 0);
    bool nameOnOneLine = false;
    for (int i = 0; i < block.layout()->lineCount(); ++i) {
      const QTextLine line = block.layout()->lineAt(i);
      // The half-pixel tolerance absorbs fractional text widths, so only a line that really
      // overflows the title fails.
      EXPECT_LE(line.naturalTextWidth(), width + 0.5) << "nothing cut";
      QString shown = block.text().mid(line.textStart(), line.textLength());
      // Non-breaking spaces become plain ones, so the name is found on a line whichever form of it
      // the label shows.
      shown.replace(QChar(0x00A0), u' ');
      nameOnOneLine = nameOnOneLine || shown.contains(name);
    }
    // The 4-pixel margin keeps widths right at the edge from deciding the check on rounding alone.
    if (nameWidth < width - 4) EXPECT_TRUE(nameOnOneLine) << "fits, so whole";
    (nameOnOneLine ? whole : broken) = true;
  }
  // The widths from 100 to 372 must include both a width where the name stays whole and one where
  // it breaks; otherwise the loop proved only one case.
  EXPECT_TRUE(whole && broken) << "both kinds of width were tried";
}

TEST_F(TvApproveScreenTest, FailuresAndTheRetry) {
  // A 503 from both bases comes back as unavailable, which shows the network text with a retry
  // button.
  primary.on("GET", "/api/auth/tv/info", LoopbackReply::json(503, "{}"));
  fallback.on("GET", "/api/auth/tv/info", LoopbackReply::json(503, "{}"));
  open();
  ASSERT_TRUE(runLoopUntil([&] { return answered(); }));
  EXPECT_EQ(text("tv-approve-title"), "No internet connection. Check your network and try again.");
  auto gate = std::make_shared<testing::LoopbackGate>();
  LoopbackReply held = LoopbackReply::json(200, R"({"device_name":"<b>Den</b>"})");
  held.headGate = gate;
  primary.on("GET", "/api/auth/tv/info", held);
  // The gate holds the reply, so right after the tap the screen is busy and the retry button shows
  // its spinner instead of its label.
  findByKey<QPushButton>(screen, "tv-approve-retry")->click();
  EXPECT_TRUE(screen->busy());
  EXPECT_TRUE(testing::hasKey(screen, "tv-approve-retry-spinner"));
  gate->open();
  ASSERT_TRUE(runLoopUntil([&] { return answered(); }));
  // The tags in the name come through as written in the title's accessible name.
  EXPECT_EQ(text("tv-approve-title"), QString::fromUtf16(u"Sign in on \u202A<b>Den</b>\u202C?"));
  navigator.removeRoute(navigator.currentRoute());

  // Counts every request under /api/auth/tv/, so any info or approve call made in the two cases
  // below would raise it.
  const auto pairRequests = [this] {
    int count = 0;
    for (const auto& request : requests()) count += request.path().startsWith("/api/auth/tv/");
    return count;
  };
  const int sent = pairRequests();
  // An empty nonce gives the invalid-link text, and after logout the no-account text; pairRequests
  // staying equal to sent shows that neither case reached the backend.
  open(QString());
  ASSERT_TRUE(runLoopUntil([&] { return answered(); }));
  EXPECT_EQ(text("tv-approve-title"), "This link isn't valid. Scan the QR code on the TV again.");
  navigator.removeRoute(navigator.currentRoute());
  awaitTask(Account::logout());
  open();
  ASSERT_TRUE(runLoopUntil([&] { return answered(); }));
  EXPECT_EQ(text("tv-approve-title"), "Sign out and sign back in on this device, then scan the QR code again.");
  EXPECT_EQ(pairRequests(), sent);
}

}  // namespace
}  // namespace ostrel::ui
