/*
 * Shows the approval of a waiting TV or computer sign-in for the nonce it was given. The
 * constructor builds a page with an empty column and starts _loadInfo; both _loadInfo and _approve
 * set busy, redraw, await the API, drop the answer if the screen is no longer mounted, then hand
 * it to _take. _take stores the result and any device name and calls _rebuild, which empties the
 * column and lays it out again: a spinner before the first answer, otherwise a picture, a title,
 * an optional check code, a body and buttons chosen by the status. isDesktop, once an info answer
 * sets it, stays set and switches the texts to the computer wording.
 */
#include "ui/signin/tv_approve_screen.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "ui/account/account.h"
#include "ui/api/api_client.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/records/pairing_link.h"
#include "ui/signin/signin_looks.h"
#include "ui/telemetry/analytics.h"
#include "ui/theme/asset_picture.h"
#include "ui/theme/page_content.h"
#include "ui/theme/page_title_bar.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/spinner.h"
#include "ui/theme/tabular_figures.h"
#include "ui/theme/widget_looks.h"
#include "ui/ui_v3/ui_v3.h"

namespace ostrel::ui {
namespace {

// Each picture belongs to an outcome: the shield to pending, joy to approved, and worry to every
// other status, since _rebuild starts from kWorry.
constexpr char kShield[] = "assets/pet/e_shield.png";
constexpr char kJoy[] = "assets/pet/e_joy.png";
constexpr char kWorry[] = "assets/pet/e_worry.png";

// Gives the "result" value of the tv_pair_approve analytics event; for example approved gives
// "approved" and used gives "used". The trailing return covers a value outside the listed
// enumerators.
QString statusName(TvPairStatus status) {
  switch (status) {
    case TvPairStatus::pending: return QStringLiteral("pending");
    case TvPairStatus::approved: return QStringLiteral("approved");
    case TvPairStatus::unauthorized: return QStringLiteral("unauthorized");
    case TvPairStatus::badNonce: return QStringLiteral("badNonce");
    case TvPairStatus::noAccount: return QStringLiteral("noAccount");
    case TvPairStatus::unknown: return QStringLiteral("unknown");
    case TvPairStatus::used: return QStringLiteral("used");
    case TvPairStatus::rateLimited: return QStringLiteral("rateLimited");
    case TvPairStatus::unavailable: return QStringLiteral("unavailable");
  }
  return {};
}

// Keeps the device's name on one line of its title when it fits on one
// ("Living room" above "TV?" reads as two names); a longer name keeps its
// breaks, so that none of it is cut. Read out as written.
class NameKeptWhole final : public QObject {
 public:
  // Parented to the label, so it is deleted with it. The event filter re-runs show whenever the
  // label is resized or its font changes, and the call here sets the first text at once.
  NameKeptWhole(QLabel* label, QString name, std::function<QString(const QString&)> sentence)
      : QObject(label), _label(label), _name(std::move(name)), _sentence(std::move(sentence)) {
    label->installEventFilter(this);
    show();
  }
  // Returning false lets the label still handle its own resize and font events after the text is
  // chosen.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) show();
    return false;
  }

 private:
  // Builds the sentence around the name's whole form (nameInSentence with true) and finds that
  // form in it. The span then widens over any non-space characters touching it, so a mark such as
  // the question mark in "Living room TV?" is measured with the name. If that run fits the label's
  // content width, the whole-form sentence is shown; otherwise the ordinary form is shown, which
  // may break. The accessible name is always the ordinary sentence. _shown stops a resize that
  // gives the same outcome from setting the text again.
  void show() {
    const QString whole = nameInSentence(_name, true);
    const QString kept = _sentence(whole);
    // The name with the marks that cling to it ("…TV؟"): no line breaks in it.
    qsizetype from = kept.indexOf(whole), to = from + whole.size();
    // If the sentence does not contain the whole form of the name, the label keeps the text it
    // already has.
    if (from < 0) return;
    while (from > 0 && !kept[from - 1].isSpace()) --from;
    while (to < kept.size() && !kept[to].isSpace()) ++to;
    const bool fits =
        QFontMetricsF(_label->font()).horizontalAdvance(kept.mid(from, to - from)) <= _label->contentsRect().width();
    const QString shown = fits ? kept : _sentence(nameInSentence(_name));
    if (shown == _shown) return;
    _shown = shown;
    setSignInText(_label, shown);
    _label->setAccessibleName(_sentence(nameInSentence(_name)));
  }

  QLabel* _label;
  QString _name;
  std::function<QString(const QString&)> _sentence;
  QString _shown;
};

// A filled button at least 52 high with a small white spinner in place of its
// label while busy.
class PrimaryButton final : public QPushButton {
 public:
  // The key becomes the object name and, with "-spinner" appended, the spinner's name; tests look
  // up "tv-approve-retry-spinner" this way. A busy button is disabled and has no text, but it
  // keeps its accessible name, so it is still read out.
  PrimaryButton(const QString& text, const QString& key, bool busy, QWidget* parent) : QPushButton(parent) {
    setObjectName(key);
    setPetRole(this, PetRole::filledButton);
    setMinimumHeight(TvApproveScreen::kButtonHeight);
    setStyleSheet(QStringLiteral("min-height: %1px;").arg(TvApproveScreen::kButtonHeight));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    if (busy) {
      auto* spinner = new Spinner(Qt::white, 20, 2.5, this);
      spinner->setObjectName(key + QStringLiteral("-spinner"));
      _spinner = spinner;
      setEnabled(false);
    } else {
      setText(text);
    }
  }

 protected:
  // Centres the spinner in the button. For example, a 20-wide spinner in a 300 × 52 button moves
  // to (140, 16).
  void resizeEvent(QResizeEvent*) override {
    if (_spinner != nullptr) _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
  }

 private:
  QWidget* _spinner = nullptr;
};

}  // namespace

// The page is built once: a title bar with an empty title, then a body whose layout _column is
// emptied and refilled by _rebuild on each change. _loadInfo runs up to its first co_await before
// the constructor returns, so the spinner is already in place when the screen is pushed.
TvApproveScreen::TvApproveScreen(const AppLocalizations& texts, QString nonce, QWidget* parent)
    : QWidget(parent), _texts(texts), _nonce(std::move(nonce)) {
  setObjectName(QStringLiteral("tvApprove"));
  auto* page = pageColumn(this, petColors::page);
  page->addWidget(new PageTitleBar(QString(), QStringLiteral("tv-approve-page"), {}, this));
  auto* body = new QWidget(this);
  _column = new QVBoxLayout(body);
  _column->setContentsMargins(24, 8, 24, 20);
  _column->setSpacing(0);
  page->addWidget(body, 1);
  _loadInfo();
}

// Routes push this wrapper, not the screen itself, so the tests find the screen inside it with
// findChild.
QWidget* TvApproveScreen::wrapped(const AppLocalizations& texts, QString nonce) {
  auto* themed = new UiV3Themed(new TvApproveScreen(texts, std::move(nonce)));
  themed->setObjectName(QStringLiteral("tvApproveThemed"));
  return themed;
}

QString TvApproveScreen::deviceName() const {
  if (!_state.deviceName.isEmpty()) return _state.deviceName;
  return _state.isDesktop ? _texts.addDeviceUnnamed() : QStringLiteral("Android TV");
}

QString TvApproveScreen::shownName() const { return nameInSentence(deviceName()); }

// The QPointer guards the await: if the screen is no longer mounted when the answer arrives, no
// member is touched. busy is cleared before _take, so its rebuild shows live buttons. An answer
// can turn isDesktop on but never turns it off.
QCoro::Task<void> TvApproveScreen::_loadInfo() {
  _state.busy = true;
  _rebuild();
  QPointer<TvApproveScreen> self(this);
  auto info = ApiClient::tvPairInfo(Account::token(), _nonce);
  const TvPairResult result = co_await info;
  if (!isMounted(self)) co_return;
  _state.busy = false;
  if (result.isDesktop) _state.isDesktop = true;
  _take(result);
}

// While a load or an approval is running, a tap returns at once, so this screen sends at most one
// approve request at a time. The event carries form_factor only for a computer, for example
// {"result":"used","form_factor":"desktop"}.
QCoro::Task<void> TvApproveScreen::_approve() {
  if (_state.busy) co_return;
  _state.busy = true;
  _rebuild();
  QPointer<TvApproveScreen> self(this);
  auto approve = ApiClient::tvPairApprove(Account::token(), _nonce);
  const TvPairResult result = co_await approve;
  if (!isMounted(self)) co_return;
  Json properties{{"result", statusName(result.status).toStdString()}};
  if (_state.isDesktop) properties["form_factor"] = "desktop";
  Analytics::log(QStringLiteral("tv_pair_approve"), std::move(properties));
  _state.busy = false;
  _take(result);
}

// A device name is replaced only by a non-empty one, so an approve answer without a name keeps the
// name that the info answer gave.
void TvApproveScreen::_take(const TvPairResult& result) {
  _state.result = result;
  if (!result.deviceName.isEmpty()) _state.deviceName = result.deviceName;
  _rebuild();
}

// Ends the route this screen is shown in; the tests then see the stack back at "home".
void TvApproveScreen::_close() { completeOwnRoute(this); }

void TvApproveScreen::_rebuild() {
  clearLayout(_column);
  QWidget* body = _column->parentWidget();
  // There is no result only before the first answer. A retry after unavailable keeps the old
  // result, so its spinner sits in the retry button rather than here.
  if (!_state.result) {
    // Before the first answer: a spinner on the light page.
    _column->addStretch(1);
    auto* spinner = new Spinner(QColor::fromRgba(petColors::accent), 36, 3, body);
    spinner->setObjectName(QStringLiteral("tv-approve-spinner"));
    _column->addWidget(spinner, 0, Qt::AlignHCenter);
    _column->addStretch(1);
    return;
  }

  const TvPairStatus status = _state.result->status;
  const bool desktop = _state.isDesktop;
  const char* picture = kWorry;
  QString title, body_, checkCode;
  // aboutName is set only for pending and approved, the two titles that contain the device name,
  // and only those titles get a NameKeptWhole.
  std::function<QString(const QString&)> aboutName;  // a title around the device's name
  switch (status) {
    case TvPairStatus::pending:
      picture = kShield;
      aboutName = [this](const QString& name) { return _texts.tvApproveTitle(name); };
      title = aboutName(shownName());
      body_ = desktop ? _texts.desktopApproveBody() : _texts.tvApproveBody();
      // The check code appears only for a computer that is awaiting approval. It is derived from
      // the nonce and set as a left-to-right run, so its digits keep their order inside
      // right-to-left text.
      if (desktop) checkCode = _texts.desktopApproveCode(leftToRightRun(pairingCheckCode(_nonce)));
      break;
    case TvPairStatus::approved:
      picture = kJoy;
      aboutName = [this](const QString& name) { return _texts.tvApproveDoneTitle(name); };
      title = aboutName(shownName());
      body_ = desktop ? _texts.desktopApproveDoneBody() : _texts.tvApproveDoneBody();
      break;
    case TvPairStatus::unknown:
      // For a computer, unknown and used share one text that asks for a new code; a TV gets a
      // separate expired text and a separate used text.
      title = desktop ? _texts.desktopApproveRetry(_texts.tvLoginNewCode()) : _texts.tvApproveExpired();
      break;
    case TvPairStatus::used:
      title = desktop ? _texts.desktopApproveRetry(_texts.tvLoginNewCode()) : _texts.tvApproveUsed();
      break;
    case TvPairStatus::badNonce: title = _texts.tvApproveInvalid(); break;
    // unauthorized and noAccount fall through to the same no-account text.
    case TvPairStatus::unauthorized:
    case TvPairStatus::noAccount: title = _texts.tvApproveNoAccount(); break;
    case TvPairStatus::rateLimited: title = _texts.tvApproveRateLimited(); break;
    case TvPairStatus::unavailable: title = _texts.connectFailedNetwork(); break;
  }

  _column->addStretch(1);
  auto* art = new AssetPicture(QString::fromLatin1(picture), kPictureHeight, Icon::tv, 96,
                               QColor::fromRgba(petColors::accent), body);
  art->setObjectName(QStringLiteral("tv-approve-picture"));
  // The "asset" property records which picture was chosen, so tests can read the outcome's
  // picture.
  art->setProperty("asset", QString::fromLatin1(picture));
  _column->addWidget(art, 0, Qt::AlignHCenter);
  _column->addSpacing(20);
  auto* heading =
      signInText(QStringLiteral("tv-approve-title"), title, 22, 800, petColors::ink, 1.2, Qt::AlignHCenter, body);
  // The helper is parented to the heading, so it lives exactly as long as the heading does, across
  // rebuilds.
  if (aboutName) new NameKeptWhole(heading, deviceName(), aboutName);
  _column->addWidget(heading);
  if (!checkCode.isEmpty()) {
    _column->addSpacing(12);
    auto* code = new QLabel(checkCode, body);
    code->setObjectName(QStringLiteral("tv-approve-check-code"));
    code->setTextFormat(Qt::PlainText);
    code->setWordWrap(true);
    code->setAlignment(Qt::AlignCenter);
    // Tabular figures give every digit the same width, so the code's groups line up the way a
    // fixed-width code reads.
    code->setFont(tabularFigures(sizedFont(code, 17, 800)));
    code->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(QColor::fromRgba(petColors::ink).name()));
    _column->addWidget(code);
  }
  if (!body_.isEmpty()) {
    _column->addSpacing(12);
    _column->addWidget(signInText(QStringLiteral("tv-approve-body"), body_, 15.5, 400, petColors::secondaryInk, 1.45,
                                  Qt::AlignHCenter, body));
  }
  _column->addStretch(1);

  // Every text button gets the key "tv-approve-close" whatever its label (Cancel or OK), and every
  // one of them closes the route.
  auto textButton = [&](const QString& label) {
    auto* close = new QPushButton(label, body);
    close->setObjectName(QStringLiteral("tv-approve-close"));
    setPetRole(close, PetRole::textButton);
    close->setMinimumHeight(44);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QPushButton::clicked, this, [this] { _close(); });
    _column->addSpacing(8);
    _column->addWidget(close);
  };
  // Buttons by status: pending gets confirm plus cancel, approved gets done only, unavailable gets
  // a retry that reloads the info rather than approving plus cancel, and every other status gets
  // OK to close.
  switch (status) {
    case TvPairStatus::pending: {
      auto* confirm = new PrimaryButton(desktop ? _texts.desktopApproveConfirm() : _texts.tvApproveConfirm(),
                                        QStringLiteral("tv-approve-confirm"), _state.busy, body);
      connect(confirm, &QPushButton::clicked, this, [this] { _approve(); });
      _column->addWidget(confirm);
      textButton(_texts.cancel());
      break;
    }
    case TvPairStatus::approved: {
      auto* done = new PrimaryButton(_texts.gotIt(), QStringLiteral("tv-approve-done"), false, body);
      connect(done, &QPushButton::clicked, this, [this] { _close(); });
      _column->addWidget(done);
      break;
    }
    case TvPairStatus::unavailable: {
      auto* retry = new PrimaryButton(_texts.tryAgain(), QStringLiteral("tv-approve-retry"), _state.busy, body);
      connect(retry, &QPushButton::clicked, this, [this] {
        // The retry checks busy itself because _loadInfo has no busy guard of its own; a busy
        // retry button is also disabled.
        if (!_state.busy) _loadInfo();
      });
      _column->addWidget(retry);
      textButton(_texts.cancel());
      break;
    }
    default: textButton(_texts.ok()); break;
  }
}

}  // namespace ostrel::ui
