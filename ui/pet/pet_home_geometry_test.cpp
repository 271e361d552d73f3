// The home screen holds its window in every language at the runner's size and
// at the smallest the window allows, in each of its states: every widget it
// shows lies inside the window, the connect button stands in the middle, the
// status, the row and the two figures are in view above the fold (and above a
// snack), and no text is cut without an ellipsis.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QRegularExpression>
#include <QTextDocument>

#include "ui/foundation/snack_host.h"
#include "ui/l10n/language.h"
#include "ui/messages/message_center.h"
#include "ui/pet/pet_connect_button.h"
#include "ui/pet/pet_home_location_ui.h"
#include "ui/pet/promo_banner.h"
#include "ui/pet/switch_coach.h"
#include "ui/pet/testing/location_home_env.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

using P = VudEdePhase;
using testing::FakeHomeController;
using testing::geo;

// What a backend may send: a 42-character compound word in the title, an
// ordinary 40-character button label and an 80-character body.
const QString kCompound = QStringLiteral("Datenschutzgrundverordnungsbeauftragtenamt");
const QString kLongCta = QStringLiteral("Get the yearly plan at half price today!");
const QString kLongBody =
    QStringLiteral("Half price on the yearly plan for everyone who connects before the end of the week");

// Builds the banner through AppMessage::fromJson, as a backend reply would arrive, with a fixed
// id, icon and gradient; only the title, body and button label differ between callers.
AppMessage bannerMessage(const QString& title, const QString& body, const QString& cta) {
  return AppMessage::fromJson(Json{{"id", "b1"},
                                   {"title", title.toStdString()},
                                   {"body", body.toStdString()},
                                   {"cta_label", cta.toStdString()},
                                   {"icon", "fire"},
                                   {"gradient", {"#FF7A59", "#FFB547"}}});
}

// One home-screen state. `arrange` sets the fake controller after show() has reset it. `coach`
// asks for the server-switch coach to be shown and waited for. A non-empty `snack` is shown over
// the page before it settles.
struct State {
  State(const char* name, std::function<void(FakeHomeController&)> arrange, bool coach = false, QString snack = {})
      : name(name), arrange(std::move(arrange)), coach(coach), snack(std::move(snack)) {}
  const char* name;
  std::function<void(FakeHomeController&)> arrange;
  bool coach;
  QString snack;
};

// Twelve states, each run at both sizes in every language. Each starts from a reset controller
// with the picker on and no messages, so an entry sets only what differs from that base.
const State kStates[] = {
    {"not protected", [](auto& c) { c.detected = geo("Riga", "Latvia", "LV"); }},
    {"not protected, no picker",
     [](auto& c) {
       c.pickerAvailable = false;
       c.detected = geo("Riga", "Latvia", "LV");
     }},
    {"connecting", [](auto& c) { c.phaseNow = P::connecting; }},
    {"detecting the exit", [](auto& c) { c.phaseNow = P::connected; }},
    {"detecting the exit in a chosen country",
     [](auto& c) {
       c.phaseNow = P::connected;
       c.exitCountryNow = "DE";
       c.switchingNow = true;
     }},
    {"protected",
     [](auto& c) {
       c.phaseNow = P::connected;
       c.exit = geo("Frankfurt am Main", "Germany", "DE");
       c.rate = 425000;
       c.sessionNow = std::chrono::seconds(7503);
     }},
    {"protected with the coach",
     [](auto& c) {
       c.phaseNow = P::connected;
       c.exit = geo("Frankfurt am Main", "Germany", "DE");
       c.rate = 425000;
       c.sessionNow = std::chrono::seconds(425);
     },
     true},
    {"braked", [](auto& c) { c.phaseNow = P::connected, c.braked = true, c.rate = 125000; }},
    {"braked with the coach",
     [](auto& c) {
       c.phaseNow = P::connected, c.braked = true, c.rate = 125000;
       c.exit = geo("Berlin", "Germany", "DE");
     },
     true},
    {"with a snack", [](auto& c) { c.detected = geo("Riga", "Latvia", "LV"); }, false,
     QStringLiteral("Couldn't connect: check the network and try again, or choose another country")},
    {"with a banner of a long label and title",
     [](auto& c) {
       // The title is "Neu: " followed by the compound word, so the banner's title holds one long
       // unbroken word after a short one, beside the long body and label.
       c.detected = geo("Riga", "Latvia", "LV");
       c.messageList = {bannerMessage(QStringLiteral("Neu: ") + kCompound, kLongBody, kLongCta)};
     }},
    {"connected with a banner",
     [](auto& c) {
       c.phaseNow = P::connected;
       c.exit = geo("Berlin", "Germany", "DE");
       // Two compound words in one title, on a connected page where the location row and both
       // figures also need room above the fold.
       c.messageList = {bannerMessage(kCompound + QStringLiteral(" ") + kCompound, kLongBody, kLongCta)};
     }},
};

// Width by height; show() fixes the navigator to each of them in turn.
constexpr QSize kSizes[] = {{418, 700}, {380, 600}};

// Whether `text` in `label`'s font needs more than its box: one line wider
// than the box, a word wider than a wrapped line, or more lines than its height.
QString cutText(const QLabel* label) {
  // A label with no text has nothing to cut, and a label showing a pixmap draws no text at all.
  if (label->text().isEmpty() || !label->pixmap().isNull()) return {};
  if (dynamic_cast<const ElidedLabel*>(label)) return {};  // draws "…" where it lacks room
  // A pill draws shownText() rather than text(). It passes only when the shown text fits its
  // contents with one pixel of slack and is either the whole text or ends in an ellipsis.
  if (const auto* pill = dynamic_cast<const PillLabel*>(label)) {
    const QString shown = pill->shownText();
    const bool fits = QFontMetricsF(pill->font()).horizontalAdvance(shown) <= pill->contentsRect().width() + 1;
    return fits && (shown == pill->text() || shown.endsWith(QChar(0x2026))) ? QString() : QStringLiteral("pill cut");
  }
  const QRect box = label->contentsRect();
  const QFontMetricsF metrics(label->font());
  // AutoText counts as rich when Qt::mightBeRichText says so, which is how QLabel itself decides.
  const bool rich = label->textFormat() == Qt::RichText ||
                    (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
  // Rich text is laid out in a QTextDocument with the label's font and no document margin, so its
  // measures compare directly with the contents rectangle.
  if (rich) {
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setDocumentMargin(0);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    doc.setDefaultTextOption(option);
    doc.setHtml(label->text());
    // A width of -1 leaves an unwrapped label's lines at their natural width, so idealWidth() is
    // its widest line. A wrapped label is laid out at the box's width, and only a word that cannot
    // break can exceed it.
    doc.setTextWidth(label->wordWrap() ? box.width() : -1);
    if (doc.idealWidth() > box.width() + 1) return QStringLiteral("wider than its box");
    if (doc.size().height() > box.height() + 1) return QStringLiteral("taller than its box");
    return {};
  }
  const QString text = label->text();
  if (!label->wordWrap()) {
    // Without wrapping, each line between explicit breaks must fit on its own; only lines that
    // already end in an ellipsis are excused.
    for (const QString& line : text.split('\n')) {
      if (line.endsWith(QChar(0x2026))) continue;  // elided already
      if (metrics.horizontalAdvance(line) > box.width() + 1) return QStringLiteral("a line wider than its box");
    }
    return {};
  }
  // A label with the breaksWords property set may split a long word across lines, so only its
  // height is checked.
  const bool breaksWords = label->property("breaksWords").toBool();
  if (!breaksWords) {
    // Words are split on runs of whitespace. A word wider than the box cannot wrap, and the fault
    // message names that word.
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
      if (metrics.horizontalAdvance(word) > box.width() + 1) return QStringLiteral("a word wider than its box: ") + word;
    }
  }
  // heightForWidth() at the current width is the height that all the wrapped lines need. If it
  // exceeds the label's height by more than one pixel, the last lines are not shown.
  if (label->heightForWidth(label->width()) > label->height() + 1) return QStringLiteral("more lines than its height");
  return {};
}

class HomeGeometryTest : public testing::LocationHomeEnv {
 public:
  // The theme is applied to the navigator once and holds for every page pushed onto it.
  void SetUp() override {
    LocationHomeEnv::SetUp();
    applyPetTheme(&nav.navigator);
    // The message centre fetches before any page exists, using a fetcher that answers a fixed
    // segment and bucket and a fixed token. Pages built later therefore read a centre that has
    // already fetched.
    center = std::make_unique<MessageCenter>(
        nav.time,
        [](QString) -> QCoro::Task<std::optional<Json>> { co_return Json::parse(R"({"segment":"s1","bucket":"b1"})"); },
        [] { return QStringLiteral("tok"); });
    (void)testing::awaitTask(center->fetch());
  }
  // The page is closed first because its deps hold center.get(). The language scope and the centre
  // are then released before the environment's own teardown.
  void TearDown() override {
    close();
    applied.reset();
    center.reset();
    LocationHomeEnv::TearDown();
  }

  // The language as the program applies it: catalogue, Qt's own translation
  // and direction.
  void useLanguage(Language language) {
    // One ScopedAppLanguage is built on the first call and switched on later calls, so the loop
    // over languages changes it in place.
    const LocaleCode code = LocaleCode::fromName(languageCode(language));
    if (applied) {
      applied->set(code);
    } else {
      applied.emplace(&nav.navigator, code);
    }
  }

  // A new home page at `size` in `state`, settled.
  void show(const State& state, QSize size) {
    // Each call replaces the previous page and hides any snack left over from the last state.
    close();
    nav.navigator.snackHost()->hideSnack();
    (void)prefs->Write("serverSwitchCoachSeen", !state.coach);
    // The coach flag was just written as seen unless the state wants the coach. Settings restart
    // after that write and before the page is built from them.
    restartSettings();
    nav.navigator.setFixedSize(size);
    // The page takes the environment's deps, with its message events read from the centre fetched
    // in SetUp.
    page = new PetHomePage([this] {
      PetHomeDeps d = deps();
      d.events.messages = center.get();
      return d;
    }());
    (void)nav.navigator.push(page);
    QCoreApplication::processEvents();
    frames.endFrame();
    pet(false, true);
    // After the first frame, the controller is reset to the base every state starts from: picker
    // available and no messages. arrange() then changes that base, and notify() delivers the
    // change.
    controller->reset();
    controller->pickerAvailable = true;
    controller->messageList.clear();
    state.arrange(*controller);
    controller->notify();
    // The coach appears through a frame callback. The loop runs until one is queued, that frame is
    // ended, and the coach must then exist.
    if (state.coach) {
      ASSERT_TRUE(testing::runLoopUntil([&] { return !frames.callbacks.empty(); }));
      frames.endFrame();
      ASSERT_NE(page->location().coach(), nullptr);
    }
    if (!state.snack.isEmpty()) nav.navigator.snackHost()->showSnack(state.snack);
    // After settling, posted layout requests are sent and events processed, so the geometry
    // measured next is the finished layout.
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }

  // The widget's own rectangle in the navigator's coordinates, where the window runs from 0,0 to
  // its size.
  QRect inWindow(const QWidget* w) const { return {w->mapTo(&nav.navigator, QPoint(0, 0)), w->size()}; }

  // Every fault of the page as it stands.
  QStringList faults() const {
    QStringList found;
    const QRect window = nav.navigator.rect();
    // Names a widget by its object name, or by its class name when it has none, joined with its
    // ancestors by "/". The loop stops at four names: the widget and at most three parents.
    const auto name = [](const QWidget* w) {
      QString path;
      for (const QObject* o = w; o && path.count('/') < 3; o = o->parent()) {
        path = (o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName()) +
               (path.isEmpty() ? "" : "/") + path;
      }
      return path;
    };
    for (const QWidget* w : nav.navigator.findChildren<QWidget*>()) {
      // Hidden and empty widgets are skipped. Every remaining widget is checked only for
      // horizontal spill; the vertical rules below apply to the named keys.
      if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
      const QRect at = inWindow(w);
      if (at.left() < 0 || at.right() > window.right()) {
        found << QStringLiteral("%1 spans x %2..%3 outside 0..%4").arg(name(w)).arg(at.left()).arg(at.right()).arg(window.right());
      }
      if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (const QString cut = cutText(label); !cut.isEmpty()) {
          found << QStringLiteral("%1 \"%2\" cut: %3").arg(name(w), label->text().left(60), cut);
        }
      } else if (const auto* button = qobject_cast<const QAbstractButton*>(w);
                 button && !qobject_cast<const PetConnectButton*>(w) && !button->text().isEmpty()) {
        const QString shown = QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
        if (!shown.endsWith(QChar(0x2026)) && QFontMetricsF(button->font()).horizontalAdvance(shown) > button->width()) {
          found << QStringLiteral("%1 \"%2\" wider than its button").arg(name(w), shown.left(60));
        }
      }
    }
    // The connect button in the middle, the status, the row and the figures
    // in view above the fold, above a snack and below the scene.
    const QRect cta = inWindow(page->findChild<QWidget*>("pet-vpn-toggle"));
    // A centred button's doubled centre plus one equals the window's width. At 418 pixels, a
    // button from x 109 to 308 has centre 208, and 208 × 2 + 1 = 417, which is off by one and
    // inside the two-pixel allowance.
    if (std::abs(cta.center().x() * 2 + 1 - window.width()) > 2) {
      found << QStringLiteral("the connect button's centre at x %1 of %2").arg(cta.center().x()).arg(window.width());
    }
    // The fold lies kFoldGap pixels above the window's lower edge: at height 700 the bottom row is
    // 699, so the fold is 700 − kFoldGap. A visible snack pulls the fold up to the row just above
    // the snack's top.
    int fold = window.bottom() - PetHomePage::kFoldGap + 1;
    if (const QWidget* snack = nav.navigator.snackHost(); snack && snack->isVisible()) {
      fold = std::min(fold, inWindow(snack).top() - 1);
    }
    const int headerBottom = inWindow(page->header()).bottom();
    for (const char* key : {"pet-status-title", "pet-vpn-toggle", "pet-stat-rate", "pet-stat-session"}) {
      const QWidget* w = page->findChild<QWidget*>(key);
      const QRect at = inWindow(w);
      // Each widget must end on or above the fold and begin below the header's last row.
      if (at.bottom() > fold || at.top() <= headerBottom) {
        found << QStringLiteral("%1 at y %2..%3, not between the scene (%4) and the fold (%5)")
                     .arg(key)
                     .arg(at.top())
                     .arg(at.bottom())
                     .arg(headerBottom)
                     .arg(fold);
      }
    }
    // The coach's bubble, mapped from the coach's own coordinates, must lie wholly inside the
    // window.
    if (SwitchCoach* coach = page->location().coach()) {
      const QRect bubble(coach->mapTo(&nav.navigator, coach->bubbleRect().topLeft()), coach->bubbleRect().size());
      if (!window.contains(bubble)) found << QStringLiteral("the coach's bubble outside the window");
    }
    return found;
  }

  // Fetched once in SetUp and shared by every page built during the test.
  std::unique_ptr<MessageCenter> center;
  // Empty until the first useLanguage() call, and reset in TearDown.
  std::optional<testing::ScopedAppLanguage> applied;
};

TEST_F(HomeGeometryTest, EveryLanguageSizeAndStateFitsTheWindow) {
  // Every language in kLanguages, times two sizes, times twelve states, each a freshly built page
  // checked by faults().
  for (const Language language : kLanguages) {
    useLanguage(language);
    for (const QSize size : kSizes) {
      for (const State& state : kStates) {
        SCOPED_TRACE(QStringLiteral("%1 at %2×%3, %4")
                         .arg(languageCode(language))
                         .arg(size.width())
                         .arg(size.height())
                         .arg(QString::fromLatin1(state.name))
                         .toStdString());
        show(state, size);
        const QStringList found = faults();
        // Only the first six faults are printed, which is enough to locate a failure without
        // flooding the log.
        EXPECT_TRUE(found.isEmpty()) << found.mid(0, 6).join("\n").toStdString();
      }
    }
  }
}

// Whatever the backend sends: a banner of megabytes keeps the page in its
// window, and a title or label of one endless word is cut or broken.
TEST_F(HomeGeometryTest, BannersOfAnySizeKeepTheWindow) {
  useLanguage(Language::en);
  // Two thousand "x" characters with no break, giving a title, body and label that can only be cut
  // or broken.
  const QString endless = QString(QStringLiteral("x")).repeated(2000);
  // "Sale now " is nine characters long. 1'400'000 / 9 gives 155555 copies, or 1399995 characters,
  // in each of the title, body and label.
  const QString huge = QStringLiteral("Sale now ").repeated(1'400'000 / 9);
  const struct {
    const char* name;
    AppMessage message;
  } cases[] = {
      {"80 characters everywhere", bannerMessage(kLongBody, kLongBody, kLongBody)},
      {"one endless word", bannerMessage(endless, endless, endless)},
      {"1.4 MB", bannerMessage(huge, huge, huge)},
  };
  for (const auto& c : cases) {
    for (const QSize size : kSizes) {
      SCOPED_TRACE(QStringLiteral("%1 at %2×%3").arg(c.name).arg(size.width()).arg(size.height()).toStdString());
      // The message is copied into the lambda, so the temporary State's function holds its own
      // copy.
      const AppMessage message = c.message;
      show({"banner", [message](auto& ctl) { ctl.messageList = {message}; }}, size);
      // The banner must be on the page; otherwise the fault checks would pass without ever
      // measuring it.
      ASSERT_NE(page->findChild<QWidget*>("promo-banner"), nullptr);
      const QStringList found = faults();
      EXPECT_TRUE(found.isEmpty()) << found.mid(0, 6).join("\n").toStdString();
    }
  }
}

}  // namespace
}  // namespace ostrel::ui
