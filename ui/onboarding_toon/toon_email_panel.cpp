#include "ui/onboarding_toon/toon_email_panel.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/account/account.h"
#include "ui/api/api_client.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/onboarding_toon/toon_sheet_parts.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/toon_buttons.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

constexpr QRgb kFieldFill = 0xFFD8F6F2;
constexpr QRgb kHint = 0xFF55707A;
constexpr QRgb kDeepMint = 0xFF0F6E67;
constexpr QRgb kGold = 0xFFF3B64A;

QLabel* text(QWidget* parent, const char* key, const QFont& font, const QColor& colour) {
  auto* label = plainLabel(parent, key, QStringLiteral("color:%1;").arg(cssColor(colour)));
  label->setFont(font);
  label->setWordWrap(true);
  return label;
}

// A title: a heading for screen readers.
QLabel* heading(QWidget* parent, const char* key, const QFont& font, const QColor& colour) {
  auto* label = new ToonHeading(parent);
  label->setObjectName(QString::fromLatin1(key));
  label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(cssColor(colour)));
  label->setFont(font);
  label->setWordWrap(true);
  return label;
}

QFont titleFont(double size) {
  QFont font = toonFont(size, QFont::Black);
  font.setLetterSpacing(QFont::AbsoluteSpacing, -0.03 * size);
  return font;
}

// A one-line text cut with an ellipsis where it lacks room.
class ElidedText final : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
  }
};

// The done view's round gold badge with the envelope.
class MailBadge final : public QWidget {
 public:
  MailBadge(QColor ink, QWidget* parent) : QWidget(parent), _ink(std::move(ink)) {
    setObjectName(QStringLiteral("toon-email-badge"));
    setFixedSize(56, 56);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kGold));
    painter.drawEllipse(QRectF(rect()));
    paintIcon(painter, QRectF(15, 15, 26, 26), Icon::mail, _ink);
  }

 private:
  QColor _ink;
};

}  // namespace

std::function<QCoro::Task<EmailPrefsResult>(QString)> ToonEmailPanel::sendImpl;

ToonEmailPanel::ToonEmailPanel(Spec spec, QWidget* parent) : QWidget(parent), _spec(std::move(spec)) {
  setObjectName(QStringLiteral("toon-email-form"));
  setBackSignal(_spec.back);
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope.catalogue()); });
}

void ToonEmailPanel::setBackSignal(Observable* back) {
  if (_back == back) return;
  if (_backListener) disconnect(_backListener);
  _back = back;
  if (back != nullptr) _backListener = connect(back, &Observable::changed, this, [this] { onBack(); });
}

bool ToonEmailPanel::valid(const QString& address) {
  const QString a = address.trimmed();
  const int at = a.indexOf(u'@');
  const int dot = a.lastIndexOf(u'.');
  if (at <= 0) return false;
  if (dot <= at + 1) return false;
  if (a.endsWith(u'.')) return false;
  return !std::any_of(a.begin(), a.end(), [](QChar c) { return c.isSpace(); });
}

const QString& ToonEmailPanel::known() {
  if (!_known) _known = Account::email().trimmed();
  return *_known;
}

void ToonEmailPanel::build(const AppLocalizations& t) {
  _asksForEmail = known().isEmpty();
  _invalidText = t.v3OnbEmailInvalid();
  _failedText = t.v3OnbEmailFailed();
  _views = new QStackedLayout(this);
  _views->setContentsMargins(0, 0, 0, 0);
  _views->addWidget(buildForm(t));
  _doneView = buildDone(t);
  _views->addWidget(_doneView);
  sync();
}

QWidget* ToonEmailPanel::buildForm(const AppLocalizations& t) {
  const ToonMetrics& m = _spec.metrics;
  const ToonPalette& p = _spec.palette;
  const double t_ = m.textScale();
  auto* form = new QWidget(this);
  auto* outer = new QVBoxLayout(form);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* scroll = plainScrollArea(form);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  auto* title = heading(content, "toon-title", titleFont(m.panelTitle(30)), p.strong());
  setReadingText(title, t.v3OnbEmailTitle());
  column->addWidget(title);
  auto* body = text(content, "toon-email-body", toonFont(m.panelBody() * 17 / 18, QFont::DemiBold), p.body());
  setReadingText(body, t.v3OnbEmailBody());
  column->addWidget(body);

  const double linkSize = std::min(t_ * 14, 22.0);
  _field = new QLineEdit(content);
  _field->setObjectName(QStringLiteral("toon-email-field"));
  _field->setPlaceholderText(t.v3OnbEmailField());
  _field->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  _field->setFont(toonFont(17, QFont::DemiBold));
  _field->setStyleSheet(QStringLiteral("QLineEdit{background:%1;color:%2;border:none;border-radius:16px;padding:14px;"
                                       "selection-background-color:%3;}")
                            .arg(cssColor(QColor::fromRgba(kFieldFill)), cssColor(p.ink()),
                                 cssColor(QColor::fromRgba(kDeepMint))));
  QPalette fieldLook = _field->palette();
  fieldLook.setColor(QPalette::PlaceholderText, QColor::fromRgba(kHint));
  fieldLook.setColor(QPalette::Text, p.ink());
  _field->setPalette(fieldLook);
  alignToReadingStart(_field);
  connect(_field, &QLineEdit::returnPressed, this, [this] { submit(); });
  column->addWidget(_field);
  if (!known().isEmpty()) {
    _useKnown = new ToonLinkButton(t.v3OnbEmailUseKnown(known()), p.body(), linkSize, [this] { useKnown(); }, content);
    _useKnown->setObjectName(QStringLiteral("toon-email-useknown"));
    column->addWidget(_useKnown, 0, Qt::AlignLeft);

    _addressBlock = new QFrame(content);
    _addressBlock->setObjectName(QStringLiteral("toon-email-address"));
    _addressBlock->setAttribute(Qt::WA_StyledBackground);
    _addressBlock->setStyleSheet(QStringLiteral("QFrame#toon-email-address{background:%1;border-radius:16px;}")
                                     .arg(cssColor(QColor::fromRgba(kFieldFill))));
    // Read as one label: the lead-in, a blank and the address.
    _addressBlock->setAccessibleName(t.v3OnbEmailWriteTo() + u' ' + known());
    auto* lines = new QVBoxLayout(_addressBlock);
    lines->setContentsMargins(14, 10, 14, 10);
    lines->setSpacing(2);
    auto* writeTo = text(_addressBlock, "toon-email-writeto", toonFont(m.legal(), QFont::Bold), QColor::fromRgba(kDeepMint));
    writeTo->setText(t.v3OnbEmailWriteTo());
    lines->addWidget(writeTo);
    const QFont addressFont = toonFont(m.panelBody() * 17 / 18, QFont::ExtraBold);
    if (t_ > 1.35) {
      _address = text(_addressBlock, "toon-email-known", addressFont, p.ink());
      _address->setMaximumHeight(static_cast<int>(std::ceil(QFontMetricsF(addressFont).lineSpacing() * 3)));
    } else {
      _address = new ElidedText(_addressBlock);
      _address->setObjectName(QStringLiteral("toon-email-known"));
      _address->setTextFormat(Qt::PlainText);
      _address->setFont(addressFont);
      _address->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(cssColor(p.ink())));
    }
    _address->setLayoutDirection(Qt::LeftToRight);
    _address->setText(known());
    lines->addWidget(_address);
    column->addWidget(_addressBlock);
    _useOther = new ToonLinkButton(t.v3OnbEmailUseOther(), p.body(), linkSize, [this] { useOther(); }, content);
    _useOther->setObjectName(QStringLiteral("toon-email-useother"));
    column->addWidget(_useOther, 0, Qt::AlignLeft);
  }

  _errorLabel = text(content, "toon-email-error", toonFont(m.legal(), QFont::Bold), p.error());
  column->addWidget(_errorLabel);

  // The catalogue's sentence and its link, each escaped: neither is markup.
  auto* consent = new QLabel(content);
  consent->setObjectName(QStringLiteral("toon-email-consent"));
  consent->setTextFormat(Qt::RichText);
  consent->setWordWrap(true);
  consent->setFont(toonFont(m.legal(), QFont::Medium));
  consent->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(cssColor(p.muted())));
  consent->setText(t.v3OnbEmailConsent().toHtmlEscaped() +
                   QStringLiteral(" <a href=\"privacy\" style=\"color:%1;text-decoration:underline;\">%2</a>")
                       .arg(p.body().name(QColor::HexRgb), t.privacyPolicy().toHtmlEscaped()));
  consent->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  consent->setOpenExternalLinks(false);
  connect(consent, &QLabel::linkActivated, this, [] { openToonWebPage(QStringLiteral("/privacy/")); });
  column->addWidget(consent);
  column->addStretch(1);
  scroll->setWidget(content);
  content->setAutoFillBackground(false);
  outer->addWidget(scroll, 1);

  outer->addSpacing(12);
  _accept = new ToonMintButton({.label = t.v3OnbEmailAccept(), .action = {}, .fontSize = m.panelButton(),
                                .minHeight = m.kk(1.1) * 62, .radius = 20},
                               form);
  _accept->setObjectName(QStringLiteral("toon-email-accept"));
  outer->addWidget(_accept);
  outer->addSpacing(4);
  _later = new ToonGhostButton({.label = t.notNow(), .action = {}, .colour = p.body(), .fontSize = std::min(t_ * 17, 26.0),
                                .horizontalPadding = 12},
                               form);
  _later->setObjectName(QStringLiteral("toon-email-later"));
  outer->addWidget(_later, 0, Qt::AlignHCenter);
  return form;
}

QWidget* ToonEmailPanel::buildDone(const AppLocalizations& t) {
  const ToonMetrics& m = _spec.metrics;
  const ToonPalette& p = _spec.palette;
  auto* done = new QWidget(this);
  auto* column = new QVBoxLayout(done);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new MailBadge(p.ink(), done), 0, Qt::AlignLeft);
  auto* title = heading(done, "toon-email-donetitle", titleFont(m.panelTitle(30)), p.strong());
  setReadingText(title, t.v3OnbEmailDoneSubscribed());
  column->addWidget(title);
  _doneBody = text(done, "toon-email-donebody", toonFont(m.panelBody() * 17 / 18, QFont::DemiBold), p.body());
  _doneText = [&t](const QString& address) { return t.v3OnbEmailDoneBody(address); };
  column->addWidget(_doneBody);
  column->addStretch(1);
  column->addSpacing(2);
  auto* finish = new ToonMintButton({.label = t.v3OnbEmailDoneButton(),
                                     .action = [this] {
                                       if (_spec.onDone) _spec.onDone();
                                     },
                                     .fontSize = m.panelButton(), .minHeight = m.kk(1.1) * 62, .radius = 20},
                                    done);
  finish->setObjectName(QStringLiteral("toon-email-finish"));
  column->addWidget(finish);
  return done;
}

void ToonEmailPanel::sync() {
  if (_views == nullptr) return;
  const bool done = _phase == Phase::done;
  const bool sending = _phase == Phase::sending;
  setObjectName(done ? QStringLiteral("toon-email-done") : QStringLiteral("toon-email-form"));
  _views->setCurrentWidget(done ? _doneView : _views->widget(0));
  if (done) {
    setReadingText(_doneBody, _doneText(_usedAddress));
    return;
  }
  _field->setVisible(_asksForEmail);
  _field->setEnabled(!sending);
  if (_useKnown) _useKnown->setVisible(_asksForEmail);
  if (_addressBlock) _addressBlock->setVisible(!_asksForEmail);
  if (_useOther) {
    _useOther->setVisible(!_asksForEmail);
    _useOther->setEnabled(!sending);
  }
  setReadingText(_errorLabel, _error);
  _errorLabel->setVisible(!_error.isEmpty());
  _accept->setBusy(sending);
  _accept->setAction(sending ? std::function<void()>() : [this] { submit(); });
  _later->setAction(sending ? std::function<void()>() : [this] { later(); });
}

void ToonEmailPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_focusedOnShow) return;
  _focusedOnShow = true;
  if (_phase == Phase::form && _asksForEmail) _field->setFocus(Qt::OtherFocusReason);
}

void ToonEmailPanel::useKnown() {
  _asksForEmail = false;
  _error.clear();
  sync();
}

void ToonEmailPanel::useOther() {
  if (_phase == Phase::sending) return;
  _asksForEmail = true;
  _error.clear();
  sync();
  _field->setFocus(Qt::OtherFocusReason);
}

void ToonEmailPanel::submit() {
  if (_phase != Phase::form || _views == nullptr) return;
  const bool typed = _asksForEmail;
  const QString address = typed ? _field->text().trimmed() : known();
  if (!valid(address)) {
    _error = _invalidText;
    sync();
    return;
  }
  _field->clearFocus();
  _phase = Phase::sending;
  _error.clear();
  sync();
  send(address, typed);
}

QCoro::Task<void> ToonEmailPanel::send(QString address, bool typed) {
  QPointer<ToonEmailPanel> self(this);
  bool ok = false;
  try {
    auto answer = sendImpl ? sendImpl(address) : ApiClient::emailPrefs(address);
    ok = (co_await answer).ok;
  } catch (...) {
    ok = false;
  }
  if (!self || !isMounted(self)) co_return;
  if (!ok) {
    _phase = Phase::form;
    _error = _failedText;
    sync();
    co_return;
  }
  // The address stands at the backend; the flags that stop asking again are
  // stored in turn, and a failure among them skips the rest.
  const auto onEvent = _spec.onEvent;
  try {
    auto asked = Account::markEmailOptinAsked();
    co_await asked;
    auto marketing = Account::setEmailMarketing();
    co_await marketing;
    if (typed) {
      auto stored = Account::setEmail(address);
      co_await stored;
    }
  } catch (...) {
  }
  if (onEvent) {
    onEvent({{QStringLiteral("action"), QStringLiteral("accept")},
             {QStringLiteral("address"), typed ? QStringLiteral("typed") : QStringLiteral("known")},
             {QStringLiteral("placement"), QStringLiteral("onboarding")}});
  }
  if (!self || !isMounted(self)) co_return;
  _phase = Phase::done;
  _usedAddress = address;
  sync();
}

void ToonEmailPanel::later() {
  if (_phase == Phase::sending) return;
  if (_spec.onEvent) {
    _spec.onEvent({{QStringLiteral("action"), QStringLiteral("dismiss")},
                   {QStringLiteral("placement"), QStringLiteral("onboarding")}});
  }
  if (_spec.onDone) _spec.onDone();
}

void ToonEmailPanel::onBack() {
  switch (_phase) {
    case Phase::form: later(); break;
    case Phase::sending: break;
    case Phase::done:
      if (_spec.onDone) _spec.onDone();
      break;
  }
}

}  // namespace ostrel::ui
