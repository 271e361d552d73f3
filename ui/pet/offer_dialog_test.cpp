/*
 * Drives the offer dialog through its test navigator and checks how it behaves and looks. It
 * covers how each kind of offer closes and what result it reports, its layout and colours, and its
 * plain-text handling. It also checks how limits cut huge texts, how the picture loads with a ring
 * and falls back to the icon, and which addresses may be fetched. The fixture pushes a white page
 * onto a 420×720 navigator. `open` starts the modal coroutine without awaiting it, so `result` is
 * only filled once the dialog closes. `part` searches only the top route, so it finds the dialog's
 * widgets while the dialog is open.
 */
#include "ui/pet/offer_dialog.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QKeySequence>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include "ui/api/testing/loopback_backend.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/messages/testing/message_test_env.h"
#include "ui/pet/promo_banner.h"
#include "ui/theme/bootstrap_frame.h"

namespace ostrel::ui {
namespace {

using testing::messageOf;

// Records every address it is asked for before fetching it.
class RecordingNetwork : public QNetworkAccessManager {
 public:
  // Every URL passed to `createRequest`, in order, including those that would fail later.
  QList<QUrl> asked;

 protected:
  // Records the request's address before the base class handles it, so a test can prove that no
  // request was made at all.
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
    asked << request.url();
    return QNetworkAccessManager::createRequest(op, request, data);
  }
};

// Runs the modal and writes its result into `*out` when it finishes. Callers discard the task,
// which runs up to its first suspension at once, so `*out` stays empty while the dialog is open.
QCoro::Task<void> showInto(QWidget* context, AppMessage message, TimeSource* time, QNetworkAccessManager* network,
                           std::optional<OfferResult>* out) {
  auto ask = showOfferModal(context, std::move(message), *time, network);
  *out = co_await ask;
}

// Compares only the red, green and blue channels, each within `tolerance`; alpha is ignored.
bool near(QColor a, QColor b, int tolerance = 6) {
  return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
         qAbs(a.blue() - b.blue()) <= tolerance;
}

// Encodes a 40×20 image of one solid colour as PNG bytes, served by the loopback backend as a
// picture.
QByteArray png(QColor color) {
  QImage image(40, 20, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "png");
  return bytes;
}

// The navigator is shown and holds the white "home" page at depth 1, so an open dialog makes depth
// 2.
class OfferDialogTest : public testing::QtAppTest {
 protected:
  // The localization scope is created with the navigator as its first argument.
  void SetUp() override {
    testing::useBuildAssetFolder();
    new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    nav.navigator.resize(420, 720);
    nav.navigator.show();
    page = new QWidget;
    page->setObjectName("home");
    // An opaque white page makes the dimming overlay measurable: black at 54 % over white gives
    // 255 × 0.46 ≈ 117.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Qt::white);
    page->setPalette(pal);
    (void)nav.navigator.push(page);
  }

  // Clears the previous result first, so a dialog that stays open is seen as an empty result. With
  // `settle` false the first event pass is skipped, so the loading ring can still be seen.
  void open(const AppMessage& message, bool settle = true) {
    result.reset();
    (void)showInto(page, message, &nav.time, &network, &result);
    if (settle) QCoreApplication::processEvents();
  }
  // Searches the current top route, so it only makes sense while the dialog is shown.
  QWidget* card() { return nav.navigator.currentRoute()->findChild<QWidget*>("offer-card"); }
  template <class T = QWidget>
  T* part(const char* name) {
    // Returns null when no route is on top.
    Route* top = nav.navigator.currentRoute();
    return top ? top->findChild<T*>(name) : nullptr;
  }
  // Both offsets are measured in the card's coordinates, so gaps between widgets can be compared
  // in pixels.
  int top(QWidget* w) { return w->mapTo(card(), QPoint(0, 0)).y(); }
  int bottom(QWidget* w) { return top(w) + w->height(); }

  testing::MessageTestEnv env;
  testing::TestNavigator nav;
  RecordingNetwork network;
  QWidget* page = nullptr;
  std::optional<OfferResult> result;
};

// A table of each offer kind and each way to close it. A row with no result must leave the dialog
// open at depth 2; it is then closed with the cross, which reports a dismissal.
TEST_F(OfferDialogTest, ClosingByKindAndWay) {
  enum class Way { outside, back, notNow, cross, cta };
  struct Row {
    const char* name;
    const char* message;
    Way way;
    std::optional<OfferResult> result;  // none: stays open
  };
  // Plain, full-screen, update and full-screen update messages. The update rows have no not-now
  // case.
  const char* plain = R"({"id":"p","type":"modal","title":"T"})";
  const char* full = R"({"id":"f","type":"fullscreen","title":"T"})";
  const char* update = R"({"id":"u","type":"modal","cta_action":"update_store","title":"T"})";
  const char* fullUpdate = R"({"id":"fu","type":"fullscreen","cta_action":"update_store","title":"T"})";
  const Row rows[] = {
      {"plain, outside", plain, Way::outside, OfferResult::dismiss},
      {"plain, back", plain, Way::back, OfferResult::dismiss},
      {"plain, not now", plain, Way::notNow, OfferResult::dismiss},
      {"plain, cross", plain, Way::cross, OfferResult::dismiss},
      {"plain, cta", plain, Way::cta, OfferResult::cta},
      {"full-screen, outside", full, Way::outside, std::nullopt},
      {"full-screen, back", full, Way::back, std::nullopt},
      {"full-screen, not now", full, Way::notNow, OfferResult::dismiss},
      {"full-screen, cross", full, Way::cross, OfferResult::dismiss},
      {"full-screen, cta", full, Way::cta, OfferResult::cta},
      {"update, outside", update, Way::outside, std::nullopt},
      {"update, back", update, Way::back, std::nullopt},
      {"update, cross", update, Way::cross, OfferResult::dismiss},
      {"update, cta", update, Way::cta, OfferResult::cta},
      {"full-screen update, back", fullUpdate, Way::back, std::nullopt},
      {"full-screen update, cross", fullUpdate, Way::cross, OfferResult::dismiss},
  };
  // Each row reuses the same fixture, so every row must end with the dialog closed.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    open(messageOf(row.message));
    ASSERT_EQ(nav.navigator.depth(), 2);
    switch (row.way) {
      case Way::outside:
        // The point (3, 3) lies outside the card, which starts at x = 30, so this clicks the dim
        // backdrop.
        QTest::mouseClick(nav.navigator.currentRoute(), Qt::LeftButton, {}, QPoint(3, 3));
        break;
      case Way::back:
        // Stands for the system back action on the dialog's route.
        nav.navigator.maybePop();
        break;
      case Way::notNow:
        ASSERT_NE(part<QPushButton>("offer-not-now"), nullptr);
        part<QPushButton>("offer-not-now")->click();
        break;
      case Way::cross:
        part<QToolButton>("offer-close")->click();
        break;
      case Way::cta:
        part<QPushButton>("offer-cta")->click();
        break;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(result, row.result);
    // A closed dialog has popped its route, which leaves depth 1.
    EXPECT_EQ(nav.navigator.depth(), row.result ? 1 : 2);
    if (!row.result) {
      part<QToolButton>("offer-close")->click();
      QCoreApplication::processEvents();
      EXPECT_EQ(result, OfferResult::dismiss);
    }
  }
  // No navigator: dismissed at once.
  QWidget loose;
  (void)showInto(&loose, messageOf(plain), &nav.time, &network, &result);
  EXPECT_EQ(result, OfferResult::dismiss);
}

TEST_F(OfferDialogTest, PlainDialogLook) {
  // 7500 s after now is 2 h 5 min, which the countdown pill shows.
  const qint64 now = nav.time.nowSeconds();
  open(AppMessage::fromJson(Json{{"id", "p"}, {"type", "modal"}, {"title", "Half price"}, {"body", "Only today"},
                                 {"cta_label", "Get it"}, {"icon", "fire"}, {"gradient", {"#19B895", "#000000"}},
                                 {"data", {{"expires_at", now + 7500}}}}));
  QWidget* c = card();
  ASSERT_NE(c, nullptr);
  // On a 420 px navigator a 360 px card is centred at (420 − 360) / 2 = 30.
  EXPECT_EQ(c->width(), 360);
  EXPECT_EQ(c->x(), 30);
  // The page dimmed with black at 54 %, the card white with its border.
  const QImage screen = nav.navigator.grab().toImage();
  // The backdrop pixel should be the 54 % black dim over the white page, 117 per channel.
  EXPECT_TRUE(near(screen.pixelColor(3, 3), QColor(117, 117, 117), 2)) << screen.pixelColor(3, 3).name().toStdString();
  const QImage drawn = c->grab().toImage();
  // The top row of the card is its border colour; five rows in, it is the white fill.
  EXPECT_TRUE(near(drawn.pixelColor(c->width() / 2, 0), QColor(0xE4EDF3), 10));
  EXPECT_EQ(drawn.pixelColor(c->width() / 2, 5), QColor(Qt::white));
  EXPECT_LT(drawn.pixelColor(2, 2).alpha(), 20);  // round corners of 20 (a faint shadow only)

  QWidget* icon = part("offer-icon-header");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->size(), QSize(60, 60));
  EXPECT_EQ(top(icon), 28);
  // The 60 px icon's middle (x 30) maps to 180 = 360 / 2, so the icon is centred on the card.
  EXPECT_EQ(icon->mapTo(c, QPoint(30, 0)).x(), 180);
  // Three pixels into the icon's ring, it shows the accent blended at 18 % over white. Each
  // channel is 255 − 0.18 × (255 − accent), for example 255 − 0.18 × 230 ≈ 214 for red 0x19.
  const QColor ring = drawn.pixelColor(180, 28 + 3);  // the accent at 18 % over the white card
  EXPECT_TRUE(near(ring, QColor(int(255 - 0.18 * (255 - 0x19)), int(255 - 0.18 * (255 - 0xB8)), int(255 - 0.18 * (255 - 0x95))), 6))
      << ring.name(QColor::HexArgb).toStdString();

  auto* title = part<QLabel>("offer-title");
  auto* body = part<QLabel>("offer-body");
  // Vertical gaps in pixels: 16 below the icon, 8 below the title, 12 below the body, 22 below the
  // pill, 6 below the CTA and 20 to the card's bottom.
  EXPECT_EQ(top(title) - bottom(icon), 16);
  EXPECT_EQ(title->text(), "Half price");
  EXPECT_EQ(title->x(), 24);
  // 24 px of inner padding on each side leaves 360 − 48 = 312 for full-width rows.
  EXPECT_EQ(title->width(), 360 - 48);
  EXPECT_DOUBLE_EQ(testing::stylePixelSize(title), 20);
  EXPECT_EQ(title->font().weight(), QFont::Bold);
  EXPECT_EQ(title->palette().color(QPalette::WindowText).rgba(), 0xFF22364A);
  EXPECT_TRUE(title->alignment() & Qt::AlignHCenter);
  EXPECT_EQ(top(body) - bottom(title), 8);
  EXPECT_DOUBLE_EQ(testing::stylePixelSize(body), 14);
  EXPECT_EQ(body->palette().color(QPalette::WindowText).rgba(), 0xFF3E5A72);

  auto* pill = part<PillLabel>("offer-countdown");
  ASSERT_TRUE(pill && pill->isVisible());
  EXPECT_EQ(pill->text(), "осталось 2ч 5мин");
  EXPECT_EQ(top(pill) - bottom(body), 12);
  EXPECT_EQ(pill->radius(), 20);
  // The pill is filled with the first gradient colour at about 15 % alpha.
  EXPECT_EQ(pill->fill().rgb(), QColor(0x19B895).rgb());
  EXPECT_NEAR(pill->fill().alphaF(), 0.15, 0.01);
  EXPECT_DOUBLE_EQ(testing::stylePixelSize(pill), 13);
  EXPECT_EQ(pill->font().weight(), QFont::DemiBold);

  auto* cta = part<QPushButton>("offer-cta");
  EXPECT_EQ(top(cta) - bottom(pill), 22);
  EXPECT_EQ(cta->text(), "Get it");
  EXPECT_EQ(cta->x(), 24);
  EXPECT_EQ(cta->width(), 360 - 48);
  EXPECT_DOUBLE_EQ(testing::stylePixelSize(cta), 15);
  EXPECT_TRUE(near(cta->grab().toImage().pixelColor(cta->width() / 2, 3), QColor(0x19B895), 4));
  EXPECT_TRUE(cta->styleSheet().contains("border-radius:14px"));
  auto* notNow = part<QPushButton>("offer-not-now");
  EXPECT_EQ(top(notNow) - bottom(cta), 6);
  EXPECT_EQ(notNow->text(), "Not now");
  EXPECT_DOUBLE_EQ(testing::stylePixelSize(notNow), 13);
  EXPECT_EQ(c->height() - bottom(notNow), 20);
  auto* cross = part<QToolButton>("offer-close");
  // `topRight` uses the last pixel column, so x 351 means an 8 px inset from the right edge and
  // from the top.
  EXPECT_EQ(cross->geometry().topRight(), QPoint(360 - 8 - 1, 8));
  EXPECT_FALSE(cross->toolTip().isEmpty());

  // The countdown runs and goes once the time is up.
  nav.time.advance(std::chrono::seconds(7500 - 61));
  EXPECT_EQ(pill->text(), "осталось 1мин 1сек");
  nav.time.advance(std::chrono::seconds(61));
  EXPECT_FALSE(pill->isVisible());
  part<QToolButton>("offer-close")->click();
}

// Markup in the title, body and countdown, and in the promo banner's labels, must be shown as
// literal text.
TEST_F(OfferDialogTest, BackendTextsAreShownAsWrittenNeverAsMarkup) {
  const qint64 now = nav.time.nowSeconds();
  open(AppMessage::fromJson(Json{{"id", "m"}, {"title", "<b>Half</b> price"}, {"body", "<img src=\"/x.png\">"},
                                 {"cta_label", "Get"}, {"data", {{"expires_at", now + 600}}}}));
  // Each label must be in plain-text format, not only look right for this input.
  for (const char* name : {"offer-title", "offer-body", "offer-countdown"}) {
    auto* label = part<QLabel>(name);
    ASSERT_NE(label, nullptr) << name;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
  }
  EXPECT_EQ(part<QLabel>("offer-title")->text(), "<b>Half</b> price");

  const AppMessage promo = messageOf(R"({"id":"b","title":"<b>Sale</b>","body":"<i>x</i>","cta_label":"<u>Go</u>"})");
  // The banner is created with an empty second argument and deleted by hand below.
  auto* banner = PromoBanner::forMessage(promo, {}, nav.time);
  for (const char* name : {"promo-title", "promo-subtitle", "promo-cta"}) {
    auto* label = banner->findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr) << name;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
  }
  delete banner;
}

// An "&" in the backend's button label is drawn, not taken for a shortcut
// marker (which would hide it and bind Alt+key).
TEST_F(OfferDialogTest, AnAmpersandInTheButtonLabelShows) {
  // A label with one "&" followed by a space.
  open(AppMessage::fromJson(Json{{"id", "m"}, {"title", "T"}, {"body", "B"}, {"cta_label", "Go & now"}}));
  auto* cta = part<QPushButton>("offer-cta");
  ASSERT_NE(cta, nullptr);
  // No mnemonic is found in the shown text, so the "&" binds no Alt key.
  EXPECT_TRUE(QKeySequence::mnemonic(cta->text()).isEmpty());
  // The same label with the "&" removed, and with the "&" as a marker, should both be narrower
  // than the real button. This proves the "&" is drawn with its own width.
  QPushButton without("Go  now");
  without.setStyleSheet(cta->styleSheet());
  without.setFont(cta->font());
  EXPECT_GT(cta->sizeHint().width(), without.sizeHint().width()) << "the \"&\" takes its room";
  QPushButton marked("Go &now");
  marked.setStyleSheet(cta->styleSheet());
  marked.setFont(cta->font());
  EXPECT_GT(cta->sizeHint().width(), marked.sizeHint().width());
  part<QToolButton>("offer-close")->click();
}

TEST_F(OfferDialogTest, FullScreenUpdateAndDefaults) {
  // With no label, accent or not-now button given, the dialog must fall back to its defaults.
  open(messageOf(R"({"id":"f","type":"fullscreen","title":"New version","cta_action":"update_store"})"));
  const QImage screen = nav.navigator.grab().toImage();
  // A full-screen offer covers the page with an opaque 0xF4F9FC, not a dim overlay.
  EXPECT_EQ(screen.pixelColor(3, 3).rgba(), 0xFFF4F9FC);
  // An update offer has no not-now button; the CTA text falls back to "OK" and the accent to
  // 0x7B61FF.
  EXPECT_EQ(part<QPushButton>("offer-not-now"), nullptr);
  EXPECT_EQ(part<QPushButton>("offer-cta")->text(), "OK");
  EXPECT_TRUE(near(part<QPushButton>("offer-cta")->grab().toImage().pixelColor(20, 3), QColor(0x7B61FF), 4));
  QWidget* c = card();
  EXPECT_EQ(c->width(), 360);
  EXPECT_EQ(c->mapTo(&nav.navigator, QPoint(0, 0)).x(), 30);
  part<QToolButton>("offer-close")->click();

  // An update with a countdown shows no pill.
  open(AppMessage::fromJson(Json{{"id", "u"}, {"type", "modal"}, {"cta_action", "update_store"},
                                 {"data", {{"expires_at", nav.time.nowSeconds() + 600}}}}));
  EXPECT_EQ(part("offer-countdown"), nullptr);
  part<QToolButton>("offer-close")->click();
  // An 8-digit hex value is read as ARGB, keeping alpha 0x80. A colour name like "red" is not
  // taken, so the default accent results, as with no gradient at all.
  EXPECT_EQ(offerAccent(messageOf(R"({"id":"a","gradient":["80FF0000"]})")).rgba(), 0x80FF0000);
  EXPECT_EQ(offerAccent(messageOf(R"({"id":"a","gradient":["red"]})")).rgba(), 0xFF7B61FF);
  EXPECT_EQ(offerAccent(messageOf(R"({"id":"a"})")).rgba(), 0xFF7B61FF);
}

TEST_F(OfferDialogTest, FullScreenCardKeepsTheHeightItsTextNeedsAndScrolls) {
  // One line fits without scrolling. Forty lines overflow the scroll surface, and the scroll bar
  // then narrows the card.
  for (int lines : {1, 40}) {
    SCOPED_TRACE(lines);
    QStringList body;
    for (int i = 0; i < lines; ++i) body << "Faster servers in 40 countries are now yours.";
    open(AppMessage::fromJson(Json{{"id", "m2"}, {"type", "fullscreen"}, {"title", "Welcome to Ostrel Plus"},
                                   {"body", body.join(' ').toStdString()}, {"icon", "fire"}}));
    QWidget* c = card();
    if (lines == 1) {
      EXPECT_EQ(c->width(), 360);  // else the scroll bar takes its room
    }
    // The card is exactly as tall as its contents need at its width.
    EXPECT_EQ(c->height(), c->heightForWidth(c->width()));
    EXPECT_EQ(part("offer-icon-header")->height(), 60);
    EXPECT_EQ(part("offer-header")->height(), 60);
    auto* surface = part<QScrollArea>("offer-surface");
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->widget()->height() > surface->viewport()->height(), lines > 1);
    part<QToolButton>("offer-close")->click();
    QCoreApplication::processEvents();
  }
}

TEST_F(OfferDialogTest, AHugeMessageShowsItsTitleCutAndItsBodyInABoundedScrollingBox) {
  // A title of about 200 000 characters and a body of over 1 200 000.
  const QString title = QStringLiteral("Sale now ").repeated(200'000 / 9);
  QString body;
  for (int i = 0; body.size() < 1'200'000; ++i) body += QStringLiteral("Faster servers in 40 countries. ");
  open(AppMessage::fromJson(Json{{"id", "big"}, {"title", title.toStdString()}, {"body", body.toStdString()}}));
  auto* shownTitle = part<QLabel>("offer-title");
  auto* shownBody = part<QLabel>("offer-body");
  ASSERT_TRUE(shownTitle && shownBody);
  // The title is cut to `kTitleMaxChars` − 1 characters plus "…".
  EXPECT_EQ(shownTitle->text(), title.left(OfferDialogLook::kTitleMaxChars - 1) + QChar(0x2026));
  // The body is cut to exactly `kBodyMaxChars`, its last character being the cut mark, and the
  // rest is the start of the original.
  EXPECT_EQ(shownBody->text().size(), OfferDialogLook::kBodyMaxChars);
  EXPECT_TRUE(body.startsWith(shownBody->text().chopped(1)));
  auto* box = part<QScrollArea>("offer-body-scroll");
  ASSERT_NE(box, nullptr);
  // A long body sits in a box of fixed height `kBodyMaxHeight`, which scrolls.
  EXPECT_EQ(box->height(), OfferDialogLook::kBodyMaxHeight);
  EXPECT_GT(box->widget()->height(), box->viewport()->height()) << "the rest of the body scrolls";
  // The card fits within the 720 px navigator less a margin on each side, so the CTA stays
  // visible.
  EXPECT_LE(card()->height(), 720 - 2 * OfferDialogLook::kMargin) << "the buttons stay on the screen";
  EXPECT_TRUE(part<QPushButton>("offer-cta")->isVisible());
  part<QToolButton>("offer-close")->click();
  QCoreApplication::processEvents();

  // A short body keeps its own height, with no box around it.
  open(messageOf(R"({"id":"s","title":"Sale","body":"Half price"})"));
  EXPECT_EQ(part("offer-body-scroll"), nullptr);
  EXPECT_EQ(part<QLabel>("offer-body")->text(), "Half price");
  part<QToolButton>("offer-close")->click();
}

// A title of one endless word and a button label of 200 KB stay inside the
// card: the title breaks inside the word, the label is cut with "…" to the
// button's width, and the button never holds more than a line's worth.
TEST_F(OfferDialogTest, AnEndlessWordAndAHugeLabelStayInsideTheCard) {
  // A single 300-character word, and a label of about 200 000 characters.
  const QString word = QString(QStringLiteral("x")).repeated(300);
  const QString label = QStringLiteral("Take the offer ").repeated(200'000 / 15);
  for (const char* type : {"modal", "fullscreen"}) {
    SCOPED_TRACE(type);
    open(AppMessage::fromJson(
        Json{{"id", "w"}, {"type", type}, {"title", word.toStdString()}, {"body", word.toStdString()}, {"cta_label", label.toStdString()}}));
    QWidget* c = card();
    // The card's rectangle in navigator coordinates, which must lie fully inside the navigator.
    const QRect onScreen(c->mapTo(&nav.navigator, QPoint(0, 0)), c->size());
    EXPECT_LE(c->width(), OfferDialogLook::kMaxWidth);
    EXPECT_TRUE(nav.navigator.rect().contains(onScreen)) << onScreen.x() << " " << onScreen.width();
    for (const char* name : {"offer-title", "offer-body"}) {
      auto* text = part<QLabel>(name);
      ASSERT_NE(text, nullptr);
      EXPECT_TRUE(QRect(QPoint(0, 0), c->size()).contains(QRect(text->mapTo(c, QPoint(0, 0)), text->size()))) << name;
      // Every line it draws fits its width, and all of them its height.
      const int lines = text->height() / text->fontMetrics().lineSpacing();
      EXPECT_GE(lines * text->width(), text->fontMetrics().horizontalAdvance(text->text()) - text->width()) << name;
      EXPECT_GE(text->height(), text->heightForWidth(text->width())) << name;
    }
    auto* cta = part<QPushButton>("offer-cta");
    ASSERT_NE(cta, nullptr);
    // The label is cut both by character count and by pixel width, so it fits the button less its
    // padding on both sides.
    EXPECT_LE(cta->text().size(), OfferDialogLook::kCtaMaxChars);
    EXPECT_TRUE(cta->text().endsWith(QChar(0x2026)));
    EXPECT_LE(cta->fontMetrics().horizontalAdvance(cta->text()), cta->width() - 2 * OfferDialogLook::kCtaPadding);
    EXPECT_TRUE(QRect(QPoint(0, 0), c->size()).contains(QRect(cta->mapTo(c, QPoint(0, 0)), cta->size())));
    part<QToolButton>("offer-close")->click();
    QCoreApplication::processEvents();
  }
}

// `boundedText(s, n)` keeps at most `n` characters. A longer text keeps `n` − 1 characters plus
// "…": "longer" at 5 gives "long…".
TEST(BoundedTextTest, CutsWithAnEllipsisNeverInsideASurrogatePair) {
  EXPECT_EQ(boundedText("short", 5), "short");
  EXPECT_EQ(boundedText("longer", 5), QString("long") + QChar(0x2026));
  // "ab", a pair at 2..3, "cd": a cut after 3 would split the pair.
  EXPECT_EQ(boundedText(QStringLiteral("ab\U0001F600cd"), 4), QString("ab") + QChar(0x2026));
}

TEST_F(OfferDialogTest, PictureFromTheBackendWithARingWhileItLoads) {
  // A real loopback server: one valid PNG, one body that is not a picture, and one path with no
  // handler.
  testing::LoopbackBackend backend;
  backend.always("GET", "/offer.png", {200, {{"Content-Type", "image/png"}}, png(QColor(0xD9, 0x5D, 0x43))});
  backend.always("GET", "/broken.png", {200, {{"Content-Type", "image/png"}}, QByteArray("not a picture")});
  struct Row {
    const char* type;
    const char* path;
    int height;
    bool shown;
  };
  // A shown picture is 160 px tall in a modal and 220 px in full screen. A broken or missing
  // picture shows nothing.
  const Row rows[] = {{"modal", "/offer.png", 160, true}, {"fullscreen", "/offer.png", 220, true},
                      {"modal", "/broken.png", 0, false}, {"modal", "/missing.png", 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.type) + row.path);
    // Opened without settling, so the ring is still up before the fetch completes.
    open(AppMessage::fromJson(Json{{"id", "p"}, {"type", row.type}, {"gradient", {"#19B895"}},
                                   {"image_url", (backend.base() + row.path).toStdString()}}),
         false);
    // While loading, a 2 px ring in the accent colour stands where the icon header would be.
    auto* ring = part<CircularProgressRing>("offer-ring");
    ASSERT_NE(ring, nullptr);
    EXPECT_DOUBLE_EQ(ring->strokeWidth(), 2);
    EXPECT_EQ(ring->color().rgba(), 0xFF19B895);
    EXPECT_EQ(part("offer-icon-header"), nullptr);
    // The ring goes when the fetch ends, whether or not it worked.
    ASSERT_TRUE(testing::runLoopUntil([&] { return part("offer-ring") == nullptr; }));
    if (row.shown) {
      QWidget* picture = part("offer-picture");
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(picture->height(), row.height);
      EXPECT_EQ(picture->width(), 360 - 48);
      const QImage drawn = picture->grab().toImage();
      EXPECT_TRUE(near(drawn.pixelColor(picture->width() / 2, row.height / 2), QColor(0xD9, 0x5D, 0x43), 2));
      // The top-left pixel is outside the rounded corner, so it must not carry the picture's
      // colour.
      EXPECT_FALSE(near(drawn.pixelColor(1, 1), QColor(0xD9, 0x5D, 0x43), 40));  // corners of 14
      EXPECT_EQ(part("offer-icon-header"), nullptr);
    } else {
      // On failure the icon header takes the ring's place.
      ASSERT_TRUE(testing::runLoopUntil([&] { return part("offer-icon-header") != nullptr; }));
    }
    part<QToolButton>("offer-close")->click();
    QCoreApplication::processEvents();
  }
  // Four rows, one request each, including the missing path.
  EXPECT_EQ(backend.hits(), 4);
}

TEST_F(OfferDialogTest, APictureTooLargeOrTooSlowGivesTheIcon) {
  testing::LoopbackBackend backend;
  // A valid PNG followed by 5 MiB of zero bytes (5 << 20 = 5 242 880).
  backend.always("GET", "/huge.png",
                 {200, {{"Content-Type", "image/png"}}, png(QColor(0xD9, 0x5D, 0x43)) + QByteArray(5 << 20, '\0')});
  // This request never answers.
  backend.always("GET", "/slow.png", testing::LoopbackReply::stalled());
  for (const char* path : {"/huge.png", "/slow.png"}) {
    SCOPED_TRACE(path);
    open(AppMessage::fromJson(
        Json{{"id", "p"}, {"type", "modal"}, {"image_url", (backend.base() + path).toStdString()}}));
    ASSERT_NE(part("offer-ring"), nullptr);
    // The backend is shared across paths, so the second hit is the slow request arriving. Only
    // then is the test clock moved 15 s, after which the icon must appear.
    if (std::string_view(path) == "/slow.png") {
      ASSERT_TRUE(testing::runLoopUntil([&] { return backend.hits() == 2; }));
      nav.time.advance(std::chrono::seconds(15));
    }
    ASSERT_TRUE(testing::runLoopUntil([&] { return part("offer-icon-header") != nullptr; }));
    part<QToolButton>("offer-close")->click();
    QCoreApplication::processEvents();
  }
}

TEST_F(OfferDialogTest, OnlyWebAddressesAreFetched) {
  // Local files, resources, data URLs, FTP, bare paths and an HTTP URL with no host must all be
  // refused.
  for (const char* address : {"file:///etc/hostname", "qrc:/assets/pet/e_worry.png", "data:image/png;base64,iVBORw0KGgo=",
                              "ftp://example.com/a.png", "/etc/hostname", "http:///a.png"}) {
    SCOPED_TRACE(address);
    open(AppMessage::fromJson(Json{{"id", "p"}, {"type", "modal"}, {"image_url", address}}));
    EXPECT_NE(part("offer-icon-header"), nullptr);
    EXPECT_EQ(part("offer-picture"), nullptr);
    part<QToolButton>("offer-close")->click();
    QCoreApplication::processEvents();
  }
  // None of these reached the network manager, so the check happens before any request is made.
  EXPECT_TRUE(network.asked.isEmpty());
}

}  // namespace
}  // namespace ostrel::ui
